/*
 * Computes the checksum of a stream's range as hex text. LocalChecksum chooses between a CRC and a
 * CryptoAPI hash, and ReadRange feeds either one block by block, so memory use does not grow with
 * the range. A hash needs Init before the first block and Done after the last.
 */
#include "ftp/voFtpLocalChecksum.h"

#include "platform/voStream.h"
#include "text/voChecksum.h"
#include "tls/voCryptHash.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace vo {
namespace {

class TDigest : public TvoCryptApiHash {
public:
  explicit TDigest(uint32_t AAlgorithm) : FAlgorithm(AAlgorithm) {}
  uint32_t GetAlgorithm() override { return FAlgorithm; }
  std::string GetProviderName() override { return {}; }
  int32_t GetProviderType() override { return 0; }

private:
  uint32_t FAlgorithm;
};

// Hands ACount bytes (all when negative) of AStream from AOffset on to AConsume.
void ReadRange(TStream& AStream, int64_t AOffset, int64_t ACount,
               const std::function<void(const uint8_t*, int32_t)>& AConsume)
{
  AStream.Seek(AOffset, TSeekOrigin::soBeginning);
  std::vector<uint8_t> buffer(size_t{256} * 1024);
  // A negative count becomes the largest possible one, so that the end of the stream is what stops
  // the loop.
  int64_t left = ACount < 0 ? INT64_MAX : ACount;
  while (left > 0) {
    const int64_t read = AStream.Read(buffer.data(), std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    // A stream that ends before ACount bytes raises nothing here: the checksum then covers the
    // bytes that were there.
    if (read <= 0)
      break;
    AConsume(buffer.data(), static_cast<int32_t>(read));
    left -= read;
  }
}

} // namespace

std::string LocalChecksum(TStream& AStream, TvoFtpChecksumAlgorithm AAlgorithm, int64_t AOffset, int64_t ACount)
{
  if (AAlgorithm == TvoFtpChecksumAlgorithm::caCrc32) {
    TvoCrc32 crc;
    ReadRange(AStream, AOffset, ACount,
              [&crc](const uint8_t* AData, int32_t ASize) { crc.Update(AData, static_cast<size_t>(ASize)); });
    // Padded with zeros to eight digits, so 0x1a2b gives "00001a2b".
    return fmt::format("{:08x}", crc.Value());
  }
  // The CryptoAPI numbers of SHA-256, SHA-1 and, for what remains, MD5; CRC32 has already returned
  // above.
  TDigest digest(AAlgorithm == TvoFtpChecksumAlgorithm::caSha256 ? 0x800C
                 : AAlgorithm == TvoFtpChecksumAlgorithm::caSha1 ? 0x8004
                                                                 : 0x8003);
  digest.Init();
  ReadRange(AStream, AOffset, ACount,
            [&digest](const uint8_t* AData, int32_t ASize) { digest.Update(AData, 0, ASize); });
  TBytes value;
  digest.Done(value);
  std::string hex;
  // Two digits for each byte: 5 gives "05", so the text of a SHA-256 is 64 digits long.
  for (const uint8_t byte : value)
    hex += fmt::format("{:02x}", byte);
  return hex;
}

const char* ChecksumAlgorithmName(TvoFtpChecksumAlgorithm AAlgorithm)
{
  switch (AAlgorithm) {
  case TvoFtpChecksumAlgorithm::caSha256:
    return "SHA-256";
  case TvoFtpChecksumAlgorithm::caSha1:
    return "SHA-1";
  case TvoFtpChecksumAlgorithm::caMd5:
    return "MD5";
  case TvoFtpChecksumAlgorithm::caCrc32:
    return "CRC32";
  }
  return "";
}

} // namespace vo
