/*
 * Converts the rest of one stream into another under the selected encode method, with string
 * helpers that go through memory streams. Encode and Decode measure the bytes left, return at once
 * when there are none, and hand over to the routine for the method. Pass-through and Base64 work
 * piece by piece, so output already written stays when a later piece fails; quoted-printable and
 * uuencode load the whole rest and write once at the end. GetLineLength turns the line setting
 * into a usable length for the encoders, and progress reports pass through DoProgress.
 */
#include "text/voEncoder.h"

#include "platform/voStream.h"
#include "text/voTranslator.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vo {

namespace {

constexpr int32_t kUnsupportedFormat = -1;
constexpr int32_t kWrongSymbols = -2;
constexpr const char* kUnsupportedFormatText = "Unsupported format.";
constexpr const char* kWrongSymbolsText = "Wrong symbols in source stream.";

constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Base64 decoding classes: 0..63 the value, kSkip for characters that are ignored
// wherever they occur, kInvalid for everything else.
constexpr uint8_t kSkip = 0x40;
constexpr uint8_t kInvalid = 0x80;

constexpr std::array<uint8_t, 256> MakeBase64DecodeTable()
{
  std::array<uint8_t, 256> table{};
  for (auto& entry : table)
    entry = kInvalid;
  // Valid values stay below 64 while both marker classes have a higher bit set, so the decoder can
  // OR four entries and test them with one comparison.
  for (uint8_t i = 0; i < 64; ++i)
    table[static_cast<uint8_t>(kBase64Alphabet[i])] = i;
  for (uint8_t c : {CR, LF, uint8_t(' '), uint8_t('=')})
    table[c] = kSkip;
  return table;
}
constexpr std::array<uint8_t, 256> kBase64Decode = MakeBase64DecodeTable();

// Input pieces of the streaming coders.
constexpr int64_t kCopyPiece = int64_t{64} * 1024;
// Must stay a multiple of 3: text without line breaks is cut at this size, and a short group in
// the middle would put "=" inside the output.
constexpr int64_t kBase64EncodePiece = int64_t{48} * 1024;

TBytes ReadRest(TStream& ASource, int64_t ASize)
{
  TBytes bytes(static_cast<size_t>(ASize));
  ASource.ReadBuffer(bytes.data(), ASize);
  return bytes;
}

void WriteAll(TStream& ADestination, const void* AData, size_t ACount)
{
  if (ACount > 0)
    ADestination.WriteBuffer(AData, static_cast<int64_t>(ACount));
}

void WriteAll(TStream& ADestination, const std::string& AText)
{
  WriteAll(ADestination, AText.data(), AText.size());
}

/// Encodes ACount bytes as Base64 with "=" padding for a last short group; returns the
/// number of characters written to AOut (4 per started group).
size_t EncodeBase64Run(const uint8_t* AIn, size_t ACount, char* AOut)
{
  char* out = AOut;
  size_t i = 0;
  // Three bytes form 24 bits that are split into four 6-bit indexes: "Man" is 4D 61 6E, giving 19,
  // 22, 5, 46 and so "TWFu".
  for (; i + 3 <= ACount; i += 3) {
    const uint32_t group = (uint32_t(AIn[i]) << 16) | (uint32_t(AIn[i + 1]) << 8) | AIn[i + 2];
    out[0] = kBase64Alphabet[group >> 18];
    out[1] = kBase64Alphabet[(group >> 12) & 63];
    out[2] = kBase64Alphabet[(group >> 6) & 63];
    out[3] = kBase64Alphabet[group & 63];
    out += 4;
  }
  const size_t rest = ACount - i;
  // The absent bytes count as zero bits and are not read from AIn: "M" becomes "TQ==" and "Ma"
  // becomes "TWE=".
  if (rest > 0) {
    const uint32_t group = (uint32_t(AIn[i]) << 16) | (rest == 2 ? uint32_t(AIn[i + 1]) << 8 : 0);
    out[0] = kBase64Alphabet[group >> 18];
    out[1] = kBase64Alphabet[(group >> 12) & 63];
    out[2] = rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return static_cast<size_t>(out - AOut);
}

/// The progress reports made while the Base64 text is produced: (half the size + half the
/// size * k / 1000 + 1) for k = 0, 1, ... as the output grows, while that stays below the size.
class TBase64EncodeProgress {
public:
  TBase64EncodeProgress(int64_t ASize, int64_t AOutputSize) : FSize(ASize), FOutputSize(AOutputSize) {}

  template <typename TReport>
  void OutputReached(int64_t AProduced, TReport&& AReport)
  {
    // Short outputs get no intermediate reports, just the ones EncodeBase64 makes at its start and
    // end.
    if (FOutputSize < 1000)
      return;
    // One call can send many reports, since a whole piece is written before it is made. With 3000
    // source bytes and 4000 output characters, step k is due at 4k characters; k = 0 reports 1501
    // and k = 999 reports 2999.
    while (FStep < 1000 && AProduced >= FOutputSize * FStep / 1000) {
      const int64_t half = FSize / 2;
      const int64_t value = half + half * FStep / 1000 + 1;
      if (value >= FSize) {
        FStep = 1000;
        return;
      }
      AReport(value);
      ++FStep;
    }
  }

private:
  int64_t FSize;
  int64_t FOutputSize;
  // Next step to report, kept between calls so that no step is repeated; 1000 means finished.
  int64_t FStep = 0;
};

/// Quoted-printable decoding of one line (no CR or LF inside); returns true when the line
/// ended inside an escape, which makes it a soft line break.
bool DecodeQuotedPrintableLine(const uint8_t* ALine, size_t ALength, std::string& AOut)
{
  auto hexValue = [](uint8_t c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  // The first digit is kept as the raw character, so an escape that turns out to be malformed can
  // be written back unchanged: "=41" gives "A", while "=4G" stays "=4G".
  int state = 0; // 0 plain, 1 after "=", 2 after "=" and one digit
  uint8_t firstDigit = 0;
  for (size_t i = 0; i < ALength; ++i) {
    const uint8_t c = ALine[i];
    switch (state) {
    case 0:
      if (c == '=')
        state = 1;
      else
        AOut.push_back(static_cast<char>(c));
      break;
    case 1:
      if (hexValue(c) >= 0) {
        firstDigit = c;
        state = 2;
      } else {
        // The character after "=" is taken as plain text here and is not examined as the start of
        // another escape.
        AOut.push_back('=');
        AOut.push_back(static_cast<char>(c));
        state = 0;
      }
      break;
    default:
      if (hexValue(c) >= 0) {
        AOut.push_back(static_cast<char>(hexValue(firstDigit) * 16 + hexValue(c)));
      } else {
        AOut.push_back('=');
        AOut.push_back(static_cast<char>(firstDigit));
        AOut.push_back(static_cast<char>(c));
      }
      state = 0;
      break;
    }
  }
  // An escape cut off by the end of the line has written nothing to AOut; the caller learns of it
  // through this result and then drops one line break.
  return state != 0;
}

/// Uuencode's character for a 6-bit value: value + 32, with the grave accent for 0.
char UUChar(uint32_t AValue)
{
  return AValue == 0 ? '`' : static_cast<char>(AValue + 32);
}

/// The bytes of the collected 6-bit uuencode values of one line: 3 per 4 values, and 1 or 2
/// for a remainder of 2 or 3 values.
void FlushUULine(const uint8_t* AValues, size_t ACount, TBytes& AOut)
{
  size_t i = 0;
  for (; i + 4 <= ACount; i += 4) {
    AOut.push_back(static_cast<uint8_t>((AValues[i] << 2) | (AValues[i + 1] >> 4)));
    AOut.push_back(static_cast<uint8_t>((AValues[i + 1] << 4) | (AValues[i + 2] >> 2)));
    AOut.push_back(static_cast<uint8_t>((AValues[i + 2] << 6) | AValues[i + 3]));
  }
  const size_t rest = ACount - i;
  // One leftover value carries 6 bits, too few for a byte, and is dropped. Two values hold 12 bits
  // and give one byte, three hold 18 and give two.
  if (rest >= 2)
    AOut.push_back(static_cast<uint8_t>((AValues[i] << 2) | (AValues[i + 1] >> 4)));
  if (rest == 3)
    AOut.push_back(static_cast<uint8_t>((AValues[i + 1] << 4) | (AValues[i + 2] >> 2)));
}

// The largest byte count a uuencode count character can express.
constexpr int64_t kUUMaxLineBytes = 63;

} // namespace

int32_t TvoEncoder::GetLineLength() const noexcept
{
  switch (FEncodeMethod) {
  case TvoEncodeMethod::cmQuotedPrintable:
    return std::clamp(FCharsPerLine, 4, 132);
  case TvoEncodeMethod::cmBase64: {
    if (FCharsPerLine < 64)
      return 64;
    // 4 * round(CharsPerLine / 4 + 0.25), halves to the even neighbour.
    const int64_t quarters = int64_t{FCharsPerLine} + 1; // (CharsPerLine / 4 + 0.25) * 4
    // Integer arithmetic in quarters avoids floating point, and 64 bits keep the + 1 from
    // overflowing. For 76, 77 / 4 is 19 rest 1, so the length stays 76; for 77, 78 / 4 is 19 rest
    // 2 and the odd 19 goes up to 20, giving 80; for 65, the even 16 stays and gives 64.
    int64_t groups = quarters / 4;
    const int64_t rest = quarters % 4;
    if (rest > 2 || (rest == 2 && (groups & 1) != 0))
      ++groups;
    return static_cast<int32_t>(std::min<int64_t>(groups * 4, 0x7FFFFFFC));
  }
  case TvoEncodeMethod::cmUUEncode:
    // The lower bound matters to EncodeUU: 3 * 3 / 4 still leaves 2 bytes per line, so its
    // division by the bytes per line cannot be by zero.
    return std::clamp(FCharsPerLine, 3, 132);
  default:
    return FCharsPerLine < 1 ? 76 : FCharsPerLine;
  }
}

void TvoEncoder::DoProgress(int64_t ABytesProceed, int64_t ATotalBytes)
{
  if (OnProgress) {
    // Calls a copy, so a handler that clears or replaces OnProgress does not destroy the function
    // object while it is running.
    const TvoProgressEvent handler = OnProgress;
    handler(this, ABytesProceed, ATotalBytes);
  }
}

void TvoEncoder::Encode(TStream& ASource, TStream& ADestination)
{
  const int64_t size = ASource.Size() - ASource.Position();
  if (size <= 0)
    return;
  switch (FEncodeMethod) {
  case TvoEncodeMethod::cmNone:
  case TvoEncodeMethod::cm8Bit:
    CopyThrough(ASource, ADestination, size);
    break;
  case TvoEncodeMethod::cmBase64:
    EncodeBase64(ASource, ADestination, size);
    break;
  case TvoEncodeMethod::cmQuotedPrintable:
    EncodeQuotedPrintable(ASource, ADestination, size);
    break;
  case TvoEncodeMethod::cmUUEncode:
    EncodeUU(ASource, ADestination, size);
    break;
  default:
    throw EvoEncoderError(kUnsupportedFormatText, kUnsupportedFormat);
  }
}

void TvoEncoder::Decode(TStream& ASource, TStream& ADestination)
{
  const int64_t size = ASource.Size() - ASource.Position();
  if (size <= 0)
    return;
  switch (FEncodeMethod) {
  case TvoEncodeMethod::cmNone:
  case TvoEncodeMethod::cm8Bit:
    CopyThrough(ASource, ADestination, size);
    break;
  case TvoEncodeMethod::cmBase64:
    DecodeBase64(ASource, ADestination, size);
    break;
  case TvoEncodeMethod::cmQuotedPrintable:
    DecodeQuotedPrintable(ASource, ADestination, size);
    break;
  case TvoEncodeMethod::cmUUEncode:
    DecodeUU(ASource, ADestination, size);
    break;
  default:
    throw EvoEncoderError(kUnsupportedFormatText, kUnsupportedFormat);
  }
}

void TvoEncoder::CopyThrough(TStream& ASource, TStream& ADestination, int64_t ASize)
{
  DoProgress(0, ASize);
  // The buffer never exceeds the data left, so small sources do not allocate a full piece.
  TBytes buffer(static_cast<size_t>(std::min(ASize, kCopyPiece)));
  for (int64_t done = 0; done < ASize;) {
    const int64_t n = std::min(ASize - done, kCopyPiece);
    ASource.ReadBuffer(buffer.data(), n);
    ADestination.WriteBuffer(buffer.data(), n);
    done += n;
  }
  DoProgress(ASize, ASize);
}

void TvoEncoder::EncodeBase64(TStream& ASource, TStream& ADestination, int64_t ASize)
{
  DoProgress(0, ASize);
  // Bytes per line is a multiple of 3 (the line length is a multiple of 4), so only the
  // very last group can be short.
  const int64_t bytesPerLine = FSuppressCrlf ? ASize : int64_t{GetLineLength()} * 3 / 4;
  const int64_t lineChars = (bytesPerLine + 2) / 3 * 4;
  const int64_t fullLines = ASize / bytesPerLine;
  const int64_t lastLineBytes = ASize % bytesPerLine;
  const int64_t lines = fullLines + (lastLineBytes > 0 ? 1 : 0);
  // The exact output length, which the progress steps are scaled to. 100 bytes at 76 characters
  // per line make one full line of 57 bytes and a last one of 43: 76 + 60 characters and one CR
  // LF, 138 in all. Without line breaks the whole source counts as one full line.
  const int64_t outputSize = fullLines * lineChars + (lastLineBytes + 2) / 3 * 4 + 2 * (lines - 1);
  TBase64EncodeProgress progress(ASize, outputSize);
  auto report = [&](int64_t AValue) { DoProgress(AValue, ASize); };

  // Whole lines per piece (or groups of 3 when the text has no line breaks).
  const int64_t pieceBytes =
    FSuppressCrlf ? kBase64EncodePiece : std::max<int64_t>(1, kBase64EncodePiece / bytesPerLine) * bytesPerLine;
  const int64_t lineBytes = FSuppressCrlf ? pieceBytes : bytesPerLine;
  const int64_t bufferBytes = std::min(ASize, pieceBytes);
  TBytes input(static_cast<size_t>(bufferBytes));
  std::string output;
  // Room for the characters of a full piece plus a CR LF for each line started in it.
  output.resize(static_cast<size_t>((bufferBytes + 2) / 3 * 4 + (bufferBytes / lineBytes + 1) * 2));
  int64_t produced = 0;
  for (int64_t done = 0; done < ASize;) {
    const int64_t n = std::min(ASize - done, pieceBytes);
    ASource.ReadBuffer(input.data(), n);
    char* out = output.data();
    for (int64_t i = 0; i < n; i += lineBytes) {
      // The break goes before a line rather than after it, so the text ends without one. Testing
      // done + i instead of i also puts the break between two pieces.
      if (done + i > 0 && !FSuppressCrlf) {
        *out++ = '\r';
        *out++ = '\n';
      }
      out += EncodeBase64Run(input.data() + i, static_cast<size_t>(std::min(lineBytes, n - i)), out);
    }
    const size_t length = static_cast<size_t>(out - output.data());
    WriteAll(ADestination, output.data(), length);
    produced += static_cast<int64_t>(length);
    progress.OutputReached(produced, report);
    done += n;
  }
  DoProgress(ASize, ASize);
}

void TvoEncoder::DecodeBase64(TStream& ASource, TStream& ADestination, int64_t ASize)
{
  // Cleared here and not in Decode, so the flag keeps the result of the last Base64 run when
  // another method is used or the source is empty.
  FDecodeError = false;
  DoProgress(0, ASize);
  // A batch size of zero or less would never advance the loop, so 8192 takes its place.
  const int64_t pieceSize = std::min<int64_t>(FBatchSize > 0 ? FBatchSize : 8192, ASize);
  TBytes input(static_cast<size_t>(pieceSize));
  // Up to 6 bits can be carried in from the piece before, so 4k + 3 characters can complete as
  // many as 3k + 3 bytes.
  TBytes output(static_cast<size_t>(pieceSize / 4 * 3 + 3));
  uint32_t bits = 0; // pending bits of the partly filled group
  int bitCount = 0;
  for (int64_t done = 0; done < ASize;) {
    const int64_t n = std::min(ASize - done, pieceSize);
    ASource.ReadBuffer(input.data(), n);
    const uint8_t* in = input.data();
    uint8_t* out = output.data();
    bool invalid = false;
    for (int64_t i = 0; i < n;) {
      // Fast path for four plain characters. It needs an empty bit buffer, because pending bits
      // would shift the byte boundaries; after a line break or a split group the loop below takes
      // single characters until the buffer is empty again.
      if (bitCount == 0 && i + 4 <= n) {
        const uint32_t a = kBase64Decode[in[i]], b = kBase64Decode[in[i + 1]];
        const uint32_t c = kBase64Decode[in[i + 2]], d = kBase64Decode[in[i + 3]];
        if ((a | b | c | d) < 64) {
          const uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
          out[0] = static_cast<uint8_t>(group >> 16);
          out[1] = static_cast<uint8_t>(group >> 8);
          out[2] = static_cast<uint8_t>(group);
          out += 3;
          i += 4;
          continue;
        }
      }
      const uint8_t value = kBase64Decode[in[i++]];
      if (value == kSkip)
        continue;
      if (value == kInvalid) {
        invalid = true;
        break;
      }
      bits = (bits << 6) | value;
      bitCount += 6;
      // For "TQ==", T leaves 19 with 6 bits; Q makes 19 * 64 + 16 = 1232 with 12 bits, which
      // yields 1232 >> 4 = 77, "M", and keeps 4 bits. The padding is skipped, and bits still
      // pending at the end of the source are dropped.
      if (bitCount >= 8) {
        bitCount -= 8;
        *out++ = static_cast<uint8_t>(bits >> bitCount);
        bits &= (1u << bitCount) - 1;
      }
    }
    // Thrown before the write, so the bytes decoded from this piece are lost while those of
    // earlier pieces are already in the destination. How much is written before the error
    // therefore depends on BatchSize.
    if (invalid && FErrorProcessing == TvoEncodeErrorProcessing::epStop)
      throw EvoEncoderError(kWrongSymbolsText, kWrongSymbols);
    WriteAll(ADestination, output.data(), static_cast<size_t>(out - output.data()));
    done += n;
    DoProgress(done, ASize);
    // The bytes before the invalid character have been written by now. The source has been read to
    // the end of the piece, not just to that character.
    if (invalid) {
      FDecodeError = true;
      return;
    }
  }
}

void TvoEncoder::EncodeQuotedPrintable(TStream& ASource, TStream& ADestination, int64_t ASize)
{
  DoProgress(0, ASize);
  const TBytes input = ReadRest(ASource, ASize);
  // A soft break needs at least one character on the line, or short line lengths would
  // put one before every byte and never make progress on a line.
  const int32_t breakColumn = std::max(GetLineLength() - 6, 0);
  std::string output;
  output.reserve(input.size() + input.size() / 4 + 16);
  int32_t column = 0;
  bool reported = false;
  const size_t n = input.size();
  for (size_t i = 0; i < n; ++i) {
    // Checked before the byte is looked at, so the widest item, a three-character escape, still
    // fits. For a length of 76 the break column is 70: an escape starting there ends at 73, and
    // the "=" of the soft break makes 74.
    if (!FSuppressCrlf && column > breakColumn) {
      output += "=\r\n";
      column = 0;
      DoProgress(static_cast<int64_t>(i), ASize);
    }
    const uint8_t c = input[i];
    // CR LF in the source is kept as a real line break, also when SuppressCrlf is set. A lone CR
    // or LF fails this test and is escaped below as =0D or =0A, so it survives decoding.
    if (c == CR && i + 1 < n && input[i + 1] == LF) {
      output += "\r\n";
      column = 0;
      ++i;
      DoProgress(static_cast<int64_t>(i + 1), ASize);
      // A source ending in CR LF has just reported its full size; remembering that prevents a
      // second identical report after the loop.
      reported = i + 1 == n;
      continue;
    }
    if (c >= 32 && c <= 126 && c != '=') {
      output.push_back(static_cast<char>(c));
      ++column;
    } else {
      output.push_back('=');
      output.push_back(kHexDigits[c >> 4]);
      output.push_back(kHexDigits[c & 15]);
      column += 3;
    }
  }
  WriteAll(ADestination, output);
  if (!reported)
    DoProgress(ASize, ASize);
}

void TvoEncoder::DecodeQuotedPrintable(TStream& ASource, TStream& ADestination, int64_t ASize)
{
  DoProgress(0, ASize);
  const TBytes input = ReadRest(ASource, ASize);
  const size_t n = input.size();
  std::string output;
  output.reserve(n);
  size_t pos = 0;
  bool softBreak = false;
  while (pos < n) {
    // The line breaks before the next line: CR LF counts once, a lone CR or LF once.
    int32_t breaks = 0;
    // Takes a whole run of breaks at once, so empty lines are counted as well. They are all
    // written as CR LF, whichever form the source used.
    while (pos < n && (input[pos] == CR || input[pos] == LF)) {
      pos += (input[pos] == CR && pos + 1 < n && input[pos + 1] == LF) ? 2 : 1;
      ++breaks;
    }
    // The first break after a soft line end belongs to the escape: "ab=", CR LF, "cd" gives
    // "abcd". Further breaks in the same run are real and stay.
    if (softBreak && breaks > 0)
      --breaks;
    for (int32_t i = 0; i < breaks; ++i)
      output += "\r\n";
    const size_t lineStart = pos;
    while (pos < n && input[pos] != CR && input[pos] != LF)
      ++pos;
    softBreak = DecodeQuotedPrintableLine(input.data() + lineStart, pos - lineStart, output);
    DoProgress(static_cast<int64_t>(pos), ASize);
  }
  WriteAll(ADestination, output);
}

void TvoEncoder::EncodeUU(TStream& ASource, TStream& ADestination, int64_t ASize)
{
  DoProgress(0, ASize);
  const TBytes input = ReadRest(ASource, ASize);
  // A count character holds at most 63; longer lines could not be decoded.
  const int64_t bytesPerLine = std::min(FSuppressCrlf ? ASize : int64_t{GetLineLength()} * 3 / 4, kUUMaxLineBytes);
  const int64_t lines = ASize / bytesPerLine + 1;
  std::string output;
  output.reserve(static_cast<size_t>(ASize / 3 * 4 + lines * 4 + 8));
  for (int64_t line = 0; line < lines; ++line) {
    const int64_t start = line * bytesPerLine;
    const int64_t count = std::min(bytesPerLine, ASize - start);
    output.push_back(UUChar(static_cast<uint32_t>(count)));
    const uint8_t* in = input.data() + start;
    int64_t i = 0;
    // "Cat" is 43 61 74, split into 16, 54, 5, 52 and written as "0V%T" after the count character
    // "#".
    for (; i + 3 <= count; i += 3) {
      output.push_back(UUChar(in[i] >> 2));
      output.push_back(UUChar(((in[i] & 3) << 4) | (in[i + 1] >> 4)));
      output.push_back(UUChar(((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)));
      output.push_back(UUChar(in[i + 2] & 63));
    }
    if (count - i >= 1) {
      // A short group is written without padding, 2 characters for one byte and 3 for two.
      // DecodeUU computes its expected count by the same rule, so both must change together.
      const uint32_t second = count - i == 2 ? in[i + 1] : 0;
      output.push_back(UUChar(in[i] >> 2));
      output.push_back(UUChar(((in[i] & 3) << 4) | (second >> 4)));
      if (count - i == 2)
        output.push_back(UUChar((second & 15) << 2));
    }
    // Every line but the last is full; each one ends with a line break.
    if (!FSuppressCrlf)
      output += "\r\n";
    DoProgress(start + count, ASize);
  }
  if (!FSuppressCrlf)
    output += "`\r\n";
  WriteAll(ADestination, output);
}

void TvoEncoder::DecodeUU(TStream& ASource, TStream& ADestination, int64_t ASize)
{
  DoProgress(0, ASize);
  const TBytes input = ReadRest(ASource, ASize);
  const size_t n = input.size();
  size_t pos = 0;
  static constexpr char kBegin[] = "begin";
  // Skips the header up to its line break. The main loop then sees that break with no values
  // collected, which adds no output.
  if (n >= 5 && std::memcmp(input.data(), kBegin, 5) == 0) {
    while (pos < n && input[pos] != CR && input[pos] != LF)
      ++pos;
  }
  TBytes output;
  output.reserve(n / 4 * 3 + 3);
  // The largest count, 63, expects (63 * 4 + 2) / 3 = 84 values, so the 87 places suffice. The
  // test against expected below is what keeps writes inside the array.
  uint8_t values[64 * 4 / 3 + 2];
  size_t expected = 0;
  size_t collected = 0;
  bool lineStart = true;
  for (; pos < n; ++pos) {
    const uint8_t c = input[pos];
    const bool last = pos + 1 == n;
    if (c == CR || c == LF) {
      FlushUULine(values, collected, output);
      collected = 0;
      lineStart = true;
      DoProgress(static_cast<int64_t>(pos), ASize);
      continue;
    }
    // The mask maps both the space and the grave accent to 0, so either form of zero is accepted.
    const uint8_t value = static_cast<uint8_t>((c - 32) & 63);
    if (lineStart) {
      // A zero count ends the data; whatever follows, such as an "end" line, is not read.
      if (value == 0)
        break;
      // Enough characters for every counted byte: a line of 1 byte carries 2 characters.
      expected = (size_t{value} * 4 + 2) / 3;
      lineStart = false;
    } else if (collected < expected) {
      // Characters past the expected number are ignored, which drops padding: in a line with count
      // 1, two values are kept and anything after them is skipped.
      values[collected++] = value;
      DoProgress(static_cast<int64_t>(pos), ASize);
    }
    // Without a final line break nothing else would flush the last line.
    if (last)
      FlushUULine(values, collected, output);
  }
  WriteAll(ADestination, output.data(), output.size());
}

TBytes TvoEncoder::TextToCharSet(std::string_view AText) const
{
  return TvoTranslator::GetBytes(AText, FCharSet);
}

std::string TvoEncoder::CharSetToText(const TBytes& ABytes) const
{
  return TvoTranslator::GetString(ABytes, FCharSet);
}

std::string TvoEncoder::EncodeString(std::string_view AText)
{
  TMemoryStream source;
  const TBytes bytes = TextToCharSet(AText);
  source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Encode starts at the current position, which is behind the data just written; without the
  // rewind it would find nothing to encode.
  source.SetPosition(0);
  TMemoryStream encoded;
  Encode(source, encoded);
  return CharSetToText(encoded.Bytes());
}

std::string TvoEncoder::EncodeToString(TStream& AStream)
{
  TMemoryStream encoded;
  Encode(AStream, encoded);
  if (encoded.Size() == 0)
    return {};
  return CharSetToText(encoded.Bytes());
}

void TvoEncoder::DecodeString(std::string_view AText, TStream& ADestination)
{
  TMemoryStream source;
  const TBytes bytes = TextToCharSet(AText);
  source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  source.SetPosition(0);
  Decode(source, ADestination);
}

std::string TvoEncoder::EncodeString(std::string_view AText, TvoEncodeMethod AMethod)
{
  // A fresh encoder keeps this call independent of settings made on other instances.
  TvoEncoder encoder;
  encoder.SetEncodeMethod(AMethod);
  encoder.SetSuppressCrlf(true);
  return encoder.EncodeString(AText);
}

} // namespace vo
