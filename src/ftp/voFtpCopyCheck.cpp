/*
 * Compares a local copy with the server's file and turns the outcome into a phrase or an
 * exception. CheckCopy records the method, both values and the verdict in a TvoFtpCopyCheck;
 * CopyCheckName and RequireSameCopy work from that record alone and do not contact the server
 * again.
 */
#include "ftp/voFtpCopyCheck.h"

#include "ftp/voFtpLocalChecksum.h"
#include "platform/voStream.h"

namespace vo {

TvoFtpCopyCheck CheckCopy(TvoFtp& AFtp, const std::string& ARemote, TStream& ALocal)
{
  TvoFtpCopyCheck check;
  TvoFtpChecksum server;
  try {
    server = AFtp.RemoteFileChecksum(ARemote);
  } catch (const EvoFtpError& error) {
    // Only an unsupported command leads to the size comparison. Other errors are rethrown, so a
    // failed request cannot pass for a weaker check.
    if (error.ErrorCode() != fteCommandNotSupported)
      throw;
    check.Method = TvoFtpCopyCheckMethod::cmSize;
    check.RemoteSize = AFtp.RemoteFileSize(ARemote);
    check.LocalSize = ALocal.Seek(0, TSeekOrigin::soEnd);
    // An unknown remote size (-1) must not match, even against a LocalSize of -1.
    check.Matches = check.RemoteSize >= 0 && check.RemoteSize == check.LocalSize;
    return check;
  }
  check.Algorithm = server.Algorithm;
  check.Command = server.Command;
  check.RemoteChecksum = server.Value;
  check.LocalChecksum = LocalChecksum(ALocal, server.Algorithm);
  check.Matches = check.LocalChecksum == check.RemoteChecksum;
  return check;
}

std::string CopyCheckName(const TvoFtpCopyCheck& ACheck)
{
  if (ACheck.Method == TvoFtpCopyCheckMethod::cmSize)
    return "size only";
  return "the " + std::string(ChecksumAlgorithmName(ACheck.Algorithm)) + " by " + ACheck.Command;
}

void RequireSameCopy(const TvoFtpCopyCheck& ACheck, const std::string& ALocal)
{
  if (ACheck.Matches)
    return;
  if (ACheck.Method == TvoFtpCopyCheckMethod::cmChecksum)
    throw EvoFtpCopyDiffers(ALocal + ": " + CopyCheckName(ACheck) + " of the server's copy differs from this one's (" +
                              ACheck.RemoteChecksum + " there, " + ACheck.LocalChecksum + " here)",
                            fteCopyDiffers);
  // Tested before the size message below, which would otherwise report -1 bytes on the server.
  if (ACheck.RemoteSize < 0)
    throw EvoFtpCopyDiffers(ALocal + ": the server offers no checksum and its SIZE reply holds no size",
                            fteCopyDiffers);
  throw EvoFtpCopyDiffers(ALocal + ": " + std::to_string(ACheck.LocalSize) + " bytes here, " +
                            std::to_string(ACheck.RemoteSize) + " on the server (compared by size)",
                          fteCopyDiffers);
}

} // namespace vo
