#include "text/voTranslator.h"

#include "platform/voStream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vo {
namespace {

std::string Str(const TBytes& ABytes)
{
  return std::string(ABytes.begin(), ABytes.end());
}

TBytes Bytes(std::string_view AText)
{
  return TBytes(AText.begin(), AText.end());
}

// Runs a test body with the local code page set, restoring the locale's afterwards.
class TranslatorTest : public testing::Test {
protected:
  void UseCodePage(std::string_view ACodePage) { TvoTranslator::SetLocalCodePage(ACodePage); }
  void TearDown() override { TvoTranslator::SetLocalCodePage({}); }
};

TEST_F(TranslatorTest, Utf8WithWindows1252LocalText)
{
  UseCodePage("CP1252");
  EXPECT_EQ(Str(TvoTranslator::GetBytes("caf\xE9", "utf-8")), "caf\xC3\xA9");
  EXPECT_EQ(TvoTranslator::GetString(Bytes("caf\xC3\xA9"), "UTF-8"), "caf\xE9");
  EXPECT_EQ(TvoTranslator::GetByteCount("caf\xE9", "utf-8"), 5);
  // A character the code page cannot hold becomes the default character.
  EXPECT_EQ(TvoTranslator::GetString(Bytes("\xD0\x96"), "utf-8"), "?");
}

TEST_F(TranslatorTest, UnknownNamesConvertNothing)
{
  UseCodePage("CP1252");
  for (std::string_view name : {"us-ascii", "", "nonsense"}) {
    EXPECT_EQ(Str(TvoTranslator::GetBytes("a\x80\xFF", name)), "a\x80\xFF") << name;
    EXPECT_EQ(TvoTranslator::GetString(Bytes("a\x80\xFF"), name), "a\x80\xFF") << name;
  }
  EXPECT_EQ(TvoTranslator::TranslateTo("utf-8", "\xE9"), "\xE9");
}

struct TableCase {
  const char* CharSet;
  const char* CodePage;
  std::string Wire;  // bytes in the named character set
  std::string Local; // the same text in the table's own code page
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TableCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.CharSet;
}

class TranslatorTableTest : public TranslatorTest, public testing::WithParamInterface<TableCase> {};

TEST_P(TranslatorTableTest, DecodesAndEncodesInTheTablesOwnCodePage)
{
  const TableCase& c = GetParam();
  UseCodePage(c.CodePage);
  EXPECT_EQ(TvoTranslator::GetString(Bytes(c.Wire), c.CharSet), c.Local);
  EXPECT_EQ(Str(TvoTranslator::GetBytes(c.Local, c.CharSet)), c.Wire);
  EXPECT_EQ(TvoTranslator::TranslateFrom(c.CharSet, c.Wire), c.Local);
  EXPECT_EQ(TvoTranslator::TranslateTo(c.CharSet, c.Local), c.Wire);
}

// "абв" (and a few more letters) written in each table's character set and in Windows-1251.
INSTANTIATE_TEST_SUITE_P(Tables, TranslatorTableTest,
                         testing::Values(TableCase{"koi8-r", "CP1251", "\xC1\xD7", "\xE0\xE2"},
                                         TableCase{"KOI8-R", "CP1251", "\xC1\xC2\xD7\xA3\xB3", "\xE0\xE1\xE2\xB8\xA8"},
                                         TableCase{"koi8-u", "CP1251", "\xA4\xA6\xB4\xB6\xC1", "\xBA\xB3\xAA\xB2\xE0"},
                                         TableCase{"ibm866", "CP1251", "\x80\xA0\xE0\xF0\xF1", "\xC0\xE0\xF0\xA8\xA3"},
                                         TableCase{"ISO-8859-5", "CP1251", "\xB0\xD0\xEF", "\xC0\xE0\xFF"},
                                         TableCase{"x-mac-cyrillic", "CP1251", "\x80\xDD\xDE\xDF", "\xC0\xA8\xB8\xFF"},
                                         TableCase{"Windows-1251", "CP1251", "\xC0\xFF", "\xC0\xFF"},
                                         TableCase{"ISO-8859-2", "CP1250", "\xA6\xA9\xB9\xBE", "\x8C\x8A\x9A\x9E"},
                                         TableCase{"Windows-1250", "CP1250", "\x8A\xB9", "\x8A\xB9"},
                                         TableCase{"ISO-8859-1", "CP1252", "caf\xE9", "caf\xE9"},
                                         TableCase{"latin1", "CP1252", "\xFC", "\xFC"}));

TEST_F(TranslatorTest, KoiWinTablesFollowTheirOwnMaps)
{
  UseCodePage("CP1251");
  EXPECT_EQ(TvoTranslator::GetString(Bytes("\xC0\xC2\x9A"), "KOI8-WIN"), "\xD7\xC0\xDA");
  EXPECT_EQ(Str(TvoTranslator::GetBytes("\xC0\xDA", "KOI8-WIN")), "\xC2\x9A");
  EXPECT_EQ(TvoTranslator::GetString(Bytes("\x95\xC0"), "WIN-KOI8"), "\xFF\xE1");
  EXPECT_EQ(Str(TvoTranslator::GetBytes("\xC0\xFF", "WIN-KOI8")), "\xFE\xE7");
}

TEST_F(TranslatorTest, KoiTablesAreBijectiveOnTheLetters)
{
  UseCodePage("CP1251");
  std::string letters;
  for (int c = 0xC0; c <= 0xFF; ++c)
    letters += static_cast<char>(c);
  letters += "\xA8\xB8";
  for (std::string_view name : {"koi8-r", "ibm866", "ISO-8859-5", "x-mac-cyrillic"}) {
    const TBytes wire = TvoTranslator::GetBytes(letters, name);
    EXPECT_EQ(TvoTranslator::GetString(wire, name), letters) << name;
  }
}

TEST_F(TranslatorTest, TablesAreReencodedIntoAUtf8LocalCodePage)
{
  UseCodePage("UTF-8");
  // koi8-r "аб" shows as UTF-8 in a UTF-8 window, and goes back the same way.
  EXPECT_EQ(TvoTranslator::GetString(Bytes("\xC1\xC2"), "koi8-r"), "\xD0\xB0\xD0\xB1");
  EXPECT_EQ(Str(TvoTranslator::GetBytes("\xD0\xB0\xD0\xB1", "koi8-r")), "\xC1\xC2");
  EXPECT_EQ(TvoTranslator::GetString(Bytes("caf\xE9"), "ISO-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(TvoTranslator::TranslateTo("ISO-8859-1", "caf\xC3\xA9"), "caf\xE9");
  // Every byte, bytes the code page leaves undefined too, as through UTF-16.
  std::string everyByte;
  for (int b = 1; b < 256; ++b)
    everyByte += static_cast<char>(b);
  const std::pair<const char*, const char*> pages[] = {
    {"ISO-8859-1", "CP1252"}, {"Windows-1250", "CP1250"}, {"Windows-1251", "CP1251"}, {"Latin1", "CP1252"}};
  for (const auto& [name, page] : pages)
    EXPECT_EQ(TvoTranslator::GetString(Bytes(everyByte), name),
              TvoTranslator::WideToLocal(TvoTranslator::LocalToWide(everyByte, page)))
      << name;
}

TEST_F(TranslatorTest, Utf8LocalTextKeepsCharactersBeyondSixteenBits)
{
  UseCodePage("UTF-8");
  const std::string emoji = "a\xF0\x9F\x98\x80z";
  EXPECT_EQ(Str(TvoTranslator::GetBytes(emoji, "utf-8")), emoji);
  EXPECT_EQ(TvoTranslator::GetString(Bytes(emoji), "utf-8"), emoji);
  // Malformed bytes still go through the 16-bit decoder.
  EXPECT_EQ(TvoTranslator::GetString(Bytes("\xC3\x41"), "utf-8"), "\xC2\x80");
  EXPECT_EQ(TvoTranslator::GetString(Bytes("226 a reply of many words \xC3\x41"), "utf-8"),
            "226 a reply of many words \xC2\x80");
}

TEST_F(TranslatorTest, GetStringRanges)
{
  const TBytes bytes = Bytes("abcdef");
  EXPECT_EQ(TvoTranslator::GetString(bytes, 2, 3, ""), "cde");
  EXPECT_EQ(TvoTranslator::GetString(bytes, 4, 100, ""), "ef");
  EXPECT_EQ(TvoTranslator::GetString(bytes, 1, 0, ""), "");
  EXPECT_EQ(TvoTranslator::GetString(bytes, 1, -5, ""), "");
  EXPECT_EQ(TvoTranslator::GetString(bytes, 99, 1, ""), "");
  EXPECT_EQ(TvoTranslator::GetString(bytes.data(), 0, ""), "");
  uint8_t buffer[4] = {};
  EXPECT_EQ(TvoTranslator::GetBytesInto("abcdef", buffer, "", 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
  EXPECT_EQ(TvoTranslator::GetBytesInto("ab", buffer, "", -1), 0);
}

TEST(Utf8Coders, EncodeOneSixteenBitUnitAtATime)
{
  EXPECT_EQ(Str(TvoTranslator::Utf8Encode(u"A\u00E9\u20AC")), "A\xC3\xA9\xE2\x82\xAC");
  // A surrogate pair becomes two three-byte sequences.
  EXPECT_EQ(Str(TvoTranslator::Utf8Encode(u"\U0001F600")), "\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_TRUE(TvoTranslator::Utf8Encode(u"").empty());
}

TEST(Utf8Coders, DecodeQuirks)
{
  struct Case {
    std::string Bytes;
    std::u16string Wide;
  };
  const Case cases[] = {
    {"caf\xC3\xA9", u"caf\u00E9"},
    {"\xE2\x82\xAC", u"\u20AC"},
    {"\xC3\x41", u"\u0080"}, // the 41 is consumed
    {"\xC3\x20", u" "},      // a space stays a space
    {"\xC3", u"\u0080"},     // missing byte at the end
    {"\xE2\x82", u"\u0080"}, // three-byte sequence cut short
    {"\xE2\x41\x42", u"\u0080\u0042"},
    {"\x80\x80", std::u16string(1, u'\0')}, // 80-9F lead a two-byte sequence
    {"\xF0\x9F\x98\x80", u"\u07D8\u0080"},  // no four-byte sequences
    {"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TvoTranslator::Utf8Decode(Bytes(c.Bytes)), c.Wide) << testing::PrintToString(c.Bytes);
}

TEST(IsUtf8, Table)
{
  struct Case {
    std::string Bytes;
    bool Expected;
  };
  const Case cases[] = {
    {"plain ascii", false},
    {"", false},
    {"\xC3\xA9", true},
    {"\xC3", false},
    {"\xC0\x80", false},
    {"\xF4\x90\x80\x80", false},
    {"\xF4\x8F\xBF\xBF", true},
    {"ab\xE2\x82\xAC", true},
    {"\xE0\x9F\x80", false},
    {"\xE0\xA0\x80", true},
    {"\xED\xA0\x80", true},
    {"\xF0\x8F\x80\x80", false},
    {"\xF0\x90\x80\x80", true},
    {"\xC3\xA9\xFF", false},
    {"\xC3\xA9 ok", true},
    // Long runs of ASCII, a sequence before, on and after a multiple of eight bytes.
    {"ascii only, longer than a word or two", false},
    {"1234567\xC3\xA9", true},
    {"12345678\xC3\xA9", true},
    {"123456789abcdefgh\xC3", false},
    {"\xC3\xA9 then eight or more bytes \xFF", false},
    {"\xC3\xA9 then eight or more bytes \xE2\x82\xAC", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TvoTranslator::IsUtf8(Bytes(c.Bytes)), c.Expected) << testing::PrintToString(c.Bytes);
}

TEST(IsUtf8, RangesAndStreams)
{
  const TBytes bytes = Bytes("ab\xC3\xA9z");
  EXPECT_TRUE(TvoTranslator::IsUtf8Range(bytes.data(), 5, 2, 2));
  EXPECT_FALSE(TvoTranslator::IsUtf8Range(bytes.data(), 5, 2, 1));   // cuts the sequence
  EXPECT_TRUE(TvoTranslator::IsUtf8Range(bytes.data(), 5, 1, 1000)); // count cut to what is there
  EXPECT_FALSE(TvoTranslator::IsUtf8Range(bytes.data(), 5, 5, 1));
  EXPECT_FALSE(TvoTranslator::IsUtf8Range(bytes.data(), 5, -1, 3));

  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), 5);
  stream.SetPosition(1);
  EXPECT_TRUE(TvoTranslator::IsUtf8Stream(stream));
  EXPECT_EQ(stream.Position(), 1);
  stream.SetPosition(5);
  EXPECT_FALSE(TvoTranslator::IsUtf8Stream(stream));
}

TEST_F(TranslatorTest, TranslateStreamsFromTheStartAndRestorePositions)
{
  UseCodePage("CP1251");
  TMemoryStream source;
  source.WriteBuffer("\xC1\xC2", 2);
  source.SetPosition(1);
  TMemoryStream destination;
  destination.WriteBuffer("xyz", 3);
  destination.SetPosition(3);
  TvoTranslator::TranslateStreamFrom("koi8-r", source, destination);
  EXPECT_EQ(destination.DataString(), std::string("\xE0\xE1z"));
  EXPECT_EQ(source.Position(), 1);
  EXPECT_EQ(destination.Position(), 3);

  TMemoryStream back;
  destination.SetSize(2);
  TvoTranslator::TranslateStreamTo("koi8-r", destination, back);
  EXPECT_EQ(back.DataString(), "\xC1\xC2");
}

// Into a UTF-8 local code page text is encoded without iconv: it must come out as iconv
// makes it, for every 16-bit unit and for surrogates paired and not.
TEST_F(TranslatorTest, WideTextIntoUtf8AsIconvMakesIt)
{
  UseCodePage("UTF-8");
  std::u16string every;
  for (uint32_t unit = 1; unit <= 0xFFFF; ++unit)
    every += static_cast<char16_t>(unit);
  EXPECT_EQ(TvoTranslator::WideToLocal(every), TvoTranslator::WideToLocal(every, "UTF-8"));
  const std::u16string surrogates[] = {
    u"a\xD83D\xDE00z", u"\xD83D", u"\xDE00", u"\xD83D\xD83D\xDE00", u"\xDE00\xD83D", u"\xD83Dx", u"\xDBFF\xDFFF",
  };
  for (const auto& text : surrogates)
    EXPECT_EQ(TvoTranslator::WideToLocal(text), TvoTranslator::WideToLocal(text, "UTF-8")) << text.size();
}

TEST(WideConversions, UseTheNamedCodePage)
{
  EXPECT_EQ(TvoTranslator::LocalToWide("\xE9", "CP1252"), u"\u00E9");
  EXPECT_EQ(TvoTranslator::WideToLocal(u"\u00E9\u0416", "CP1252"), "\xE9?");
  EXPECT_EQ(TvoTranslator::LocalToWide("\xC3", "UTF-8"), u"\uFFFD");
  EXPECT_EQ(TvoTranslator::LocalToWide("", "UTF-8"), u"");
  EXPECT_EQ(TvoTranslator::WideToLocal(u"", "UTF-8"), "");
}

// Converters are kept open between calls: every call must start from the initial state,
// whatever the one before left behind (a byte-order mark written, a shift sequence, a
// character the target could not take).
TEST(WideConversions, EachCallStartsFromTheInitialState)
{
  struct Case {
    const char* CodePage;
    std::u16string Text;
  };
  const Case cases[] = {
    {"UTF-16", u"ab"},
    {"ISO-2022-JP", u"\u3042a\u3044"},
    {"CP1252", u"\u00E9\u0416\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CodePage);
    const std::string first = TvoTranslator::WideToLocal(c.Text, c.CodePage);
    EXPECT_EQ(TvoTranslator::WideToLocal(c.Text, c.CodePage), first);
    EXPECT_EQ(TvoTranslator::LocalToWide(first, c.CodePage), TvoTranslator::LocalToWide(first, c.CodePage));
  }
  EXPECT_EQ(TvoTranslator::WideToLocal(u"ab", "UTF-16").substr(0, 2),
            TvoTranslator::WideToLocal(u"b", "UTF-16").substr(0, 2));
}

} // namespace
} // namespace vo
