#pragma once

#include "platform/voExport.h"
#include "platform/voStringList.h"
#include "platform/voSystemError.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

class TStream;

/// A set of byte values that separate words.
class TCharSet {
public:
  TCharSet() = default;
  TCharSet(std::string_view AChars)
  {
    for (char c : AChars)
      Include(c);
  }
  TCharSet(std::initializer_list<char> AChars)
  {
    for (char c : AChars)
      Include(c);
  }
  void Include(char AChar) noexcept { FBits[static_cast<unsigned char>(AChar) >> 6] |= Bit(AChar); }
  bool Contains(char AChar) const noexcept { return (FBits[static_cast<unsigned char>(AChar) >> 6] & Bit(AChar)) != 0; }

private:
  static uint64_t Bit(char AChar) noexcept { return uint64_t{1} << (static_cast<unsigned char>(AChar) & 63); }
  uint64_t FBits[4] = {0, 0, 0, 0};
};

/// An owned memory block.
class TvoBinaryData : public TObject {
public:
  TvoBinaryData() = default;
  explicit TvoBinaryData(int32_t ASize) { Allocate(ASize); }
  ~TvoBinaryData() override;
  TvoBinaryData(const TvoBinaryData&) = delete;
  TvoBinaryData& operator=(const TvoBinaryData&) = delete;

  uint8_t* Data() const noexcept { return FData; }
  int32_t DataSize() const noexcept { return FDataSize; }

  /// Clears, then allocates ASize bytes (none when ASize <= 0).
  void Allocate(int32_t ASize);
  void Clear() noexcept;
  /// The block as DataSize div 2 UTF-16 units, without one trailing NUL.
  std::u16string ToWideString() const;

protected:
  virtual void FreeMemory(uint8_t*& ABlock) noexcept;
  virtual void AllocateMemory(uint8_t*& ABlock, int32_t ASize);

private:
  uint8_t* FData = nullptr;
  int32_t FDataSize = 0;
};

/// Turns received bytes into lines of a string list (not owned).
class TvoStringsUtils : public TObject {
public:
  using TProgressHandler = std::function<void(TObject* Sender, int64_t ABytesProceed, int64_t ATotalBytes)>;

  explicit TvoStringsUtils(TStringList& AStrings, std::string ACharSet = {})
    : FStrings(&AStrings), FCharSet(std::move(ACharSet))
  {
  }

  TStringList& Strings() const noexcept { return *FStrings; }
  int32_t ChunkSize() const noexcept { return FChunkSize; }
  void SetChunkSize(int32_t AValue) noexcept { FChunkSize = AValue; }
  const std::string& CharSet() const noexcept { return FCharSet; }
  void SetCharSet(std::string AValue) { FCharSet = std::move(AValue); }

  /// Adds AText cut at CR, LF and CR LF; the first piece goes onto the last line when
  /// AAppendToLast. Returns 0 when AText ended with a line break, else its length.
  int32_t AddTextStr(std::string_view AText, bool AAppendToLast);
  /// Decodes the stream from its position to its end (in ChunkSize steps) and adds it as
  /// lines; returns the last AddTextStr result.
  int32_t AddTextStream(TStream& AStream, bool AAppendToLast);
  /// Replaces the whole list with the decoded rest of the stream (nothing when none is left).
  void LoadFromStream(TStream& AStream);
  /// The sum of every line's length + 2.
  int32_t GetTextSize() const;
  /// The first line equal to (AExact) or containing AText, ignoring case; -1 when none.
  int32_t IndexOfLine(std::string_view AText, bool AExact) const;

  TProgressHandler OnProgress;

private:
  TStringList* FStrings;
  std::string FCharSet;
  int32_t FChunkSize = 0;
};

void StreamToStrings(TStream& AStream, TStringList& AList, const std::string& ACharSet);
int32_t TextSize(const TStringList& AList);
int32_t FindInStrings(const TStringList& AList, std::string_view AText, bool AExact);

/// Words are the maximal runs of characters not in ADelimiters.
int32_t WordCount(std::string_view AText, const TCharSet& ADelimiters);
/// 1-based position of the first character of word AN (from 1); 0 when there is none.
int32_t WordPosition(int32_t AN, std::string_view AText, const TCharSet& ADelimiters);
/// Word AN (from 1); empty when there is none.
std::string ExtractWord(int32_t AN, std::string_view AText, const TCharSet& ADelimiters);

/// 1-based position of the first exact occurrence of ASub at or after AStart (1-based);
/// 0 when none, when AStart <= 0 or when ASub is empty.
int32_t TextPos(std::string_view ASub, std::string_view AText, int32_t AStart = 1);
/// 1-based position of the last occurrence of ASub, ignoring case, beginning at or before
/// AFrom (-1: the end); 0 when none.
int32_t RTextPos(std::string_view ASub, std::string_view AText, int32_t AFrom = -1);
/// Index of the first CR or LF at or after AFrom; std::string_view::npos when none.
size_t FindLineBreak(std::string_view AText, size_t AFrom = 0) noexcept;
/// AText between double quotes, unless it already begins or ends with one.
std::string GetQuotedString(std::string_view AText);
/// Index of the first element equal to AText ignoring case; -1 when none.
int32_t IndexOfText(std::string_view AText, std::initializer_list<std::string_view> AValues);

/// Two upper-case hexadecimal digits per byte, ASeparator between bytes.
std::string BytesToHex(const TBytes& ABytes, std::string_view ASeparator = {});
std::string BufferToHex(const void* ABuffer, int32_t ACount);
/// Writes AValue high byte first at AIndex and advances AIndex by 2.
void PutWordBE(uint16_t AValue, uint8_t* ABuffer, int32_t& AIndex) noexcept;
/// 0-based index of the first occurrence of APattern that begins in AStart..AEnd-1 and lies
/// wholly before AEnd; -1 when none.
int32_t BytesPos(std::string_view APattern, const uint8_t* ABuffer, int32_t AStart, int32_t AEnd);

/// A hidden window: a target for timers and posted messages, delivered through the
/// thread's message loop to a handler. Destroying it cancels its timers and discards its
/// queued messages.
struct TMessage {
  uint32_t Msg = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  int64_t Result = 0;
};
inline constexpr uint32_t WM_TIMER = 275;

class TvoHiddenWindow {
public:
  using THandler = std::function<void(TMessage& AMessage)>;
  virtual ~TvoHiddenWindow() = default;
  /// Starts or restarts timer AId: a WM_TIMER message with WParam AId every AInterval ms.
  virtual void SetTimer(uint64_t AId, uint32_t AInterval) = 0;
  virtual void KillTimer(uint64_t AId) = 0;
  /// Queues a message for the handler (may be called from any thread).
  virtual void PostMessage(uint32_t AMsg, uint64_t AWParam, int64_t ALParam) = 0;
};

/// Creates a hidden window on the calling thread's message loop.
std::unique_ptr<TvoHiddenWindow> AllocateWindow(TvoHiddenWindow::THandler AHandler);
/// Destroys AWindow (may be null).
void DeallocateWindow(std::unique_ptr<TvoHiddenWindow>& AWindow) noexcept;

/// A Windows file time (100 ns units since 1601-01-01 UTC) as a local date-time; 0 when the
/// conversion to local time fails.
TDateTime FileTimeToDateTime(uint64_t AFileTime);
/// Two-digit years through the window of 50: above 50 the previous century, 0..50 the current.
int32_t ExpandTwoDigitYear(int32_t AYear);

} // namespace VOFTP_EXPORT
