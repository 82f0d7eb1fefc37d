#include "text/voStreams.h"

#include <algorithm>
#include <cstring>

namespace vo {

namespace {

constexpr const char* kInvalidStreamOperation = "Invalid Stream operation";
constexpr const char* kInvalidChunkSize = "Invalid chunk size";
constexpr uint8_t LF = 10;
// Significant hexadecimal digits of the largest chunk size (0x7FFFFFFF).
constexpr size_t kMaxSizeDigits = 8;

int HexValue(uint8_t AChar) noexcept
{
  if (AChar >= '0' && AChar <= '9')
    return AChar - '0';
  if (AChar >= 'A' && AChar <= 'F')
    return AChar - 'A' + 10;
  if (AChar >= 'a' && AChar <= 'f')
    return AChar - 'a' + 10;
  return -1;
}

} // namespace

void TvoChunkedStream::CollectSizeDigits(const uint8_t* AFrom, const uint8_t* ATo)
{
  // Once a line's digits have ended (";" of an extension, CR), digits later on the same
  // line belong to the extension, also when the line arrives in several writes.
  for (const uint8_t* p = AFrom; p < ATo && !FDigitsEnded; ++p) {
    if (HexValue(*p) < 0) {
      FDigitsEnded = true;
      break;
    }
    if (FPendingSize.empty() && *p == '0')
      continue; // leading zeros do not change the size
    FPendingSize.push_back(static_cast<char>(*p));
    if (FPendingSize.size() > kMaxSizeDigits) {
      FFailed = true;
      throw EvoStreamError(kInvalidChunkSize);
    }
  }
}

void TvoChunkedStream::StartChunk()
{
  uint64_t size = 0;
  for (char c : FPendingSize)
    size = size * 16 + static_cast<uint64_t>(HexValue(static_cast<uint8_t>(c)));
  if (size > 0x7FFFFFFFu) {
    FFailed = true;
    throw EvoStreamError(kInvalidChunkSize);
  }
  FChunkSize = static_cast<int32_t>(size);
  FPendingSize.clear();
  FDigitsEnded = false;
  FChunkWritten = 0;
  FInChunkData = true;
}

int64_t TvoChunkedStream::Write(const void* ABuffer, int64_t ACount)
{
  if (FFailed)
    throw EvoStreamError(kInvalidChunkSize);
  if (ACount <= 0)
    return ACount < 0 ? 0 : ACount;
  FTotalWritten += static_cast<uint64_t>(ACount);
  const auto* data = static_cast<const uint8_t*>(ABuffer);
  const uint8_t* const end = data + ACount;
  const uint8_t* p = data;
  while (p < end && !FCompleted) {
    if (!FInChunkData) {
      const auto* lineEnd = static_cast<const uint8_t*>(std::memchr(p, LF, static_cast<size_t>(end - p)));
      CollectSizeDigits(p, lineEnd != nullptr ? lineEnd : end);
      if (lineEnd == nullptr)
        break;
      p = lineEnd + 1;
      StartChunk();
    }
    if (FInChunkData) {
      if (FChunkSize > 0) {
        const int64_t n = std::min<int64_t>(FChunkSize - FChunkWritten, end - p);
        if (n > 0)
          FDestination->WriteBuffer(p, n);
        p += n;
        FChunkWritten += static_cast<int32_t>(n);
      }
      if (FChunkWritten < FChunkSize)
        continue;
      // The line end after the payload (or, for the last chunk, the empty line).
      const auto* lineEnd = static_cast<const uint8_t*>(std::memchr(p, LF, static_cast<size_t>(end - p)));
      if (lineEnd == nullptr)
        break;
      p = lineEnd + 1;
      if (FChunkSize == 0)
        FCompleted = true;
      FInChunkData = false;
    }
  }
  return ACount;
}

int64_t TvoChunkedStream::Read(void*, int64_t)
{
  return 0;
}

int64_t TvoChunkedStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // Write-only: the position is what was written, and only a seek to it is allowed.
  const auto total = static_cast<int64_t>(FTotalWritten);
  if (SeekTarget(AOffset, AOrigin, total, total) != total)
    throw EvoStreamError(kInvalidStreamOperation);
  return total;
}

void TvoChunkedStream::SetSize(int64_t) {}

} // namespace vo
