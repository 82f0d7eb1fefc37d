// The engine against real servers: a tree with nested folders and names that need care,
// over one and four sessions, both ways, then again with nothing to do; each copy
// checked on its own session; and items cancelled and queued again as a transfer queue
// would.

#include "integration/voFtpServerSession.h"
#include "support/voRequireTool.h"
#include "support/voTestProcess.h"
#include "sync/voSyncEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kTimeOutMs = 20000;

/// Every command any session of a run sent, by verb.
class TCommandLog {
public:
  void Add(const std::string& ALine)
  {
    const std::lock_guard lock(FLock);
    ++FVerbs[ALine.substr(0, ALine.find_first_of(" \r\n"))];
  }
  int Count(const std::string& AVerb)
  {
    const std::lock_guard lock(FLock);
    return FVerbs[AVerb];
  }

private:
  std::mutex FLock;
  std::map<std::string, int> FVerbs;
};

class TServerSession : public TvoSyncSession {
public:
  TServerSession(const TFtpServerProcess& AServer, TCommandLog& ALog, const char* APassword = nullptr,
                 TFtpServerTls ATls = TFtpServerTls::stNone)
  {
    AimAtServer(FFtp, AServer, AServer.Host(), kTimeOutMs, ATls);
    if (APassword != nullptr)
      FFtp.SetPassword(APassword);
    FFtp.SetPassiveMode(true);
    FFtp.OnSendCommand = [&ALog](TObject*, const std::string& ALine) { ALog.Add(ALine); };
  }
  TvoFtp& Ftp() override { return FFtp; }
  void Open() override { FFtp.Open(); }

private:
  TvoFtp FFtp;
};

const std::map<std::string, std::string>& Tree()
{
  static const std::map<std::string, std::string> tree = {
    {"plain.txt", "plain\n"},
    {"with space.txt", Pattern(5000, 1)},
    {"ünïcødé €.bin", Pattern(70000, 2)},
    {"sub dir/deeper/empty.bin", ""},
    {"sub dir/deeper/big.bin", Pattern(1024 * 1024 + 3, 3)},
    {"sub dir/-dash first", "dash\n"},
    {"a/b/c/d/e/leaf.txt", "deep\n"},
    {"many/f01", "1"},
    {"many/f02", "2"},
    {"many/f03", "3"},
    {"many/f04", "4"},
    {"many/f05", "5"},
  };
  return tree;
}

std::map<std::string, std::string> FilesBelow(const std::string& ARoot)
{
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(ARoot))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), ARoot).string()] = ReadServedFile(entry.path().string());
  return files;
}

struct TServerCase {
  const char* Name;
  TFtpServerKind Server;
  int Connections;
  /// The server offers MLSD, whose facts tell exact times.
  bool MachineListing;
  TFtpServerTls Tls = TFtpServerTls::stNone;
};

void PrintTo(const TServerCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class SyncEngineServersTest : public testing::TestWithParam<TServerCase> {
protected:
  void SetUp() override
  {
    std::string reason;
    FServer = NewFtpServer(GetParam().Server, reason);
    VO_REQUIRE_PEER(FServer != nullptr, reason);
    ASSERT_TRUE(FServer->Start(GetParam().Tls, reason)) << reason;
    FLocal = MakeTempFolder("voftp-sync-servers", reason);
    ASSERT_FALSE(FLocal.empty()) << reason;
  }
  void TearDown() override
  {
    if (FServer)
      FServer->Stop();
    RemoveTempFolder(FLocal);
  }

  /// Writes the tree below the served folder AFolder, owned by the server's user.
  void PutTree(const std::string& AFolder)
  {
    struct stat root {};
    ASSERT_EQ(stat(FServer->Root().c_str(), &root), 0);
    for (const auto& [path, content] : Tree()) {
      const fs::path file = fs::path(FServer->Root()) / AFolder / path;
      fs::create_directories(file.parent_path());
      WriteServedFile(file.string(), content);
    }
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(FServer->Root()) / AFolder))
      static_cast<void>(chown(entry.path().c_str(), root.st_uid, root.st_gid));
  }

  /// Plans and runs one mirror; every item must end done or up to date.
  void Mirror(TvoSyncDirection ADirection, const std::string& ARemote, const std::string& ALocal, TCommandLog& ALog)
  {
    TServerSession first(*FServer, ALog, nullptr, GetParam().Tls);
    first.Open();
    TvoSyncSettings settings;
    settings.Direction = ADirection;
    settings.RemoteRoot = ARemote;
    settings.LocalRoot = ALocal;
    settings.Connections = GetParam().Connections;
    TvoSyncEngine engine(settings, first, [this, &ALog] {
      return std::make_unique<TServerSession>(*FServer, ALog, nullptr, GetParam().Tls);
    });
    engine.OnError = [](const std::exception& AError, TvoSyncSession*, const std::string& APath) {
      ADD_FAILURE() << APath << ": " << AError.what();
    };
    engine.Plan();
    engine.Run();
    for (const TvoSyncItem& item : engine.Items()) {
      const bool fine = item.State == TvoSyncItemState::isDone ||
                        (item.State == TvoSyncItemState::isSkipped && item.SkipReason == TvoSyncSkipReason::srUpToDate);
      EXPECT_TRUE(fine) << item.Relative << ": " << item.ErrorText;
    }
  }

  std::unique_ptr<TFtpServerProcess> FServer;
  std::string FLocal;
};

TEST_P(SyncEngineServersTest, DownloadsTheTreeThenFindsNothingToDo)
{
  PutTree("tree");
  const std::string copy = FLocal + "/copy";
  TCommandLog first;
  Mirror(TvoSyncDirection::sdDownload, "tree", copy, first);
  EXPECT_EQ(FilesBelow(copy), Tree());
  EXPECT_EQ(first.Count("RETR"), static_cast<int>(Tree().size()));
  // One passive command per transfer, whether asked ahead (with the end of the file before)
  // or in step: on one session none is left unused after its last file (with more, a
  // session may ask ahead for a file another one then takes).
  if (GetParam().Connections == 1) {
    EXPECT_EQ(first.Count("PASV") + first.Count("EPSV"),
              first.Count("RETR") + first.Count("LIST") + first.Count("MLSD"));
  }
  if (GetParam().MachineListing) {
    EXPECT_EQ(first.Count("MDTM"), 0) << "MLSD dates every file";
  }

  TCommandLog again;
  Mirror(TvoSyncDirection::sdDownload, "tree", copy, again);
  EXPECT_EQ(again.Count("RETR"), 0);
  if (GetParam().MachineListing) {
    EXPECT_EQ(again.Count("MDTM"), 0) << "the listing's facts already match";
  }
}

TEST_P(SyncEngineServersTest, UploadsTheTreeThenFindsNothingToDo)
{
  const std::string source = FLocal + "/source";
  for (const auto& [path, content] : Tree()) {
    fs::create_directories(fs::path(source + "/" + path).parent_path());
    WriteServedFile(source + "/" + path, content);
  }
  TCommandLog first;
  Mirror(TvoSyncDirection::sdUpload, "up/in/here", source, first);
  EXPECT_EQ(FilesBelow(FServer->Root() + "/up/in/here"), Tree());

  TCommandLog again;
  Mirror(TvoSyncDirection::sdUpload, "up/in/here", source, again);
  EXPECT_EQ(again.Count("STOR"), 0);
  EXPECT_EQ(again.Count("MKD"), 0);
}

const TServerCase kServerCases[] = {
  {"VsftpdOneSession", TFtpServerKind::skVsftpd, 1, false},
  {"VsftpdFourSessions", TFtpServerKind::skVsftpd, 4, false},
  {"PyFtpdOneSession", TFtpServerKind::skPyFtpd, 1, true},
  {"PyFtpdFourSessions", TFtpServerKind::skPyFtpd, 4, true},
  {"ProFtpdFourSessions", TFtpServerKind::skProFtpd, 4, true},
  {"PureFtpdFourSessions", TFtpServerKind::skPureFtpd, 4, true},
  {"VsftpdTlsOneSession", TFtpServerKind::skVsftpd, 1, false, TFtpServerTls::stExplicit},
  {"PyFtpdTlsFourSessions", TFtpServerKind::skPyFtpd, 4, true, TFtpServerTls::stExplicit},
  {"ProFtpdTlsFourSessions", TFtpServerKind::skProFtpd, 4, true, TFtpServerTls::stExplicit},
  {"PureFtpdTlsOneSession", TFtpServerKind::skPureFtpd, 1, true, TFtpServerTls::stExplicit},
};

INSTANTIATE_TEST_SUITE_P(Servers, SyncEngineServersTest, testing::ValuesIn(kServerCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

struct TVerifyCase {
  const char* Name;
  TFtpServerKind Server;
  bool Digest;
  /// The command each check sends after its transfer.
  const char* CheckVerb;
};

void PrintTo(const TVerifyCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

/// A session that keeps its own commands, in order, in ALines.
class TOwnLogSession : public TvoSyncSession {
public:
  TOwnLogSession(const TFtpServerProcess& AServer, std::vector<std::string>& ALines)
  {
    AimAtServer(FFtp, AServer, AServer.Host(), kTimeOutMs);
    FFtp.SetPassiveMode(true);
    FFtp.OnSendCommand = [&ALines](TObject*, const std::string& ALine) {
      ALines.push_back(ALine.substr(0, ALine.find_first_of("\r\n")));
    };
  }
  TvoFtp& Ftp() override { return FFtp; }
  void Open() override { FFtp.Open(); }

private:
  TvoFtp FFtp;
};

class SyncEngineVerifyTest : public testing::TestWithParam<TVerifyCase> {};

// With Verify each copy is checked right after its transfer on the session that moved
// it, and its item carries how and with what outcome.
TEST_P(SyncEngineVerifyTest, EachCopyIsCheckedOnItsOwnSessionBothWays)
{
  const TVerifyCase& c = GetParam();
  std::string reason;
  std::unique_ptr<TFtpServerProcess> server = NewFtpServer(c.Server, reason);
  VO_REQUIRE_PEER(server != nullptr, reason);
  if (c.Digest) {
    VO_REQUIRE_PEER(TProFtpdServer::DigestModuleAvailable(), "ProFTPD's mod_digest is not unpacked");
    dynamic_cast<TProFtpdServer&>(*server).LoadDigestModule();
  }
  ASSERT_TRUE(server->Start(TFtpServerTls::stNone, reason)) << reason;
  std::string local = MakeTempFolder("voftp-sync-verify", reason);
  ASSERT_FALSE(local.empty()) << reason;
  const std::map<std::string, std::string> files = {
    {"a.txt", "alpha\n"}, {"in/big.bin", Pattern(1024 * 1024 + 9, 7)}, {"in/c.bin", Pattern(4000, 8)}};
  for (const auto& [path, content] : files) {
    fs::create_directories(fs::path(server->Root() + "/t/" + path).parent_path());
    WriteServedFile(server->Root() + "/t/" + path, content);
  }
  struct stat root {};
  ASSERT_EQ(stat(server->Root().c_str(), &root), 0);
  for (const auto& entry : fs::recursive_directory_iterator(server->Root() + "/t"))
    static_cast<void>(chown(entry.path().c_str(), root.st_uid, root.st_gid));

  for (const TvoSyncDirection direction : {TvoSyncDirection::sdDownload, TvoSyncDirection::sdUpload}) {
    const bool down = direction == TvoSyncDirection::sdDownload;
    std::list<std::vector<std::string>> logs(1);
    TOwnLogSession first(*server, logs.front());
    first.Open();
    TvoSyncSettings settings;
    settings.Direction = direction;
    settings.RemoteRoot = down ? "t" : "back";
    settings.LocalRoot = local + "/copy";
    settings.Connections = 2;
    settings.Verify = true;
    std::mutex lock;
    TvoSyncEngine engine(settings, first, [&] {
      const std::lock_guard guard(lock);
      return std::make_unique<TOwnLogSession>(*server, logs.emplace_back());
    });
    engine.Plan();
    engine.Run();
    for (const TvoSyncItem& item : engine.Items()) {
      EXPECT_EQ(item.State, TvoSyncItemState::isDone) << item.Relative << ": " << item.ErrorText;
      ASSERT_TRUE(item.Check.has_value()) << item.Relative;
      EXPECT_TRUE(item.Check->Matches) << item.Relative;
      EXPECT_EQ(item.Check->Method, c.Digest ? TvoFtpCopyCheckMethod::cmChecksum : TvoFtpCopyCheckMethod::cmSize);
      if (c.Digest) {
        EXPECT_EQ(item.Check->Command, "HASH");
      }
      // The check follows the transfer on the same session.
      const std::string transfer = (down ? "RETR " : "STOR ") + item.RemotePath;
      const std::string check = std::string(c.CheckVerb) + " " + item.RemotePath;
      int sessionsWithBoth = 0;
      for (const std::vector<std::string>& lines : logs) {
        const auto sent = std::find(lines.begin(), lines.end(), transfer);
        if (sent != lines.end() && std::find(sent, lines.end(), check) != lines.end())
          ++sessionsWithBoth;
      }
      EXPECT_EQ(sessionsWithBoth, 1) << item.Relative;
    }
  }
  for (const auto& [path, content] : files)
    EXPECT_EQ(ReadServedFile(server->Root() + "/back/" + path), content) << path;
  server->Stop();
  RemoveTempFolder(local);
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncEngineVerifyTest,
                         testing::Values(TVerifyCase{"ProFtpdDigest", TFtpServerKind::skProFtpd, true, "HASH"},
                                         TVerifyCase{"PyFtpd", TFtpServerKind::skPyFtpd, false, "SIZE"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A plain pyftpdlib and a temporary local folder, for the tests of one engine feature each.
class TPyFtpdSyncTest : public testing::Test {
protected:
  void SetUp() override
  {
    std::string reason;
    Server = NewFtpServer(TFtpServerKind::skPyFtpd, reason);
    VO_REQUIRE_PEER(Server != nullptr, reason);
    ASSERT_TRUE(Server->Start(TFtpServerTls::stNone, reason)) << reason;
    Local = MakeTempFolder("voftp-sync-feature", reason);
    ASSERT_FALSE(Local.empty()) << reason;
  }
  void TearDown() override
  {
    if (Server)
      Server->Stop();
    RemoveTempFolder(Local);
  }

  std::unique_ptr<TFtpServerProcess> Server;
  std::string Local;
};

class SyncEngineQueue : public TPyFtpdSyncTest {};
class SyncEngineNames : public TPyFtpdSyncTest {};
class SyncEngineSessions : public TPyFtpdSyncTest {};

// What a transfer queue does with items: cancel the rest after the first copy, then
// queue the cancelled ones again and finish them.
TEST_F(SyncEngineQueue, CancelledItemsAreSkippedAndRunWhenQueuedAgain)
{
  for (const char* name : {"f1", "f2", "f3", "f4"}) {
    fs::create_directories(Server->Root() + "/q");
    WriteServedFile(Server->Root() + "/q/" + name, name);
  }
  TCommandLog log;
  TServerSession session(*Server, log);
  session.Open();
  TvoSyncSettings settings;
  settings.RemoteRoot = "q";
  settings.LocalRoot = Local + "/copy";
  TvoSyncEngine engine(settings, session, nullptr);
  engine.OnItemChanged = [&engine](const TvoSyncItem& AItem, TvoSyncSession*) {
    if (AItem.State == TvoSyncItemState::isDone)
      engine.CancelAll();
  };
  engine.Plan();
  engine.Run();
  std::vector<uint64_t> cancelled;
  for (const TvoSyncItem& item : engine.Items())
    if (item.State == TvoSyncItemState::isSkipped && item.SkipReason == TvoSyncSkipReason::srCancelled)
      cancelled.push_back(item.Id);
  EXPECT_EQ(cancelled.size(), 3U);
  EXPECT_EQ(log.Count("RETR"), 1);

  engine.OnItemChanged = nullptr;
  for (uint64_t id : cancelled)
    EXPECT_TRUE(engine.Requeue(id));
  engine.Run();
  for (const TvoSyncItem& item : engine.Items())
    EXPECT_EQ(item.State, TvoSyncItemState::isDone) << item.Relative;
  EXPECT_EQ(log.Count("RETR"), 4);
  EXPECT_EQ(ReadServedFile(Local + "/copy/f4"), "f4");
}

// A file cancelled while it runs ends with ABOR; its session goes on with the next file
// instead of being given up (with one session, the rest would fail).
TEST_F(SyncEngineQueue, AFileCancelledWhileRunningLeavesItsSessionToTheNext)
{
  fs::create_directories(Server->Root() + "/c");
  WriteServedFile(Server->Root() + "/c/a.bin", Pattern(8 * 1024 * 1024, 4));
  WriteServedFile(Server->Root() + "/c/b.txt", "b");
  TCommandLog log;
  TServerSession session(*Server, log);
  session.Open();
  TvoSyncSettings settings;
  settings.RemoteRoot = "c";
  settings.LocalRoot = Local + "/copy";
  TvoSyncEngine engine(settings, session, nullptr);
  engine.OnItemProgress = [&engine](const TvoSyncItem& AItem, int64_t) {
    if (AItem.Relative == "a.bin")
      engine.Cancel(AItem.Id);
  };
  engine.Plan();
  engine.Run();
  const std::vector<TvoSyncItem> items = engine.Items();
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].State, TvoSyncItemState::isSkipped) << items[0].ErrorText;
  EXPECT_EQ(items[0].SkipReason, TvoSyncSkipReason::srCancelled);
  EXPECT_EQ(items[1].State, TvoSyncItemState::isDone) << items[1].ErrorText;
  EXPECT_EQ(ReadServedFile(Local + "/copy/b.txt"), "b");
  EXPECT_FALSE(fs::exists(Local + "/copy/a.bin"));
}

// The part files of paused downloads in AFolder.
std::vector<std::string> PartsIn(const std::string& AFolder)
{
  std::vector<std::string> parts;
  for (const auto& entry : fs::directory_iterator(AFolder))
    if (entry.path().filename().string().ends_with(".part"))
      parts.push_back(entry.path().string());
  return parts;
}

// A download paused while it runs keeps what has arrived; queued again it goes on from
// there (REST) and ends whole, with no part left. A part never gone on from goes with the
// engine.
TEST_F(SyncEngineQueue, APausedDownloadGoesOnFromWhatHadArrived)
{
  fs::create_directories(Server->Root() + "/p");
  const std::string source = Pattern(8 * 1024 * 1024, 5);
  WriteServedFile(Server->Root() + "/p/a.bin", source);
  for (const bool goOn : {true, false}) {
    fs::remove_all(Local + "/copy");
    TCommandLog log;
    TServerSession session(*Server, log);
    session.Open();
    TvoSyncSettings settings;
    settings.RemoteRoot = "p";
    settings.LocalRoot = Local + "/copy";
    {
      TvoSyncEngine engine(settings, session, nullptr);
      bool paused = false;
      engine.OnItemProgress = [&engine, &paused](const TvoSyncItem& AItem, int64_t) {
        if (!paused)
          engine.Pause(AItem.Id);
        paused = true;
      };
      engine.Plan();
      engine.Run();
      const TvoSyncItem item = engine.Items().at(0);
      EXPECT_EQ(item.State, TvoSyncItemState::isSkipped) << item.ErrorText;
      ASSERT_FALSE(item.PartName.empty());
      ASSERT_GT(item.PartSize, 0);
      ASSERT_LT(item.PartSize, static_cast<int64_t>(source.size()));
      EXPECT_EQ(ReadServedFile(Local + "/copy/" + item.PartName), source.substr(0, static_cast<size_t>(item.PartSize)));
      EXPECT_FALSE(fs::exists(Local + "/copy/a.bin"));
      if (goOn) {
        engine.OnItemProgress = nullptr;
        ASSERT_TRUE(engine.Requeue(item.Id));
        engine.Run();
        EXPECT_EQ(engine.Items().at(0).State, TvoSyncItemState::isDone) << engine.Items().at(0).ErrorText;
        EXPECT_TRUE(ReadServedFile(Local + "/copy/a.bin") == source);
        EXPECT_EQ(log.Count("REST"), 1);
      }
    }
    EXPECT_TRUE(PartsIn(Local + "/copy").empty());
  }
}

// An upload paused while it runs goes on, queued again, from what the server holds (SIZE,
// then APPE) and ends whole.
TEST_F(SyncEngineQueue, APausedUploadGoesOnFromWhatTheServerHolds)
{
  const std::string source = Pattern(8 * 1024 * 1024, 6);
  fs::create_directories(Local + "/up");
  WriteServedFile(Local + "/up/a.bin", source);
  TCommandLog log;
  TServerSession session(*Server, log);
  session.Open();
  TvoSyncSettings settings;
  settings.Direction = TvoSyncDirection::sdUpload;
  settings.RemoteRoot = "u";
  settings.LocalRoot = Local + "/up";
  TvoSyncEngine engine(settings, session, nullptr);
  bool paused = false;
  engine.OnItemProgress = [&engine, &paused](const TvoSyncItem& AItem, int64_t) {
    if (!paused)
      engine.Pause(AItem.Id);
    paused = true;
  };
  engine.Plan();
  engine.Run();
  const TvoSyncItem item = engine.Items().at(0);
  EXPECT_EQ(item.State, TvoSyncItemState::isSkipped) << item.ErrorText;
  ASSERT_TRUE(item.RemotePart);
  const std::string part = ReadServedFile(Server->Root() + "/u/a.bin");
  ASSERT_LT(part.size(), source.size());
  EXPECT_TRUE(part == source.substr(0, part.size()));

  engine.OnItemProgress = nullptr;
  ASSERT_TRUE(engine.Requeue(item.Id));
  engine.Run();
  EXPECT_EQ(engine.Items().at(0).State, TvoSyncItemState::isDone) << engine.Items().at(0).ErrorText;
  EXPECT_TRUE(ReadServedFile(Server->Root() + "/u/a.bin") == source);
  // The server's part is asked for at the resume: it may have grown meanwhile with bytes
  // that were on their way, up to the whole file, which then comes again whole.
  EXPECT_EQ(log.Count("SIZE"), 1);
  EXPECT_LE(log.Count("APPE"), 1);
}

// A queue's single files: only the chosen entries of the roots move (a chosen folder
// whole), both ways, and even with Delete on nothing else of the target goes.
TEST_F(SyncEngineNames, OnlyTheChosenEntriesMoveAndNothingElseIsTouched)
{
  const std::map<std::string, std::string> files = {
    {"chosen.txt", "chosen"}, {"other.txt", "other"}, {"dir/inner.txt", "inner"}, {"skip/x.txt", "x"}};
  for (const auto& [name, content] : files) {
    fs::create_directories(fs::path(Server->Root() + "/s/" + name).parent_path());
    WriteServedFile(Server->Root() + "/s/" + name, content);
    fs::create_directories(fs::path(Local + "/up/" + name).parent_path());
    WriteServedFile(Local + "/up/" + name, content);
  }
  fs::create_directories(Local + "/down");
  WriteServedFile(Local + "/down/mine.txt", "mine");
  fs::create_directories(Server->Root() + "/u");
  WriteServedFile(Server->Root() + "/u/theirs.txt", "theirs");
  const struct {
    TvoSyncDirection Direction;
    const char* Remote;
    std::string Local;
    std::string Target;
    const char* Untouched;
  } cases[] = {
    {TvoSyncDirection::sdDownload, "s", Local + "/down", Local + "/down", "mine.txt"},
    {TvoSyncDirection::sdUpload, "u", Local + "/up", Server->Root() + "/u", "theirs.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Remote);
    TCommandLog log;
    TServerSession session(*Server, log);
    session.Open();
    TvoSyncSettings settings;
    settings.Direction = c.Direction;
    settings.RemoteRoot = c.Remote;
    settings.LocalRoot = c.Local;
    settings.Names = {"chosen.txt", "dir", "not there"};
    settings.Delete = true;
    TvoSyncEngine engine(settings, session, nullptr);
    engine.Plan();
    engine.Run();
    std::vector<std::string> moved;
    for (const TvoSyncItem& item : engine.Items()) {
      EXPECT_EQ(item.State, TvoSyncItemState::isDone) << item.Relative << ": " << item.ErrorText;
      moved.push_back(item.Relative);
    }
    EXPECT_EQ(moved, std::vector<std::string>({"chosen.txt", "dir/inner.txt"}));
    EXPECT_EQ(ReadServedFile(c.Target + "/chosen.txt"), "chosen");
    EXPECT_EQ(ReadServedFile(c.Target + "/dir/inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(c.Target + "/other.txt"));
    EXPECT_FALSE(fs::exists(c.Target + "/skip"));
    EXPECT_TRUE(fs::exists(c.Target + "/" + c.Untouched)) << "Delete stays among the chosen entries";
  }
}

// Servers limit logins per user: further sessions that are refused leave their share of
// the work to the sessions that got in, and say so.
TEST_F(SyncEngineSessions, RefusedFurtherSessionsLeaveTheWorkToTheFirst)
{
  fs::create_directories(Server->Root() + "/t/inner");
  for (const char* name : {"a", "b", "inner/c", "inner/d"})
    WriteServedFile(Server->Root() + "/t/" + name, name);
  TCommandLog log;
  TServerSession session(*Server, log);
  session.Open();
  TvoSyncSettings settings;
  settings.RemoteRoot = "t";
  settings.LocalRoot = Local + "/copy";
  settings.Connections = 4;
  std::mutex lock;
  int refused = 0;
  {
    TvoSyncEngine engine(settings, session,
                         [this, &log] { return std::make_unique<TServerSession>(*Server, log, "wrong"); });
    engine.OnError = [&](const std::exception&, TvoSyncSession*, const std::string& APath) {
      const std::lock_guard guard(lock);
      EXPECT_TRUE(APath.empty()) << APath;
      ++refused;
    };
    engine.Plan();
    engine.Run();
    for (const TvoSyncItem& item : engine.Items())
      EXPECT_EQ(item.State, TvoSyncItemState::isDone) << item.Relative << ": " << item.ErrorText;
  }
  // The refusals may come after the work is done (pyftpdlib delays them); the engine
  // waits for them when it goes.
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(ReadServedFile(Local + "/copy/inner/d"), "inner/d");
}

} // namespace
} // namespace vo::test
