/*
 * Helpers for lines of text, words, hexadecimal and raw bytes, handler objects driven by a message
 * loop, and dates. Stream loading decodes bytes through TvoTranslator and then fills a string
 * list; the chunked path hands each chunk's result to the next, so that a line cut between two
 * chunks is joined again. Word functions share one visitor and differ only in when they stop it.
 * Word and text positions count from 1 with 0 for not found, while line, value and byte indexes
 * count from 0 with -1.
 */
#include "text/voUtils.h"

#include "platform/voDateTime.h"
#include "platform/voMessageLoop.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"
#include "text/voTranslator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace vo {

// --- TvoBinaryData --------------------------------------------------------------------

TvoBinaryData::~TvoBinaryData()
{
  Clear();
}

// The old block goes first, and FDataSize is set only after the allocation succeeds, so a
// bad_alloc leaves the object empty instead of with a size and no data.
void TvoBinaryData::Allocate(int32_t ASize)
{
  Clear();
  if (ASize <= 0)
    return;
  AllocateMemory(FData, ASize);
  FDataSize = ASize;
}

void TvoBinaryData::Clear() noexcept
{
  FreeMemory(FData);
  FData = nullptr;
  FDataSize = 0;
}

// Takes the pointer by reference so that the caller's copy becomes null too; a second call is then
// harmless, as free accepts null.
void TvoBinaryData::FreeMemory(uint8_t*& ABlock) noexcept
{
  std::free(ABlock);
  ABlock = nullptr;
}

// The block comes zero-filled from calloc and must go back through FreeMemory. ASize has to be
// positive: a negative one would turn into a huge size_t.
void TvoBinaryData::AllocateMemory(uint8_t*& ABlock, int32_t ASize)
{
  ABlock = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(ASize), 1));
  if (!ABlock)
    throw std::bad_alloc();
}

// Reads the bytes as little-endian 16-bit units, ignores an odd last byte and drops one closing
// NUL: 41 00 42 00 00 00 gives "AB".
std::u16string TvoBinaryData::ToWideString() const
{
  std::u16string result;
  for (int32_t i = 0; i + 1 < FDataSize; i += 2)
    result += static_cast<char16_t>(FData[i] | (FData[i + 1] << 8));
  if (!result.empty() && result.back() == u'\0')
    result.pop_back();
  return result;
}

// --- TvoStringsUtils ------------------------------------------------------------------

int32_t TvoStringsUtils::AddTextStr(std::string_view AText, bool AAppendToLast)
{
  if (AText.empty())
    return 0;
  TStringList& list = *FStrings;
  list.BeginUpdate();
  try {
    bool first = true;
    size_t pos = 0;
    // Text ends at the first NUL; without one, find gives npos and min turns that into the full
    // length.
    const size_t stop = std::min(AText.find('\0'), AText.size());
    while (pos < stop) {
      const size_t end = std::min(FindLineBreak(AText.substr(0, stop), pos), stop);
      std::string piece(AText.substr(pos, end - pos));
      // Only the first piece may extend the list's last line. It may be empty: after "abc\r" a
      // following "\ndef" appends nothing to "abc", skips the LF and then adds "def".
      if (first && AAppendToLast && !list.Empty())
        list.SetStrings(list.Count() - 1, list[list.Count() - 1] + piece);
      else
        list.Add(std::move(piece));
      first = false;
      pos = end;
      // CR LF, a lone CR and a lone LF each count as one break, so CR must be tested before LF.
      if (pos < stop && AText[pos] == '\r')
        ++pos;
      if (pos < stop && AText[pos] == '\n')
        ++pos;
    }
  } catch (...) {
    // BeginUpdate has to be matched on the failing path too, before the exception goes on.
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
  // Only a final LF ends the text with a complete line: a CR alone at the end may be the
  // first half of a CR LF that the next piece of input completes.
  return AText.back() == '\n' ? 0 : static_cast<int32_t>(AText.size());
}

int32_t TvoStringsUtils::AddTextStream(TStream& AStream, bool AAppendToLast)
{
  const int64_t total = AStream.Size() - AStream.Position();
  int64_t consumed = 0;
  int32_t result = 0;
  bool appendToLast = AAppendToLast;
  std::string buffer;
  while (consumed < total) {
    const int64_t left = total - consumed;
    // A chunk size of zero or less reads everything in one step. With 10 bytes and chunks of 4 the
    // steps are 4, 4 and 2, and progress is reported as 0, 4 and 8, before each read.
    const int64_t step = (FChunkSize <= 0 || FChunkSize >= left) ? left : FChunkSize;
    if (auto handler = OnProgress)
      handler(this, consumed, total);
    buffer.resize(static_cast<size_t>(step));
    AStream.ReadBuffer(buffer.data(), step);
    consumed += step;
    std::string text =
      TvoTranslator::GetString(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<int32_t>(step), FCharSet);
    // AddTextStr stops at a NUL, so one left in place would cut off the rest of the chunk.
    std::replace(text.begin(), text.end(), '\0', ' ');
    result = AddTextStr(text, appendToLast);
    // A non-zero result means the chunk did not end in LF, so its last line is still open and the
    // next chunk continues it.
    appendToLast = result != 0;
  }
  return result;
}

void TvoStringsUtils::LoadFromStream(TStream& AStream)
{
  const int64_t left = AStream.Size() - AStream.Position();
  // With nothing left to read the list keeps its present lines.
  if (left <= 0)
    return;
  std::string buffer(static_cast<size_t>(left), '\0');
  AStream.ReadBuffer(buffer.data(), left);
  FStrings->SetText(
    TvoTranslator::GetString(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<int32_t>(left), FCharSet));
}

// Counts two bytes of line ending for every line, the last included: "ab" and "" give 4 + 2 = 6.
// The sum is kept in 64 bits and capped at INT32_MAX.
int32_t TvoStringsUtils::GetTextSize() const
{
  int64_t size = 0;
  for (int32_t i = 0; i < FStrings->Count(); ++i)
    size += static_cast<int64_t>((*FStrings)[i].size()) + 2;
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// Both modes ignore case: AExact compares whole lines, otherwise a line need only contain the
// text. An empty AText without AExact matches the first line.
int32_t TvoStringsUtils::IndexOfLine(std::string_view AText, bool AExact) const
{
  const std::string needle = LowerCase(AText);
  for (int32_t i = 0; i < FStrings->Count(); ++i) {
    const std::string& line = (*FStrings)[i];
    if (AExact ? SameText(line, AText) : LowerCase(line).find(needle) != std::string::npos)
      return i;
  }
  return -1;
}

void StreamToStrings(TStream& AStream, TStringList& AList, const std::string& ACharSet)
{
  TvoStringsUtils(AList, ACharSet).LoadFromStream(AStream);
}

int32_t TextSize(const TStringList& AList)
{
  // Casting const away is tolerable because GetTextSize only reads the list.
  return TvoStringsUtils(const_cast<TStringList&>(AList)).GetTextSize();
}

int32_t FindInStrings(const TStringList& AList, std::string_view AText, bool AExact)
{
  return TvoStringsUtils(const_cast<TStringList&>(AList)).IndexOfLine(AText, AExact);
}

// --- Words and searching --------------------------------------------------------------

namespace {

// Calls AVisit(start, length) for each word until it returns false.
template <typename TVisit>
void ForEachWord(std::string_view AText, const TCharSet& ADelimiters, TVisit AVisit)
{
  size_t i = 0;
  while (i < AText.size()) {
    // Skipping the whole run of delimiters means that no empty words are visited: with space and
    // comma as delimiters, " a,,b" gives (1, 1) and (4, 1).
    while (i < AText.size() && ADelimiters.Contains(AText[i]))
      ++i;
    if (i >= AText.size())
      return;
    const size_t start = i;
    while (i < AText.size() && !ADelimiters.Contains(AText[i]))
      ++i;
    if (!AVisit(start, i - start))
      return;
  }
}

} // namespace

int32_t WordCount(std::string_view AText, const TCharSet& ADelimiters)
{
  int32_t count = 0;
  ForEachWord(AText, ADelimiters, [&](size_t, size_t) { return ++count, true; });
  return count;
}

int32_t WordPosition(int32_t AN, std::string_view AText, const TCharSet& ADelimiters)
{
  int32_t count = 0;
  int32_t position = 0;
  ForEachWord(AText, ADelimiters, [&](size_t AStart, size_t) {
    if (++count < AN)
      return true;
    position = static_cast<int32_t>(AStart) + 1;
    return false;
  });
  // For AN below 1 the visitor has already stopped at the first word, so its position must be
  // discarded here.
  return AN >= 1 ? position : 0;
}

std::string ExtractWord(int32_t AN, std::string_view AText, const TCharSet& ADelimiters)
{
  std::string word;
  int32_t count = 0;
  ForEachWord(AText, ADelimiters, [&](size_t AStart, size_t ALength) {
    if (++count < AN)
      return true;
    word = AText.substr(AStart, ALength);
    return false;
  });
  return AN >= 1 ? word : std::string();
}

// Case-sensitive, with AStart and the result counted from 1: "lo" in "hello" from 1 is found at
// offset 3 and returned as 4.
int32_t TextPos(std::string_view ASub, std::string_view AText, int32_t AStart)
{
  if (AStart <= 0 || ASub.empty() || static_cast<size_t>(AStart) > AText.size())
    return 0;
  const size_t found = AText.find(ASub, static_cast<size_t>(AStart - 1));
  return found == std::string_view::npos ? 0 : static_cast<int32_t>(found) + 1;
}

// Searches backwards, ignoring case; AFrom is the highest position where a match may start, and -1
// means the end. For "ab" in "abcAB" lastStart is 4, which matches; with AFrom 3 the result is 1.
int32_t RTextPos(std::string_view ASub, std::string_view AText, int32_t AFrom)
{
  if (ASub.empty() || ASub.size() > AText.size())
    return 0;
  const auto lastStart = static_cast<int32_t>(AText.size() - ASub.size()) + 1;
  int32_t from = (AFrom == -1 || AFrom > lastStart) ? lastStart : AFrom;
  for (; from >= 1; --from)
    if (SameText(AText.substr(static_cast<size_t>(from - 1), ASub.size()), ASub))
      return from;
  return 0;
}

size_t FindLineBreak(std::string_view AText, size_t AFrom) noexcept
{
  // memchr over windows, not a comparison per byte: replies and listings arrive in reads
  // of many lines. A window bounds what the search for one character reads past the
  // other (lines ended by CR alone would otherwise be searched for an LF to the end).
  constexpr size_t kWindow = 256;
  const char* const data = AText.data();
  for (size_t from = AFrom; from < AText.size(); from += kWindow) {
    const size_t count = std::min(kWindow, AText.size() - from);
    const auto* lf = static_cast<const char*>(std::memchr(data + from, '\n', count));
    const size_t beforeLf = lf ? static_cast<size_t>(lf - (data + from)) : count;
    // Looking for CR only before the LF found in this window gives the earlier of the two, so CR
    // LF is reported at its CR.
    if (const auto* cr = static_cast<const char*>(std::memchr(data + from, '\r', beforeLf)))
      return static_cast<size_t>(cr - data);
    if (lf)
      return static_cast<size_t>(lf - data);
  }
  return std::string_view::npos;
}

std::string GetQuotedString(std::string_view AText)
{
  // A quote at either end is enough to return the text unchanged; an empty text becomes a pair of
  // quotes.
  if (!AText.empty() && (AText.front() == '"' || AText.back() == '"'))
    return std::string(AText);
  std::string quoted;
  quoted.reserve(AText.size() + 2);
  quoted += '"';
  quoted.append(AText);
  quoted += '"';
  return quoted;
}

int32_t IndexOfText(std::string_view AText, std::initializer_list<std::string_view> AValues)
{
  int32_t index = 0;
  for (std::string_view value : AValues) {
    if (SameText(value, AText))
      return index;
    ++index;
  }
  return -1;
}

// --- Hexadecimal and bytes ------------------------------------------------------------

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
} // namespace

std::string BytesToHex(const TBytes& ABytes, std::string_view ASeparator)
{
  std::string result;
  result.reserve(ABytes.size() * (2 + ASeparator.size()));
  for (size_t i = 0; i < ABytes.size(); ++i) {
    // The separator goes between bytes only, not before the first or after the last.
    if (i > 0)
      result += ASeparator;
    result += kHexDigits[ABytes[i] >> 4];
    result += kHexDigits[ABytes[i] & 0x0F];
  }
  return result;
}

std::string BufferToHex(const void* ABuffer, int32_t ACount)
{
  if (ACount <= 0)
    return {};
  const auto* bytes = static_cast<const uint8_t*>(ABuffer);
  return BytesToHex(TBytes(bytes, bytes + ACount));
}

// High byte first: 0x1234 is stored as 12 34. The caller provides room for two bytes at AIndex,
// which then moves past them.
void PutWordBE(uint16_t AValue, uint8_t* ABuffer, int32_t& AIndex) noexcept
{
  ABuffer[AIndex] = static_cast<uint8_t>(AValue >> 8);
  ABuffer[AIndex + 1] = static_cast<uint8_t>(AValue & 0xFF);
  AIndex += 2;
}

// AEnd is exclusive and the whole pattern must fit before it: with two bytes and AEnd 5, the last
// start tried is 3. The result is an offset from ABuffer, not from AStart.
int32_t BytesPos(std::string_view APattern, const uint8_t* ABuffer, int32_t AStart, int32_t AEnd)
{
  const auto length = static_cast<int32_t>(APattern.size());
  if (length == 0 || AStart < 0)
    return -1;
  for (int32_t i = AStart; i + length <= AEnd; ++i)
    if (std::memcmp(ABuffer + i, APattern.data(), APattern.size()) == 0)
      return i;
  return -1;
}

// --- Hidden windows -------------------------------------------------------------------

namespace {

std::mutex& WindowLock()
{
  static std::mutex lock;
  return lock;
}

// Stands in for a window by running its handler from the message loop that was current at
// construction. Closures given to the loop capture a weak reference to the handler and not the
// window itself, so they may outlive it; the loop, held by reference, must outlive the window.
class TLoopWindow final : public TvoHiddenWindow {
public:
  explicit TLoopWindow(THandler AHandler)
    : FLoop(CurrentMessageLoop()), FState(std::make_shared<THandler>(std::move(AHandler)))
  {
  }

  ~TLoopWindow() override
  {
    for (const auto& [id, timer] : FTimers)
      FLoop.StopTimer(timer);
    // Queued messages hold only a weak reference: they are dropped once this goes.
    FState.reset();
  }

  void SetTimer(uint64_t AId, uint32_t AInterval) override
  {
    // Setting an id again replaces its timer; without this the old loop timer would lose its entry
    // in FTimers and could no longer be stopped.
    KillTimer(AId);
    std::weak_ptr<THandler> state = FState;
    FTimers[AId] = FLoop.StartTimer(AInterval, [state, AId] { Deliver(state, {WM_TIMER, AId, 0, 0}); });
  }

  void KillTimer(uint64_t AId) override
  {
    const auto found = FTimers.find(AId);
    if (found == FTimers.end())
      return;
    FLoop.StopTimer(found->second);
    FTimers.erase(found);
  }

  void PostMessage(uint32_t AMsg, uint64_t AWParam, int64_t ALParam) override
  {
    std::weak_ptr<THandler> state = FState;
    FLoop.Post([state, AMsg, AWParam, ALParam] { Deliver(state, {AMsg, AWParam, ALParam, 0}); });
  }

private:
  static void Deliver(const std::weak_ptr<THandler>& AState, TMessage AMessage)
  {
    // The locked pointer keeps the handler alive until the call returns, even when the handler
    // destroys its own window.
    if (const auto handler = AState.lock())
      (*handler)(AMessage);
  }

  TMessageLoop& FLoop;
  std::shared_ptr<THandler> FState;
  std::map<uint64_t, TMessageLoop::TTimerId> FTimers;
};

} // namespace

std::unique_ptr<TvoHiddenWindow> AllocateWindow(TvoHiddenWindow::THandler AHandler)
{
  std::lock_guard lock(WindowLock());
  return std::make_unique<TLoopWindow>(std::move(AHandler));
}

// Leaves the caller's pointer null; an already null one is accepted.
void DeallocateWindow(std::unique_ptr<TvoHiddenWindow>& AWindow) noexcept
{
  std::lock_guard lock(WindowLock());
  AWindow.reset();
}

// --- Dates ----------------------------------------------------------------------------

TDateTime FileTimeToDateTime(uint64_t AFileTime)
{
  constexpr uint64_t kTicksPerSecond = 10000000;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  // AFileTime counts 100-nanosecond ticks from 1601. 116444736015000000 gives 11644473601 whole
  // seconds, hence 1 second after the 1970 epoch, and a remainder of 5000000 ticks, hence 500 ms.
  const auto seconds = static_cast<int64_t>(AFileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
  const auto ms = static_cast<int32_t>((AFileTime % kTicksPerSecond) / 10000);
  TDateTime result = 0;
  if (!UnixToLocalDateTime(static_cast<std::time_t>(seconds), result))
    return 0;
  // The conversion above takes whole seconds, so milliseconds are added afterwards as a fraction
  // of a day.
  return result + static_cast<double>(ms) / 86400000.0;
}

int32_t ExpandTwoDigitYear(int32_t AYear)
{
  if (AYear >= 100)
    return AYear;
  int32_t year, month, day;
  DecodeDate(Now(), year, month, day);
  const int32_t century = year / 100 * 100;
  // Years 51 to 99 fall in the previous century and 0 to 50 in the current one: when the clock
  // says 2025, 99 becomes 1999 and 50 becomes 2050.
  return AYear > 50 ? century - 100 + AYear : century + AYear;
}

} // namespace vo
