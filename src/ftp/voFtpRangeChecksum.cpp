/*
 * Gets the server's checksum of a byte range by HASH or, failing that, by one of the X commands.
 * The feature list decides what is sent, so an unlisted command costs no round trip. The first
 * listed X command settles the outcome: its refusal or unreadable reply ends the call, with no
 * weaker one tried.
 */
#include "ftp/voFtpRangeChecksum.h"

#include "ftp/voFtpChecksumReply.h"
#include "platform/voTextCase.h"

#include <array>
#include <string_view>

namespace vo {
namespace {

struct TXCommand {
  const char* Name;
  TvoFtpChecksumAlgorithm Algorithm;
  // Hex digits in the value, one per four bits: 256 bits make 64.
  size_t HexLength;
};

// Strongest first.
constexpr std::array<TXCommand, 4> kXCommands = {{
  {"XSHA256", TvoFtpChecksumAlgorithm::caSha256, 64},
  {"XSHA1", TvoFtpChecksumAlgorithm::caSha1, 40},
  {"XMD5", TvoFtpChecksumAlgorithm::caMd5, 32},
  {"XCRC", TvoFtpChecksumAlgorithm::caCrc32, 8},
}};

bool Offers(const TvoFtp& AFtp, std::string_view ACommand)
{
  const TStringList& features = AFtp.ServerFeatures();
  for (int32_t i = 0; i < features.Count(); ++i) {
    const std::string line = Trim(features[i]);
    // Only the first word is compared; without a space, find gives npos and substr keeps the whole
    // line.
    if (SameText(line.substr(0, line.find(' ')), ACommand))
      return true;
  }
  return false;
}

} // namespace

TvoFtpChecksum RemoteRangeChecksum(TvoFtp& AFtp, const std::string& AName, int64_t AOffset, int64_t ACount)
{
  if (Offers(AFtp, "HASH")) {
    try {
      return AFtp.RemoteFileChecksum(AName, AOffset, ACount);
    } catch (const EvoFtpError& error) {
      // Only missing support moves on to the X commands; other errors reach the caller.
      if (error.ErrorCode() != fteCommandNotSupported)
        throw;
    }
  }
  for (const TXCommand& command : kXCommands) {
    if (!Offers(AFtp, command.Name))
      continue;
    // Offset 100 with count 50 sends "100 150".
    AFtp.SendCommandCheck(std::string(command.Name) + " " + AName + " " + std::to_string(AOffset) + " " +
                            std::to_string(AOffset + ACount),
                          {213, 250});
    const TStringList& lines = AFtp.ResponseLines();
    const std::string last = lines.Count() > 0 ? lines[lines.Count() - 1] : std::string();
    TvoFtpChecksum checksum{command.Algorithm, {}, std::string(command.Name)};
    // Skips the three-digit code and its separator; the size test goes first, since substr throws
    // when starting past the end.
    if (last.size() < 4 || !ParseXChecksumReply(std::string_view(last).substr(4), command.HexLength, checksum.Value))
      throw EvoFtpError(std::string("The server's ") + command.Name + " reply holds no checksum: " + last,
                        fteInvalidReply);
    return checksum;
  }
  throw EvoFtpError("The server offers no checksum of a part of a file (HASH with RANG, or XSHA256, XSHA1, XMD5 "
                    "or XCRC with a range)",
                    fteCommandNotSupported);
}

} // namespace vo
