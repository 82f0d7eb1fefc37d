#pragma once

#include "platform/voExport.h"
#include "platform/voStream.h"
#include "sync/voSyncHandle.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace vo VOFTP_EXPORT {

/// An upload's source, opened in its held folder with O_NOFOLLOW, so that a link put in
/// its place is refused rather than followed. Reports the bytes read so far (the furthest
/// position read: reading again from the start reports nothing). Not thread-safe.
class TvoSyncUploadFile : public TStream {
public:
  using TReadEvent = std::function<void(int64_t ABytes)>;

  /// Raises EFOpenError (a link in its place included) with the system's reason.
  TvoSyncUploadFile(int AFolder, const std::string& AName, const std::string& ADisplayName, TReadEvent AOnRead);

  int64_t Read(void* ABuffer, int64_t ACount) override;
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override;
  void SetSize(int64_t ANewSize) override;

  /// The file's modification time when it was opened.
  std::time_t ModifiedTime() const noexcept { return FModified; }

private:
  std::string FDisplayName;
  TvoSyncHandle FFile;
  TReadEvent FOnRead;
  int64_t FPosition = 0;
  int64_t FRead = 0;
  std::time_t FModified = 0;
};

} // namespace VOFTP_EXPORT
