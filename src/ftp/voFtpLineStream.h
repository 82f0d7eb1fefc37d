#pragma once

#include "platform/voExport.h"
#include "platform/voStream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// The longest listing line accepted, as long as the longest reply line: far above any
/// real entry (a name, even a whole path, is some KiB at most), so that a server cannot
/// make the client hold a line of any size.
inline constexpr int64_t kMaxListingLineLength = int64_t{4} * 1024 * 1024;

/// A write-only stream that cuts what is written into lines at CR, LF and CR LF as the
/// bytes arrive and hands each line (without its break) to a handler, so that a listing is
/// never held whole: only the line not yet ended is kept. Lines are cut as
/// TStringList::SetText cuts a text: a final line break adds no empty line. Written in
/// order only; the position is the count of bytes written. Not thread-safe.
class TvoFtpLineStream : public TStream {
public:
  using TLineHandler = std::function<void(std::string_view ALine)>;

  /// More than AMaxSize bytes in all (0: no limit) raise EvoFtpError fteListingTooLarge,
  /// which names the limit, before the handler sees the line that crossed it; a line
  /// longer than AMaxLineLength bytes raises EvoFtpError fteListingLineTooLong, which
  /// names that limit, as soon as its bytes pass it.
  TvoFtpLineStream(int64_t AMaxSize, TLineHandler AOnLine, int64_t AMaxLineLength = kMaxListingLineLength);

  int64_t Read(void* ABuffer, int64_t ACount) override;
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  void SetSize(int64_t ANewSize) override;

  /// Hands over the last line when it had no line break. Call once the data has ended.
  void Finish();

private:
  void CheckLimit(int64_t ACount) const;
  void CheckLineLength(size_t ALength) const;

  int64_t FMaxSize;
  int64_t FMaxLineLength;
  TLineHandler FOnLine;
  std::string FPending;
  int64_t FWritten = 0;
  /// The last byte written was a CR: an LF that comes next belongs to its break.
  bool FAfterCr = false;
};

} // namespace VOFTP_EXPORT
