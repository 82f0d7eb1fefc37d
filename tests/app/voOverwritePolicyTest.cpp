// The decisions about files that are there already, for a batch of transfers.
#include "app/voOverwritePolicy.h"
#include "voScriptedDialogs.h"

#include <QSet>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace vo::test {
namespace {

using A = TvoOverwriteAction;

// What a case expects back. Target is compared with the decision's name, so "" stands for an empty
// one, as after a skip; Position is above 0 only where a transfer resumes.
struct TDecided {
  A Action;
  const char* Target;
  int64_t Position;
};

TEST(OverwritePolicy, EachAnswerDecidesItsFileAndResumeOrRenameOnlyWhereTheyCanWork)
{
  // "a (2).txt" is taken as well, so renaming "a.txt" has to try 2, find it used and settle on 3.
  // The number goes before the extension, but the leading dot of ".hidden" starts no extension.
  const QSet<QString> taken = {"a.txt", "a (2).txt", ".hidden", "noext"};
  // File holds the name, the full size and the size already there. With 100 and 40 a resume starts
  // at 40; with 100 and 100 or 150 nothing is left to append, so it becomes an overwrite from 0. A
  // full size of -1 is unknown, and the resume is kept.
  const struct {
    const char* Name;
    TvoExistingFile File;
    A Answer;
    TDecided Expected;
  } cases[] = {
    {"overwrite", {"a.txt", 100, 40}, A::oaOverwrite, {A::oaOverwrite, "a.txt", 0}},
    {"resume a part", {"a.txt", 100, 40}, A::oaResume, {A::oaResume, "a.txt", 40}},
    {"resume what is whole already", {"a.txt", 100, 100}, A::oaResume, {A::oaOverwrite, "a.txt", 0}},
    {"resume a larger file", {"a.txt", 100, 150}, A::oaResume, {A::oaOverwrite, "a.txt", 0}},
    {"resume with the size unknown", {"a.txt", -1, 40}, A::oaResume, {A::oaResume, "a.txt", 40}},
    {"skip", {"a.txt", 100, 40}, A::oaSkip, {A::oaSkip, "", 0}},
    {"rename past the taken names", {"a.txt", 100, 40}, A::oaRename, {A::oaRename, "a (3).txt", 0}},
    {"rename a dot file", {".hidden", 10, 10}, A::oaRename, {A::oaRename, ".hidden (2)", 0}},
    {"rename without extension", {"noext", 10, 10}, A::oaRename, {A::oaRename, "noext (2)", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<QString> asked;
    TvoOverwritePolicy policy(
      [&asked, &c](const TvoExistingFile& AFile) {
        asked.push_back(AFile.Name);
        return TvoOverwriteAnswer{c.Answer, false};
      },
      [&taken](const QString& AName) { return taken.contains(AName); });
    const TvoOverwriteDecision decision = policy.Decide(c.File);
    // One question per file, even where a rename tries several names.
    EXPECT_EQ(asked, std::vector<QString>({c.File.Name}));
    EXPECT_EQ(decision.Action, c.Expected.Action);
    EXPECT_EQ(decision.TargetName, QLatin1String(c.Expected.Target));
    EXPECT_EQ(decision.Position, c.Expected.Position);
  }
}

TEST(OverwritePolicy, DoTheSameForTheRestAndTheDefaultEndTheQuestions)
{
  const TvoExistingFile files[] = {{"one", 10, 4}, {"two", 10, 4}, {"three", 10, 4}, {"four", 10, 4}};
  // Two answers serve four files: the first counts for "one" alone, the second, with true, for
  // "two" and all after it. A third question would call front() on an empty deque, which is
  // undefined.
  std::deque<TvoOverwriteAnswer> answers = {{A::oaSkip, false}, {A::oaResume, true}};
  std::vector<QString> asked;
  TvoOverwritePolicy policy(
    [&](const TvoExistingFile& AFile) {
      asked.push_back(AFile.Name);
      const TvoOverwriteAnswer answer = answers.front();
      answers.pop_front();
      return answer;
    },
    [](const QString&) { return false; });
  std::vector<A> actions;
  for (const TvoExistingFile& file : files)
    actions.push_back(policy.Decide(file).Action);
  EXPECT_EQ(asked, std::vector<QString>({"one", "two"}));
  EXPECT_EQ(actions, std::vector<A>({A::oaSkip, A::oaResume, A::oaResume, A::oaResume}));

  bool anyQuestion = false;
  // The third argument settles the action in advance, so the question callback must stay unused.
  // Since the name check returns true for every candidate, this also shows that the search for a
  // free name ends.
  TvoOverwritePolicy byDefault(
    [&anyQuestion](const TvoExistingFile&) {
      anyQuestion = true;
      return TvoOverwriteAnswer{};
    },
    [](const QString&) { return true; }, A::oaRename);
  // Every candidate name is taken: the file is skipped rather than anything overwritten.
  const TvoOverwriteDecision decision = byDefault.Decide(files[0]);
  EXPECT_FALSE(anyQuestion);
  EXPECT_EQ(decision.Action, A::oaSkip);
}

} // namespace
} // namespace vo::test
