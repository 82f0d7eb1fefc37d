/*
 * Checks the static helpers that take an HTTP header apart at byte and line level. The status line
 * parsers share one position: each starts at it and stops at the blank that ends its part, and the
 * caller steps over that blank before calling the next. Other helpers move bytes from a stream
 * into a line list, drop a leading request or status line, and replace a single field.
 */
#include "http/voHttpUtils.h"

#include "platform/voStream.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

TBytes BytesOf(std::string_view AText)
{
  return TBytes(AText.begin(), AText.end());
}

TEST(HttpUtilsTest, ParsesStatusLines)
{
  // HTTP/2 yields the default passed in, here 1.1. A code that is no number, or is too large for
  // int32_t like 99999999999, yields 0, while -5 is returned as it stands.
  struct {
    const char* Line;
    TvoHttpVersion Version;
    int32_t Code;
    const char* Reason;
  } const cases[] = {
    {"HTTP/1.1 200 Connection established\r\n\r\n", TvoHttpVersion::hvHttp1_1, 200, "Connection established"},
    {"http/1.0 407 Proxy Authentication Required\r\n", TvoHttpVersion::hvHttp1_0, 407, "Proxy Authentication Required"},
    {"HTTP/2 200 OK\r\n", TvoHttpVersion::hvHttp1_1, 200, "OK"},
    {"HTTP/1.1 abc Bad\r\n", TvoHttpVersion::hvHttp1_1, 0, "Bad"},
    {"HTTP/1.1 -5 Neg\n", TvoHttpVersion::hvHttp1_1, -5, "Neg"},
    {"HTTP/1.1 99999999999 Huge\n", TvoHttpVersion::hvHttp1_1, 0, "Huge"},
    {"HTTP/1.1  200 Two spaces\n", TvoHttpVersion::hvHttp1_1, 0, "200 Two spaces"},
  };
  for (const auto& c : cases) {
    const TBytes bytes = BytesOf(c.Line);
    int32_t pos = 0;
    EXPECT_EQ(TvoHttpUtils::ParseVersion(bytes, pos, TvoHttpVersion::hvHttp1_1), c.Version) << c.Line;
    // Exactly one blank is skipped. With two blanks after "HTTP/1.1" the position goes from 8 to
    // 9, which is the second blank, so the code is empty and reads as 0, and the reason starts at
    // 10 with "200".
    ++pos;
    EXPECT_EQ(TvoHttpUtils::ParseStatusCode(bytes, pos), c.Code) << c.Line;
    ++pos;
    EXPECT_EQ(TvoHttpUtils::ParseReasonPhrase(bytes, pos), c.Reason) << c.Line;
  }
}

TEST(HttpUtilsTest, StatusLineWithoutSpacesNeverReadsPastTheEnd)
{
  const TBytes bytes = BytesOf("garbage");
  int32_t pos = 0;
  EXPECT_EQ(TvoHttpUtils::ParseVersion(bytes, pos, TvoHttpVersion::hvHttp1_0), TvoHttpVersion::hvHttp1_0);
  // Without a blank to stop at, the position stays where it was, so a caller can tell that nothing
  // was consumed.
  EXPECT_EQ(pos, 0);
  pos = 3;
  EXPECT_EQ(TvoHttpUtils::ParseStatusCode(bytes, pos), 0);
  EXPECT_EQ(pos, 3);
  // The text has 7 bytes, so 7 is just past the last one; 8, -1 and 100 lie outside altogether.
  // All four must give the empty or default result.
  for (const int32_t start : {7, 8, -1, 100}) {
    pos = start;
    EXPECT_EQ(TvoHttpUtils::ParseStatusCode(bytes, pos), 0);
    EXPECT_EQ(TvoHttpUtils::ParseReasonPhrase(bytes, pos), "");
    EXPECT_EQ(TvoHttpUtils::ParseVersion(bytes, pos, TvoHttpVersion::hvHttp1_1), TvoHttpVersion::hvHttp1_1);
  }
  const TBytes empty;
  pos = 0;
  EXPECT_EQ(TvoHttpUtils::ParseReasonPhrase(empty, pos), "");
  EXPECT_EQ(pos, 0);
}

TEST(HttpUtilsTest, MovesHeaderBytesIntoLines)
{
  TMemoryStream stream;
  const std::string text = "junk HTTP/1.0 200 OK\r\nA: 1\r\n\r\nafter";
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.SetPosition(2);
  EXPECT_EQ(TvoHttpUtils::StreamToBytes(stream), BytesOf(text));
  // The whole stream is returned whatever its position, and the position is put back afterwards.
  EXPECT_EQ(stream.Position(), 2);

  stream.SetPosition(5);
  TStringList lines;
  // The header takes 17 + 6 + 2 = 25 bytes after the 5 bytes of "junk ", so the stream ends up at
  // 30, on the first byte of "after".
  TvoHttpUtils::BytesToLines(stream, 25, lines);
  EXPECT_EQ(lines.Text(), "HTTP/1.0 200 OK\r\nA: 1\r\n\r\n");
  EXPECT_EQ(stream.Position(), 30);
  TvoHttpUtils::BytesToLines(stream, 100, lines);
  EXPECT_EQ(lines.Text(), "after\r\n") << "a count past the end reads what is there";
}

TEST(HttpUtilsTest, RemovesOnlyRequestAndStatusLines)
{
  // In both removed lines a blank comes before any colon; in "Host: a value with spaces" the colon
  // comes first, which marks a field.
  struct {
    const char* First;
    bool Removed;
  } const cases[] = {
    {"CONNECT host:port HTTP/1.0", true},
    {"HTTP/1.1 200 OK", true},
    {"Host: a value with spaces", false},
    {"Host:nospace", false},
    {"nospace", false},
    {"", false},
  };
  for (const auto& c : cases) {
    TStringList lines;
    lines.Add(c.First);
    lines.Add("Next: 1");
    TvoHttpUtils::RemoveRequestLine(lines);
    EXPECT_EQ(lines.Count(), c.Removed ? 1 : 2) << c.First;
  }
  TStringList empty;
  TvoHttpUtils::RemoveRequestLine(empty);
  EXPECT_EQ(empty.Count(), 0);
}

TEST(HttpUtilsTest, SetHeaderFieldReplacesTheFieldAtTheEnd)
{
  TStringList lines;
  lines.SetText("Proxy-Authorization: Basic old\r\nHost: h\r\n\r\n\r\n");
  TvoHttpUtils::SetHeaderField("Proxy-Authorization", "Basic new", lines);
  // The trailing blank lines go too, since a field added behind them would lie beyond the end of
  // the header.
  EXPECT_EQ(lines.Text(), "Host: h\r\nProxy-Authorization: Basic new\r\n");
  TvoHttpUtils::SetHeaderField("Host", "", lines);
  EXPECT_EQ(lines.Text(), "Proxy-Authorization: Basic new\r\n") << "an empty value removes the field";
}

} // namespace
} // namespace vo
