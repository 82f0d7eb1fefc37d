/*
 * Exercises the header field list, which indexes the fields of a header block held in a
 * TStringList and edits that same list in place. Parse comes first: it attaches the list and finds
 * the end of the block, and the later calls add, remove and insert lines before that end, so a
 * body after the empty line stays behind the header. The tests therefore check both the caller's
 * lines and the indexes that the object reports. A second group covers the items inside a field
 * value, such as charset=utf-8, and the folding of long lines.
 */
#include "http/voHeaderFieldList.h"

#include "platform/voTextCase.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vo {
namespace {

TStringList Lines(std::initializer_list<const char*> ALines)
{
  TStringList lines;
  for (const char* line : ALines)
    lines.Add(line);
  return lines;
}

// Ends each line with a bar so that a whole list fits in one comparison; an empty line shows up as
// two bars in a row.
std::string Joined(const TStringList& ALines)
{
  std::string text;
  for (int32_t i = 0; i < ALines.Count(); ++i)
    text += ALines[i] + "|";
  return text;
}

TEST(HeaderFieldListTest, ParseIndexesFieldsUpToTheEmptyLine)
{
  TStringList lines = Lines({"CONNECT host:21 HTTP/1.0", "Host: host:21", "X-Folded: a", "\tb", " c", "no colon here",
                             "Name : spaced", "", "Body: not a field"});
  TvoHeaderFieldList fields;
  EXPECT_EQ(fields.Parse(1, lines), 7);
  EXPECT_EQ(fields.StartIndex(), 1);
  ASSERT_EQ(fields.FieldCount(), 3);
  EXPECT_EQ(fields.IndexOfField("HOST"), 0);
  EXPECT_EQ(fields.IndexOfField("x-folded"), 1);
  EXPECT_EQ(fields.IndexOfField("Body"), -1);
  // A space before the colon belongs to the name.
  EXPECT_EQ(fields.IndexOfField("Name"), -1);
  EXPECT_EQ(fields.IndexOfField("name "), 2);
  EXPECT_EQ(fields.GetFieldName(1), "X-Folded");
  EXPECT_EQ(fields.GetFieldLine(1), 2);
  EXPECT_EQ(fields.GetFieldLastLine(1), 4);
  EXPECT_EQ(fields.GetFieldLastLine(0), 1);
  EXPECT_EQ(fields.GetFieldValue(2), "spaced");
}

TEST(HeaderFieldListTest, InvalidFieldIndexesGiveEmptyResults)
{
  TStringList lines = Lines({"A: 1"});
  TvoHeaderFieldList fields;
  EXPECT_EQ(fields.GetFieldValue(0), "") << "nothing parsed yet";
  fields.Parse(0, lines);
  // With a single field only index 0 is valid; 1 is the first index past the end. Reads give an
  // empty text or -1, and the two edits leave the list alone.
  for (const int32_t index : {-1, 1, 1000}) {
    EXPECT_EQ(fields.GetFieldName(index), "");
    EXPECT_EQ(fields.GetFieldLine(index), -1);
    EXPECT_EQ(fields.GetFieldLastLine(index), -1);
    EXPECT_EQ(fields.GetRawFieldValue(index), "");
    fields.RemoveFieldAt(index);
    fields.InsertItem(index, "x", "y", false);
  }
  EXPECT_EQ(Joined(lines), "A: 1|");
}

TEST(HeaderFieldListTest, UnfoldsContinuationLines)
{
  struct {
    std::initializer_list<const char*> Lines;
    const char* Raw;
  } const cases[] = {
    {{"F: a", "\tb", " c"}, "ab c"},
    {{"F:a"}, "a"},
    {{"F:\t a "}, " a "},
    {{"F:"}, ""},
    {{"F: a", "\t", "", " not continued"}, "a"},
    {{"F: a", "G: b"}, "a"},
    {{"F: x:y:z"}, "x:y:z"},
  };
  for (const auto& c : cases) {
    TStringList lines = Lines(c.Lines);
    TvoHeaderFieldList fields;
    fields.Parse(0, lines);
    EXPECT_EQ(fields.GetRawFieldValue(0), c.Raw) << Joined(lines);
    // The lookup by name returns the same value trimmed at both ends.
    EXPECT_EQ(fields.GetFieldValueByName("f"), Trim(c.Raw)) << Joined(lines);
  }
}

TEST(HeaderFieldListTest, AddsAndRemovesFieldsInsideTheBlock)
{
  TStringList lines = Lines({"Host: a", "Via: 1", "\tcontinued", "Via: 2", "", "body"});
  TvoHeaderFieldList fields;
  fields.Parse(0, lines);
  // A field with an empty value is not added at all, which is why AddEmptyField exists for a field
  // that gets its items later.
  fields.AddField("Empty", "");
  // AddField does not look for an existing field, so a second Host line appears; AddFieldIfAbsent
  // then finds Host and adds nothing.
  fields.AddField("Host", "b");
  fields.AddFieldIfAbsent("Host", "c");
  fields.AddFieldIfAbsent("User-Agent", "t");
  fields.AddEmptyField("authfield");
  EXPECT_EQ(Joined(lines), "Host: a|Via: 1|\tcontinued|Via: 2|Host: b|User-Agent: t|authfield:||body|");
  EXPECT_EQ(fields.EndIndex(), 7);

  // Only the first Via goes, together with its continuation line; the second one stays.
  fields.RemoveField("via");
  EXPECT_EQ(Joined(lines), "Host: a|Via: 2|Host: b|User-Agent: t|authfield:||body|");
  EXPECT_EQ(fields.GetFieldValueByName("Host"), "a") << "the first occurrence wins";
  fields.RemoveFieldAt(fields.IndexOfField("host"));
  EXPECT_EQ(fields.GetFieldValueByName("Host"), "b");
  EXPECT_EQ(fields.EndIndex(), 4);

  // The empty line between the two fields is left out, since it would end the header block early.
  fields.AddLines(Lines({"X: 1", "", "Y: 2"}));
  EXPECT_EQ(Joined(lines), "Via: 2|Host: b|User-Agent: t|authfield:|X: 1|Y: 2||body|");
}

TEST(HeaderFieldListTest, InsertLinesMovesTheEndWithoutParsing)
{
  TStringList lines = Lines({"A: 1", ""});
  TvoHeaderFieldList fields;
  fields.Parse(0, lines);
  // The end moves from 1 to 3, but the field count stays at 1 until something indexes the block
  // again.
  fields.InsertLines(0, Lines({"B: 2", "C: 3"}));
  EXPECT_EQ(fields.EndIndex(), 3);
  EXPECT_EQ(fields.FieldCount(), 1);
  EXPECT_EQ(Joined(lines), "B: 2|C: 3|A: 1||");
  fields.InsertFieldLine(99, "D: 4", false);
  EXPECT_EQ(Joined(lines), "B: 2|C: 3|A: 1|D: 4||") << "clamped to the end of the block";
  // Inserting a field line indexes the block anew, so B and C are counted now as well.
  EXPECT_EQ(fields.FieldCount(), 4);
}

TEST(HeaderFieldListTest, FindsItemsInFieldValues)
{
  // An empty name asks for the first item. Names are found as text, so nonce also matches inside
  // cnonce and yields c1. Separators within quotes do not end a value, and an unterminated quote
  // stays part of the value, which then runs to the end.
  struct {
    const char* Text;
    const char* Name;
    const char* Item;
  } const cases[] = {
    {"text/html; charset=\"utf-8\"", "charset", "utf-8"},
    {"text/html; charset= \"utf-8\"", "charset", "utf-8"},
    {"text/html; charset=utf-8", "", "text/html"},
    {"text/html; CharSet = utf-8 ;x=1", "charset", "utf-8"},
    {"Digest cnonce=\"c1\", nonce=\"n1\"", "nonce", "c1"},
    {"Digest realm=\"a, b; c\", nonce=\"n\"", "realm", "a, b; c"},
    {"Digest realm='single'", "realm", "single"},
    {"Digest realm=\"unterminated, nonce=x", "realm", "\"unterminated, nonce=x"},
    {"Digest realm", "realm", ""},
    {"Digest realm=", "realm", ""},
    {"a=\"", "a", ""},
    {"", "", ""},
    {"", "a", ""},
    {"Basic realm=\"negotiate\"", "negotiate", ""},
  };
  TvoHeaderFieldList fields;
  for (const auto& c : cases)
    EXPECT_EQ(fields.GetItem(c.Text, c.Name), c.Item) << c.Text << " / " << c.Name;

  const TvoHeaderItem item = fields.FindItem("a=1; b=\"x;y\"; c=3", "b");
  // Positions count from 1, which leaves 0 free to mean not found. The length covers name, equals
  // sign and quoted value: b="x;y" has 7 characters.
  EXPECT_EQ(item.Position, 6);
  EXPECT_EQ(item.Length, 7);
  // FindItem keeps the quotes that GetItem strips.
  EXPECT_EQ(item.Value, "\"x;y\"");
  EXPECT_EQ(fields.FindItem("a=1", "z").Position, 0);
}

TEST(HeaderFieldListTest, RemovesAndClearsItems)
{
  // Removing an item takes one delimiter with it, so none is left dangling or doubled; clearing
  // keeps the name and the equals sign. A text without the item comes back unchanged.
  struct {
    const char* Text;
    const char* Name;
    const char* Removed;
    const char* Cleared;
  } const cases[] = {
    {"text/html; charset=utf-8", "charset", "text/html", "text/html; charset="},
    {"text/html; charset=utf-8; q=1", "charset", "text/html; q=1", "text/html; charset=; q=1"},
    {"text/html; charset=\"a;b\"", "charset", "text/html", "text/html; charset="},
    {"text/html", "charset", "text/html", "text/html"},
  };
  TvoHeaderFieldList fields;
  for (const auto& c : cases) {
    EXPECT_EQ(fields.RemoveItem(c.Text, c.Name), c.Removed) << c.Text;
    EXPECT_EQ(fields.ClearItemValue(c.Text, c.Name), c.Cleared) << c.Text;
  }
}

TEST(HeaderFieldListTest, AddsItemsToAField)
{
  TStringList lines = Lines({"Content-Type: text/plain", ""});
  TvoHeaderFieldList fields;
  fields.Parse(0, lines);
  // The value is trimmed before it is added. A blank value, or a field that is not in the block,
  // changes nothing.
  fields.AddItem("Content-Type", "charset", " us-ascii ");
  fields.AddItem("Content-Type", "empty", "  ");
  fields.AddItem("Missing", "x", "y");
  EXPECT_EQ(lines[0], "Content-Type: text/plain; charset=us-ascii");
  // The last argument puts the item on a continuation line, with the delimiter left at the end of
  // the line above. A name that already ends in an equals sign does not get another.
  fields.AddItem("content-type", "q=", "1", true);
  EXPECT_EQ(Joined(lines), "Content-Type: text/plain; charset=us-ascii;|\tq=1||");
}

TEST(HeaderFieldListTest, AddsQuotedItemsWithAnotherDelimiter)
{
  TStringList lines;
  TvoHeaderFieldList fields;
  fields.SetItemDelimiter(',');
  fields.Parse(0, lines);
  fields.AddEmptyField("authfield");
  // The first item of an empty field gets no delimiter in front.
  fields.AddQuotedItem("authfield", "username", "Mufasa");
  // Unlike AddItem, the quoted form writes an empty value, as a pair of quotes. A value that
  // already has quotes, like the realm below, is not quoted twice.
  fields.AddQuotedItem("authfield", "opaque", "");
  fields.AddItem("authfield", "nc", "00000001");
  fields.AddQuotedItem("authfield", "realm", "\"already\"");
  EXPECT_EQ(fields.GetFieldValueByName("authfield"),
            "username=\"Mufasa\", opaque=\"\", nc=00000001, realm=\"already\"");
}

TEST(HeaderFieldListTest, FoldsLongLinesWhenAsked)
{
  TStringList lines = Lines({"A: 1", ""});
  TvoHeaderFieldList fields;
  fields.SetCharsPerLine(10);
  fields.Parse(0, lines);
  // 24 characters + 1 make 3 pieces of 8.
  fields.AddField("Long", "abcdefghijklmnopqr");
  EXPECT_EQ(Joined(lines), "A: 1|Long: ab|\tcdefghij|\tklmnopqr||");
  // Reading drops the tab of each continuation, so the pieces join up without a gap.
  EXPECT_EQ(fields.GetFieldValueByName("long"), "abcdefghijklmnopqr");
  EXPECT_EQ(fields.EndIndex(), 4);

  // A lone special character joins the line above instead of making one of its own, except
  // near the top of the list.
  TStringList special = Lines({"A: 1", "B: 2", ""});
  fields.Parse(0, special);
  fields.SetCharsPerLine(2);
  fields.InsertFieldLine(fields.EndIndex(), "D:;", true);
  EXPECT_EQ(Joined(special), "A: 1|B: 2|D:;||");
  TStringList top;
  fields.Parse(0, top);
  fields.InsertFieldLine(0, "D:;", true);
  EXPECT_EQ(Joined(top), "D:|\t;|");

  // Items that do not fit go on continuation lines.
  TStringList items = Lines({"Content-Type: text/plain"});
  fields.Parse(0, items);
  fields.SetCharsPerLine(30);
  // The line has 24 characters and "; charset=us-ascii" would add 18, which exceeds the limit of
  // 30.
  fields.AddItem("Content-Type", "charset", "us-ascii");
  EXPECT_EQ(Joined(items), "Content-Type: text/plain;|\tcharset=us-ascii|");
  EXPECT_EQ(fields.GetFieldValueByName("Content-Type"), "text/plain;charset=us-ascii");
}

} // namespace
} // namespace vo
