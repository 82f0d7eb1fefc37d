#pragma once

#include "platform/voStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vo::cli {

/// A download's local file, created (or, to resume, opened) only when the first byte
/// arrives, so that a refused download leaves no file behind and an existing one as it
/// was. Write failures raise EWriteError naming the file and the system's reason.
class TCliDownloadFile : public TStream {
public:
  /// AResume: keep what the file holds and write from the position the transfer seeks
  /// to; else the file is truncated when created. AExclusive: the file must not exist
  /// when it is created (EFCreateError if it does).
  TCliDownloadFile(std::string AFileName, bool AResume, bool AExclusive = false);
  ~TCliDownloadFile() override;
  TCliDownloadFile(const TCliDownloadFile&) = delete;
  TCliDownloadFile& operator=(const TCliDownloadFile&) = delete;

  int64_t Read(void* ABuffer, int64_t ACount) override;
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  void SetSize(int64_t ANewSize) override;
  bool AcceptsPipe() override { return !FPipeRefused; }
  void WriteFromPipe(int APipe, int64_t ACount) override;

  /// Creates the file when no byte came (an empty remote file) and closes it; raises
  /// EWriteError when the data did not reach the disk.
  void Finish();

private:
  void OpenFile();

  std::string FFileName;
  bool FResume;
  bool FExclusive;
  int FHandle = -1;
  int64_t FPosition = 0;
  bool FPipeRefused = false;
};

/// Standard input or output as a stream that only moves forward: seeking to where it is
/// is allowed (transfers do that before they start), its size is its position.
class TCliStdStream : public TStream {
public:
  explicit TCliStdStream(int AFd) : FFd(AFd) {}

  int64_t Read(void* ABuffer, int64_t ACount) override;
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  void SetSize(int64_t ANewSize) override;

private:
  int FFd;
  int64_t FPosition = 0;
};

/// Standard input kept in a temporary file (removed with the object), so that an upload
/// from it knows its size as uploads from files do.
class TCliSpooledInput {
public:
  /// Copies all of standard input; raises EWriteError when the copy fails.
  TCliSpooledInput();
  ~TCliSpooledInput();
  TCliSpooledInput(const TCliSpooledInput&) = delete;
  TCliSpooledInput& operator=(const TCliSpooledInput&) = delete;

  TStream& Stream() noexcept { return *FStream; }

private:
  std::string FFileName;
  std::unique_ptr<TFileStream> FStream;
};

} // namespace vo::cli
