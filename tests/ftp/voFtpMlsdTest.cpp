#include "ftp/voFtpMlsd.h"

#include "ftp/voFtpTimeValue.h"
#include "platform/voDateTime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace vo {
namespace {

TDateTime Utc(const char* AText)
{
  // A text that does not parse records a failure and the test goes on, since the fatal ASSERT
  // macros cannot be used in a function that returns a value.
  TDateTime utc = 0;
  EXPECT_TRUE(ParseFtpTimeValue(AText, utc)) << AText;
  return utc;
}

// The rights of one octal digit of a Unix mode.
TvoFtpAccess AccessOfModeBits(int32_t ABits)
{
  TvoFtpAccess access;
  // The tests look at the low three bits alone, so a caller may pass a shifted mode without
  // masking it. For 0640, a shift by 6 gives 6, read and write; a shift by 3 gives 064, whose last
  // digit 4 is read.
  if (ABits & 4)
    access.Include(TvoFtpAccessRight::faRead);
  if (ABits & 2)
    access.Include(TvoFtpAccessRight::faWrite);
  if (ABits & 1)
    access.Include(TvoFtpAccessRight::faExecute);
  return access;
}

struct TExpected {
  const char* Name;
  const char* Type;
  bool Folder;
  // Set for both spellings in the table, slink with a target and symlink without one. The type
  // value contains an equals sign itself, so a fact has to be split at its first one.
  bool Symlink;
  // Comes from the size fact; the sizd of the pure-ftpd folders is expected to leave 0. The IIS
  // row's 3456789012 does not fit a signed 32-bit integer.
  int64_t Size;
  // Null when the line gives no usable time; both time fields are then expected to be 0.
  const char* Modify;
  const char* Perm;
  // -1 when the line has no mode or a bad one, such as 0999, whose digits are not octal.
  int32_t Mode;
  // A name fact wins over the number: owner 1000 with ownername alice gives alice. The number
  // stands when no name is sent.
  const char* Owner;
  const char* Group;
  // The perm fact decides where there is one: adfr gives true although mode 0640 lets the owner
  // write. Without perm the mode decides, 0555 giving true and 0755 false; with neither it is
  // false.
  bool WriteProtected;
};

// Source also becomes the test's name, so two rows must still differ once their punctuation and
// spaces have been replaced.
struct TLineCase {
  const char* Source;
  const char* Line;
  TExpected Entry;
};

// Lines as pyftpdlib, pure-ftpd, ProFTPD, IIS and the examples of the standard write them.
const TLineCase kLines[] = {
  // pyftpdlib writes the mode as Python does.
  {"pyftpdlib file",
   "modify=20240115103000;perm=radfwMT;size=12;type=file;unix.gid=100;unix.mode=0o640;"
   "unix.uid=1000; a file; with=odd name.txt",
   {"a file; with=odd name.txt", "file", false, false, 12, "20240115103000", "radfwMT", 0640, "1000", "100", false}},
  {"pyftpdlib folder",
   "modify=20231201080910;perm=eldfmMTcp;size=4096;type=dir;unix.gid=0;unix.mode=0o777;"
   "unix.uid=0; sub dir",
   {"sub dir", "dir", true, false, 4096, "20231201080910", "eldfmMTcp", 0777, "0", "0", false}},
  {"pyftpdlib read-only file",
   "modify=20240115103000;perm=r;size=1;type=file;unix.mode=0o444; ro",
   {"ro", "file", false, false, 1, "20240115103000", "r", 0444, "", "", true}},
  {"folder without create rights",
   "type=dir;perm=el;unix.mode=0755; locked",
   {"locked", "dir", true, false, 0, nullptr, "el", 0755, "", "", true}},
  {"pure-ftpd current folder",
   "type=cdir;sizd=4096;modify=20240115103000;UNIX.mode=0755;UNIX.uid=1000;"
   "UNIX.gid=1000;unique=803g2a1; .",
   {".", "cdir", true, false, 0, "20240115103000", "", 0755, "1000", "1000", false}},
  {"pure-ftpd parent folder",
   "type=pdir;sizd=4096;modify=20240115103000;UNIX.mode=0555;UNIX.uid=0;UNIX.gid=0;"
   "unique=803g2; ..",
   {"..", "pdir", true, false, 0, "20240115103000", "", 0555, "0", "0", true}},
  {"pure-ftpd link",
   "type=OS.unix=slink:/etc/hosts;size=10;modify=20240115103000;UNIX.mode=0777;UNIX.uid=0;"
   "UNIX.gid=0;unique=803g2c; hosts",
   {"hosts", "OS.unix=slink:/etc/hosts", false, true, 10, "20240115103000", "", 0777, "0", "0", false}},
  {"ProFTPD file",
   "modify=20240115103000;perm=adfr;size=12;type=file;unique=FD01U2A3;UNIX.group=1000;"
   "UNIX.groupname=staff;UNIX.mode=0640;UNIX.owner=1000;UNIX.ownername=alice; a.txt",
   {"a.txt", "file", false, false, 12, "20240115103000", "adfr", 0640, "alice", "staff", true}},
  {"ProFTPD link",
   "modify=20240115103000;perm=adfrw;size=7;type=OS.unix=symlink;unique=FD01U2A4;UNIX.group=0;"
   "UNIX.mode=0777;UNIX.owner=0; latest",
   {"latest", "OS.unix=symlink", false, true, 7, "20240115103000", "adfrw", 0777, "0", "0", false}},
  {"IIS with milliseconds",
   "type=file;modify=20240115103000.123;size=3456789012; Report 2024.xlsx",
   {"Report 2024.xlsx", "file", false, false, 3456789012, "20240115103000.123", "", -1, "", "", false}},
  {"standard example",
   "Type=file;Size=1830;Modify=19940916055648;Perm=r; hatch.c",
   {"hatch.c", "file", false, false, 1830, "19940916055648", "r", -1, "", "", true}},
  {"fact names in any case",
   "TYPE=DIR;SIZE=0;MODIFY=20240115103000;PERM=cdeflmp; Mixed",
   {"Mixed", "DIR", true, false, 0, "20240115103000", "cdeflmp", -1, "", "", false}},
  // The name is everything after the first space.
  {"name with spaces",
   "type=file;size=1; two  spaces ",
   {"two  spaces ", "file", false, false, 1, nullptr, "", -1, "", "", false}},
  {"name with a leading space",
   "type=file;size=1;  leading",
   {" leading", "file", false, false, 1, nullptr, "", -1, "", "", false}},
  {"name with semicolons and equals",
   "type=file;size=2; a;b=c; d",
   {"a;b=c; d", "file", false, false, 2, nullptr, "", -1, "", "", false}},
  // Types nobody defined stay as they came; unknown facts are skipped.
  {"unknown type",
   "type=OS.unix=blkdev;x.vendor=1; sda",
   {"sda", "OS.unix=blkdev", false, false, 0, nullptr, "", -1, "", "", false}},
  {"no facts", " bare name", {"bare name", "", false, false, 0, nullptr, "", -1, "", "", false}},
  {"last fact without its semicolon",
   "type=file;size=5 f",
   {"f", "file", false, false, 5, nullptr, "", -1, "", "", false}},
  // Bad values of used facts leave the field alone.
  {"bad values",
   "type=file;size=big;modify=yesterday;unix.mode=0999; odd",
   {"odd", "file", false, false, 0, nullptr, "", -1, "", "", false}},
  {"negative size", "type=file;size=-5; minus", {"minus", "file", false, false, 0, nullptr, "", -1, "", "", false}},
  {"signed size", "type=file;size=+5; plus", {"plus", "file", false, false, 0, nullptr, "", -1, "", "", false}},
  {"numeric owner name loses to the name fact",
   "unix.owner=1000;unix.ownername=bob;unix.gid=5; f",
   {"f", "", false, false, 0, nullptr, "", -1, "bob", "5", false}},
};

class TMlsdLineTest : public ::testing::TestWithParam<TLineCase> {};

TEST_P(TMlsdLineTest, GivesTheEntryOfARealLine)
{
  const TLineCase& c = GetParam();
  const TExpected& e = c.Entry;
  TvoFtpFileInfo entry;
  ASSERT_TRUE(ParseMlsdLine(entry, c.Line)) << c.Line;
  EXPECT_EQ(entry.Name, e.Name);
  EXPECT_EQ(entry.EntryType, e.Type);
  EXPECT_EQ(entry.IsFolder, e.Folder);
  EXPECT_EQ(entry.IsSymlink, e.Symlink);
  EXPECT_EQ(entry.ByteCount, e.Size);
  EXPECT_EQ(entry.Permissions, e.Perm);
  EXPECT_EQ(entry.UnixMode, e.Mode);
  EXPECT_EQ(entry.Owner, e.Owner);
  EXPECT_EQ(entry.Group, e.Group);
  EXPECT_EQ(entry.IsWriteProtected, e.WriteProtected);
  if (e.Modify) {
    const TDateTime utc = Utc(e.Modify);
    TDateTime local = 0;
    // The expected local time is converted on the machine that runs the test, so the result does
    // not depend on its time zone.
    ASSERT_TRUE(UtcToLocalDateTime(utc, local));
    EXPECT_NEAR(entry.ModifiedAtUtc, utc, 1e-9);
    EXPECT_NEAR(entry.ModifiedAt, local, 1e-9);
  } else {
    EXPECT_EQ(entry.ModifiedAtUtc, 0);
    EXPECT_EQ(entry.ModifiedAt, 0);
  }
  // A row without a mode has no digits to compare. Otherwise the shifts bring the owner's and the
  // group's digit to the lowest place.
  if (e.Mode >= 0) {
    EXPECT_EQ(entry.OwnerAccess, AccessOfModeBits(e.Mode >> 6));
    EXPECT_EQ(entry.GroupAccess, AccessOfModeBits(e.Mode >> 3));
    EXPECT_EQ(entry.OtherAccess, AccessOfModeBits(e.Mode));
  }
}

INSTANTIATE_TEST_SUITE_P(RealLines, TMlsdLineTest, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<TLineCase>& AInfo) {
                           std::string name;
                           // GoogleTest takes only letters, digits and underscores in a name:
                           // "pyftpdlib read-only file" becomes pyftpdlib_read_only_file. The cast
                           // is needed because isalnum is undefined for negative char values.
                           for (const char* p = AInfo.param.Source; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(ParseMlsdLine, RefusesLinesThatAreNoMachineListing)
{
  // In turn: nothing at all, no space before a name, an empty name, a fact without an equals sign,
  // a fact without a name, an empty fact between two semicolons, and a Unix and a DOS style LIST
  // line, whose text before the first space has no equals sign.
  for (const char* line :
       {"", "type=file;size=1;", "type=file;size=1; ", "noequals; name", "=value; name", "type=file;;size=1; name",
        "-rw-r--r--   1 ftp ftp  12 Jan 15 10:30 a.txt", "01-15-24  03:45PM       <DIR>          name"}) {
    TvoFtpFileInfo entry;
    entry.Name = "stale";
    entry.ByteCount = 9;
    const bool parsed = ParseMlsdLine(entry, line);
    EXPECT_FALSE(parsed) << line;
    if (!parsed) {
      // The 9 set beforehand must be gone: a refused line may not leave the size of an earlier
      // entry behind.
      EXPECT_EQ(entry.ByteCount, 0) << line;
    }
  }
}

TEST(MlsdParser, ComposesLinesThatParseBackIntoTheSameEntry)
{
  const TvoMlsdFileInfoParser parser;
  for (const TLineCase& c : kLines) {
    TvoFtpFileInfo entry;
    ASSERT_TRUE(parser.ParseIfRecognized(entry, c.Line)) << c.Line;
    const std::string composed = parser.ComposeLine(entry);
    TvoFtpFileInfo again;
    ASSERT_TRUE(parser.Recognizes(composed)) << composed;
    ASSERT_TRUE(parser.ParseIfRecognized(again, composed)) << composed;
    EXPECT_EQ(again.Name, entry.Name) << composed;
    EXPECT_EQ(again.IsFolder, entry.IsFolder) << composed;
    EXPECT_EQ(again.IsSymlink, entry.IsSymlink) << composed;
    // Compared exactly, where the line test allows a small difference, so composing may not lose a
    // fraction of a second that parsing kept.
    EXPECT_EQ(again.ModifiedAtUtc, entry.ModifiedAtUtc) << composed;
    EXPECT_EQ(again.UnixMode, entry.UnixMode) << composed;
    EXPECT_EQ(again.Permissions, entry.Permissions) << composed;
    // A folder's size is not held to the round trip, nor are the owner, the group and the raw type
    // of an entry.
    if (!entry.IsFolder) {
      EXPECT_EQ(again.ByteCount, entry.ByteCount) << composed;
    }
  }
}

TEST(MlsdParser, ParseIntoKeepsWhatTheLineDoesNotGive)
{
  const TvoMlsdFileInfoParser parser;
  TvoFtpFileInfo entry;
  entry.Owner = "kept";
  entry.ByteCount = 77;
  // The second fact has no equals sign, so the line is refused although its first fact is good,
  // and the entry keeps its 77 and its empty name.
  parser.ParseInto(entry, "type=file;noequals; name");
  EXPECT_EQ(entry.ByteCount, 77);
  EXPECT_TRUE(entry.Name.empty());
  parser.ParseInto(entry, "type=file;size=5; name");
  EXPECT_EQ(entry.ByteCount, 5);
  EXPECT_EQ(entry.Name, "name");
  // The accepted line has no owner fact, so the value from before the call stays.
  EXPECT_EQ(entry.Owner, "kept");
}

TEST(MlstOptionsFor, AsksForTheUsedFactsWhenTheServerSendsOthers)
{
  struct TCase {
    const char* Feature;
    const char* Options;
  };
  // In a feature line the asterisk marks a fact the server sends at present. A request is expected
  // when a used fact is off or an unused one is on, and it lists the used facts in the server's
  // order. An empty result means that there is nothing to ask.
  const TCase cases[] = {
    // pyftpdlib: unix.* offered but not sent, unique sent but not used.
    {"MLST type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;",
     "type;perm;size;modify;unix.mode;unix.uid;unix.gid;"},
    // Exactly the used ones already: nothing to ask.
    {"MLST type*;size*;modify*;", ""},
    {"MLST Type*;Size*;Modify*;Perm*;UNIX.mode*", ""},
    // Server spelling is kept.
    {"MLST modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.mode*;UNIX.owner*;",
     "modify;perm;size;type;UNIX.group;UNIX.mode;UNIX.owner;"},
    {"MLST size;media-type;", "size;"},
    // Nothing we use, or no list at all.
    {"MLST unique*;media-type;", ""},
    {"MLST", ""},
    {"", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MlstOptionsFor(c.Feature), c.Options) << c.Feature;
}

} // namespace
} // namespace vo
