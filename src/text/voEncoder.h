#pragma once

#include "platform/voComponent.h"
#include "platform/voException.h"
#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

class TStream;

/// Progress of one operation: bytes done so far out of the total.

enum class TvoEncodeMethod { cmNone, cmQuotedPrintable, cmBase64, cmUUEncode, cm8Bit };
enum class TvoEncodeErrorProcessing { epStop, epContinue };

/// Raised by TvoEncoder: -1 "Unsupported format.", -2 "Wrong symbols in source stream.".
class EvoEncoderError : public Exception {
  using Exception::Exception;
};

/// Converts bytes to and from Base64, quoted-printable and uuencode (and two pass-through
/// modes), stream to stream. Each call is independent. Not thread-safe.
class TvoEncoder : public TComponent {
public:
  explicit TvoEncoder(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  int32_t CharsPerLine() const noexcept { return FCharsPerLine; }
  void SetCharsPerLine(int32_t AValue) noexcept { FCharsPerLine = AValue; }
  TvoEncodeMethod EncodeMethod() const noexcept { return FEncodeMethod; }
  void SetEncodeMethod(TvoEncodeMethod AValue) noexcept { FEncodeMethod = AValue; }
  bool SuppressCrlf() const noexcept { return FSuppressCrlf; }
  void SetSuppressCrlf(bool AValue) noexcept { FSuppressCrlf = AValue; }
  /// Size of the pieces in which Base64 decoding reads its input.
  int32_t BatchSize() const noexcept { return FBatchSize; }
  void SetBatchSize(int32_t AValue) noexcept { FBatchSize = AValue; }
  /// Kept with the settings; no conversion looks at it.
  bool AllowESC() const noexcept { return FAllowESC; }
  void SetAllowESC(bool AValue) noexcept { FAllowESC = AValue; }
  /// Character set of the text conveniences; empty: no conversion.
  const std::string& CharSet() const noexcept { return FCharSet; }
  void SetCharSet(std::string AValue) { FCharSet = std::move(AValue); }
  TvoEncodeErrorProcessing ErrorProcessing() const noexcept { return FErrorProcessing; }
  void SetErrorProcessing(TvoEncodeErrorProcessing AValue) noexcept { FErrorProcessing = AValue; }

  /// True when the last Base64 decoding stopped at an invalid character (epContinue).
  bool DecodeError() const noexcept { return FDecodeError; }

  /// The line length the current method really uses for CharsPerLine.
  int32_t GetLineLength() const noexcept;

  /// Encodes ASource from its position to its end into ADestination at its position.
  /// Does nothing (no event either) when no source bytes are left. Throws EvoEncoderError -1
  /// for an unknown EncodeMethod.
  void Encode(TStream& ASource, TStream& ADestination);
  /// The reverse of Encode. Base64 under epStop throws EvoEncoderError -2 at an invalid
  /// character; under epContinue it writes what it decoded and sets DecodeError.
  void Decode(TStream& ASource, TStream& ADestination);

  /// AText as bytes in CharSet, encoded, and back to text in CharSet.
  std::string EncodeString(std::string_view AText);
  /// The encoded rest of AStream as text in CharSet; empty when nothing was produced.
  std::string EncodeToString(TStream& AStream);
  /// Decodes AText (taken as bytes in CharSet) into ADestination.
  void DecodeString(std::string_view AText, TStream& ADestination);
  /// AText encoded with AMethod and no line breaks of the encoder's own.
  static std::string EncodeString(std::string_view AText, TvoEncodeMethod AMethod);

  TvoProgressEvent OnProgress;

protected:
  /// Fires OnProgress when assigned.
  virtual void DoProgress(int64_t ABytesProceed, int64_t ATotalBytes);

private:
  void EncodeBase64(TStream& ASource, TStream& ADestination, int64_t ASize);
  void DecodeBase64(TStream& ASource, TStream& ADestination, int64_t ASize);
  void EncodeQuotedPrintable(TStream& ASource, TStream& ADestination, int64_t ASize);
  void DecodeQuotedPrintable(TStream& ASource, TStream& ADestination, int64_t ASize);
  void EncodeUU(TStream& ASource, TStream& ADestination, int64_t ASize);
  void DecodeUU(TStream& ASource, TStream& ADestination, int64_t ASize);
  void CopyThrough(TStream& ASource, TStream& ADestination, int64_t ASize);
  /// Text as bytes in CharSet, and back.
  TBytes TextToCharSet(std::string_view AText) const;
  std::string CharSetToText(const TBytes& ABytes) const;

  int32_t FCharsPerLine = 76;
  TvoEncodeMethod FEncodeMethod = TvoEncodeMethod::cmBase64;
  bool FSuppressCrlf = false;
  int32_t FBatchSize = 8192;
  bool FAllowESC = false;
  std::string FCharSet;
  TvoEncodeErrorProcessing FErrorProcessing = TvoEncodeErrorProcessing::epStop;
  bool FDecodeError = false;
};

} // namespace VOFTP_EXPORT
