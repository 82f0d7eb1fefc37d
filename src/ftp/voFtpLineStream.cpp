/*
 * Cuts written bytes into lines and calls the handler from within Write. An unfinished line waits
 * in FPending between calls until a later Write or Finish hands it over.
 */
#include "ftp/voFtpLineStream.h"

#include "ftp/voFtp.h"
#include "platform/voFormat.h"

#include <algorithm>
#include <cstring>

namespace vo {

TvoFtpLineStream::TvoFtpLineStream(int64_t AMaxSize, TLineHandler AOnLine, int64_t AMaxLineLength)
  : FMaxSize(AMaxSize), FMaxLineLength(AMaxLineLength), FOnLine(std::move(AOnLine))
{
}

int64_t TvoFtpLineStream::Read(void*, int64_t)
{
  return 0;
}

void TvoFtpLineStream::CheckLimit(int64_t ACount) const
{
  // Written as a subtraction so that no sum can overflow: with a limit of 100 and 90 written, 10
  // more bytes pass and 11 raise.
  if (FMaxSize > 0 && ACount > FMaxSize - FWritten)
    throw EvoFtpError(Format("The listing is larger than MaxListingSize (%d bytes)", FMaxSize), fteListingTooLarge);
}

void TvoFtpLineStream::CheckLineLength(size_t ALength) const
{
  if (static_cast<int64_t>(ALength) > FMaxLineLength)
    throw EvoFtpError(Format("The listing holds a line longer than %d bytes", FMaxLineLength), fteListingLineTooLong);
}

int64_t TvoFtpLineStream::Write(const void* ABuffer, int64_t ACount)
{
  if (ACount <= 0)
    return 0;
  CheckLimit(ACount);
  FWritten += ACount;
  std::string_view bytes(static_cast<const char*>(ABuffer), static_cast<size_t>(ACount));
  // This LF completes the break whose CR ended the previous block; left in, it would give an empty
  // line.
  if (FAfterCr && bytes.front() == '\n')
    bytes.remove_prefix(1);
  FAfterCr = false;
  while (!bytes.empty()) {
    const size_t end = bytes.find_first_of("\r\n");
    // Without a break, the minimum is the whole rest, so an unfinished line is measured before it
    // is stored.
    CheckLineLength(FPending.size() + std::min(end, bytes.size()));
    if (end == std::string_view::npos) {
      FPending.append(bytes);
      break;
    }
    // Lines that arrive whole are handed over without a copy.
    if (FPending.empty()) {
      FOnLine(bytes.substr(0, end));
    } else {
      FPending.append(bytes.substr(0, end));
      // Emptied before the handler runs, so that a handler that throws does not leave the line to
      // be handed over twice.
      const std::string line = std::move(FPending);
      FPending.clear();
      FOnLine(line);
    }
    const bool cr = bytes[end] == '\r';
    bytes.remove_prefix(end + 1);
    if (cr && bytes.empty())
      FAfterCr = true;
    else if (cr && bytes.front() == '\n')
      bytes.remove_prefix(1);
  }
  return ACount;
}

int64_t TvoFtpLineStream::Seek(int64_t, TSeekOrigin)
{
  return FWritten;
}

void TvoFtpLineStream::SetSize(int64_t) {}

void TvoFtpLineStream::Finish()
{
  if (FPending.empty())
    return;
  const std::string line = std::move(FPending);
  FPending.clear();
  FOnLine(line);
}

} // namespace vo
