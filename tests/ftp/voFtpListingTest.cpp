#include "ftp/voFtp.h"

#include "ftp/voFtpLineStream.h"
#include "ftp/voFtpScriptedFixture.h"
#include "support/voFakeFtpServer.h"
#include "text/voTranslator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::TFakeFtpServer;

constexpr int kWaitMs = test::kScriptedWaitMs;

// What the line stream hands over for bytes written in the given pieces.
std::vector<std::string> CutIntoLines(const std::vector<std::string>& APieces)
{
  // A limit of 0 lets texts of any length used here through. Finish hands over a last line that
  // has no break, so "no break at all" still gives one line.
  std::vector<std::string> lines;
  TvoFtpLineStream stream(0, [&lines](std::string_view ALine) { lines.emplace_back(ALine); });
  for (const std::string& piece : APieces)
    stream.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
  stream.Finish();
  return lines;
}

// Lines are cut as a whole text is, wherever the pieces of the data end.
TEST(FtpLineStream, CutsLinesAsAWholeTextIsCutWhereverThePiecesEnd)
{
  // The mix covers CRLF, a lone LF, a lone CR, empty lines, a CR as the very last byte and text
  // without a break. The explicit length 13 (3 + nul + 6 + CRLF + 1) keeps the embedded nul, which
  // would otherwise end the string after "nul".
  const std::string texts[] = {
    "total 8\r\n-rw-r--r-- 1 u g 1 Jan 15 10:30 a\r\n\r\ndrwxr-xr-x 2 u g 4096 Feb 01 2021 b\r\n",
    "one\ntwo\rthree\r\n\n\rfour",
    "\r\n",
    "no break at all",
    "cr at the end\r",
    std::string("nul\0inside\r\nx", 13),
  };
  for (const std::string& text : texts) {
    // The expected lines come from TStringList and not from a fixed table, so the two ways of
    // cutting must change together. Cuts at 0 and at the text's size also write an empty piece,
    // which must add no line.
    TStringList whole;
    whole.SetText(text);
    std::vector<std::string> expected;
    for (int32_t i = 0; i < whole.Count(); ++i)
      expected.push_back(whole[i]);
    // Every single cut, and the text byte by byte.
    for (size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(CutIntoLines({text.substr(0, cut), text.substr(cut)}), expected) << "cut at " << cut;
    // A single cut can split one CRLF at most; byte by byte, each of them is split.
    std::vector<std::string> bytes;
    for (char c : text)
      bytes.emplace_back(1, c);
    EXPECT_EQ(CutIntoLines(bytes), expected);
  }
}

// Break bytes count towards the limit: 6 bytes and then 4 make exactly 10, which is accepted, and
// the next byte is refused. "4567" never shows up in the lines, since neither a break nor Finish
// has ended it.
TEST(FtpLineStream, RefusesBytesPastItsLimitAndNamesIt)
{
  std::vector<std::string> lines;
  TvoFtpLineStream stream(10, [&lines](std::string_view ALine) { lines.emplace_back(ALine); });
  stream.WriteBuffer("0123\r\n", 6);
  stream.WriteBuffer("4567", 4);
  try {
    stream.WriteBuffer("8", 1);
    FAIL() << "the eleventh byte passed";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteListingTooLarge);
    EXPECT_THAT(e.Message(), HasSubstr("MaxListingSize (10 bytes)"));
  }
  EXPECT_THAT(lines, ElementsAre("0123"));
}

// A line past its limit fails as soon as its bytes pass it, however the bytes come; a
// line at the limit passes, and so do the lines before the one that fails.
TEST(FtpLineStream, RefusesALineLongerThanItsLimitHoweverItArrives)
{
  const std::string atLimit(8, 'a');
  const std::string past(9, 'b');
  const struct {
    std::string Text;
    bool Fails;
  } cases[] = {
    {"ok\r\n" + atLimit + "\r\n", false},
    {"ok\r\n" + atLimit, false},
    {"ok\r\n" + atLimit + "\r" + atLimit + "\n", false},
    {"ok\r\n" + past + "\r\n", true},
    {"ok\r\n" + past, true},
    {"ok\n" + atLimit + past + "\n", true},
  };
  for (const auto& c : cases) {
    for (const size_t pieceSize : {c.Text.size(), size_t{1}, size_t{3}}) {
      SCOPED_TRACE(c.Text + " in pieces of " + std::to_string(pieceSize));
      std::vector<std::string> lines;
      TvoFtpLineStream stream(
        0, [&lines](std::string_view ALine) { lines.emplace_back(ALine); }, 8);
      try {
        for (size_t at = 0; at < c.Text.size(); at += pieceSize) {
          const std::string piece = c.Text.substr(at, pieceSize);
          stream.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
        }
        stream.Finish();
        EXPECT_FALSE(c.Fails) << "the long line passed";
        EXPECT_EQ(lines.back(), atLimit);
      } catch (const EvoFtpError& e) {
        EXPECT_TRUE(c.Fails) << e.what();
        EXPECT_EQ(e.ErrorCode(), fteListingLineTooLong);
        EXPECT_THAT(e.Message(), HasSubstr("a line longer than 8 bytes"));
      }
      EXPECT_EQ(lines.front(), "ok");
    }
  }
}

// A component aimed at the scripted server, logged in with a plain login.
struct TFtpListingTest : test::TScriptedFtpTest {
  // The login and the transfer settings, then the listing's PASV, 150 and data connection.
  TFakeFtpServer& ListingScript() { return PassiveTransferScript(); }
  // Takes over OnDirectoryListing, so tests that need a handler of their own call ListDirectory
  // themselves. Entries whose line gave no name are included as empty strings.
  std::vector<std::string> Names()
  {
    std::vector<std::string> names;
    Ftp.OnDirectoryListing = [&names](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
      names.push_back(AInfo.Name);
    };
    Ftp.ListDirectory("");
    return names;
  }
};

// A line is 63 bytes plus the digits of its number, CRLF included: 64 bytes for file 0, 66 for
// file 100. The size tests rest on this.
std::string UnixLines(int ACount)
{
  std::string text;
  for (int i = 0; i < ACount; ++i)
    text += "-rw-r--r--    1 1000     1000         1234 Jan 15  2024 file " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(TFtpListingTest, ListingsArriveInPiecesCutAnywhere)
{
  // The cuts fall inside a name, between CR and LF, and between a VMS name and its continuation
  // line. The pauses make it likely that the pieces arrive in separate reads.
  ListingScript()
    .SendData("total 8\r\n-rw-r--r--    1 0  0  12 Jan 15  2024 fir")
    .Pause(50)
    .SendData("st\r")
    .Pause(50)
    .SendData("\ndrwxr-xr-x    2 0  0  4096 Feb 01  2023 second\r\nDISK$USER:[TEST]\r\nLONG_NAME_OF_A_VMS_FILE.TXT;12")
    .Pause(50)
    .SendData("\r\n          17/18      13-JUN-2024 14:20:05  [GROUP,OWNER]  (RWED,RWED,RE,)\r\nlast")
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  Ftp.Open();
  std::vector<std::string> sources;
  std::vector<std::string> names;
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AInfo, const std::string& ASource) {
    sources.push_back(ASource);
    names.push_back(AInfo.Name);
  };
  Ftp.ListDirectory("");
  // Seven lines give six entries, because the long VMS name and the line after it are joined, with
  // the ten leading blanks reduced to one. The total, the VMS directory heading and "last" are
  // still reported, with an empty name.
  EXPECT_THAT(names, ElementsAre("", "first", "second", "", "LONG_NAME_OF_A_VMS_FILE.TXT;12", ""));
  EXPECT_EQ(sources[1], "-rw-r--r--    1 0  0  12 Jan 15  2024 first");
  EXPECT_EQ(sources[4],
            "LONG_NAME_OF_A_VMS_FILE.TXT;12 17/18      13-JUN-2024 14:20:05  [GROUP,OWNER]  (RWED,RWED,RE,)");
  EXPECT_EQ(sources[5], "last");
}

// A server that speaks UTF-8 may still send names of another character set: each line is
// read as UTF-8 when it is UTF-8, else in the component's character set.
TEST_F(TFtpListingTest, EachLineIsDecodedByItsOwnBytes)
{
  // The local code page is shared by the whole process and decides the bytes in which names come
  // back, so it is set for this test and put back afterwards.
  const std::string savedCodePage = TvoTranslator::LocalCodePage();
  TvoTranslator::SetLocalCodePage("UTF-8");
  // The login is scripted by hand because the feature reply has to announce UTF8. The greeting and
  // the closing 226 use Reply, as no command of the client precedes them.
  Server.Reply("220 Ready")
    .Answer("331 Password required")
    .Answer("230 Logged in")
    .Answer("211-Features:\r\n UTF8\r\n211 End")
    .Answer("200 Mode S")
    .Answer("200 Structure F")
    .Answer("200 Type I")
    .Answer(Server.PassiveReply())
    .Answer("150 Here")
    .AcceptData()
    .SendData("-rw-r--r-- 1 u g 1 Jan 15  2024 utf8 caf\xC3\xA9\r\n"
              "-rw-r--r-- 1 u g 2 Jan 15  2024 latin caf\xE9\r\n"
              "-rw-r--r-- 1 u g 3 Jan 15  2024 ascii cafe\r\n")
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  Ftp.SetCharSet("ISO-8859-1");
  Ftp.Open();
  // The names are collected while the code page is still UTF-8. The lone E9 byte is not valid
  // UTF-8, so that line is read as ISO-8859-1, where E9 is the same letter that UTF-8 writes as C3
  // A9.
  const std::vector<std::string> names = Names();
  TvoTranslator::SetLocalCodePage(savedCodePage);
  EXPECT_THAT(names, ElementsAre("utf8 caf\xC3\xA9", "latin caf\xC3\xA9", "ascii cafe"));
}

// A listing past the limit fails with the limit's error and the session goes on.
TEST_F(TFtpListingTest, AListingPastMaxListingSizeFailsAndTheSessionGoesOn)
{
  // 20000 lines are about 1.3 MB, far more than the 64 KB limit, so the listing is cut off long
  // before its end.
  ListingScript().SendData(UnixLines(20000)).CloseData().Reply("226 Done").Answer("200 NOOP ok");
  Server.Start();
  Ftp.SetMaxListingSize(64 * 1024);
  Ftp.Open();
  int reported = 0;
  Ftp.OnDirectoryListing = [&reported](TObject*, const TvoFtpFileInfo&, const std::string&) { ++reported; };
  try {
    Ftp.ListDirectory("");
    FAIL() << "a listing past the limit passed";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteListingTooLarge);
    EXPECT_THAT(e.Message(), HasSubstr("MaxListingSize (65536 bytes)"));
  }
  // The first 1000 lines take 640 + 5850 + 59400 = 65890 bytes, more than 65536, so at most 994
  // whole lines fit. Entries before the limit may already have been reported when the error comes.
  EXPECT_LT(reported, 1000);
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  // Had the final 226 stayed unread, it would be taken as the answer to this command and the code
  // would not be 200.
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  EXPECT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Errors(), IsEmpty());
}

// ReadList leaves the caller's list as it was when the limit is passed: the existing line stays
// and none of the lines received so far are added.
TEST_F(TFtpListingTest, ReadListStopsAtMaxListingSizeToo)
{
  ListingScript().SendData(UnixLines(20000)).CloseData().Reply("226 Done").Answer("200 NOOP ok");
  Server.Start();
  Ftp.SetMaxListingSize(64 * 1024);
  Ftp.Open();
  TStringList list;
  list.Add("kept");
  try {
    Ftp.ReadList(list, "", true);
    FAIL() << "a listing past the limit passed";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteListingTooLarge);
  }
  EXPECT_EQ(list.Text(), "kept\r\n");
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
}

// The limit is inclusive: 100 lines are 6490 bytes, and a limit of exactly that many lets all of
// them through.
TEST_F(TFtpListingTest, AListingAtTheLimitPasses)
{
  const std::string listing = UnixLines(100);
  ListingScript().SendData(listing).CloseData().Reply("226 Done");
  Server.Start();
  Ftp.SetMaxListingSize(static_cast<int64_t>(listing.size()));
  Ftp.Open();
  EXPECT_EQ(Names().size(), 100u);
}

// A line longer than any real entry ends each listing command with its own error before
// it is held whole; the lines before it are reported, and the session goes on.
class TFtpListingLineLimitTest : public test::TScriptedFtpTest, public ::testing::WithParamInterface<const char*> {
protected:
  std::string Verb() const { return GetParam(); }
  // The line "before" in the format of the verb.
  std::string LineBefore() const
  {
    if (Verb() == "MLSD")
      return "type=file;size=1; before";
    if (Verb() == "NLST")
      return "before";
    return "-rw-r--r-- 1 u g 1 Jan 15  2024 before";
  }
};

TEST_P(TFtpListingLineLimitTest, ALineLongerThanTheLimitFailsTheListing)
{
  Server.Reply("220 Ready")
    .Answer("331 Password required")
    .Answer("230 Logged in")
    .Answer("211-Features:\r\n MLST type*;size*;modify*;\r\n211 End");
  TransferSettingsScript(Server)
    .Answer(Server.PassiveReply())
    .Answer("150 Here")
    .AcceptData()
    .SendData(LineBefore() + "\r\n" + std::string(kMaxListingLineLength + 1, 'x'))
    .CloseData()
    .Reply("226 Done")
    .Answer("200 NOOP ok");
  Server.Start();
  Ftp.SetUseMlsd(Verb() == "MLSD");
  Ftp.Open();
  std::vector<std::string> names;
  Ftp.OnDirectoryListing = [&names](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    names.push_back(AInfo.Name);
  };
  TStringList list;
  list.Add("kept");
  try {
    if (Verb() == "NLST")
      Ftp.ReadList(list, "", false);
    else
      Ftp.ListDirectory("");
    FAIL() << "a line past the limit passed";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteListingLineTooLong);
    EXPECT_THAT(e.Message(), HasSubstr("a line longer than 4194304 bytes"));
  }
  if (Verb() == "NLST")
    EXPECT_EQ(list.Text(), "kept\r\n");
  else
    EXPECT_THAT(names, ElementsAre("before"));
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  EXPECT_THAT(Server.Commands(), ::testing::Contains(Verb()));
}

INSTANTIATE_TEST_SUITE_P(EachListingCommand, TFtpListingLineLimitTest, ::testing::Values("LIST", "MLSD", "NLST"),
                         [](const ::testing::TestParamInfo<const char*>& AInfo) { return std::string(AInfo.param); });

// Names far longer than any file system allows still pass whole.
TEST_F(TFtpListingTest, LongNamesPassWhole)
{
  const std::string name(1024 * 1024, 'n');
  ListingScript().SendData("-rw-r--r-- 1 u g 1 Jan 15  2024 " + name + "\r\n").CloseData().Reply("226 Done");
  Server.Start();
  Ftp.Open();
  EXPECT_THAT(Names(), ElementsAre(name));
}

// A handler that fails ends the listing; the final reply is still read, so the next
// command gets its own answer.
TEST_F(TFtpListingTest, AFailingHandlerEndsTheListingAndKeepsTheSessionInStep)
{
  ListingScript().SendData(UnixLines(20000)).CloseData().Reply("226 Done").Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  int reported = 0;
  Ftp.OnDirectoryListing = [&reported](TObject*, const TvoFtpFileInfo&, const std::string&) {
    // Thrown while most of the listing is still to come. The exception must reach the caller of
    // ListDirectory with its own type, and only after the data connection is gone.
    if (++reported == 3)
      throw std::runtime_error("handler gave up");
  };
  EXPECT_THROW(Ftp.ListDirectory(""), std::runtime_error);
  EXPECT_EQ(reported, 3);
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
}

TEST_F(TFtpListingTest, AHandlerCanAbortTheListing)
{
  // Receive takes the ABOR off the control connection. Two replies follow, 426 for the transfer
  // and 226 for the ABOR, and both must be read before the NOOP or its answer would be mistaken.
  // The data connection is closed only after them.
  ListingScript()
    .SendData(UnixLines(50000))
    .Receive()
    .Reply("426 Transfer aborted")
    .Reply("226 ABOR ok")
    .CloseData()
    .Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  int reported = 0;
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo&, const std::string&) {
    if (++reported == 10)
      Ftp.AbortTransfer();
  };
  // An abort from inside the handler is not an error: ListDirectory returns normally. Lines
  // already received but not yet reported are dropped, so the count stays at 10.
  Ftp.ListDirectory("");
  EXPECT_EQ(reported, 10) << "no entry is reported after the abort";
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  // Waiting for the script to end comes first, so that the recorded commands are complete when
  // they are searched.
  EXPECT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Commands(), ::testing::Contains("ABOR"));
}

} // namespace
} // namespace vo
