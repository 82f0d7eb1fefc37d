#pragma once

#include "platform/voExport.h"
#include "platform/voStream.h"
#include "sync/voSyncHandle.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace vo VOFTP_EXPORT {

/// A download's file, written into a fresh temporary file of the folder it goes to
/// (made with O_CREAT|O_EXCL, so no link can stand in its place) and renamed over the
/// target name only when the whole file has arrived: whatever held the name before, a
/// symbolic link included, is replaced and never written through, and a failed download
/// leaves the old file as it was. Not thread-safe.
class TvoSyncDownloadFile : public TStream {
public:
  /// Told the bytes written so far after each write.
  using TWrittenEvent = std::function<void(int64_t ABytes)>;

  /// AFolder: the held folder; AName: the target's name in it; ADisplayName names it in
  /// errors. Raises EFCreateError when no temporary file can be made.
  TvoSyncDownloadFile(TvoSyncHandle AFolder, std::string AName, std::string ADisplayName, TWrittenEvent AOnWritten);
  /// Removes the temporary file unless Commit moved it into place or KeepPart kept it.
  ~TvoSyncDownloadFile() override;
  TvoSyncDownloadFile(const TvoSyncDownloadFile&) = delete;
  TvoSyncDownloadFile& operator=(const TvoSyncDownloadFile&) = delete;

  /// Reads back what has arrived (to check it before Commit); reports no progress.
  int64_t Read(void* ABuffer, int64_t ACount) override;
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  void SetSize(int64_t ANewSize) override;
  bool AcceptsPipe() override { return !FPipeRefused; }
  void WriteFromPipe(int APipe, int64_t ACount) override;

  /// Starts with the first ACount bytes of the file that holds the target name now (opened
  /// relative to the folder, never through a link), to go on from there: a resumed
  /// download. Raises EFOpenError when that file cannot be read, EReadError when it is
  /// shorter.
  void StartWithTarget(int64_t ACount);
  /// Goes on in APartName, a temporary file of this folder that KeepPart kept, from its
  /// first ASize bytes (counted as written) instead of a fresh one. Raises EFOpenError
  /// when it is gone or no plain file, EReadError when it is shorter.
  void ContinuePart(const std::string& APartName, int64_t ASize);
  /// Keeps the temporary file with what has arrived (a paused download); its name.
  std::string KeepPart();
  /// The bytes in the temporary file from its start.
  int64_t WrittenBytes() const noexcept { return FWritten; }
  /// Gives the file ATime (when known), closes it and renames it over the target name;
  /// raises EWriteError when the data did not reach the disk or the name is a folder's.
  void Commit(std::optional<std::time_t> ATime);

private:
  [[noreturn]] void RaiseWrite() const;
  void Written(int64_t ACount);

  TvoSyncHandle FFolder;
  std::string FName;
  std::string FDisplayName;
  std::string FTemporaryName;
  TvoSyncHandle FFile;
  TWrittenEvent FOnWritten;
  int64_t FPosition = 0;
  int64_t FWritten = 0;
  bool FPipeRefused = false;
  bool FCommitted = false;
  bool FKept = false;
};

} // namespace VOFTP_EXPORT
