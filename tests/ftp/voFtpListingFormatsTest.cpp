// The listing formats beyond MS-DOS, Unix and AS/400, each with lines as its servers print
// them, read by its own parser and reached through the process-wide registry.
#include "ftp/voFtpEplfFileInfo.h"
#include "ftp/voFtpFileInfo.h"
#include "ftp/voFtpListingParser.h"
#include "ftp/voFtpMvsFileInfo.h"
#include "ftp/voFtpNetWareFileInfo.h"
#include "ftp/voFtpOs2FileInfo.h"
#include "ftp/voFtpParserRegistry.h"
#include "ftp/voFtpUnixVariantFileInfo.h"
#include "ftp/voFtpVmsFileInfo.h"
#include "platform/voDateTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace vo {
namespace {

using ::testing::ElementsAre;
using R = TvoFtpAccessRight;

// An undated entry holds 0 and prints as an empty string, so a table can expect a missing date
// with "" rather than with the base day of TDateTime. Minutes are written nn, as mm stands for the
// month. Seconds are the finest part shown, so a fraction of a second is invisible to a comparison
// made with this text.
std::string Stamp(TDateTime AValue)
{
  return AValue == 0 ? "" : FormatDateTime("yyyy-mm-dd hh:nn:ss", AValue);
}

// A fixed clock for the parsers that must supply a year the line leaves out. On 15 June 2024, Jan
// 16 18:53 has already passed and is read as 2024, while Oct 20 15:27 would lie in the future and
// is read as 2023. Moving this date changes the expected stamps of the lines that show a time but
// no year.
TDateTime Today()
{
  return EncodeDate(2024, 6, 15);
}

// One listing line and the entry it must give. For a folder the byte count is what the format's
// size column yields: NetWare and Unix folders keep their 512 or 4096, while the OS/2, MVS and
// EPLF folders in these tables give 0.
struct TExpected {
  std::string Line;
  bool IsFolder;
  int64_t ByteCount;
  std::string Name;
  std::string ModifiedAt; // Stamp form; "" for 0
};

// Each line is recognized by AParser and gives the entry; through the process-wide
// registry it goes to a parser of the same class and gives the same name, size and kind
// (the registry's parsers date a time of day from the real clock).
template <typename TParser>
void ExpectFormat(const TParser& AParser, const std::vector<TExpected>& ACases)
{
  for (const TExpected& want : ACases) {
    SCOPED_TRACE(want.Line);
    // A fatal assertion in a helper function leaves that helper only. If a line is not recognized,
    // the rest of this table is skipped, but the calling test goes on with its next statement.
    ASSERT_TRUE(AParser.Recognizes(want.Line));
    // A new entry for each line, since a value left from the line before could satisfy a check
    // that the parser itself did not meet.
    TvoFtpFileInfo entry;
    AParser.ParseInto(entry, want.Line);
    EXPECT_EQ(entry.IsFolder, want.IsFolder);
    EXPECT_EQ(entry.ByteCount, want.ByteCount);
    EXPECT_EQ(entry.Name, want.Name);
    EXPECT_EQ(Stamp(entry.ModifiedAt), want.ModifiedAt);

    // The null check must come before typeid, which throws std::bad_typeid for a dereferenced null
    // pointer of a polymorphic class. As typeid looks at the object behind the base pointer, a
    // line taken by a different parser fails here even when that parser would read the same name
    // and size.
    const TvoFtpFileInfoParser* found = FindParser(want.Line);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(typeid(*found), typeid(TParser));
    TvoFtpFileInfo viaRegistry;
    viaRegistry.Parse(want.Line);
    EXPECT_EQ(viaRegistry.Name, want.Name);
    EXPECT_EQ(viaRegistry.ByteCount, want.ByteCount);
    EXPECT_EQ(viaRegistry.IsFolder, want.IsFolder);
  }
}

void ExpectRefused(const TvoFtpFileInfoParser& AParser, const std::vector<std::string>& ALines)
{
  // Recognizes and ParseIfRecognized must agree on the refusal, and the entry must keep its empty
  // name. This speaks for the one parser only, as another may own the line: the OS/2 parser has to
  // refuse a line with <DIR> that belongs to the MS-DOS parser.
  for (const std::string& line : ALines) {
    EXPECT_FALSE(AParser.Recognizes(line)) << line;
    TvoFtpFileInfo entry;
    EXPECT_FALSE(AParser.ParseIfRecognized(entry, line)) << line;
    EXPECT_TRUE(entry.Name.empty()) << line;
  }
}

// What a parser composes, it (and the registry) reads back.
void ExpectRoundTrip(const TvoFtpFileInfoParser& AParser, const TvoFtpFileInfo& AEntry, const std::string& AName)
{
  // Name, kind and date have to survive being written and read again. The size is not compared
  // here, so a format's size column is covered by its reading table alone.
  const std::string line = AParser.ComposeLine(AEntry);
  SCOPED_TRACE(line);
  TvoFtpFileInfo back;
  ASSERT_TRUE(AParser.ParseIfRecognized(back, line));
  EXPECT_EQ(back.Name, AName);
  EXPECT_EQ(back.IsFolder, AEntry.IsFolder);
  // Sixteen characters reach to the minute, as in 2023-11-02 09:41, because a composed line need
  // not carry seconds. An undated entry gives an empty string, for which substr(0, 16) is still
  // valid and returns an empty string.
  EXPECT_EQ(Stamp(back.ModifiedAt).substr(0, 16), Stamp(AEntry.ModifiedAt).substr(0, 16));
  const TvoFtpFileInfoParser* found = FindParser(line);
  ASSERT_NE(found, nullptr);
  // On a reference to a polymorphic class typeid gives the class of the actual object, so this
  // helper can work through the base type and needs no template parameter.
  EXPECT_EQ(typeid(*found), typeid(AParser));
}

TvoFtpFileInfo SampleFile()
{
  // The space in the name shows whether a parser takes the rest of the line as the name or stops
  // at a word. The time is a whole minute, so formats without seconds lose nothing. The date is
  // more than six months before the fixed day, so a test of the recent form has to set its own.
  TvoFtpFileInfo entry;
  entry.Name = "report 2024.txt";
  entry.ByteCount = 4096;
  entry.ModifiedAt = EncodeDate(2023, 11, 2) + EncodeTime(9, 41, 0, 0);
  entry.OwnerAccess = {R::faRead, R::faWrite};
  entry.GroupAccess = {R::faRead};
  return entry;
}

// --- EPLF ---

std::string LocalStamp(int64_t ASeconds)
{
  // The expected text goes through the platform's own conversion, because a literal local time
  // would hold in one time zone only. A failed conversion is reported as a test failure.
  TDateTime local = 0;
  EXPECT_TRUE(UnixToLocalDateTime(static_cast<std::time_t>(ASeconds), local));
  return Stamp(local);
}

TEST(EplfFileInfoParser, ReadsTheFactsOfEachLine)
{
  // The facts end at the first tab and the name is everything after it, so a leading blank, commas
  // and a second tab stay in the name. A slash fact makes the entry a folder. A fact that cannot
  // be read, such as mnot-a-number or sx, is dropped without refusing the line: the entry keeps no
  // date and size 0. The size 6442450944 does not fit in 32 bits.
  ExpectFormat(
    TvoEplfFileInfoParser(),
    {
      {"+i8388621.29609,m824255902,/,\tdev", true, 0, "dev", LocalStamp(824255902)},
      {"+i8388621.44468,m839956783,r,s10376,\tRFC959.txt", false, 10376, "RFC959.txt", LocalStamp(839956783)},
      {"+i8388621.48594,m825718503,r,s280,\tdjb.html", false, 280, "djb.html", LocalStamp(825718503)},
      {"+i8388621.50690,m824255907,/,\t514", true, 0, "514", LocalStamp(824255907)},
      {"+m1718288405,r,s6442450944,up644,\t a name, with spaces\tand a tab", false, 6442450944,
       " a name, with spaces\tand a tab", LocalStamp(1718288405)},
      {"+r,\tno-date", false, 0, "no-date", ""},
      {"+mnot-a-number,sx,r,\tbad facts", false, 0, "bad facts", ""},
    });
  // The m fact is UTC: the entry carries that time in UTC as well as in local time.
  const struct {
    const char* Line;
    const char* Utc;
  } utcCases[] = {
    {"+i8388621.29609,m824255902,/,\tdev", "1996-02-13 23:58:22"},
    {"+i8388621.44468,m839956783,r,s10376,\tRFC959.txt", "1996-08-13 17:19:43"},
    {"+i8388621.48594,m825718503,r,s280,\tdjb.html", "1996-03-01 22:15:03"},
    {"+r,\tno-date", ""},
    {"+mnot-a-number,r,\tbad", ""},
  };
  // These stamps can be literals because UTC is the same on every machine: 824255902 seconds is 98
  // seconds short of a full 9540 days, hence 23:58:22. A line without a usable m fact leaves the
  // UTC time at 0 as well.
  for (const auto& c : utcCases) {
    TvoFtpFileInfo parsed;
    parsed.Parse(c.Line);
    EXPECT_EQ(Stamp(parsed.ModifiedAtUtc), c.Utc) << c.Line;
  }
  // The digits after up are read as Unix permission digits: in 640 the owner's 6 is read and
  // write, the group's 4 is read, and the 0 for others is an empty set.
  TvoFtpFileInfo entry;
  TvoEplfFileInfoParser().ParseInto(entry, "+m825718503,r,s280,up640,\tdjb.html");
  EXPECT_EQ(entry.OwnerAccess, (TvoFtpAccess{R::faRead, R::faWrite}));
  EXPECT_EQ(entry.GroupAccess, (TvoFtpAccess{R::faRead}));
  EXPECT_TRUE(entry.OtherAccess.Empty());
  EXPECT_FALSE(entry.IsWriteProtected);
  // With 444 the owner has no write right, and that marks the entry as write protected. The entry
  // is reused, so the flag has to change from the false it held after the line before.
  TvoEplfFileInfoParser().ParseInto(entry, "+m825718503,r,s280,up444,\tread-only");
  EXPECT_TRUE(entry.IsWriteProtected);
}

TEST(EplfFileInfoParser, RefusesLinesWithoutPlusOrTab)
{
  // A line needs the plus at its start, a tab, and at least one character after the tab. That is
  // why "+\t" and "+r,s1,\t" are refused although both marks are there.
  ExpectRefused(TvoEplfFileInfoParser(), {"", "+", "+\t", "+r,s1, no tab", "r,s1,\tname", "+r,s1,\t"});
  TvoFtpFileInfo folder;
  folder.IsFolder = true;
  folder.Name = "sub";
  folder.ModifiedAt = EncodeDate(2024, 6, 13) + EncodeTime(14, 20, 0, 0);
  ExpectRoundTrip(TvoEplfFileInfoParser(), folder, "sub");
  ExpectRoundTrip(TvoEplfFileInfoParser(), SampleFile(), "report 2024.txt");
}

// --- VMS ---

TEST(VmsFileInfoParser, ReadsFilesFoldersBlocksAndDates)
{
  // The size is the first block number times 512: 2/3 gives 1024 and 213/216 gives 109056, and a
  // lone 4 without a slash gives 2048. A .DIR;1 ending, in either letter case, makes a folder and
  // is cut from the name, while a file keeps its version number. Seconds, the owner and the rights
  // may be absent, and fractions of a second do not show.
  ExpectFormat(
    TvoVmsFileInfoParser(),
    {
      {"00README.TXT;3          2/3          13-JUN-2024 14:20:05  [GROUP,OWNER]    (RWED,RWED,RE,RE)", false, 1024,
       "00README.TXT;3", "2024-06-13 14:20:05"},
      {"CORE.DIR;1              1/3          15-MAR-2023 09:01:44  [SYSTEM]         (RWE,RWE,RE,RE)", true, 512, "CORE",
       "2023-03-15 09:01:44"},
      {"CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)", false, 109056,
       "CII-MANUAL.TEX;1", "1996-01-29 03:33:12"},
      {"SETUP.COM;12        4   1-JAN-2024 00:00  [1,4]  (RWED,RWED,R,)", false, 2048, "SETUP.COM;12",
       "2024-01-01 00:00:00"},
      {"LOGIN.COM;2   1  5-APR-2022 11:20:33.45", false, 512, "LOGIN.COM;2", "2022-04-05 11:20:33"},
      {"ARCHIVE.dir;1   3/9   28-FEB-2020 23:59:59  [USER]  (RWE,RWE,,)", true, 1536, "ARCHIVE", "2020-02-28 23:59:59"},
      {"EMPTY.LOG;1   0/0   2-FEB-2021 08:00:00 [USER] (RWED,RE,R,)", false, 0, "EMPTY.LOG;1", "2021-02-02 08:00:00"},
    });
}

TEST(VmsFileInfoParser, ReadsTheRightsOfOwnerGroupAndWorld)
{
  TvoFtpFileInfo entry;
  // Of the four lists in the parentheses, the second, third and fourth become the rights of owner,
  // group and others. The first has no counterpart in the entry. The letters R, W and E turn into
  // rights, and D adds none.
  TvoVmsFileInfoParser().ParseInto(entry, "A.TXT;1  1/3  13-JUN-2024 14:20:05  [G,O]  (RWED,RWED,RE,R)");
  EXPECT_EQ(entry.OwnerAccess, (TvoFtpAccess{R::faRead, R::faWrite, R::faExecute}));
  EXPECT_EQ(entry.GroupAccess, (TvoFtpAccess{R::faRead, R::faExecute}));
  EXPECT_EQ(entry.OtherAccess, (TvoFtpAccess{R::faRead}));
  EXPECT_FALSE(entry.IsWriteProtected);
  // Cleared so that the rights of the first line cannot pass for those of the second.
  entry.Clear();
  // The first list still holds a W, but the owner's list is RE, and the owner's list decides: the
  // entry is write protected. The empty last list leaves the others without rights.
  TvoVmsFileInfoParser().ParseInto(entry, "B.TXT;1  1/3  13-JUN-2024 14:20:05  [G,O]  (RWED,RE,,)");
  EXPECT_TRUE(entry.IsWriteProtected);
  EXPECT_TRUE(entry.OtherAccess.Empty());
}

TEST(VmsFileInfoParser, RefusesHeadersTotalsAndBadDates)
{
  // Each part of an entry is checked, not just its position: day 32, month JUX, a two-digit year,
  // hour 25, a version or block count that is no number, and an empty name before the semicolon
  // are refused. A name followed by an error message, and a name standing alone, are no entries
  // either.
  ExpectRefused(TvoVmsFileInfoParser(), {
                                          "Directory DISK$USER:[ANONYMOUS]",
                                          "Total of 3 files, 41570/41574 blocks.",
                                          "Grand total of 2 directories, 9 files, 120/135 blocks.",
                                          "LONG_FILE_NAME.TXT;1",
                                          "A.TXT;1  2/3  32-JUN-2024 14:20:05",
                                          "A.TXT;1  2/3  13-JUX-2024 14:20:05",
                                          "A.TXT;1  2/3  13-JUN-24 14:20:05",
                                          "A.TXT;1  2/3  13-JUN-2024 25:20:05",
                                          "A.TXT;x  2/3  13-JUN-2024 14:20:05",
                                          "A.TXT;1  x/3  13-JUN-2024 14:20:05",
                                          "A.TXT;1  %RMS-E-PRV, insufficient privilege or file protection violation",
                                          ";1  2/3  13-JUN-2024 14:20:05",
                                        });
  const TvoVmsFileInfoParser parser;
  // A lone name qualifies by its version number, with blanks around it allowed. README has no
  // version and the directory header is no name, so neither may hold back the line that follows
  // it.
  EXPECT_TRUE(parser.StartsTwoLineEntry("LONG_FILE_NAME_OF_MANY_CHARACTERS.TXT;1"));
  EXPECT_TRUE(parser.StartsTwoLineEntry("  SUBDIRECTORY_WITH_LONG_NAME.DIR;1  "));
  EXPECT_FALSE(parser.StartsTwoLineEntry("Directory DISK$USER:[ANONYMOUS]"));
  EXPECT_FALSE(parser.StartsTwoLineEntry("README"));
  EXPECT_FALSE(parser.StartsTwoLineEntry(""));

  TvoFtpFileInfo folder = SampleFile();
  // The folder is composed from the bare name SUB and has to come back as SUB, without any
  // extension or version that the line form needs.
  folder.IsFolder = true;
  folder.Name = "SUB";
  ExpectRoundTrip(parser, folder, "SUB");
  TvoFtpFileInfo file = SampleFile();
  // The sample name is replaced because a VMS file line needs a version, and the version remains
  // part of the name when read back.
  file.Name = "REPORT.TXT;4";
  ExpectRoundTrip(parser, file, "REPORT.TXT;4");
}

// A name too long for its column stands alone; the rest of the entry follows.
TEST(VmsFileInfoParser, TwoLineEntriesComeOnceJoined)
{
  // The nine lines cover a header, a blank line, a name joined with its continuation, a complete
  // entry, a name followed by a blank line, a total, and a name at the very end. They must come to
  // eight entries, since only one pair belongs together.
  TStringList lines;
  lines.SetText("Directory DISK$USER:[ANONYMOUS]\r\n"
                "\r\n"
                "A_VERY_LONG_FILE_NAME_INDEED_FOR_VMS.ZIP;12\r\n"
                "                    41567/41568      1-JAN-2024 00:00:00.12  [1,4]  (RWED,RWED,R,)\r\n"
                "SHORT.TXT;2            1/3         13-JUN-2024 14:20:05  [GROUP,OWNER]   (RWED,RWED,RE,)\r\n"
                "ORPHAN_NAME_WITHOUT_ITS_REST.TXT;1\r\n"
                "\r\n"
                "Total of 3 files, 41570/41574 blocks.\r\n"
                "LAST_NAME_AT_THE_END.TXT;1\r\n");
  std::vector<std::string> names, sources;
  std::vector<int64_t> sizes;
  // The callback also runs for lines that are no entry, which arrive with an empty name and their
  // source text. The values are copied into the vectors so they can be checked after parsing.
  ParseDirectoryLines(lines, [&](const TvoFtpFileInfo& AEntry, const std::string& ASource) {
    names.push_back(AEntry.Name);
    sizes.push_back(AEntry.ByteCount);
    sources.push_back(ASource);
  });
  // Order is kept: the orphaned name is given at index 4, ahead of the blank line that showed it
  // had no continuation. It has an empty name, as a name without its size and date is no entry.
  EXPECT_THAT(names, ElementsAre("", "", "A_VERY_LONG_FILE_NAME_INDEED_FOR_VMS.ZIP;12", "SHORT.TXT;2", "", "", "", ""));
  // The first block number counts, not the 41568 after the slash.
  EXPECT_EQ(sizes[2], 41567 * 512);
  // The source of a joined entry is the name, one blank, and the second line without its leading
  // blanks. The spacing inside the second line stays as it was.
  EXPECT_EQ(
    sources[2],
    "A_VERY_LONG_FILE_NAME_INDEED_FOR_VMS.ZIP;12 41567/41568      1-JAN-2024 00:00:00.12  [1,4]  (RWED,RWED,R,)");
  EXPECT_EQ(sources[4], "ORPHAN_NAME_WITHOUT_ITS_REST.TXT;1");
  // A name still waiting for its second line when the listing ends is handed out as well, so no
  // line of the listing is lost.
  EXPECT_EQ(sources[7], "LAST_NAME_AT_THE_END.TXT;1");
}

// --- MVS ---

TEST(MvsFileInfoParser, ReadsDataSets)
{
  // The organization column decides the kind: PO and PO-E are folders, while PS, VS and VSAM are
  // files. The size stays 0, as the extents, tracks and block sizes are not turned into bytes.
  // Quotes around a name are dropped, **NONE** gives no date, and Migrated or Pseudo Directory
  // lines carry nothing but the name and, for the latter, the folder kind.
  ExpectFormat(
    TvoMvsFileInfoParser(),
    {
      {"WYOSPT 3420   2003/05/21  1  200  FB      80  8000  PS  CATALOG.DATA", false, 0, "CATALOG.DATA",
       "2003-05-21 00:00:00"},
      {"WYOSPT 3390   2024/06/13  3  150  FB      80 27920  PO  SOURCE.CNTL", true, 0, "SOURCE.CNTL",
       "2024-06-13 00:00:00"},
      {"SMS001 3390   **NONE**    1   15  VB   27994 27998  PS  NEW.DATA", false, 0, "NEW.DATA", ""},
      {"SMS002 3390   2024/01/02  2  150  U        0  6144  PO-E  LOAD.LIBRARY", true, 0, "LOAD.LIBRARY",
       "2024-01-02 00:00:00"},
      {"WYOSPT 3390   2024/06/13  1   15  FB      80  3120  PS  'USER1.FULLY.QUALIFIED'", false, 0,
       "USER1.FULLY.QUALIFIED", "2024-06-13 00:00:00"},
      {"SMS003 3390   2024/05/30  1   45  ?        ?     ?  VS  PAYROLL.KSDS", false, 0, "PAYROLL.KSDS",
       "2024-05-30 00:00:00"},
      {"Migrated                                                 OLD.ARCHIVE", false, 0, "OLD.ARCHIVE", ""},
      {"Pseudo Directory                                         USER.PROCLIB", true, 0, "USER.PROCLIB", ""},
      {"ARCIVE Not Direct Access Device                          KJ.IOP998.ERROR.PL.UNITTEST", false, 0,
       "KJ.IOP998.ERROR.PL.UNITTEST", ""},
      // Extents and tracks run together when the tracks need all their room.
      {"PEX26F 3390   2017/07/03  115807  FB   29600 29600  PS    INCOMING.FIN.D170630.T160630", false, 0,
       "INCOMING.FIN.D170630.T160630", "2017-07-03 00:00:00"},
      {"TERNBH 3390   2022/02/18  1+++++  VBS  32767 27966  PS  $.BDATA.XBB", false, 0, "$.BDATA.XBB",
       "2022-02-18 00:00:00"},
      // LISTLEVEL 2 leaves out the unit.
      {"CPDLB4 2008/10/31 1 1 VB 256 6233 PS FIFO.DEMO", false, 0, "FIFO.DEMO", "2008-10-31 00:00:00"},
      {"CPDLB1 2008/11/11 1 2 FB 80 3120 PO ISPF.ISPPROF", true, 0, "ISPF.ISPPROF", "2008-11-11 00:00:00"},
      {"TERNBG 2022/02/17      1         3  FB      80 16000 PO-E  $.ASM", true, 0, "$.ASM", "2022-02-17 00:00:00"},
      {"TERNBH 2022/02/18      1 327674532  VBS  32767 27966  PS   $.BDATA.XBB", false, 0, "$.BDATA.XBB",
       "2022-02-18 00:00:00"},
      // Older servers: a unit with a model letter, dates as month, day and year.
      {"APCSPL 3380D 07/16/97 1 1 FB 80 8800 PS ETC.RPC", false, 0, "ETC.RPC", "1997-07-16 00:00:00"},
      // VSAM clusters and their components leave the columns they have no value for blank.
      {"                                                  VSAM  USER.PAYROLL.KSDS", false, 0, "USER.PAYROLL.KSDS", ""},
      {"SMS004 3390                                       VSAM  USER.PAYROLL.KSDS.DATA", false, 0,
       "USER.PAYROLL.KSDS.DATA", ""},
      {"SMS004 3390   2024/05/30                          VSAM  USER.PAYROLL.KSDS.INDEX", false, 0,
       "USER.PAYROLL.KSDS.INDEX", "2024-05-30 00:00:00"},
    });
}

TEST(MvsFileInfoParser, ReadsMembersAndLoadModules)
{
  // A member shows two dates, and the second one with its time is taken: MEMBER1 gives 2024-06-13
  // 14:20, not 2022-01-15. Its 45 is not used as a byte count, so the size is 0. Load modules show
  // a hexadecimal size in the second column instead, where 0004B0 is 4 * 256 + 176 = 1200 bytes,
  // and have no date.
  ExpectFormat(
    TvoMvsFileInfoParser(),
    {
      {"MEMBER1   01.03 2022/01/15 2024/06/13 14:20    45    40     5 USERID", false, 0, "MEMBER1",
       "2024-06-13 14:20:00"},
      {"ALLOCJCL  01.00 2024/06/13 2024/06/13 09:01:33    10    10     0 IBMUSER", false, 0, "ALLOCJCL",
       "2024-06-13 09:01:33"},
      {"$$INDEX   02.11 2019/12/31 2020/01/02 23:59  1200  1100    75", false, 0, "$$INDEX", "2020-01-02 23:59:00"},
      {"IEFBR14   000008   00000A          00 FO             RN RU            31    ANY", false, 8, "IEFBR14", ""},
      {"MYPROG    0004B0   00001F          01 FO             RN RU            31    24", false, 1200, "MYPROG", ""},
    });
}

TEST(MvsFileInfoParser, ReadsJesJobs)
{
  // The job number in the second column names the entry, not the job name before it. It may begin
  // with JOB or TSU and five digits, or with J and seven digits. What follows the status, such as
  // a return code, an error in parentheses or a spool file count, may vary or be absent, and a job
  // name may contain a lowercase letter.
  ExpectFormat(TvoMvsFileInfoParser(),
               {
                 {"IBMUSERA JOB01234 IBMUSER  OUTPUT A        RC=0000 3 spool files", false, 0, "JOB01234", ""},
                 {"IBMUSERB JOB01235 IBMUSER  ACTIVE A", false, 0, "JOB01235", ""},
                 {"IBMUSERC J0123456 IBMUSER  INPUT  A        -DUP-", false, 0, "J0123456", ""},
                 {"IBMUSER  TSU00321 IBMUSER  OUTPUT TSU      ABEND=622 3 spool files", false, 0, "TSU00321", ""},
                 {"USER1J JOB00082 USER1 OUTPUT A (JCL error) 3 spool files", false, 0, "JOB00082", ""},
                 {"USER1p JOB00093 USER1 INPUT A -HELD-", false, 0, "JOB00093", ""},
                 // The first JES interface level: no owner and no class.
                 {"IBMUSER1  JOB01906  OUTPUT    3 Spool Files", false, 0, "JOB01906", ""},
                 {"KC03NNNA  JOB07602  OUTPUT    3 Spool Files", false, 0, "JOB07602", ""},
                 {"SOME$IDA  JOB07604  OUTPUT    3 Spool Files", false, 0, "JOB07604", ""},
                 {"IBMVS9X   JOB25710  OUTPUT    0 Spool Files", false, 0, "JOB25710", ""},
                 {"IBMUSER1  JOB01907  ACTIVE", false, 0, "JOB01907", ""},
               });
}

TEST(MvsFileInfoParser, RefusesHeadersAndOtherLines)
{
  // Many of these lines differ from a valid one in a single place: month 13, organization XX, an
  // hour of xx, a job number of seven characters, Spool without Files, the status DONE, 30
  // February, or a lowercase volume. Migrated and VSAM need a name after them, and a PS line
  // without a date is refused although a VSAM line may lack one.
  ExpectRefused(TvoMvsFileInfoParser(),
                {
                  "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                  " Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
                  " Name      Size     TTR   Alias-of AC --------- Attributes --------- Amode Rmode",
                  "JOBNAME  JOBID    OWNER    STATUS CLASS",
                  "MEMBER3",
                  "WYOSPT 3390   2024/13/13  3  150  FB      80 27920  PO  BAD.DATE",
                  "WYOSPT 3390   2024/06/13  3  150  FB      80 27920  XX  BAD.DSORG",
                  "MEMBER1   01.03 2022/01/15 2024/06/13 xx:20    45    40     5 USERID",
                  "IBMUSERA JOB0123 IBMUSER  OUTPUT A",
                  "IBMUSER1  JOB01906  OUTPUT    3 Spool",
                  "IBMUSER1  JOB01906  DONE",
                  "WYOSPT 3390  PS  NO.DATE",
                  "WYOSPT 2024/02/30 1 1 FB 80 3120 PS BAD.DAY",
                  "VSAM",
                  "wyospt 3390   2024/06/13  3  150  FB      80 27920  PO  LOWER.VOLUME",
                  "Migrated",
                  "QSYS           77824 04/15/97 15:09:55 *FILE      QGPL/QCLSRC",
                  "total 12",
                });
  // MVS lines are read only: composing gives an empty string, so there is no round trip to test.
  EXPECT_EQ(TvoMvsFileInfoParser().ComposeLine(SampleFile()), "");
}

// --- NetWare ---

TEST(NetWareFileInfoParser, ReadsTrusteeRightsSizesAndDates)
{
  // The clock is passed as a function, which makes the years below independent of the day the test
  // runs. The parsers in the registry use the real clock, so the helper leaves their dates
  // unchecked.
  const TvoNetWareFileInfoParser parser(Today);
  ExpectFormat(
    parser,
    {
      {"d [R----F--] supervisor            512       Jan 16 18:53    login", true, 512, "login", "2024-01-16 18:53:00"},
      {"- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe", false, 214059, "cx.exe",
       "2023-10-20 15:27:00"},
      {"d [RWCEAFMS] Admin                 512       Mar 15  2001    SYS", true, 512, "SYS", "2001-03-15 00:00:00"},
      {"- [RWCEAFMS] jbloggs           1048576       Feb  2 09:30    my report.doc", false, 1048576, "my report.doc",
       "2024-02-02 09:30:00"},
    });
  TvoFtpFileInfo entry;
  // Single blanks between the columns must do as well as the padded form. Of the rights, R becomes
  // read and W becomes write; the F adds nothing to the owner's access, and the missing W makes
  // the entry write protected.
  parser.ParseInto(entry, "- [R----F--] rhesus 214059 Oct 20 15:27 cx.exe");
  EXPECT_TRUE(entry.IsWriteProtected);
  EXPECT_EQ(entry.OwnerAccess, (TvoFtpAccess{R::faRead}));
  // The same entry is filled again, so the parser has to lift the write protection set by the line
  // before. The eight letters still give read and write only.
  parser.ParseInto(entry, "d [RWCEAFMS] Admin 512 Mar 15 2001 SYS");
  EXPECT_FALSE(entry.IsWriteProtected);
  EXPECT_EQ(entry.OwnerAccess, (TvoFtpAccess{R::faRead, R::faWrite}));

  // Refused are a missing name, a first letter other than d or -, a rights field of another shape,
  // a size that is no number, an unknown month, and a plain Unix line, which has no bracketed
  // rights.
  ExpectRefused(parser, {"d [R----F--] supervisor 512 Jan 16 18:53", "x [R----F--] s 512 Jan 16 18:53 n",
                         "d [RXYZ] s 512 Jan 16 18:53 n", "d [R----F--] s x Jan 16 18:53 n",
                         "d [R----F--] s 512 Foo 16 18:53 n", "drwxr-xr-x 2 u g 512 Jan 16 18:53 unix"});
  // Within six months the time of day is shown, else the year.
  TvoFtpFileInfo recent = SampleFile();
  // 1 March lies within six months of the fixed day, so the composed line shows 09:41 and the year
  // has to be worked out again as 2024.
  recent.ModifiedAt = EncodeDate(2024, 3, 1) + EncodeTime(9, 41, 0, 0);
  ExpectRoundTrip(parser, recent, "report 2024.txt");
  TvoFtpFileInfo old = SampleFile();
  // The older form has room for the year but not for a time of day. The date is therefore set to
  // midnight; the sample's 09:41 would not come back.
  old.ModifiedAt = EncodeDate(2023, 11, 2);
  ExpectRoundTrip(parser, old, "report 2024.txt");
}

// --- OS/2 ---

TEST(Os2FileInfoParser, ReadsSizesAttributesAndDates)
{
  // Dates are month, day and year, and the year comes in three widths: 97 is 1997, 103 counts from
  // 1900 and gives 2003, and 2024 stands as it is. Between size and date any attribute letters may
  // stand or none, and the word DIR makes a folder. The name is the rest of the line, blanks
  // included.
  ExpectFormat(
    TvoOs2FileInfoParser(),
    {
      {"           0           DIR   05-12-97   16:44  PSFONTS", true, 0, "PSFONTS", "1997-05-12 16:44:00"},
      {"      36611      A          04-23-103  10:57  OS2KRNL", false, 36611, "OS2KRNL", "2003-04-23 10:57:00"},
      {"     825583                 05-12-97   16:44  README.TXT", false, 825583, "README.TXT", "1997-05-12 16:44:00"},
      {"        1123   A  R      12-31-99   23:59  Config Sys.bak", false, 1123, "Config Sys.bak",
       "1999-12-31 23:59:00"},
      {"           0     H  S  DIR   01-02-2024   08:05  hidden dir", true, 0, "hidden dir", "2024-01-02 08:05:00"},
    });
  // Month 13, hour 24, a missing name and a size that is no number are refused, and so is the
  // MS-DOS form, which has its date first.
  ExpectRefused(TvoOs2FileInfoParser(),
                {"0 DIR 13-12-97 16:44 BADMONTH", "0 DIR 05-12-97 24:44 BADTIME", "0 DIR 05-12-97 16:44",
                 "x DIR 05-12-97 16:44 NAME", "12 34 56", "01-15-24  03:45PM       <DIR>          dos"});
  ExpectRoundTrip(TvoOs2FileInfoParser(), SampleFile(), "report 2024.txt");
}

// The folder line of OS/2 is no AS/400 member, which it would be taken for otherwise.
TEST(Os2FileInfoParser, ComesBeforeTheAs400Parser)
{
  TvoFtpFileInfo entry;
  // Parse goes through the registry, so this result depends on the order in which the parsers are
  // registered and not on the OS/2 parser alone.
  entry.Parse("           0           DIR   05-12-97   16:44  PSFONTS");
  EXPECT_EQ(entry.Name, "PSFONTS");
  EXPECT_TRUE(entry.IsFolder);
}

// --- Unix variants ---

class UnixVariantFileInfoParser : public ::testing::Test {
protected:
  // GoogleTest does not allow TEST and TEST_F in one suite, so tests of these lines that do
  // without the fixture need a suite name of their own.
  const TvoUnixVariantFileInfoParser FParser{Today};
};

TEST_F(UnixVariantFileInfoParser, ReadsMonthNamesOfOtherLanguages)
{
  // The month may stand before or after the day, either may end in a dot, and Chinese, Japanese
  // and Korean months are a number with a suffix. Without a year the latest date not after the
  // fixed day is meant: Mär 15 is 2024, but Okt 3 and ago 3 are 2023. A link's name ends before
  // its arrow, whether or not blanks surround it, so ziel->quelle gives ziel.
  ExpectFormat(
    FParser,
    {
      {"-rw-r--r-- 1 hans users 1234 Mär 15 10:30 datei.txt", false, 1234, "datei.txt", "2024-03-15 10:30:00"},
      {"-rw-r--r-- 1 hans users 1234 15. Mär 10:30 datei.txt", false, 1234, "datei.txt", "2024-03-15 10:30:00"},
      {"drwxr-xr-x 2 hans users 4096 Dez 24  2022 ordner", true, 4096, "ordner", "2022-12-24 00:00:00"},
      {"-rw-r--r-- 1 hans users   17 Okt  3 08:00 später", false, 17, "später", "2023-10-03 08:00:00"},
      {"-rw-r--r-- 1 jean jean 5120 janv. 15  2023 fichier.pdf", false, 5120, "fichier.pdf", "2023-01-15 00:00:00"},
      {"-rw-r--r--  1 jean  staff  200 15 févr. 10:05 notes.txt", false, 200, "notes.txt", "2024-02-15 10:05:00"},
      {"-rw-r--r-- 1 jean jean 9 août  1  2019 vacances", false, 9, "vacances", "2019-08-01 00:00:00"},
      {"-rw-r--r-- 1 ana ana 77 ago  3 08:00 informe", false, 77, "informe", "2023-08-03 08:00:00"},
      {"-rw-r--r-- 1 gino gino 12 mag 10  2021 relazione", false, 12, "relazione", "2021-05-10 00:00:00"},
      {"-rw-r--r-- 1 piet piet 12 mrt 10  2021 verslag", false, 12, "verslag", "2021-03-10 00:00:00"},
      {"-rw-r--r-- 1 jan jan 44 paź 11  2022 raport", false, 44, "raport", "2022-10-11 00:00:00"},
      {"-rw-r--r-- 1 ivan ivan 999 янв 15 10:30 файл", false, 999, "файл", "2024-01-15 10:30:00"},
      {"-rw-r--r-- 1 taro taro 2048  1月 15 10:30 書類.txt", false, 2048, "書類.txt", "2024-01-15 10:30:00"},
      {"-rw-r--r-- 1 wang wang 3072 3月  5  2021 文件.txt", false, 3072, "文件.txt", "2021-03-05 00:00:00"},
      {"-rw-r--r-- 1 kim kim 10 12월 24  2020 파일", false, 10, "파일", "2020-12-24 00:00:00"},
      {"lrwxrwxrwx 1 hans users 7 Mär 15 10:30 bin -> usr/bin", false, 7, "bin", "2024-03-15 10:30:00"},
      {"lrwxrwxrwx 1 hans users 6 Mär 15 10:30 ziel->quelle", false, 6, "ziel", "2024-03-15 10:30:00"},
    });
}

// The full month names of the same languages, in the places their abbreviations take.
TEST_F(UnixVariantFileInfoParser, ReadsFullMonthNames)
{
  // The helper also demands that the registry picks this parser, so none of these lines may be
  // taken by the plain Unix parser, not even the one with the English September. Some names appear
  // in two forms, as październik and października, and both must give the same month.
  ExpectFormat(
    FParser,
    {
      {"-rw-r--r-- 1 hans users 1234 März 15 10:30 datei.txt", false, 1234, "datei.txt", "2024-03-15 10:30:00"},
      {"-rw-r--r-- 1 hans users 1234 15. März 2023 datei.txt", false, 1234, "datei.txt", "2023-03-15 00:00:00"},
      {"-rw-r--r-- 1 hans users 99 Jänner  7  2022 wien", false, 99, "wien", "2022-01-07 00:00:00"},
      {"-rw-r--r-- 1 hans users 99 Jän  7  2022 wien", false, 99, "wien", "2022-01-07 00:00:00"},
      {"-rw-r--r-- 1 user group 1 September  9  2020 english", false, 1, "english", "2020-09-09 00:00:00"},
      {"-rw-r--r-- 1 jean jean 5120 15 janvier  2023 fichier.pdf", false, 5120, "fichier.pdf", "2023-01-15 00:00:00"},
      {"-rw-r--r-- 1 jean jean 200 15 février 10:05 notes.txt", false, 200, "notes.txt", "2024-02-15 10:05:00"},
      {"-rw-r--r-- 1 ana ana 77 septiembre  3  2022 informe", false, 77, "informe", "2022-09-03 00:00:00"},
      {"-rw-r--r-- 1 gino gino 12 maggio 10  2021 relazione", false, 12, "relazione", "2021-05-10 00:00:00"},
      {"-rw-r--r-- 1 piet piet 12 maart 10  2021 verslag", false, 12, "verslag", "2021-03-10 00:00:00"},
      {"-rw-r--r-- 1 ana ana 77 março  3  2022 relatório", false, 77, "relatório", "2022-03-03 00:00:00"},
      {"-rw-r--r-- 1 sven sven 1 augusti  1  2019 semester", false, 1, "semester", "2019-08-01 00:00:00"},
      {"-rw-r--r-- 1 ole ole 1 desember  1  2019 jul", false, 1, "jul", "2019-12-01 00:00:00"},
      // A day of 12 or less before the month is no numeric month of the Unix parser.
      {"-rw-r--r-- 1 jan jan 44 11 października  2022 raport", false, 44, "raport", "2022-10-11 00:00:00"},
      {"-rw-r--r-- 1 jean jean 200 5 févr. 10:05 notes.txt", false, 200, "notes.txt", "2024-02-05 10:05:00"},
      {"-rw-r--r-- 1 jan jan 44 październik 11  2022 raport", false, 44, "raport", "2022-10-11 00:00:00"},
      {"-rw-r--r-- 1 ivan ivan 999 15 января  2023 файл", false, 999, "файл", "2023-01-15 00:00:00"},
      {"-rw-r--r-- 1 ivan ivan 999 январь 15 10:30 файл", false, 999, "файл", "2024-01-15 10:30:00"},
      {"-rw-r--r-- 1 wang wang 3072 三月  5  2021 文件.txt", false, 3072, "文件.txt", "2021-03-05 00:00:00"},
    });
}

// GNU ls in Chinese and Korean puts 年 and 日 (년 and 일) to the numbers, a year first for
// old files, and may write month and day as one word.
TEST_F(UnixVariantFileInfoParser, ReadsChineseAndKoreanDates)
{
  // The number and its suffix may be separate words or run together with the next: 3月15日 joins
  // month and day, and 2022年12月 joins year and month. A line with a time has no year, so December
  // 15 is placed in 2023, before the fixed day in June 2024.
  ExpectFormat(FParser,
               {
                 {"-rw-r--r-- 1 root root 4096 2024年 3月 5日 a", false, 4096, "a", "2024-03-05 00:00:00"},
                 {"-rw-r--r-- 1 root root 4096 2023年 3月15日 b", false, 4096, "b", "2023-03-15 00:00:00"},
                 {"-rw-r--r-- 1 root root 4096 12月15日 10:30 c", false, 4096, "c", "2023-12-15 10:30:00"},
                 {"-rw-r--r-- 1 root root 4096 11月 5日 09:05 e", false, 4096, "e", "2023-11-05 09:05:00"},
                 {"drwxr-xr-x 2 wang wang 4096 2022年12月 1日 目录", true, 4096, "目录", "2022-12-01 00:00:00"},
                 {"-rw-r--r-- 1 root root 4096 2024년  3월  5일 a", false, 4096, "a", "2024-03-05 00:00:00"},
                 {"-rw-r--r-- 1 root root 4096 2023년  3월 15일 b", false, 4096, "b", "2023-03-15 00:00:00"},
                 {"-rw-r--r-- 1 root root 4096 12월 15일  10:30 c", false, 4096, "c", "2023-12-15 10:30:00"},
               });
  // The suffixes do not excuse a bad value: month 13, day 32, a day that is no number and a year
  // of two digits each refuse the line.
  ExpectRefused(FParser, {"-rw-r--r-- 1 u g 1 2024年 13月 5日 month13", "-rw-r--r-- 1 u g 1 3月32日 10:30 day32",
                          "-rw-r--r-- 1 u g 1 2024年 3月 x日 noday", "-rw-r--r-- 1 u g 1 24年 3月 5日 shortyear"});
}

TEST_F(UnixVariantFileInfoParser, ReadsIsoDates)
{
  // A date of two parts is month and day, with the year taken from the clock: 03-15 is 2024 and
  // 09-01 is 2023. In the long form the fraction is dropped and +0100 is skipped without shifting
  // the time, so 10:30:05 stays 10:30:05 and the zone does not end up in the name.
  ExpectFormat(
    FParser,
    {
      {"-rw-r--r-- 1 user group 1234 2024-03-15 10:30 file.txt", false, 1234, "file.txt", "2024-03-15 10:30:00"},
      {"-rw-r--r-- 1 user group 1234 2024-03-15 10:30:05.123456789 +0100 full iso.txt", false, 1234, "full iso.txt",
       "2024-03-15 10:30:05"},
      {"-rw-r--r-- 1 user group 1234 03-15 10:30 recent.txt", false, 1234, "recent.txt", "2024-03-15 10:30:00"},
      {"-rw-r--r-- 1 user group 1234 09-01 10:30 last-year.txt", false, 1234, "last-year.txt", "2023-09-01 10:30:00"},
      {"-rw-r--r-- 1 user group 1234 2019-11-02  old.txt", false, 1234, "old.txt", "2019-11-02 00:00:00"},
      {"drwxr-xr-x 3 0 0 4096 2024-06-01 08:00 numeric", true, 4096, "numeric", "2024-06-01 08:00:00"},
    });
}

TEST_F(UnixVariantFileInfoParser, ReadsSizesWithThousandsSeparators)
{
  // Comma, dot, apostrophe, no-break space and narrow no-break space can all separate groups of
  // three digits. The literals are split after each escape because a hexadecimal escape takes in
  // every hex digit that follows, so the 234 would otherwise be read as part of \xA0. The last
  // line has an owner number but no group, and its 12,345 must still be found as the size.
  ExpectFormat(
    FParser,
    {
      {"-rw-r--r-- 1 user group 1,234,567 Jan 15 10:30 big.bin", false, 1234567, "big.bin", "2024-01-15 10:30:00"},
      {"-rw-r--r-- 1 user group 1.234.567 Mär 15 10:30 groß.bin", false, 1234567, "groß.bin", "2024-03-15 10:30:00"},
      {"-rw-r--r-- 1 user group 1'234'567 Jan 15  2020 swiss.bin", false, 1234567, "swiss.bin", "2020-01-15 00:00:00"},
      {"-rw-r--r-- 1 user group 1\xC2\xA0"
       "234\xC2\xA0"
       "567 janv. 15  2020 espace.bin",
       false, 1234567, "espace.bin", "2020-01-15 00:00:00"},
      {"-rw-r--r-- 1 user group 6\xE2\x80\xAF"
       "442\xE2\x80\xAF"
       "450\xE2\x80\xAF"
       "944 Jan 15  2020 huge.iso",
       false, 6442450944, "huge.iso", "2020-01-15 00:00:00"},
      {"-rw-r--r-- 1 1000 12,345 Jan 15 10:30 numeric owner, no group", false, 12345, "numeric owner, no group",
       "2024-01-15 10:30:00"},
    });
  // The first group has one to three digits and each later one exactly three, so 1,23,4 and
  // 1234,567 are refused, as is a separator at either end.
  ExpectRefused(FParser, {"-rw-r--r-- 1 u g 1,23,4 Jan 15 10:30 bad-groups", "-rw-r--r-- 1 u g 1234,567 Jan 15 10:30 x",
                          "-rw-r--r-- 1 u g ,123 Jan 15 10:30 x", "-rw-r--r-- 1 u g 123, Jan 15 10:30 x"});
}

TEST_F(UnixVariantFileInfoParser, RefusesWhatIsNoEntry)
{
  // These lines look like entries up to one wrong part: a date that does not exist, such as 30
  // February or month 13, an hour of 25, a missing name, or a device number with a letter where a
  // digit belongs. The total line, the empty line and the MS-DOS line lack the rights column
  // altogether.
  ExpectRefused(FParser, {
                           "total 12",
                           "",
                           "-rw-r--r-- 1 u g 12345 Foo 15 2020 name",
                           "-rw-r--r-- 1 u g 1 Mär 15 10:30",
                           "-rw-r--r-- 1 u g 1 Mär 32 10:30 day32",
                           "-rw-r--r-- 1 u g 1 Mär 15 25:30 hour25",
                           "-rw-r--r-- 1 u g 1 2024-02-30 10:30 feb30",
                           "-rw-r--r-- 1 u g 1 13月 15 10:30 month13",
                           "brw-rw---- 1 root disk 8, x Mär 15 10:30 bad-minor",
                           "crw-rw-rw- 1 root root x, 3 Mär 15 10:30 bad-major",
                           "crw-rw-rw- 1 root root 0xg Mär 15 10:30 bad-hex",
                           "01-15-24  03:45PM       <DIR>          dos",
                         });
  // The line composed here has to be one that the registry gives back to this parser and not to
  // the plain Unix one. The time 09:41 must survive too, although the sample is older than six
  // months.
  ExpectRoundTrip(FParser, SampleFile(), "report 2024.txt");
}

// Block and character devices show their device numbers where files show a size, in the
// forms of Linux, the BSDs and macOS, and older systems; a device has no size.
TEST_F(UnixVariantFileInfoParser, ReadsDevicesWithoutASize)
{
  // The device numbers may be two with blanks between them (1,   3), two run together (8,19456) or
  // a single hexadecimal one (0x9000003). In each form the size must be 0, and the date that
  // follows must still be found. A full path such as /dev/null is kept as the name.
  ExpectFormat(
    FParser,
    {
      {"crw-rw-rw- 1 root root 1,   3 Mar 14 2023 null", false, 0, "null", "2023-03-14 00:00:00"},
      {"crw-rw-rw-   1 root root  1, 3 Oct 12 16:57 /dev/null", false, 0, "/dev/null", "2023-10-12 16:57:00"},
      {"crw-r-----   1 root kmem      1,   4 Sep 17 00:36 port", false, 0, "port", "2023-09-17 00:36:00"},
      {"brw-rw----   1 root disk      8,   0 Dec 20 20:13 sda", false, 0, "sda", "2023-12-20 20:13:00"},
      {"crw-rw-rw-   1 root   wheel           24,  22 Jul 22 20:04 dtrace", false, 0, "dtrace", "2023-07-22 20:04:00"},
      {"brw-r-----   1 root   operator         1,   8 Jul 22 20:04 disk1s6", false, 0, "disk1s6",
       "2023-07-22 20:04:00"},
      {"crw-rw-rw-   1 root   wheel      0x9000003 Dec 31 16:31 cu.usbserial-58AB0097191", false, 0,
       "cu.usbserial-58AB0097191", "2023-12-31 16:31:00"},
      {"crw-rw-rw-   1 root     system     8,19456 Sep 15 11:33 /dev/rrz11a", false, 0, "/dev/rrz11a",
       "2023-09-15 11:33:00"},
      {"crw-rw-rw-   1 root root      1,   7 gru 23 16:18 full", false, 0, "full", "2023-12-23 16:18:00"},
      {"brw-rw---- 1 root disk 8, 0 Mär 15 10:30 sda", false, 0, "sda", "2024-03-15 10:30:00"},
    });
  // Without a group column the Unix parser reads the line; the minor number is no size.
  TvoFtpFileInfo entry;
  // The line states its year, so the stamp is the same whatever the real clock of the registry's
  // parser says.
  entry.Parse("crw-rw-rw- 1 root 1, 3 Jan 15  2023 no group");
  EXPECT_EQ(entry.Name, "no group");
  EXPECT_EQ(entry.ByteCount, 0);
  EXPECT_EQ(Stamp(entry.ModifiedAt), "2023-01-15 00:00:00");
}

// Numeric owners without a group and ACL or attribute markers after the rights were read
// by the Unix parser already; the registry keeps them there.
TEST(UnixFileInfoParserInRegistry, KeepsNumericOwnersAndRightsMarkers)
{
  struct TCase {
    const char* Line;
    int64_t Size;
    const char* Name;
    bool Folder;
  };
  const TCase cases[] = {
    {"-rw-r--r-- 1 1000 1234 Jan 15  2020 numeric-owner", 1234, "numeric-owner", false},
    {"-rw-r--r--    1 1000         1234 Jan 15  2020 numeric owner wide", 1234, "numeric owner wide", false},
    {"-rw-r--r--   1 500   2024 Jan 15  2020 2024", 2024, "2024", false},
    {"-rw-r--r--+ 1 user group 1234 Jan 15  2020 acl.txt", 1234, "acl.txt", false},
    {"drwxr-xr-x@ 5 user staff 160 Jan 15  2020 mac dir", 160, "mac dir", true},
    {"-rw-r--r--. 1 root root 0 Jan 15  2020 selinux", 0, "selinux", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const TvoFtpFileInfoParser* found = FindParser(c.Line);
    ASSERT_NE(found, nullptr);
    // The exact class is checked because the variant parser, which also reads numeric owners, must
    // not take these lines over.
    EXPECT_EQ(typeid(*found), typeid(TvoUnixFileInfoParser));
    TvoFtpFileInfo entry;
    entry.Parse(c.Line);
    EXPECT_EQ(entry.ByteCount, c.Size);
    EXPECT_EQ(entry.Name, c.Name);
    EXPECT_EQ(entry.IsFolder, c.Folder);
    EXPECT_EQ(Stamp(entry.ModifiedAt), "2020-01-15 00:00:00");
  }
}

// In a listing of another language, the lines whose months are English too give what
// they give alone, whichever parser read the line before.
TEST(UnixVariantFileInfoParserInRegistry, MixedMonthsGiveWhatEachLineGivesAlone)
{
  // After the line with Mär the listing asks the variant parser first, so the Jan and Aug lines
  // may be read by it, whereas alone they start from the front of the registry. The years are all
  // written out, so two parses cannot differ through the clock.
  TStringList lines;
  lines.SetText("insgesamt 20\r\n"
                "-rw-r--r-- 1 hans users 1234 Mär 15  2021 märz\r\n"
                "-rw-r--r-- 1 hans users 99 Jan  3  2022 januar\r\n"
                "lrwxrwxrwx 1 hans users 5 Jan  3  2022 kurz->ziel\r\n"
                "-rw-r--r-- 1 hans 77 Dez 24  2020 ohne gruppe\r\n"
                "drwxr-xr-x 2 hans users 4096 Aug  1  2019 august\r\n"
                "-rw-r--r-- 1 u g 12 1 15 2020 numeric-month\r\n");
  int32_t index = 0;
  ParseDirectoryLines(lines, [&](const TvoFtpFileInfo& AEntry, const std::string& ASource) {
    SCOPED_TRACE(ASource);
    TvoFtpFileInfo alone;
    // No line here is a name waiting for a second one, so the callback runs once for each line in
    // order, and index finds the text the entry came from.
    alone.Parse(lines[index++]);
    EXPECT_EQ(AEntry.Name, alone.Name);
    EXPECT_EQ(AEntry.ByteCount, alone.ByteCount);
    EXPECT_EQ(AEntry.ModifiedAt, alone.ModifiedAt);
    EXPECT_EQ(AEntry.IsFolder, alone.IsFolder);
    EXPECT_EQ(AEntry.IsSymlink, alone.IsSymlink);
    EXPECT_EQ(AEntry.OwnerAccess, alone.OwnerAccess);
    EXPECT_EQ(AEntry.IsWriteProtected, alone.IsWriteProtected);
  });
  // Shows that the callback ran for each line, the German total line included. Without it, a
  // listing that gave nothing would pass.
  EXPECT_EQ(index, lines.Count());
}

// --- The registry ---

// Lines of the first three formats still go to their own parser, whatever came after.
TEST(FtpFileInfoParserRegistry, KeepsTheFirstFormatsLinesWithTheirParsers)
{
  struct TCase {
    const char* Line;
    // A std::type_info cannot be copied, so the case holds a reference. This is sound because the
    // object that typeid refers to lives until the program ends.
    const std::type_info& Parser;
  };
  // The lines sit close to the newer formats: a symlink with extra blanks before the arrow, a
  // month given as a number, a device with the plain size 0, a line without link count or owner. A
  // parser added later that takes one of them changes the class found here.
  const TCase cases[] = {
    {"01-15-24  03:45PM       <DIR>          My Folder", typeid(TvoMsDosFileInfoParser)},
    {"10-03-2023  21:07          6442450944 big.iso", typeid(TvoMsDosFileInfoParser)},
    {"01-15-24  03:45PM  n/a  unknown size.txt", typeid(TvoMsDosFileInfoParser)},
    {"-rw-r--r--    1 0        0               3 Dec 22 14:52 a file.txt", typeid(TvoUnixFileInfoParser)},
    {"lrwxrwxrwx 1 u g 7 Jan 15 10:30 my link   -> target", typeid(TvoUnixFileInfoParser)},
    {"-rw-r--r-- 1 u g 12 1 15 2020 numeric-month", typeid(TvoUnixFileInfoParser)},
    {"crw-rw-rw- 1 root root 0 Jan 15 10:30 null", typeid(TvoUnixFileInfoParser)},
    {"-rw-r--r-- 1234 Mar 3 2021 no-links", typeid(TvoUnixFileInfoParser)},
    {"QSYS           77824 04/15/97 15:09:55 *FILE      QGPL/QCLSRC", typeid(TvoAs400FileInfoParser)},
    {"QPGMR           4096 97/04/15 10:00:00 DIR        docs", typeid(TvoAs400FileInfoParser)},
    {"QPGMR                                  *MEM       QGPL/QCLSRC.FILE/MBR1.MBR", typeid(TvoAs400FileInfoParser)},
    {"QSYS *FILE QSYS.LIB/QGPL.LIB/QCLSRC.FILE", typeid(TvoAs400FileInfoParser)},
    {"LIBOWNER 77824 04/15/97 15:09:55 *DIR QSYS/", typeid(TvoAs400FileInfoParser)},
  };
  for (const TCase& c : cases) {
    const TvoFtpFileInfoParser* found = FindParser(c.Line);
    ASSERT_NE(found, nullptr) << c.Line;
    EXPECT_EQ(typeid(*found), c.Parser) << c.Line;
  }
  // Totals, headers and blank lines belong to no parser. A newcomer that accepts too much is
  // caught here.
  for (const char* line : {"total 12", "", " ", "Directory DISK$USER:[ANONYMOUS]", "Total of 3 files, 5/9 blocks."})
    EXPECT_EQ(FindParser(line), nullptr) << line;
}

// A parser that recognizes lines holding its name and counts the lines it was asked about.
struct TCountingParser : TvoFtpFileInfoParser {
  // The name serves both as the text to look for and as the name of the entry, so the resulting
  // entry tells which parser read the line.
  explicit TCountingParser(std::string AName) : Name(std::move(AName)) {}
  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view) const override { AEntry.Name = Name; }
  std::string ComposeLine(const TvoFtpFileInfo&) const override { return Name; }
  bool Recognizes(std::string_view ALine) const override
  {
    ++Asked;
    return ALine.find(Name) != std::string_view::npos;
  }
  std::string Name;
  // Mutable because Recognizes is const and still has to count its calls.
  mutable int Asked = 0;
};

TEST(FtpListingParser, TriesTheFormatOfThePreviousEntryFirst)
{
  // A registry of its own keeps the process-wide parsers out, so the counts below depend on these
  // two parsers and their order alone.
  TvoFtpFileInfoParserRegistry registry;
  auto first = std::make_unique<TCountingParser>("first");
  auto second = std::make_unique<TCountingParser>("second");
  // The references are taken before the pointers are moved away. Moving a unique_ptr hands over
  // the pointer and leaves the object in place, so they stay usable while the registry holds the
  // parsers.
  const TCountingParser& a = *first;
  const TCountingParser& b = *second;
  registry.RegisterParser(std::move(first));
  registry.RegisterParser(std::move(second));

  std::vector<std::string> names;
  TvoFtpListingParser listing(
    registry, [&names](const TvoFtpFileInfo& AEntry, const std::string&) { names.push_back(AEntry.Name); });
  // With no previous entry the registration order applies: the first parser is asked and refuses,
  // then the second accepts, which makes one question each.
  listing.AddLine("second");
  EXPECT_EQ(a.Asked, 1);
  EXPECT_EQ(b.Asked, 1);
  // The second parser is asked first now: a line both recognize goes to it, and a line of
  // its own costs one question.
  listing.AddLine("second first");
  // This line and the one before cost the second parser one question each, taking its count from 1
  // to 3, while the first is not asked again.
  listing.AddLine("second again");
  EXPECT_EQ(a.Asked, 1);
  EXPECT_EQ(b.Asked, 3);
  // A line only the first recognizes moves it to the front.
  listing.AddLine("first");
  // Both parsers recognize this line, so the name first shows that the parser of the line before
  // was preferred, not the second one from earlier.
  listing.AddLine("first second");
  // Both refuse the line, and it is still passed on, as the entry with the empty name at the end
  // of the list.
  listing.AddLine("neither");
  listing.Finish();
  EXPECT_THAT(names, ElementsAre("second", "second", "second", "first", "first", ""));

  // A single line, parsed alone, still goes to the first registered parser.
  TvoFtpFileInfo entry;
  // The return value is the parser that read the line. A null preference means registration order,
  // so the first parser wins a line that both recognize.
  EXPECT_EQ(registry.ParseTryingFirst(entry, "second first", nullptr), &a);
  entry.Clear();
  // The same line now goes to the second parser because it is named as the preference. The entry
  // was cleared before, so its name can come from this call only.
  EXPECT_EQ(registry.ParseTryingFirst(entry, "second first", &b), &b);
  EXPECT_EQ(entry.Name, "second");
  entry.Clear();
  // A preferred parser that refuses does not end the search; null means that no registered parser
  // took the line, and the entry is left without a name.
  EXPECT_EQ(registry.ParseTryingFirst(entry, "neither", &b), nullptr);
  EXPECT_TRUE(entry.Name.empty());
}

// A mixed listing: every line goes to its own format, whichever came before it.
TEST(FtpListingParser, FollowsAListingThatChangesFormat)
{
  // The format changes from line to line, so the parser that read the previous line is often the
  // wrong one and the others have to be tried after it. Each line stands alone here, which gives
  // six entries for six lines, the total line among them with an empty name.
  TStringList lines;
  lines.SetText("total 3\r\n"
                "-rw-r--r-- 1 u g 1 Jan 15  2020 unix\r\n"
                "01-15-24  03:45PM       <DIR>          dos\r\n"
                "+m825718503,r,s280,\teplf\r\n"
                "-rw-r--r-- 1 u g 2 2024-03-15 10:30 iso\r\n"
                "-rw-r--r-- 1 u g 3 Jan 15  2020 unix again\r\n");
  std::vector<std::string> names;
  ParseDirectoryLines(lines,
                      [&names](const TvoFtpFileInfo& AEntry, const std::string&) { names.push_back(AEntry.Name); });
  EXPECT_THAT(names, ElementsAre("", "unix", "dos", "eplf", "iso", "unix again"));
}

} // namespace
} // namespace vo
