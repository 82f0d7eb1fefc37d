#include "ftp/voFtpLocalChecksum.h"

#include "platform/voStream.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// Known values of "The quick brown fox jumps over the lazy dog", whole and in part.
TEST(FtpLocalChecksum, EveryAlgorithmOfAWholeStreamAndOfARange)
{
  const std::string text = "The quick brown fox jumps over the lazy dog";
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  struct TCase {
    TvoFtpChecksumAlgorithm Algorithm;
    int64_t Offset;
    int64_t Count;
    const char* Value;
  };
  const TCase cases[] = {
    {TvoFtpChecksumAlgorithm::caSha256, 0, -1, "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    {TvoFtpChecksumAlgorithm::caSha1, 0, -1, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    {TvoFtpChecksumAlgorithm::caMd5, 0, -1, "9e107d9d372bb6826bd81d3542a419d6"},
    {TvoFtpChecksumAlgorithm::caCrc32, 0, -1, "414fa339"},
    // "The quick brown fox" and "lazy dog" cut out of the middle and the end.
    {TvoFtpChecksumAlgorithm::caMd5, 0, 19, "a2004f37730b9445670a738fa0fc9ee5"},
    {TvoFtpChecksumAlgorithm::caMd5, 35, -1, "4dab19db799e70f1123a1f94ac3c45fb"},
    {TvoFtpChecksumAlgorithm::caMd5, 35, 1000, "4dab19db799e70f1123a1f94ac3c45fb"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LocalChecksum(stream, c.Algorithm, c.Offset, c.Count), c.Value)
      << ChecksumAlgorithmName(c.Algorithm) << " " << c.Offset << "+" << c.Count;
}

} // namespace
} // namespace vo
