/*
 * Covers percent encoding and decoding, first on plain bytes and then through character sets.
 * TvoUrlEncoder comes with its set of characters to escape, while TvoPercentEncoder escapes
 * nothing until SetSpecialChars is called. The character set cases depend on the process-wide
 * local code page, which their fixture saves and restores.
 */
#include "http/voPercentEncoder.h"

#include "text/voTranslator.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

std::string AsText(const TBytes& ABytes)
{
  return std::string(ABytes.begin(), ABytes.end());
}

TEST(PercentEncoderTest, UrlEncoderEscapesSpecialAndNonAsciiBytes)
{
  // A "%" is left alone only when two hex digits follow: "/%41" stays, but "/%4" becomes "/%254".
  // Escapes are written with upper-case digits.
  struct {
    const char* Text;
    const char* Encoded;
  } const cases[] = {
    {"/a b", "/a%20b"},
    {"/%41", "/%41"},
    {"/%4", "/%254"},
    {"%", "%25"},
    {"100%", "100%25"},
    {"%zz", "%25zz"},
    {"<>\"#{}|\\^~[]`", "%3C%3E%22%23%7B%7D%7C%5C%5E%7E%5B%5D%60"},
    {"\x01\x1f\x7f\x80\xff", "%01%1F%7F%80%FF"},
    {"/path?x=1&y=2;z", "/path?x=1&y=2;z"},
    {"", ""},
  };
  TvoUrlEncoder encoder;
  for (const auto& c : cases)
    EXPECT_EQ(encoder.Encode(c.Text, ""), c.Encoded) << c.Text;
  EXPECT_TRUE(encoder.NeedsEncoding(127));
  EXPECT_FALSE(encoder.NeedsEncoding('a'));
  EXPECT_EQ(TvoUrlEncoder::UrlEncode("a b", "us-ascii"), "a%20b");
}

TEST(PercentEncoderTest, PlainEncoderEncodesNothingUntilToldWhat)
{
  TvoPercentEncoder encoder;
  EXPECT_FALSE(encoder.NeedsEncoding(0));
  EXPECT_FALSE(encoder.NeedsEncoding(200));
  EXPECT_EQ(encoder.Encode("a b%\x01", ""), "a b%\x01");
  encoder.SetSpecialChars("b");
  // Once special characters are set, the control byte 1 is escaped as well, although it is not in
  // the list; the blank and "%" are not listed and pass through.
  EXPECT_EQ(encoder.Encode("a b%\x01", ""), "a %62%%01") << "the byte form follows SpecialChars";
  encoder.SetSpecialChars("%");
  EXPECT_EQ(encoder.Encode("%41b", ""), "%2541b") << "escapes are kept only when asked";
  encoder.SetKeepEscapes(true);
  EXPECT_EQ(encoder.Encode("%41b", ""), "%41b");
}

TEST(PercentEncoderTest, DecodesEscapesAndKeepsBrokenOnes)
{
  // An escape cut off by the end of the text is dropped, but one with wrong digits is copied.
  // "%%41" stays whole, so the second "%" is not tried as the start of an escape.
  struct {
    const char* Text;
    const char* Decoded;
  } const cases[] = {
    {"%41%2", "A"},
    {"%4Z", "%4Z"},
    {"%ZZ", "%ZZ"},
    {"%", ""},
    {"a%", "a"},
    {"%%41", "%%41"},
    {"%e9%C3%a9", "\xe9\xc3\xa9"},
    {"plain+text", "plain+text"},
  };
  TvoPercentEncoder decoder;
  for (const auto& c : cases)
    EXPECT_EQ(AsText(decoder.DecodeToBytes(c.Text)), c.Decoded) << c.Text;
  // The length is given because the zero byte would otherwise end the expected string at once.
  EXPECT_EQ(AsText(decoder.DecodeToBytes("%00x")), std::string("\0x", 2));
  EXPECT_TRUE(decoder.DecodeToBytes("").empty());
  EXPECT_EQ(decoder.Decode("", "utf-8"), "");
}

class PercentEncoderCharSetTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    FSaved = TvoTranslator::LocalCodePage();
    TvoTranslator::SetLocalCodePage("CP1252");
  }
  void TearDown() override { TvoTranslator::SetLocalCodePage(FSaved); }

private:
  std::string FSaved;
};

TEST_F(PercentEncoderCharSetTest, EncodesAndDecodesThroughTheCharacterSet)
{
  TvoUrlEncoder encoder;
  // The byte E9 is an accented e in CP1252 and becomes C3 A9 in UTF-8. With no character set
  // named, the local byte is escaped unchanged.
  EXPECT_EQ(encoder.Encode("/caf\xe9", "utf-8"), "/caf%C3%A9");
  EXPECT_EQ(encoder.Encode("/caf\xe9", ""), "/caf%E9");
  EXPECT_EQ(encoder.Decode("/caf%C3%A9", "UTF-8"), "/caf\xe9");
  TvoTranslator::SetLocalCodePage("CP1251");
  // Decoding ends in the local code page: the two Cyrillic letters C1 D7 of KOI8-R are E0 E2 in
  // CP1251.
  EXPECT_EQ(encoder.Decode("%C1%D7", "koi8-r"), "\xe0\xe2");
}

} // namespace
} // namespace vo
