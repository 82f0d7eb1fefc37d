/*
 * Checks how a string list splits and joins text, keeps object values beside its strings through
 * edits, and reports changes. Each test builds its own list; the last counts OnChange calls around
 * nested update blocks.
 */
#include "platform/voStringList.h"

#include "platform/voException.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(StringList, TextSplitsAtEveryLineBreak)
{
  struct Case {
    std::string Text;
    std::vector<std::string> Lines;
  };
  // A break at the end of the text opens no further line, and only CR followed by LF counts as a
  // single break: "a\n\rb" has two, with an empty line between them.
  const Case cases[] = {
    {"", {}},
    {"a", {"a"}},
    {"a\r\n", {"a"}},
    {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
    {"a\n\rb", {"a", "", "b"}},
    {"\r\n\r\n", {"", ""}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.Text);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < list.Count(); ++i)
      lines.push_back(list[i]);
    EXPECT_EQ(lines, c.Lines) << testing::PrintToString(c.Text);
  }
}

TEST(StringList, TextJoinsWithCrLf)
{
  TStringList list;
  EXPECT_EQ(list.Text(), "");
  list.Add("one");
  list.Add("");
  EXPECT_EQ(list.Text(), "one\r\n\r\n");
}

TEST(StringList, EditingKeepsObjectsAndChecksIndexes)
{
  TStringList list;
  EXPECT_EQ(list.Add("b", 2), 0);
  list.Insert(0, "a", 1);
  list.Insert(2, "c", 3);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Objects(2), 3);
  list.Delete(1);
  EXPECT_EQ(list[1], "c");
  EXPECT_EQ(list.IndexOf("C"), 1);
  EXPECT_EQ(list.IndexOf("b"), -1);
  EXPECT_THROW(list.Strings(2), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
  EXPECT_THROW(list.Insert(5, "x"), EStringListError);
  // The list is its own source here: its two strings are appended once, giving four.
  list.AddStrings(list);
  EXPECT_EQ(list.Count(), 4);
}

TEST(StringList, ChangeNotificationsWaitForEndUpdate)
{
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TObject* ASender) {
    EXPECT_EQ(ASender, &list);
    ++changes;
  };
  list.Add("x");
  EXPECT_EQ(changes, 1);
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("y");
  list.Clear();
  // Only the inner block ends here, so Add and Clear stay unreported until the outer EndUpdate
  // makes one call for both.
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
  list.BeginUpdate();
  list.EndUpdate(); // nothing changed
  EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace vo
