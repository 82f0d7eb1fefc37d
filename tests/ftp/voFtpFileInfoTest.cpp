/*
 * Checks that one line of an FTP directory listing becomes the right entry, and that entries turn
 * back into listing lines. Table rows pass through ExpectParsed, which asks the parser whether it
 * recognizes the line, parses it into a new entry and hands that to ExpectEntry for comparison.
 * The Unix fixture gives its parser a fixed today, so guessed years stay the same on whatever day
 * the tests run. Later tests go through entry.Parse and the shared registry, where the first
 * parser that recognizes a line wins. The last ones feed broken lines and ask only that nothing
 * throws.
 */
#include "ftp/voFtpFileInfo.h"
#include "ftp/voFtpParserRegistry.h"

#include "ftp/voFtpFileInfo_p.h"
#include "platform/voDateTime.h"
#include "text/voUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vo {
namespace {

using ::testing::ElementsAre;
using namespace std::string_literals;

using R = TvoFtpAccessRight;

// Comparing dates as text to the second hides tiny rounding differences in the fraction of a day,
// and a failure shows a readable date instead of a number.
std::string Stamp(TDateTime AValue)
{
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", AValue);
}

// The value is a day count plus a fraction of a day, so date and time of day are simply added.
// Seconds stay 0, which lets a format that shows only minutes be read back without loss.
TDateTime At(int32_t AYear, int32_t AMonth, int32_t ADay, int32_t AHour = 0, int32_t AMinute = 0)
{
  return EncodeDate(AYear, AMonth, ADay) + EncodeTime(AHour, AMinute, 0, 0);
}

// What a test expects of a parsed line.
struct TExpected {
  // Serves as the text to parse in ExpectParsed but merely as a trace label in ExpectEntry, which
  // is why direct callers may put words such as "round trip" here.
  const char* Line;
  bool IsFolder;
  // Needs 64 bits: the tables contain a file of 6442450944 bytes, which is more than 32 bits can
  // hold.
  int64_t ByteCount;
  const char* Name;
  const char* ModifiedAt; // Stamp form; "" for 0
};

// Compares four fields only. Rights, the symlink flag and write protection are not looked at here,
// so a test that cares about them must check them itself.
void ExpectEntry(const TvoFtpFileInfo& AEntry, const TExpected& AWant)
{
  SCOPED_TRACE(AWant.Line);
  EXPECT_EQ(AEntry.IsFolder, AWant.IsFolder);
  EXPECT_EQ(AEntry.ByteCount, AWant.ByteCount);
  EXPECT_EQ(AEntry.Name, AWant.Name);
  // An empty string demands exactly 0, meaning no date and no time. A lost date with a valid time
  // is a different case: 01:30 alone is stamped "1899-12-30 01:30:00", because day 0 is 30
  // December 1899.
  if (*AWant.ModifiedAt)
    EXPECT_EQ(Stamp(AEntry.ModifiedAt), AWant.ModifiedAt);
  else
    EXPECT_EQ(AEntry.ModifiedAt, 0);
}

// ParseInto runs even when Recognizes has failed, because EXPECT does not stop the test. One run
// therefore reports the problems of all rows.
template <typename TParser>
void ExpectParsed(const TParser& AParser, const std::vector<TExpected>& ACases)
{
  for (const TExpected& want : ACases) {
    EXPECT_TRUE(AParser.Recognizes(want.Line)) << want.Line;
    // A new entry for each row keeps values of the previous line from making a field look parsed.
    TvoFtpFileInfo entry;
    AParser.ParseInto(entry, want.Line);
    ExpectEntry(entry, want);
  }
}

// The parsers split a line once; its words must be those of the shared word helpers.
TEST(FtpListingWords, AgreeWithTheWordHelpers)
{
  // Covers no text, delimiters only, and delimiters at either end or in runs. The three NUL
  // characters form one word when split at spaces and none when split at NUL.
  std::vector<std::string> texts = {
    "", " ", "a", " a ", "a  b   c", "  lead", "trail  ", "x\ty z", std::string(3, '\0')};
  // The fixed seed yields the same 2000 texts on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  // The space is listed twice to make it a quarter of the characters, which gives many short words
  // and runs of delimiters. The byte \xff is negative where char is signed, which would upset a
  // set indexed by plain char.
  const char alphabet[] = {' ', ' ', 'a', 'b', ':', '\t', '\0', '\xff'};
  for (int i = 0; i < 2000; ++i) {
    std::string text(random() % 40, ' ');
    for (char& c : text)
      c = alphabet[random() % sizeof(alphabet)];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    for (char delimiter : {' ', ':', '\0'}) {
      const ftp_detail::TWords words(text, delimiter);
      const TCharSet set{delimiter};
      // Stops the test on a wrong count, since comparing word by word says little once the two
      // sides split the text differently.
      ASSERT_EQ(words.Count(), WordCount(text, set)) << '"' << text << '"';
      // Number 0 and the number after the last word are included, so both sides must also agree on
      // words that do not exist. The upper end is capped at kKept.
      for (int32_t n = 0; n <= std::min(words.Count() + 1, ftp_detail::TWords::kKept); ++n) {
        EXPECT_EQ(words.Word(n), ExtractWord(n, text, set)) << '"' << text << "\" word " << n;
        const int32_t position = WordPosition(n, text, set);
        // WordPosition counts characters from 1 and gives no positive value for a missing word,
        // hence the subtraction and the empty view. In "a  b   c" word 2 is at position 4, so
        // From(2) must be "b   c", with the inner run of spaces intact.
        EXPECT_EQ(words.From(n), position > 0 ? std::string_view(text).substr(position - 1) : std::string_view());
      }
    }
  }
}

// --- MS-DOS ---

TEST(MsDosFileInfoParser, ParsesLinesOfWindowsServers)
{
  // The date is month, day, year, and 24 becomes 2024 while 97 becomes 1997. With AM or PM the
  // hour 12 is special: 12:05AM is 00:05 and 12:05PM stays 12:05. A size that is not a plain
  // number, such as "1,234" or "n/a", counts as 0, and an impossible time such as 25:61PM falls
  // back to midnight while the date is kept.
  ExpectParsed(TvoMsDosFileInfoParser(),
               {
                 {"01-15-24  03:45PM       <DIR>          My Folder", true, 0, "My Folder", "2024-01-15 15:45:00"},
                 {"01-15-24  12:05AM                 1234 late.txt", false, 1234, "late.txt", "2024-01-15 00:05:00"},
                 {"01-15-24  12:05PM                 1234 noon.txt", false, 1234, "noon.txt", "2024-01-15 12:05:00"},
                 {"07-04-97  09:14AM             52428800 old   report.pdf", false, 52428800, "old   report.pdf",
                  "1997-07-04 09:14:00"},
                 {"10-03-2023  21:07          6442450944 big.iso", false, 6442450944, "big.iso", "2023-10-03 21:07:00"},
                 {"02-29-96  11:59:58PM                 5 leap.txt", false, 5, "leap.txt", "1996-02-29 23:59:58"},
                 {"01-15-24  03:45PM       <dir>          lower", true, 0, "lower", "2024-01-15 15:45:00"},
                 {"01/15/24  03:45PM  1,234 comma-size.txt", false, 0, "comma-size.txt", "2024-01-15 15:45:00"},
                 {"01-15-24  03:45PM  n/a  unknown size.txt", false, 0, "unknown size.txt", "2024-01-15 15:45:00"},
                 {"01-15-24  25:61PM  7  bad-time.txt", false, 7, "bad-time.txt", "2024-01-15 00:00:00"},
               });
}

TEST(MsDosFileInfoParser, RefusesLinesWithoutAValidDateOrEnoughWords)
{
  const TvoMsDosFileInfoParser parser;
  // The date must exist in the calendar and a name must follow the size column. A bad time alone
  // is no ground for refusal, as the table above shows.
  for (const char* line : {"13-15-24  03:45PM  1 month13", "02-30-24  03:45PM  1 feb30", "00-15-24  03:45PM  1 zero",
                           "01-15-24  03:45PM  <DIR>", "01-15  03:45PM  1 two-parts", "total 12", "",
                           "-rw-r--r-- 1 ftp ftp 1234 Jan 15 10:30 unix.txt"})
    EXPECT_FALSE(parser.Recognizes(line)) << line;
}

TEST(MsDosFileInfoParser, ComposesTheDateTimeAndTheSizeOrDirColumn)
{
  const TvoMsDosFileInfoParser parser;
  TvoFtpFileInfo folder;
  folder.IsFolder = true;
  folder.Name = "My Folder";
  folder.ModifiedAt = At(2024, 1, 15, 15, 45);
  EXPECT_EQ(parser.ComposeLine(folder), "01-15-24  03:45PM       <DIR>          My Folder");

  TvoFtpFileInfo file;
  file.ByteCount = 1234;
  file.Name = "a.txt";
  file.ModifiedAt = At(2024, 1, 15, 0, 5);
  EXPECT_EQ(parser.ComposeLine(file), "01-15-24  12:05AM                 1234 a.txt");

  // The size is aligned to the right, so eighteen digits end in the same column as the four above
  // and the name does not move.
  file.ByteCount = 123456789012345678;
  EXPECT_EQ(parser.ComposeLine(file), "01-15-24  12:05AM   123456789012345678 a.txt");

  // What it composes, it reads back.
  TvoFtpFileInfo back;
  parser.ParseInto(back, parser.ComposeLine(folder));
  ExpectEntry(back, {"round trip", true, 0, "My Folder", "2024-01-15 15:45:00"});
}

// --- Unix ---

class UnixFileInfoParser : public ::testing::Test {
protected:
  // Today is 15 June 2024 for every test of this fixture.
  const TvoUnixFileInfoParser FParser{[] { return EncodeDate(2024, 6, 15); }};
};

TEST_F(UnixFileInfoParser, ParsesTheLongListingsOfRealServers)
{
  // With today at 15 June 2024, "Dec 22 14:52" has not come yet this year and so means 2023, while
  // "Jan 15 10:30" means 2024. A year in place of the time gives midnight. The name of a link ends
  // before its arrow, and blanks around a name are dropped but those inside it are kept. A folder
  // keeps the size the server lists.
  ExpectParsed(
    FParser,
    {
      // vsftpd, as it answered LIST.
      {"-rw-r--r--    1 0        0               3 Dec 22 14:52 a file.txt", false, 3, "a file.txt",
       "2023-12-22 14:52:00"},
      {"lrwxrwxrwx    1 0        0              10 Dec 22 14:52 link -> a file.txt", false, 10, "link",
       "2023-12-22 14:52:00"},
      {"-rw-r--r--    1 0        0               0 Mar 04  2020 old.txt", false, 0, "old.txt", "2020-03-04 00:00:00"},
      {"drwxr-xr-x    2 0        0            4096 Dec 22 14:52 sub dir", true, 4096, "sub dir", "2023-12-22 14:52:00"},
      // The same layout with other owners, sizes and dates.
      {"-rw-r--r--    1 1000     1000         1234 Jan 15 10:30 file.txt", false, 1234, "file.txt",
       "2024-01-15 10:30:00"},
      {"drwxr-xr-x    2 1000     1000         4096 Dec 24  2022 old dir", true, 4096, "old dir", "2022-12-24 00:00:00"},
      // pyftpdlib, as its own listing code writes them.
      {"-rw-r--r--   1 root     root            3 Dec 22 14:52 a file.txt", false, 3, "a file.txt",
       "2023-12-22 14:52:00"},
      {"lrwxrwxrwx   1 root     root           10 Dec 22 14:52 link -> a file.txt", false, 10, "link",
       "2023-12-22 14:52:00"},
      {"-rw-r--r--   1 root     root            0 Mar 04  2020 old.txt", false, 0, "old.txt", "2020-03-04 00:00:00"},
      {"drwxr-xr-x   2 root     root         4096 Dec 22 14:52 sub dir", true, 4096, "sub dir", "2023-12-22 14:52:00"},
      {"-rw-r--r--   1 user     group     6442450944 Mar  3 08:05 big.iso", false, 6442450944, "big.iso",
       "2024-03-03 08:05:00"},
      {"lrwxrwxrwx    1 0        0               7 Jan 15 10:30 bin -> usr/bin", false, 7, "bin",
       "2024-01-15 10:30:00"},
      {"lrwxrwxrwx 1 u g 7 Jan 15 10:30 my link   -> target", false, 7, "my link", "2024-01-15 10:30:00"},
      // An arrow in the name of a plain file is part of the name.
      {"-rw-r--r-- 1 u g 7 Jan 15 10:30 a -> b", false, 7, "a -> b", "2024-01-15 10:30:00"},
      {"-rw-r--r-- 1 u g 0 jan 15 10:30   spaced name  ", false, 0, "spaced name", "2024-01-15 10:30:00"},
      {"-rw-r--r-- 1 u g 12 1 15 2020 numeric-month", false, 12, "numeric-month", "2020-01-15 00:00:00"},
      {"crw-rw-rw- 1 root root 0 Jan 15 10:30 null", false, 0, "null", "2024-01-15 10:30:00"},
    });
}

TEST_F(UnixFileInfoParser, GuessesTheYearOfATimeOfDayRelativeToToday)
{
  // Only month and day decide the year. A file of 15 June at 08:00 still belongs to 2024, although
  // the injected today is midnight of that day.
  ExpectParsed(FParser,
               {
                 {"-rw-r--r-- 1 u g 1 Sep  1 08:00 later-month", false, 1, "later-month", "2023-09-01 08:00:00"},
                 {"-rw-r--r-- 1 u g 1 Jun 16 08:00 tomorrow", false, 1, "tomorrow", "2023-06-16 08:00:00"},
                 {"-rw-r--r-- 1 u g 1 Jun 15 08:00 today", false, 1, "today", "2024-06-15 08:00:00"},
                 {"-rw-r--r-- 1 u g 1 Jan  1 00:00 new-year", false, 1, "new-year", "2024-01-01 00:00:00"},
               });
  // The day comes first in the arguments and the month second, in spite of the method's name. A
  // day up to and including today gets the current year, a later one the year before.
  EXPECT_EQ(FParser.YearForMonthDay(15, 6), 2024);
  EXPECT_EQ(FParser.YearForMonthDay(16, 6), 2023);
  EXPECT_EQ(FParser.YearForMonthDay(1, 7), 2023);
}

TEST_F(UnixFileInfoParser, FindsTheSizeWhenOwnerOrGroupIsMissing)
{
  // The size is the number right before the month, however many columns precede it. In the second
  // row the link count 1 must not be taken for the size 1234.
  ExpectParsed(
    FParser, {
               {"-rw-r--r-- 1 owner 1234 Mar 3 2021 no group.txt", false, 1234, "no group.txt", "2021-03-03 00:00:00"},
               {"-rw-r--r-- 1 1234 Mar 3 2021 no-owner", false, 1234, "no-owner", "2021-03-03 00:00:00"},
               {"-rw-r--r-- 1234 Mar 3 2021 no-links", false, 1234, "no-links", "2021-03-03 00:00:00"},
             });
}

TEST_F(UnixFileInfoParser, ReadsRightsAndWriteProtection)
{
  struct TCase {
    const char* Rights;
    TvoFtpAccess Owner, Group, Other;
    bool WriteProtected, Folder, Symlink;
  };
  // Write protection means that none of the three groups may write: "-r--rw-r--" is not protected,
  // because its group can. The letters s and t do not count as execute. A rights word that is too
  // short, such as "-r--r--", grants nothing and is therefore protected.
  const TCase cases[] = {
    {"-rwxr-x---", {R::faRead, R::faWrite, R::faExecute}, {R::faRead, R::faExecute}, {}, false, false, false},
    {"-r--rw-r--", {R::faRead}, {R::faRead, R::faWrite}, {R::faRead}, false, false, false},
    {"dr-xr-xr-x", {R::faRead, R::faExecute}, {R::faRead, R::faExecute}, {R::faRead, R::faExecute}, true, true, false},
    {"lrwxrwxrwx",
     {R::faRead, R::faWrite, R::faExecute},
     {R::faRead, R::faWrite, R::faExecute},
     {R::faRead, R::faWrite, R::faExecute},
     false,
     false,
     true},
    {"-rwsr-sr-t", {R::faRead, R::faWrite}, {R::faRead}, {R::faRead}, false, false, false},
    {"-r--r--", {}, {}, {}, true, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rights);
    TvoFtpFileInfo entry;
    // Only the rights differ between the lines. ParseInto is called without Recognizes, because
    // the short rights word is of interest for what it leaves in the entry.
    FParser.ParseInto(entry, std::string(c.Rights) + " 1 u g 1 Jan 15 10:30 name");
    EXPECT_EQ(entry.OwnerAccess, c.Owner);
    EXPECT_EQ(entry.GroupAccess, c.Group);
    EXPECT_EQ(entry.OtherAccess, c.Other);
    EXPECT_EQ(entry.IsWriteProtected, c.WriteProtected);
    EXPECT_EQ(entry.IsFolder, c.Folder);
    EXPECT_EQ(entry.IsSymlink, c.Symlink);
  }
}

TEST_F(UnixFileInfoParser, RefusesLinesWithoutNameOrValidDate)
{
  // This parser is stricter than the MS-DOS one: an hour of 25 makes it refuse the line, where the
  // other falls back to midnight.
  for (const char* line :
       {"total 12", "-rw-r--r-- 1 u g 1 Jan 15 10:30", "-rw-r--r-- 1 u g 1 Feb 30 2024 feb30",
        "-rw-r--r-- 1 u g 1 Jan 15 25:00 hour25", "-rw-r--r-- 1 u g 1 Foo 15 2024 month",
        "-rw-r--r-- 1 u g x Jan 15 2024", "brw-rw---- 1 root disk 8, 0 Jan 15 10:30 sda",
        "prw-r--r-- 1 u g 0 Jan 15 10:30 fifo", "", "01-15-24  03:45PM  1 dos.txt",
        // A day before a month word is no numeric month before a day.
        "-rw-r--r-- 1 jan jan 44 11 października 2022 raport", "-rw-r--r-- 1 jean jean 200 5 févr. 10:05 notes.txt"})
    EXPECT_FALSE(FParser.Recognizes(line)) << line;
}

TEST_F(UnixFileInfoParser, KnowsWhatIsWithinSixMonths)
{
  // The limit is the same day six calendar months back and belongs to the range: for 15 June 2024
  // that is 15 December 2023.
  EXPECT_TRUE(FParser.IsWithinSixMonths(At(2023, 12, 15)));
  EXPECT_FALSE(FParser.IsWithinSixMonths(At(2023, 12, 14)));
  // Day 30 is greater than day 15, but the month is earlier, so comparing the days alone would
  // give the wrong answer.
  EXPECT_FALSE(FParser.IsWithinSixMonths(At(2023, 11, 30)));
  EXPECT_TRUE(FParser.IsWithinSixMonths(At(2024, 1, 1)));
  EXPECT_TRUE(FParser.IsWithinSixMonths(At(2025, 3, 1))) << "the future counts as within";

  // Six months before March also cross into the previous year: month 3 less 6 is -3, which has to
  // become September 2023.
  const TvoUnixFileInfoParser march([] { return EncodeDate(2024, 3, 10); });
  EXPECT_TRUE(march.IsWithinSixMonths(At(2023, 9, 10)));
  EXPECT_FALSE(march.IsWithinSixMonths(At(2023, 9, 9)));
}

TEST_F(UnixFileInfoParser, ComposesLongListingLines)
{
  // No access sets are filled in here, so the rights come from the flags alone: everything is
  // allowed until write protection removes each w. The date lies within six months, so the line
  // shows a time.
  TvoFtpFileInfo file;
  file.ByteCount = 1234;
  file.Name = "a file.txt";
  file.ModifiedAt = At(2024, 1, 15, 10, 30);
  EXPECT_EQ(FParser.ComposeLine(file), "-rwxrwxrwx   1 owner    group            1234 Jan 15 10:30 a file.txt");

  file.IsWriteProtected = true;
  // Older than six months, so the year replaces the time of day and 10:30 is lost.
  file.ModifiedAt = At(2022, 12, 4, 10, 30);
  EXPECT_EQ(FParser.ComposeLine(file), "-r-xr-xr-x   1 owner    group            1234 Dec 04 2022 a file.txt");

  // Once access sets are given they take precedence over the flag: the owner gets its w although
  // IsWriteProtected is still true. The set for others remains empty and is written as "---".
  file.OwnerAccess = {R::faRead, R::faWrite};
  file.GroupAccess = {R::faRead};
  EXPECT_EQ(FParser.ComposeLine(file), "-rw-r-----   1 owner    group            1234 Dec 04 2022 a file.txt");

  TvoFtpFileInfo folder;
  folder.IsFolder = true;
  // Set to a value other than 0 to show that folders, and links further down, are written with
  // size 0 regardless.
  folder.ByteCount = 4096;
  folder.Name = "dir";
  folder.ModifiedAt = At(2024, 6, 1, 8, 0);
  EXPECT_EQ(FParser.ComposeLine(folder), "drwxrwxrwx   1 owner    group               0 Jun 01 08:00 dir");
  folder.IsFolder = false;
  folder.IsSymlink = true;
  EXPECT_EQ(FParser.ComposeLine(folder), "lrwxrwxrwx   1 owner    group               0 Jun 01 08:00 dir");

  // What it composes, it reads back.
  TvoFtpFileInfo back;
  // The entry was dated 10:30, but its line carries only the year, so midnight is what comes back.
  FParser.ParseInto(back, FParser.ComposeLine(file));
  ExpectEntry(back, {"round trip", false, 1234, "a file.txt", "2022-12-04 00:00:00"});
  EXPECT_EQ(back.OwnerAccess, file.OwnerAccess);
}

// --- AS/400 ---

TEST(As400FileInfoParser, ParsesObjectsAndMembers)
{
  // The order of the date parts is worked out from their values: 04/15/97, 15/04/97 and 97/04/15
  // are all 15 April 1997, and 01.02.24, which fits more than one order, is read as 1 February. An
  // invalid date leaves just the time on day 0, and a line without date columns leaves 0. Trailing
  // blanks stay part of the name, unlike in the Unix parser.
  ExpectParsed(
    TvoAs400FileInfoParser(),
    {
      {"QSYS           77824 04/15/97 15:09:55 *FILE      QGPL/QCLSRC", true, 77824, "QGPL/QCLSRC",
       "1997-04-15 15:09:55"},
      {"QPGMR          16384 15/04/97 10:00:00 *DIR       /home/qpgmr/", false, 16384, "/home/qpgmr/",
       "1997-04-15 10:00:00"},
      {"QPGMR           4096 97/04/15 10:00:00 DIR        docs", true, 4096, "docs", "1997-04-15 10:00:00"},
      {"QPGMR         123456 01.02.24 03:04:05PM *STMF    /home/a b.txt  ", false, 123456, "/home/a b.txt  ",
       "2024-02-01 15:04:05"},
      {"QPGMR              x 99/99/99 01:30:00 *STMF      bad-date", false, 0, "bad-date", "1899-12-30 01:30:00"},
      {"QPGMR                                  *MEM       QGPL/QCLSRC.FILE/MBR1.MBR", false, 0,
       "QGPL/QCLSRC.FILE/MBR1.MBR", ""},
      {"QSYS *FILE QSYS.LIB/QGPL.LIB/QCLSRC.FILE", true, 0, "QSYS.LIB/QGPL.LIB/QCLSRC.FILE", ""},
    });
  EXPECT_EQ(TvoAs400FileInfoParser().ComposeLine(TvoFtpFileInfo()), "");
}

TEST(As400FileInfoParser, RecognizesOnlyObjectTypes)
{
  const TvoAs400FileInfoParser parser;
  // The type word is matched with its case, and FILE and MEM need their asterisk, whereas plain
  // DIR is accepted in the table above. A type without a name after it is not enough.
  for (const char* line : {"QSYS 77824 04/15/97 15:09:55 dir lower", "QSYS 77824 04/15/97 15:09:55 FILE x",
                           "QSYS MEM x", "QSYS *MEM", "", "total 12"})
    EXPECT_FALSE(parser.Recognizes(line)) << line;
}

TEST(As400FileInfoParser, CutsVeryLongNames)
{
  TvoFtpFileInfo entry;
  // Twice the limit of 10000 characters, so the cut must happen and must keep the front of the
  // name.
  TvoAs400FileInfoParser().ParseInto(entry, "QSYS 1 01/01/24 00:00:00 *STMF " + std::string(20000, 'n'));
  EXPECT_EQ(entry.Name, std::string(10000, 'n'));
}

// --- Entries, registry and listings ---

TEST(FtpFileInfo, ParseUsesTheFirstParserThatRecognizesTheLine)
{
  struct TCase {
    const char* Line;
    const char* Parser; // class name, "" for none
  };
  const TCase cases[] = {
    {"01-15-24  03:45PM       <DIR>          dos", "TvoMsDosFileInfoParser"},
    {"-rw-r--r-- 1 ftp ftp 1 Jan 15 2020 unix", "TvoUnixFileInfoParser"},
    // An owner that starts like a Unix type letter is still read as AS/400.
    {"LIBOWNER 77824 04/15/97 15:09:55 *DIR QSYS/", "TvoAs400FileInfoParser"},
    {"total 12", ""},
    {"", ""},
  };
  for (const TCase& c : cases) {
    const TvoFtpFileInfoParser* parser = FindParser(c.Line);
    // FindParser returns a base pointer, so casts find out the class. "another" stands for the
    // remaining registered formats and makes the test fail with a clear word if one of them claims
    // the line first.
    const std::string name = parser ? (dynamic_cast<const TvoMsDosFileInfoParser*>(parser)   ? "TvoMsDosFileInfoParser"
                                       : dynamic_cast<const TvoUnixFileInfoParser*>(parser)  ? "TvoUnixFileInfoParser"
                                       : dynamic_cast<const TvoAs400FileInfoParser*>(parser) ? "TvoAs400FileInfoParser"
                                                                                             : "another")
                                    : "";
    EXPECT_EQ(name, c.Parser) << c.Line;
  }

  TvoFtpFileInfo entry;
  // Filled beforehand to prove that Parse empties the entry even when no parser recognizes the
  // line.
  entry.Name = "left over";
  entry.IsSymlink = true;
  entry.OwnerAccess = {R::faRead};
  entry.Parse("total 12");
  EXPECT_TRUE(entry.Name.empty());
  EXPECT_FALSE(entry.IsSymlink);
  EXPECT_TRUE(entry.OwnerAccess.Empty());

  entry.Parse("LIBOWNER 77824 04/15/97 15:09:55 *DIR QSYS/");
  ExpectEntry(entry, {"as400", false, 77824, "QSYS/", "1997-04-15 15:09:55"});

  // A Unix-looking line with a bad date is no entry at all, not a half-read one.
  entry.Parse("-rw-r--r-- 1 u g 12345 Foo 15 2020 name");
  EXPECT_TRUE(entry.Name.empty());
  EXPECT_EQ(entry.ByteCount, 0);
}

TEST(FtpFileInfo, DatesATimeOfDayRelativeToTheRealToday)
{
  int32_t year, month, day;
  // Parse takes no date from the caller, so the expected values have to be built from the real
  // current day.
  const TDateTime today = Date();
  DecodeDate(today, year, month, day);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  TvoFtpFileInfo entry;
  // DecodeDate counts months from 1 and the array from 0. The names are spelled out in English, as
  // listings have them, so the test does not depend on the locale.
  entry.Parse(std::string("-rw-r--r-- 1 u g 1 ") + kMonths[month - 1] + " " + std::to_string(day) + " 00:01 today");
  EXPECT_EQ(Stamp(entry.ModifiedAt), Stamp(today + EncodeTime(0, 1, 0, 0)));

  // Tomorrow's month and day are shown for a file of a year ago.
  int32_t nextYear, nextMonth, nextDay;
  DecodeDate(today + 1, nextYear, nextMonth, nextDay);
  if (nextMonth == 2 && nextDay == 29)
    return; // no 29 February a year before
  entry.Parse(std::string("-rw-r--r-- 1 u g 1 ") + kMonths[nextMonth - 1] + " " + std::to_string(nextDay) +
              " 00:01 tomorrow");
  // The subtraction also holds at the end of the year. On 31 December 2024 tomorrow is 1 January
  // 2025, and a listing with "Jan 1" then means 1 January 2024, which is nextYear - 1.
  EXPECT_EQ(Stamp(entry.ModifiedAt), Stamp(At(nextYear - 1, nextMonth, nextDay, 0, 1)));
}

TEST(FtpFileInfo, CopyFromCopiesEveryFieldAndClearsWithoutSource)
{
  // Each field gets a value other than its default, so one that CopyFrom forgets is noticed. A new
  // field of the entry should be added here too.
  TvoFtpFileInfo source;
  source.IsWriteProtected = true;
  source.IsFolder = true;
  source.ByteCount = 42;
  source.Name = "n";
  // Noon of some day. One half has an exact binary form, so comparing for equality is sound.
  source.ModifiedAt = 45000.5;
  source.IsSymlink = true;
  source.OwnerAccess = {R::faRead};
  source.GroupAccess = {R::faWrite};
  source.OtherAccess = {R::faExecute};

  TvoFtpFileInfo copy;
  copy.CopyFrom(&source);
  EXPECT_TRUE(copy.IsWriteProtected && copy.IsFolder && copy.IsSymlink);
  EXPECT_EQ(copy.ByteCount, 42);
  EXPECT_EQ(copy.Name, "n");
  EXPECT_EQ(copy.ModifiedAt, 45000.5);
  // Each right has a bit of its own, and each of the three sets holds a different right, so
  // swapped sets would show up.
  EXPECT_EQ(copy.OwnerAccess.Bits(), 1);
  EXPECT_EQ(copy.GroupAccess.Bits(), 2);
  EXPECT_EQ(copy.OtherAccess.Bits(), 4);

  // Without a source the call acts as a reset, and it runs on the filled copy so that leftovers
  // would be seen.
  copy.CopyFrom(nullptr);
  EXPECT_FALSE(copy.IsWriteProtected || copy.IsFolder || copy.IsSymlink);
  EXPECT_EQ(copy.ByteCount, 0);
  EXPECT_TRUE(copy.Name.empty());
  EXPECT_EQ(copy.ModifiedAt, 0);
  EXPECT_TRUE(copy.OwnerAccess.Empty() && copy.GroupAccess.Empty() && copy.OtherAccess.Empty());
}

TEST(FtpFileInfoParserRegistry, TriesParsersInTheOrderOfRegistration)
{
  struct TAll : TvoFtpFileInfoParser {
    explicit TAll(std::string AName) : Name(std::move(AName)) {}
    void ParseInto(TvoFtpFileInfo& AEntry, std::string_view) const override { AEntry.Name = Name; }
    std::string ComposeLine(const TvoFtpFileInfo&) const override { return Name; }
    bool Recognizes(std::string_view ALine) const override { return ALine.find(Name) != std::string_view::npos; }
    std::string Name;
  };
  TvoFtpFileInfoParserRegistry registry;
  EXPECT_EQ(registry.FindParser("anything"), nullptr);
  // Handing over a unique_ptr makes the registry the owner; FindParser only lends a plain pointer.
  registry.RegisterParser(std::make_unique<TAll>("first"));
  registry.RegisterParser(std::make_unique<TAll>("second"));
  EXPECT_EQ(registry.Count(), 2);
  // Both parsers accept this line. Registration order decides, not the order of the words, so a
  // parser with loose rules must be registered after the stricter ones.
  EXPECT_EQ(registry.FindParser("second first")->ComposeLine({}), "first");
  EXPECT_EQ(registry.FindParser("second")->ComposeLine({}), "second");
  EXPECT_EQ(registry.FindParser("third"), nullptr);
  // MS-DOS, Unix and AS/400, with NetWare, OS/2, EPLF, VMS, MVS and the Unix variants.
  EXPECT_EQ(ParserRegistry().Count(), 9);

  TvoFtpFileInfo entry;
  EXPECT_TRUE(registry.ParseWithFirstRecognizing(entry, "second first"));
  EXPECT_EQ(entry.Name, "first");
  // Emptied by hand, because the name from the successful call is still there. The check below
  // then shows that a failed search writes no name.
  entry.Clear();
  EXPECT_FALSE(registry.ParseWithFirstRecognizing(entry, "third"));
  EXPECT_TRUE(entry.Name.empty());
}

TEST(FtpFileInfo, ParseDirectoryLinesReportsEveryLineInOrder)
{
  TStringList lines;
  // The summary line and the blank line are there on purpose: neither is an entry, yet the
  // callback must receive both, in their place.
  lines.SetText("total 8\r\n"
                "-rw-r--r--    1 1000     1000         1234 Jan 15  2020 a.txt\r\n"
                "\r\n"
                "drwxr-xr-x    2 1000     1000         4096 Feb  1  2021 sub dir\r\n");
  std::vector<std::string> sources;
  std::vector<TvoFtpFileInfo> kept;
  ParseDirectoryLines(lines, [&](const TvoFtpFileInfo& AFileInfo, const std::string& ASource) {
    sources.push_back(ASource);
    // The callback sees the entry only by reference, so a copy is stored for the checks that
    // follow after the call.
    kept.emplace_back().CopyFrom(&AFileInfo);
  });
  EXPECT_THAT(sources, ElementsAre("total 8", lines[1], "", lines[3]));
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_TRUE(kept[0].Name.empty());
  ExpectEntry(kept[1], {"a.txt", false, 1234, "a.txt", "2020-01-15 00:00:00"});
  EXPECT_TRUE(kept[2].Name.empty());
  // The line before had a size of 1234, so this shows that nothing carries over from one line to
  // the next.
  EXPECT_EQ(kept[2].ByteCount, 0);
  ExpectEntry(kept[3], {"sub dir", true, 4096, "sub dir", "2021-02-01 00:00:00"});
}

// --- Bad input ---

std::vector<std::string> MalformedLines()
{
  // Mixes nearly empty lines, missing columns, signs and separators without digits, numbers too
  // big for 32 or 64 bits, and dates outside the calendar. The s suffix on the line with the NUL
  // keeps the text after it, which a plain literal would lose on conversion to a string. Lines of
  // 100000 characters show whether length alone causes trouble.
  return {
    "",
    " ",
    "-",
    "d",
    "l ->",
    "\t\t\t\t\t\t\t\t",
    "- \t \t \t \t \t \t",
    "-rw 1 2 3 4 5",
    "-rw-r--r-- 1 u g 99999999999999999999 Jan 15 10:30 huge-size",
    "-rw-r--r-- 1 u g -5 Jan 15 10:30 negative",
    "-rw-r--r-- 1 u g 1 Jan 99999999999 10:30 huge-day",
    "-rw-r--r-- 1 u g 1 Jan 15 99999999999:99999999999 huge-time",
    "-rw-r--r-- 1 u g 1 Jan 15 -1:-1 negative-time",
    "-rw-r--r-- 1 u g 1 Jan 15 -99999 year",
    "-rw-r--r-- 1 u g 1 Jan 15 99999 year",
    "-rw-r--r-- 1 u g 1 Jan 15 : colon",
    "l 1 u g 1 Jan 15 10:30 ->",
    "l 1 u g 1 Jan 15 10:30 -> ->",
    "99-99-99  99:99PM  <DIR> x",
    "01-15-24  PMAM  1 x",
    "01-15-24  AMPM  1 x",
    "01-15-24  ::::  1 x",
    "1-1-1 1 1 1",
    "01-15-99999999999 10:00 1 x",
    "-1--1--1 10:00 1 x",
    "////// 1 2 3",
    "QSYS 1 99/99/99999999999 99:99:99 *DIR",
    "QSYS 1 //// ::::: *DIR x",
    "QSYS 1 32/13/00 00:00:00 *DIR x",
    "Q * x",
    "-rw-r--r-- 1 u g 1 Jan 15 10:30 nul\0inside"s,
    std::string(100000, ' ') + "x",
    "-" + std::string(100000, 'w'),
    "\xff\xfe\x80 1 2 3 4 5 6 7 8",
  };
}

TEST(FtpFileInfo, MalformedLinesNeverRaise)
{
  const TvoMsDosFileInfoParser dos;
  const TvoUnixFileInfoParser unix([] { return EncodeDate(2024, 6, 15); });
  const TvoAs400FileInfoParser as400;
  const TvoFtpFileInfoParser* parsers[] = {&dos, &unix, &as400};
  for (const std::string& line : MalformedLines()) {
    // Cut to 80 characters, since some lines are far too long for a readable failure message.
    SCOPED_TRACE(line.substr(0, 80));
    TvoFtpFileInfo entry;
    EXPECT_NO_THROW(entry.Parse(line));
    // entry.Parse reaches at most the first parser that recognizes the line. Calling each one
    // directly makes ParseInto cope with lines its own Recognizes refuses, and ComposeLine with
    // whatever such a parse leaves behind.
    for (const TvoFtpFileInfoParser* parser : parsers) {
      TvoFtpFileInfo own;
      EXPECT_NO_THROW(parser->Recognizes(line));
      EXPECT_NO_THROW(parser->ParseInto(own, line));
      EXPECT_NO_THROW(parser->ComposeLine(own));
    }
  }
}

TEST(FtpFileInfo, SpacesInsertedAnywhereNeverRaise)
{
  const std::string lines[] = {
    "01-15-24  03:45PM       <DIR>          My Folder",
    "-rw-r--r--    1 1000     1000         1234 Jan 15 10:30 file.txt",
    "lrwxrwxrwx    1 0        0               7 Jan 15 10:30 bin -> usr/bin",
    "QSYS           77824 04/15/97 15:09:55 *FILE      QGPL/QCLSRC",
  };
  for (const std::string& line : lines) {
    // The bound includes line.size(), where insert appends, so blanks after the last character are
    // tried as well.
    for (size_t at = 0; at <= line.size(); ++at) {
      for (const char* blank : {" ", "\t", "   "}) {
        // Starts from the original line each time, so exactly one insertion is tested. The parsed
        // values are not compared, because a blank inside a word may rightly change what the line
        // means.
        std::string changed = line;
        changed.insert(at, blank);
        TvoFtpFileInfo entry;
        EXPECT_NO_THROW(entry.Parse(changed)) << changed;
      }
    }
  }
}

} // namespace
} // namespace vo
