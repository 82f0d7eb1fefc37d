#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <string>
#include <typeinfo>

namespace vo VOFTP_EXPORT {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

/// The position a seek asks for, from the current position and the size.
int64_t SeekTarget(int64_t AOffset, TSeekOrigin AOrigin, int64_t ACurrent, int64_t ASize) noexcept;

/// A sequence of bytes with a position. Not thread-safe.
class TStream : public TObject {
public:
  /// Reads at most ACount bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* ABuffer, int64_t ACount) = 0;
  /// Writes at most ACount bytes; returns how many were written.
  virtual int64_t Write(const void* ABuffer, int64_t ACount) = 0;
  /// Moves the position; returns the new position.
  virtual int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t ANewSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t APosition) { Seek(APosition, TSeekOrigin::soBeginning); }

  /// Reads exactly ACount bytes or throws EReadError "Stream read error".
  void ReadBuffer(void* ABuffer, int64_t ACount);
  /// Writes exactly ACount bytes or throws EWriteError "Stream write error".
  void WriteBuffer(const void* ABuffer, int64_t ACount);
  /// Copies ACount bytes from ASource's position (0: the whole source from its start);
  /// returns the number of bytes copied.
  int64_t CopyFrom(TStream& ASource, int64_t ACount);

  /// Whether WriteFromPipe moves bytes into this stream without copying them through
  /// memory; a receiver then hands over what its socket brought through a pipe.
  virtual bool AcceptsPipe() { return false; }
  /// Writes the ACount bytes waiting in the pipe APipe as WriteBuffer would; all of them
  /// leave the pipe, kept or not. This version reads them through a buffer and Write.
  virtual void WriteFromPipe(int APipe, int64_t ACount);
};

/// A stream held in memory.
class TMemoryStream : public TStream {
public:
  int64_t Read(void* ABuffer, int64_t ACount) override;
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t ANewSize) override;

  void Clear();
  const uint8_t* Memory() const noexcept { return FData.data(); }
  uint8_t* Memory() noexcept { return FData.data(); }
  /// The whole content as bytes / as a byte string.
  const TBytes& Bytes() const noexcept { return FData; }
  std::string DataString() const { return std::string(FData.begin(), FData.end()); }

private:
  TBytes FData;
  int64_t FPosition = 0;
};

/// Ways of opening a file stream.
enum class TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };

/// A stream on a local file; the file is closed with the stream. The handle is its own,
/// so it keeps the file position itself: asking for the position, or seeking to where it
/// is already, costs no system call.
class TFileStream : public TStream {
public:
  /// Opens (or with fmCreate creates or truncates) AFileName; throws EFOpenError or
  /// EFCreateError with the system's reason.
  TFileStream(const std::string& AFileName, TFileMode AMode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* ABuffer, int64_t ACount) override;
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  /// The file's size now (another process may change it), leaving the position alone.
  int64_t Size() override;
  void SetSize(int64_t ANewSize) override;
  /// Regular files take piped bytes by splice, unless their file system refused once.
  /// Not a derived class, which may override Write to see the bytes, unless it says so.
  bool AcceptsPipe() override { return typeid(*this) == typeid(TFileStream) && CanSplice(); }
  void WriteFromPipe(int APipe, int64_t ACount) override;

  const std::string& FileName() const noexcept { return FFileName; }

protected:
  /// Whether WriteFromPipe moves bytes by splice; a derived class that accepts pipes
  /// returns this from AcceptsPipe.
  bool CanSplice() const noexcept { return FSeekable && !FPipeRefused; }

private:
  std::string FFileName;
  int FHandle = -1;
  int64_t FPosition = 0;
  // Regular files are read and written at FPosition (pread/pwrite); pipes and devices
  // that cannot seek go through the handle's own position.
  bool FSeekable = false;
  bool FPipeRefused = false;
};

} // namespace VOFTP_EXPORT
