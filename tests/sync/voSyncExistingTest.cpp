// The front end's choice about files whose target is there already, both ways against a
// real server: each choice made while planning, and the one made later, after the run.

#include "integration/voFtpServerSession.h"
#include "support/voRequireTool.h"
#include "support/voTestProcess.h"
#include "sync/voSyncEngine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kTimeOutMs = 20000;

// The engine gets its TvoFtp from this session. The constructor only aims it at the test server,
// so Open has to be called before the engine uses it, as the test does.
class TSession : public TvoSyncSession {
public:
  explicit TSession(const TFtpServerProcess& AServer) { AimAtServer(FFtp, AServer, AServer.Host(), kTimeOutMs); }
  TvoFtp& Ftp() override { return FFtp; }
  void Open() override { FFtp.Open(); }

private:
  TvoFtp FFtp;
};

struct TChoiceCase {
  const char* Name;
  TvoSyncDirection Direction;
  // What the OnExistingTarget callback returns when the engine asks about f.txt.
  TvoSyncExistingChoice Choice;
  /// What the target folder holds afterwards, by name.
  std::map<std::string, std::string> Target;
  // Expected after the first run. Cases that ask later end that run as skipped, and the test
  // itself expects isDone after the second run.
  TvoSyncItemState State;
  TvoSyncSkipReason Reason;
  /// With eaAskLater: the choice made after the run, and the target folder after that.
  TvoSyncExistingChoice Later = {};
  // Stays empty in cases that do not ask later, because the test returns before it reads Later or
  // TargetLater.
  std::map<std::string, std::string> TargetLater = {};
};

// Each case starts from the files SetUp writes: "fresh" as f.txt in the source, "old" as f.txt and
// "taken" as f (2).txt in the target. Resuming therefore keeps the 3 bytes of "old" and appends
// the source from offset 3, "sh", which gives "oldsh". An overwrite gives "fresh".
const TChoiceCase kCases[] = {
  {"overwrite",
   TvoSyncDirection::sdDownload,
   {TvoSyncExistingAction::eaOverwrite, ""},
   {{"f.txt", "fresh"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isDone,
   TvoSyncSkipReason::srNone},
  {"skip",
   TvoSyncDirection::sdDownload,
   {TvoSyncExistingAction::eaSkip, ""},
   {{"f.txt", "old"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isSkipped,
   TvoSyncSkipReason::srKeptExisting},
  {"rename",
   TvoSyncDirection::sdDownload,
   {TvoSyncExistingAction::eaRename, "f (3).txt"},
   {{"f.txt", "old"}, {"f (2).txt", "taken"}, {"f (3).txt", "fresh"}},
   TvoSyncItemState::isDone,
   TvoSyncSkipReason::srNone},
  {"a rename out of the folder keeps the target",
   TvoSyncDirection::sdDownload,
   {TvoSyncExistingAction::eaRename, "../f.txt"},
   {{"f.txt", "old"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isSkipped,
   TvoSyncSkipReason::srKeptExisting},
  {"ask later, then rename to the name offered",
   TvoSyncDirection::sdDownload,
   {TvoSyncExistingAction::eaAskLater, "f (3).txt"},
   {{"f.txt", "old"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isSkipped,
   TvoSyncSkipReason::srTargetExists,
   {TvoSyncExistingAction::eaRename, "f (3).txt"},
   {{"f.txt", "old"}, {"f (2).txt", "taken"}, {"f (3).txt", "fresh"}}},
  {"ask later, then overwrite",
   TvoSyncDirection::sdUpload,
   {TvoSyncExistingAction::eaAskLater, "f (3).txt"},
   {{"f.txt", "old"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isSkipped,
   TvoSyncSkipReason::srTargetExists,
   {TvoSyncExistingAction::eaOverwrite, ""},
   {{"f.txt", "fresh"}, {"f (2).txt", "taken"}}},
  {"compare: the rule replaces what differs",
   TvoSyncDirection::sdDownload,
   {TvoSyncExistingAction::eaCompare, ""},
   {{"f.txt", "fresh"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isDone,
   TvoSyncSkipReason::srNone},
  // The target's bytes stay as they are and only the rest of the source follows them.
  {"resume",
   TvoSyncDirection::sdDownload,
   {TvoSyncExistingAction::eaResume, ""},
   {{"f.txt", "oldsh"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isDone,
   TvoSyncSkipReason::srNone},
  {"upload: resume",
   TvoSyncDirection::sdUpload,
   {TvoSyncExistingAction::eaResume, ""},
   {{"f.txt", "oldsh"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isDone,
   TvoSyncSkipReason::srNone},
  {"upload: rename",
   TvoSyncDirection::sdUpload,
   {TvoSyncExistingAction::eaRename, "f (3).txt"},
   {{"f.txt", "old"}, {"f (2).txt", "taken"}, {"f (3).txt", "fresh"}},
   TvoSyncItemState::isDone,
   TvoSyncSkipReason::srNone},
  {"upload: skip",
   TvoSyncDirection::sdUpload,
   {TvoSyncExistingAction::eaSkip, ""},
   {{"f.txt", "old"}, {"f (2).txt", "taken"}},
   TvoSyncItemState::isSkipped,
   TvoSyncSkipReason::srKeptExisting},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TChoiceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TChoiceCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

// Each entry is read as a file, so the folder has to be flat. Comparing the whole map with the
// expected one also catches a stray or missing file, not just wrong content.
std::map<std::string, std::string> FilesIn(const std::string& AFolder)
{
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(AFolder))
    files[entry.path().filename().string()] = ReadServedFile(entry.path().string());
  return files;
}

class SyncExistingTest : public testing::TestWithParam<TChoiceCase> {
protected:
  // The server has to run before the folders are made, since one of them lies under its root. A
  // failed step ends SetUp early, and TearDown still runs then.
  void SetUp() override
  {
    std::string reason;
    FServer = NewFtpServer(TFtpServerKind::skPyFtpd, reason);
    VO_REQUIRE_PEER(FServer != nullptr, reason);
    ASSERT_TRUE(FServer->Start(TFtpServerTls::stNone, reason)) << reason;
    FLocal = MakeTempFolder("voftp-sync-existing", reason);
    ASSERT_FALSE(FLocal.empty()) << reason;
    // The direction alone decides which side gets which files, so uploads and downloads share the
    // same starting contents.
    const bool download = GetParam().Direction == TvoSyncDirection::sdDownload;
    // The source holds a newer f.txt of another size; the target an older, different f.txt and a name
    // a rename must not take.
    const std::string source = download ? FServer->Root() + "/d" : FLocal + "/d";
    FTarget = download ? FLocal + "/d" : FServer->Root() + "/d";
    fs::create_directories(source);
    fs::create_directories(FTarget);
    WriteServedFile(source + "/f.txt", "fresh");
    // At 3 bytes against the 5 of "fresh", the two sides differ in size, so the compare case does
    // not depend on file times. The callback checks this size too.
    WriteServedFile(FTarget + "/f.txt", "old");
    WriteServedFile(FTarget + "/f (2).txt", "taken");
  }
  void TearDown() override
  {
    // There is no server to stop when SetUp ended before it could create one.
    if (FServer)
      FServer->Stop();
    RemoveTempFolder(FLocal);
  }

  std::unique_ptr<TFtpServerProcess> FServer;
  std::string FLocal;
  // The absolute path of the target folder on disk: under FLocal for a download, under the
  // server's root for an upload. Both can be read directly, without FTP.
  std::string FTarget;
};

TEST_P(SyncExistingTest, EachChoiceDoesWhatItSaysAndTouchesNothingElse)
{
  const TChoiceCase& c = GetParam();
  // Declared before the engine, so that it is destroyed after it.
  TSession session(*FServer);
  session.Open();
  TvoSyncSettings settings;
  settings.Direction = c.Direction;
  // Relative, unlike the local root: it names the folder d that SetUp made under the server's
  // root.
  settings.RemoteRoot = "d";
  settings.LocalRoot = FLocal + "/d";
  int asked = 0;
  // The lambda captures by reference, so asked and c must outlive the engine that may call it.
  // ATaken answers for names in the target folder: f (2).txt is there and f (3).txt is not, which
  // makes the latter the first free name in that series.
  settings.OnExistingTarget = [&](const TvoSyncItem& AItem, const TvoSyncFileState& ATarget,
                                  const TvoSyncNameTaken& ATaken) {
    ++asked;
    EXPECT_EQ(AItem.Relative, "f.txt");
    EXPECT_EQ(ATarget.Size, 3);
    EXPECT_TRUE(ATaken("f (2).txt"));
    EXPECT_FALSE(ATaken("f (3).txt"));
    return c.Choice;
  };
  TvoSyncEngine engine(settings, session, nullptr);
  engine.Plan();
  engine.Run();
  // Counted after both Plan and Run, so a second question during the run would fail here as well.
  EXPECT_EQ(asked, 1) << "only the file whose target exists is asked about";
  // This is a copy of the items, so it does not follow later runs and has to be fetched again
  // after the second one.
  std::vector<TvoSyncItem> items = engine.Items();
  // Fatal, because the lines below index the first item.
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].State, c.State) << items[0].ErrorText;
  EXPECT_EQ(items[0].SkipReason, c.Reason);
  EXPECT_EQ(FilesIn(FTarget), c.Target);
  if (c.Choice.Action != TvoSyncExistingAction::eaAskLater)
    return;

  // The choice made later, then the run again.
  EXPECT_EQ(items[0].TargetName, "f (3).txt") << "the free name is offered";
  // A name with a folder in it is refused, and the refusal must leave the item as it was: the next
  // call requeues the same Id and has to succeed.
  EXPECT_FALSE(engine.Requeue(items[0].Id, {TvoSyncExistingAction::eaRename, "a/b.txt"}));
  ASSERT_TRUE(engine.Requeue(items[0].Id, c.Later));
  engine.Run();
  items = engine.Items();
  EXPECT_EQ(items[0].State, TvoSyncItemState::isDone) << items[0].ErrorText;
  EXPECT_EQ(FilesIn(FTarget), c.TargetLater);
}

INSTANTIATE_TEST_SUITE_P(Choices, SyncExistingTest, testing::ValuesIn(kCases), [](const auto& AInfo) {
  // Test names may hold only letters, digits and underscores, so "upload: skip" becomes
  // "upload__skip". Case names must still differ after this replacement, or GoogleTest rejects the
  // suite.
  std::string name;
  // The cast to unsigned char below matters because std::isalnum is undefined for negative values,
  // which a plain char can hold.
  for (const char c : std::string(AInfo.param.Name))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

} // namespace
} // namespace vo::test
