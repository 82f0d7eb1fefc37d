/*
 * Checks a local file against the server's copy, either whole after a transfer or by the end of
 * the part both hold before a resume. Both checks ask the server through the session's TvoFtp and
 * open the local file for reading themselves. A server without range checksums does not stop a
 * resume, while other FTP errors pass to the caller.
 */
#include "cli/voCliVerify.h"

#include "cli/voCliSession.h"
#include "ftp/voFtp.h"
#include "ftp/voFtpCopyCheck.h"
#include "ftp/voFtpLocalChecksum.h"
#include "ftp/voFtpRangeChecksum.h"
#include "platform/voStream.h"

#include <algorithm>

namespace vo::cli {
namespace {

constexpr int64_t kTailBytes = int64_t{1024} * 1024;

bool IsNotOffered(const EvoFtpError& AError)
{
  return AError.ErrorCode() == fteCommandNotSupported;
}

} // namespace

void VerifyCopy(TCliSession& ASession, const std::string& ARemote, const std::string& ALocal)
{
  TFileStream local(ALocal, TFileMode::fmOpenRead);
  const TvoFtpCopyCheck check = CheckCopy(ASession.Ftp(), ARemote, local);
  RequireSameCopy(check, ALocal);
  if (check.Method == TvoFtpCopyCheckMethod::cmSize)
    ASession.Console().Info(ALocal + ": verified by size only, " + std::to_string(check.RemoteSize) +
                            " bytes (the server offers no checksum)");
  else
    ASession.Console().Info(ALocal + ": verified, " + CopyCheckName(check) + " matches");
}

bool CommonPartMatches(TCliSession& ASession, const std::string& ARemote, const std::string& ALocal, int64_t ACommon)
{
  // For 3 MiB in common this checks 1 MiB from offset 2 MiB; for 500 bytes, all 500 from offset 0.
  const int64_t count = std::min(ACommon, kTailBytes);
  const int64_t offset = ACommon - count;
  TvoFtpChecksum server;
  try {
    server = RemoteRangeChecksum(ASession.Ftp(), ARemote, offset, count);
  } catch (const EvoFtpError& error) {
    if (!IsNotOffered(error))
      throw;
    ASession.Console().Warning(
      ARemote +
      ": the server cannot checksum a part of a file; continuing unchecked (the whole file is checked after)");
    return true;
  }
  // The local sum comes second because it must use the algorithm the server answered with.
  TFileStream local(ALocal, TFileMode::fmOpenRead);
  return LocalChecksum(local, server.Algorithm, offset, count) == server.Value;
}

} // namespace vo::cli
