// The commands a plan and its run send, against the scripted server: no round trip whose
// answer is known already.

#include "ftp/voFtp.h"
#include "support/voFakeFtpServer.h"
#include "support/voTestProcess.h"
#include "sync/voSyncEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 5000;
// 2024-01-01 00:00:00 UTC, as MLSD and MDTM write it.
constexpr std::time_t kListedTime = 1704067200;
const char* const kListedStamp = "20240101000000";

class TScriptedSession : public TvoSyncSession {
public:
  explicit TScriptedSession(uint16_t APort)
  {
    FFtp.SetServer("127.0.0.1");
    FFtp.SetPort(APort);
    FFtp.SetUserName("bob");
    FFtp.SetPassword("secret");
    FFtp.SetTimeOut(kWaitMs);
    FFtp.SetPassiveMode(true);
  }
  ~TScriptedSession() override
  {
    // The script has ended; nobody answers the goodbye.
    FFtp.SetTimeOut(200);
  }
  TvoFtp& Ftp() override { return FFtp; }
  void Open() override { FFtp.Open(); }

private:
  TvoFtp FFtp;
};

/// A case: what the server offers and lists, what the local folder holds, and the exact
/// commands after the login.
struct TCommandsCase {
  const char* Name;
  bool MachineListing;
  /// A local a.txt of 5 bytes dated kListedTime (else the local folder is empty).
  bool LocalCopy;
  std::vector<std::string> Expected;
};

void PrintTo(const TCommandsCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

const std::vector<std::string> kEnter = {"CWD tree", "PWD", "MODE S", "STRU F", "TYPE I", "PASV"};

std::vector<std::string> Then(std::vector<std::string> AFirst, const std::vector<std::string>& ASecond)
{
  AFirst.insert(AFirst.end(), ASecond.begin(), ASecond.end());
  return AFirst;
}

const TCommandsCase kCases[] = {
  {"MachineListingEmptyFolderAsksNoTime", true, false,
   Then(kEnter, {"MLSD /tree", "PASV", "RETR /tree/a.txt", "PASV", "RETR /tree/b.txt"})},
  {"MachineListingUpToDateSendsNothingMore", true, true, Then(kEnter, {"MLSD /tree", "PASV", "RETR /tree/b.txt"})},
  // LIST dates to the minute: nothing is asked before the first transfer, and each copy
  // is dated exactly after it has arrived. With another file to come, its PASV goes with
  // the MDTM, and its RETR needs none of its own.
  {"ListEmptyFolderAsksTheTimeOnlyAfterEachCopy", false, false,
   Then({"CWD tree", "PWD", "CWD /tree", "MODE S", "STRU F", "TYPE I", "PASV"},
        {"LIST", "PASV", "RETR /tree/a.txt", "PASV", "MDTM /tree/a.txt", "RETR /tree/b.txt", "MDTM /tree/b.txt"})},
  {"ListSameSizeAsksTheTimeInsteadOfCopying", false, true,
   Then({"CWD tree", "PWD", "CWD /tree", "MODE S", "STRU F", "TYPE I", "PASV"},
        {"LIST", "MDTM /tree/a.txt", "PASV", "RETR /tree/b.txt", "MDTM /tree/b.txt"})},
};

class SyncEngineCommandsTest : public testing::TestWithParam<TCommandsCase> {
protected:
  void SetUp() override
  {
    std::string error;
    FLocal = MakeTempFolder("voftp-sync-commands", error);
    ASSERT_FALSE(FLocal.empty()) << error;
  }
  void TearDown() override { RemoveTempFolder(FLocal); }

  void Script(const TCommandsCase& ACase)
  {
    FServer.Reply("220 Ready").Answer("331 Password required").Answer("230 Logged in");
    FServer.Answer(ACase.MachineListing ? "211-Features:\r\n MLST type*;size*;modify*;\r\n MDTM\r\n211 End"
                                        : "211-Features:\r\n MDTM\r\n211 End");
    FServer.Answer("250 Okay").Answer("257 \"/tree\" is the current folder");
    if (!ACase.MachineListing)
      FServer.Answer("250 Okay");
    FServer.Answer("200 Mode S").Answer("200 Structure F").Answer("200 Type I");
    const std::string listing =
      ACase.MachineListing ? std::string("type=file;size=5;modify=") + kListedStamp +
                               "; a.txt\r\ntype=file;size=3;modify=" + kListedStamp + "; b.txt\r\n"
                           : "-rw-r--r-- 1 u g 5 Jan 01 00:00 a.txt\r\n-rw-r--r-- 1 u g 3 Jan 01 00:00 b.txt\r\n";
    Serve(listing);
    const bool timeAfterCopy = !ACase.MachineListing;
    if (!ACase.LocalCopy) {
      // b.txt follows: its PASV comes with a.txt's MDTM.
      timeAfterCopy ? ServeDatedWithPassiveAhead("fresh") : Serve("fresh");
      timeAfterCopy ? ServeDated("new", false) : Serve("new");
      return;
    }
    if (timeAfterCopy)
      FServer.Answer(std::string("213 ") + kListedStamp);
    timeAfterCopy ? ServeDated("new", true) : Serve("new");
  }

  void Serve(const std::string& AData)
  {
    FServer.Answer(FServer.PassiveReply()).Answer("150 Here").AcceptData().SendData(AData).CloseData();
    FServer.Reply("226 Done");
  }
  // The final reply only once the MDTM has come: the engine asks for the copy's time
  // without waiting for it. APassive: the transfer asks for its passive address itself.
  void ServeDated(const std::string& AData, bool APassive)
  {
    if (APassive)
      FServer.Answer(FServer.PassiveReply());
    FServer.Answer("150 Here").AcceptData().SendData(AData).CloseData();
    FServer.Receive().Reply("226 Done").Reply(std::string("213 ") + kListedStamp);
  }
  // The same, and the next transfer's PASV comes in one with the MDTM; the answers go in
  // the order of the commands.
  void ServeDatedWithPassiveAhead(const std::string& AData)
  {
    FServer.Answer(FServer.PassiveReply()).Answer("150 Here").AcceptData().SendData(AData).CloseData();
    FServer.Receive()
      .Receive()
      .Reply("226 Done")
      .Reply(FServer.PassiveReply())
      .Reply(std::string("213 ") + kListedStamp);
  }

  TFakeFtpServer FServer;
  std::string FLocal;
};

TEST_P(SyncEngineCommandsTest, SendsExactlyTheNeededCommands)
{
  const TCommandsCase& c = GetParam();
  if (c.LocalCopy) {
    std::ofstream(FLocal + "/a.txt") << "fresh";
    const timespec times[2] = {{kListedTime, 0}, {kListedTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (FLocal + "/a.txt").c_str(), times, 0), 0);
  }
  Script(c);
  FServer.Start();
  {
    TScriptedSession session(FServer.Port());
    session.Open();
    TvoSyncSettings settings;
    settings.RemoteRoot = "tree";
    settings.LocalRoot = FLocal;
    TvoSyncEngine engine(settings, session, nullptr);
    engine.Plan();
    engine.Run();
    for (const TvoSyncItem& item : engine.Items())
      EXPECT_NE(item.State, TvoSyncItemState::isFailed) << item.Relative << ": " << item.ErrorText;
  }
  ASSERT_TRUE(FServer.WaitUntilDone(kWaitMs));
  EXPECT_THAT(FServer.Errors(), testing::IsEmpty());
  std::vector<std::string> commands = FServer.Commands();
  commands.erase(commands.begin(), commands.begin() + std::min<size_t>(3, commands.size()));
  // The FEAT of the login, and the goodbye.
  if (!commands.empty() && commands.front() == "FEAT")
    commands.erase(commands.begin());
  if (!commands.empty() && commands.back() == "QUIT")
    commands.pop_back();
  EXPECT_EQ(commands, c.Expected);
  struct stat info {};
  ASSERT_EQ(stat((FLocal + "/b.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, kListedTime) << "a copy carries the server's exact time";
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncEngineCommandsTest, testing::ValuesIn(kCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo::test
