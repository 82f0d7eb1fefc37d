/*
 * Checks the text helpers: splitting text into lines, searching strings and bytes, picking out
 * words, writing hex, converting dates, and a window that receives timers and posted messages. The
 * line tests share one protocol: AddTextStr returns non-zero while its last line is still open,
 * and the caller hands that on as the flag of the next call so that the line is continued.
 * Positions in the text and word searches count from 1 with 0 for not found, while FindLineBreak,
 * BytesPos and the list searches count from 0.
 */
#include "text/voUtils.h"

#include "platform/voDateTime.h"
#include "platform/voMessageLoop.h"
#include "platform/voStream.h"
#include "text/voTranslator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace std::string_literals;

namespace vo {
namespace {

// Copies the list into a vector, which gtest can compare and print as a whole.
std::vector<std::string> Lines(const TStringList& AList)
{
  std::vector<std::string> lines;
  for (int32_t i = 0; i < AList.Count(); ++i)
    lines.push_back(AList[i]);
  return lines;
}

using V = std::vector<std::string>;

TEST(AddTextStr, ContinuesAnIncompleteLastLine)
{
  TStringList list;
  TvoStringsUtils utils(list);
  // 6 is the length of the text, returned because "cd" has no line break yet.
  EXPECT_EQ(utils.AddTextStr("ab\r\ncd", false), 6);
  EXPECT_EQ(Lines(list), (V{"ab", "cd"}));
  // The true flag joins "ef" to the stored "cd"; the line break then closes the line, hence 0.
  EXPECT_EQ(utils.AddTextStr("ef\r\n", true), 0);
  EXPECT_EQ(Lines(list), (V{"ab", "cdef"}));
}

TEST(AddTextStr, LineBreakTable)
{
  // Result is the text's length when the last line is left open and 0 otherwise.
  struct Case {
    std::string Text;
    V Lines;
    int32_t Result;
  };
  // CR LF is one break, but LF CR is two and leaves an empty line between them. Text cut off by a
  // NUL reports 0 although "ab" had no line break.
  const Case cases[] = {
    {"", {}, 0},
    {"a\nb\rc\r\nd", {"a", "b", "c", "d"}, 8},
    {"a\n\rb", {"a", "", "b"}, 0 + 4},
    {"a\r\rb", {"a", "", "b"}, 4},
    {"\n", {""}, 0},
    {"x", {"x"}, 1},
    {"ab\r", {"ab"}, 3},      // a CR alone may be half of a CR LF
    {"ab\0cd\n"s, {"ab"}, 0}, // NUL ends the text
    {"abc\rd", {"abc", "d"}, 5},
  };
  for (const auto& c : cases) {
    TStringList list;
    EXPECT_EQ(TvoStringsUtils(list).AddTextStr(c.Text, false), c.Result) << testing::PrintToString(c.Text);
    EXPECT_EQ(Lines(list), c.Lines) << testing::PrintToString(c.Text);
  }
}

TEST(FindLineBreak, FirstCrOrLfAnywhereInLongText)
{
  const std::string dots(600, '.');
  // Returns a copy of the dots with the given characters put at the given offsets.
  auto with = [&](std::initializer_list<std::pair<size_t, char>> ABreaks) {
    std::string text = dots;
    for (auto [at, c] : ABreaks)
      text[at] = c;
    return text;
  };
  // Expected counts from the start of the text, not from From: searching from 11 finds the break
  // at 500 as 500. From may equal the length, which finds nothing.
  struct Case {
    std::string Text;
    size_t From;
    size_t Expected;
  } cases[] = {
    {dots, 0, std::string::npos},
    {with({{0, '\n'}}), 0, 0},
    {with({{10, '\r'}, {300, '\n'}}), 0, 10},
    {with({{10, '\n'}, {300, '\r'}}), 0, 10},
    {with({{300, '\r'}, {301, '\n'}}), 0, 300},
    {with({{255, '\r'}, {256, '\n'}}), 0, 255},
    {with({{256, '\r'}}), 0, 256},
    {with({{599, '\n'}}), 0, 599},
    {with({{10, '\r'}, {500, '\r'}}), 11, 500},
    {with({{10, '\r'}}), 11, std::string::npos},
    {with({{10, '\r'}}), 600, std::string::npos},
    {with({{10, '\r'}}), 10, 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindLineBreak(c.Text, c.From), c.Expected) << c.From << " " << c.Expected;
}

TEST(AddTextStr, LineSplitAcrossPiecesIsJoined)
{
  // Whatever the split, the lines come out the same.
  const std::string text = "first line\r\nsecond\r\nthird";
  // Both ends are included, so either piece can be empty. A split at 11 falls between CR and LF:
  // the first call returns non-zero for the lone CR, and the LF that opens the second piece must
  // not add an empty line.
  for (size_t split = 0; split <= text.size(); ++split) {
    TStringList list;
    TvoStringsUtils utils(list);
    const int32_t r = utils.AddTextStr(text.substr(0, split), false);
    utils.AddTextStr(text.substr(split), r != 0);
    EXPECT_EQ(Lines(list), (V{"first line", "second", "third"})) << "split at " << split;
  }
}

TEST(AddTextStream, ChunksDecodesAndReportsProgress)
{
  // The local code page is a static setting that outlives this test, so it is reset at the end.
  TvoTranslator::SetLocalCodePage("CP1251");
  TMemoryStream stream;
  // The s suffix keeps the bytes after the embedded NUL, 19 in all. The two leading "xx" are
  // skipped by the position set below, leaving 17.
  const std::string data = "xx\xC1\xC2\r\nline\0two\r\nend"s;
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  stream.SetPosition(2);
  TStringList list;
  TvoStringsUtils utils(list, "koi8-r");
  // Steps of three bytes put the first CR at the end of one step and its LF at the start of the
  // next.
  utils.SetChunkSize(3);
  std::vector<std::pair<int64_t, int64_t>> progress;
  utils.OnProgress = [&](TObject*, int64_t ADone, int64_t ATotal) { progress.emplace_back(ADone, ATotal); };
  EXPECT_EQ(utils.AddTextStream(stream, false), 2); // the last step, "nd", is an incomplete line
  // The NUL became a space here, whereas AddTextStr ends the text at one.
  EXPECT_EQ(Lines(list), (V{"\xE0\xE1", "line two", "end"}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (std::pair<int64_t, int64_t>{0, 17}));
  // Five steps of three bytes make 15, where the final two-byte step begins; no report of 17
  // follows.
  EXPECT_EQ(progress.back().first, 15);
  TvoTranslator::SetLocalCodePage({});
}

TEST(StringsUtils, LoadSizeAndSearch)
{
  TStringList list;
  list.Add("old");
  TMemoryStream stream;
  stream.WriteBuffer("Alpha\r\nBeta Gamma\r\n", 19);
  stream.SetPosition(0);
  // Replaces what the list held, so "old" is gone.
  StreamToStrings(stream, list, "");
  EXPECT_EQ(Lines(list), (V{"Alpha", "Beta Gamma"}));
  StreamToStrings(stream, list, ""); // nothing left: unchanged
  EXPECT_EQ(list.Count(), 2);
  // Each line counts two extra characters for its line break.
  EXPECT_EQ(TextSize(list), 5 + 2 + 10 + 2);
  // Case is ignored either way. With true "gamma" is not found inside "Beta Gamma"; with false it
  // is.
  EXPECT_EQ(FindInStrings(list, "alpha", true), 0);
  EXPECT_EQ(FindInStrings(list, "gamma", true), -1);
  EXPECT_EQ(FindInStrings(list, "GAMMA", false), 1);
  EXPECT_EQ(FindInStrings(list, "delta", false), -1);
}

TEST(Words, CountPositionExtract)
{
  const TCharSet space(" ");
  EXPECT_EQ(WordCount("  one   two three  ", space), 3);
  EXPECT_EQ(WordCount("", space), 0);
  EXPECT_EQ(WordCount("    ", space), 0);
  // Two spaces, "one" at 3 to 5 and three more spaces put "two" at 9. A run of delimiters
  // separates only once.
  EXPECT_EQ(WordPosition(2, "  one   two", space), 9);
  EXPECT_EQ(WordPosition(3, "  one   two", space), 0);
  EXPECT_EQ(WordPosition(0, "one", space), 0);
  EXPECT_EQ(ExtractWord(2, "172.16.0.1", TCharSet(".")), "16");
  EXPECT_EQ(ExtractWord(5, "172.16.0.1", TCharSet(".")), "");
  EXPECT_EQ(ExtractWord(-1, "a b", space), "");
  EXPECT_EQ(ExtractWord(2, "a,;b", TCharSet{',', ';'}), "b");
}

TEST(Search, TextPos)
{
  EXPECT_EQ(TextPos("b", "abcb"), 2);
  // The search starts at position 3, yet the result still counts from the start of the text.
  EXPECT_EQ(TextPos("b", "abcb", 3), 4);
  EXPECT_EQ(TextPos("B", "abcb"), 0); // exact case
  EXPECT_EQ(TextPos("b", "abcb", 0), 0);
  EXPECT_EQ(TextPos("", "abc"), 0);
  EXPECT_EQ(TextPos("c", "abc", 4), 0);
  EXPECT_EQ(TextPos("abc", "abc", 1), 1);
}

TEST(Search, RTextPos)
{
  EXPECT_EQ(RTextPos("AB", "abxab"), 4);
  // The limit of 3 rules out the match at 4; a limit past the end, as in the next line, is
  // harmless.
  EXPECT_EQ(RTextPos("ab", "abxab", 3), 1);
  EXPECT_EQ(RTextPos("ab", "abxab", 100), 4);
  EXPECT_EQ(RTextPos("ab", "abxab", 0), 0);
  EXPECT_EQ(RTextPos("zz", "abxab"), 0);
  EXPECT_EQ(RTextPos("abcdef", "abc"), 0);
}

TEST(Search, QuotesAndLists)
{
  EXPECT_EQ(GetQuotedString("abc"), "\"abc\"");
  // A quote at either end is enough for the text to come back unchanged.
  EXPECT_EQ(GetQuotedString("\"abc"), "\"abc");
  EXPECT_EQ(GetQuotedString("abc\""), "abc\"");
  EXPECT_EQ(GetQuotedString(""), "\"\"");
  EXPECT_EQ(IndexOfText("TWO", {"one", "two"}), 1);
  EXPECT_EQ(IndexOfText("three", {"one", "two"}), -1);
}

TEST(Bytes, HexAndWords)
{
  EXPECT_EQ(BytesToHex({0x00, 0xAB, 0x7F}), "00AB7F");
  EXPECT_EQ(BytesToHex({0x01, 0x02}, ":"), "01:02");
  EXPECT_EQ(BytesToHex({}, ":"), "");
  const uint8_t raw[] = {0xDE, 0xAD, 0xBE};
  EXPECT_EQ(BufferToHex(raw, 2), "DEAD");
  EXPECT_EQ(BufferToHex(raw, 0), "");
  uint8_t buffer[4] = {};
  int32_t index = 1;
  // Writes the high byte first and moves index past the two bytes written.
  PutWordBE(0x1234, buffer, index);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(buffer[1], 0x12);
  EXPECT_EQ(buffer[2], 0x34);
}

TEST(Bytes, BytesPos)
{
  // A match begun at 0 breaks at offset 3, the very byte where the real match starts, so the
  // search must not skip it.
  const std::string a = "\r\n\r\r\n\r\n";
  const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
  EXPECT_EQ(BytesPos("\r\n\r\n", pa, 0, static_cast<int32_t>(a.size())), 3);
  const std::string b = "X\r\n\r\n";
  const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
  EXPECT_EQ(BytesPos("\r\n\r\n", pb, 0, 5), 1);
  // The match covers offsets 1 to 4, so the exclusive end has to be at least 5.
  EXPECT_EQ(BytesPos("\r\n\r\n", pb, 0, 4), -1); // must lie wholly before the end
  EXPECT_EQ(BytesPos("\r\n\r\n", pb, 2, 5), -1);
  EXPECT_EQ(BytesPos("", pb, 0, 5), -1);
}

TEST(BinaryData, AllocateClearAndWideText)
{
  TvoBinaryData data(6);
  ASSERT_NE(data.Data(), nullptr);
  EXPECT_EQ(data.DataSize(), 6);
  // "hi" as little-endian 16-bit units with a closing zero unit, which is not part of the
  // resulting string.
  const uint8_t wide[] = {'h', 0, 'i', 0, 0, 0};
  std::memcpy(data.Data(), wide, 6);
  EXPECT_EQ(data.ToWideString(), u"hi");
  data.Allocate(0);
  EXPECT_EQ(data.Data(), nullptr);
  EXPECT_EQ(data.ToWideString(), u"");
}

TEST(Dates, ExpandTwoDigitYear)
{
  int32_t year, month, day;
  DecodeDate(Now(), year, month, day);
  // Taken from the clock, so the expectations move with the current century.
  const int32_t century = year / 100 * 100;
  EXPECT_EQ(ExpandTwoDigitYear(97), century - 100 + 97);
  EXPECT_EQ(ExpandTwoDigitYear(24), century + 24);
  // 50 is the last value placed in the current century and 51 the first in the one before: in the
  // 2000s they give 2050 and 1951. Four-digit years pass unchanged.
  EXPECT_EQ(ExpandTwoDigitYear(50), century + 50);
  EXPECT_EQ(ExpandTwoDigitYear(51), century - 49);
  EXPECT_EQ(ExpandTwoDigitYear(0), century);
  EXPECT_EQ(ExpandTwoDigitYear(1999), 1999);
}

TEST(Dates, FileTimeToDateTime)
{
  // 2024-01-15 12:00:00 UTC as a file time.
  const uint64_t fileTime = (1705320000ULL + 11644473600ULL) * 10000000ULL;
  // The expected value is local time, so the test does not depend on the machine's time zone.
  TDateTime expected = 0;
  ASSERT_TRUE(UnixToLocalDateTime(1705320000, expected));
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(fileTime), expected);
  // File times count units of 100 nanoseconds, so 5000000 is half a second, and a TDateTime counts
  // days of 86400 seconds.
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(fileTime + 5000000), expected + 0.5 / 86400);
}

TEST(HiddenWindow, DeliversTimersAndPostedMessagesUntilDestroyed)
{
  std::vector<TMessage> received;
  auto window = AllocateWindow([&](TMessage& AMessage) { received.push_back(AMessage); });
  window->SetTimer(1, 10);
  TMessageLoop& loop = CurrentMessageLoop();
  // The bounded number of rounds makes a timer that does not fire a test failure instead of a
  // hang.
  for (int i = 0; i < 100 && received.empty(); ++i) {
    loop.Wait(nullptr, 0, 100, true);
    loop.ProcessMessages();
  }
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].Msg, WM_TIMER);
  EXPECT_EQ(received[0].WParam, 1u);
  // Stopped before the list is cleared, since a further tick would upset the count of one below.
  window->KillTimer(1);

  received.clear();
  // The join makes sure the message is posted before this thread processes its queue.
  std::thread([&] { window->PostMessage(3134, 7, 42); }).join();
  loop.ProcessMessages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Msg, 3134u);
  EXPECT_EQ(received[0].LParam, 42);

  // Messages queued before destruction are discarded.
  window->PostMessage(1, 0, 0);
  window->SetTimer(2, 1);
  DeallocateWindow(window);
  EXPECT_EQ(window, nullptr);
  received.clear();
  // Leaves the 1 ms timer time to fire, had it survived the window.
  loop.Wait(nullptr, 0, 20, true);
  loop.ProcessMessages();
  EXPECT_TRUE(received.empty());
}

} // namespace
} // namespace vo
