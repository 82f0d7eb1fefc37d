#include "cli/voCliVerify.h"

#include "cli/voCliError.h"
#include "cli/voCliSession.h"
#include "ftp/voFtp.h"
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

void VerifySize(TCliSession& ASession, const std::string& ARemote, const std::string& ALocal)
{
  const int64_t remote = ASession.Ftp().RemoteFileSize(ARemote);
  TFileStream local(ALocal, TFileMode::fmOpenRead);
  if (remote < 0)
    throw ECliError(TCliExit::ceVerify, ARemote + ": the server offers no checksum and its SIZE reply holds no size");
  if (remote != local.Size())
    throw ECliError(TCliExit::ceVerify, ALocal + ": " + std::to_string(local.Size()) + " bytes here, " +
                                          std::to_string(remote) + " on the server (--verify by size)");
  ASession.Console().Info(ALocal + ": verified by size only, " + std::to_string(remote) +
                          " bytes (the server offers no checksum)");
}

} // namespace

void VerifyCopy(TCliSession& ASession, const std::string& ARemote, const std::string& ALocal)
{
  TvoFtpChecksum server;
  try {
    server = ASession.Ftp().RemoteFileChecksum(ARemote);
  } catch (const EvoFtpError& error) {
    if (!IsNotOffered(error))
      throw;
    VerifySize(ASession, ARemote, ALocal);
    return;
  }
  const std::string how = std::string(ChecksumAlgorithmName(server.Algorithm)) + " by " + ASession.LastVerb();
  TFileStream local(ALocal, TFileMode::fmOpenRead);
  if (LocalChecksum(local, server.Algorithm) != server.Value)
    throw ECliError(TCliExit::ceVerify, ALocal + ": the " + how + " of the server's copy differs from this one's");
  ASession.Console().Info(ALocal + ": verified, the " + how + " matches");
}

bool CommonPartMatches(TCliSession& ASession, const std::string& ARemote, const std::string& ALocal, int64_t ACommon)
{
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
  TFileStream local(ALocal, TFileMode::fmOpenRead);
  return LocalChecksum(local, server.Algorithm, offset, count) == server.Value;
}

} // namespace vo::cli
