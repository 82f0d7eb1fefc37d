#pragma once

#include "ftp/voFtp.h"
#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

class TStream;

/// How a copy was compared with the server's file: by the server's checksum, or by size
/// where the server offers no checksum.
enum class TvoFtpCopyCheckMethod { cmChecksum, cmSize };

/// What comparing a copy with the server's file found.
struct TvoFtpCopyCheck {
  TvoFtpCopyCheckMethod Method = TvoFtpCopyCheckMethod::cmChecksum;
  /// cmChecksum: the algorithm and the command that asked for it ("HASH", "XSHA256", ...).
  TvoFtpChecksumAlgorithm Algorithm = TvoFtpChecksumAlgorithm::caSha256;
  std::string Command;
  /// cmChecksum: both checksums in lower-case hex.
  std::string RemoteChecksum;
  std::string LocalChecksum;
  /// cmSize: both sizes; RemoteSize is -1 when the SIZE reply held none.
  int64_t RemoteSize = -1;
  int64_t LocalSize = -1;
  bool Matches = false;
};

/// A copy that differs from the server's file (by checksum or size).
class EvoFtpCopyDiffers : public EvoFtpError {
public:
  using EvoFtpError::EvoFtpError;
};

/// Compares ALocal (read from its start) with the server's ARemote by the strongest
/// checksum the server offers (RemoteFileChecksum: HASH, else XSHA256, XSHA1, XMD5, XCRC),
/// or by size (SIZE) where it offers none. A refusal is the reply error; read errors are
/// the stream's.
TvoFtpCopyCheck CheckCopy(TvoFtp& AFtp, const std::string& ARemote, TStream& ALocal);

/// How ACheck compared, for a user: "the SHA-256 by HASH" or "size only".
std::string CopyCheckName(const TvoFtpCopyCheck& ACheck);

/// Raises EvoFtpCopyDiffers naming ALocal (and what differed) unless ACheck matched.
void RequireSameCopy(const TvoFtpCopyCheck& ACheck, const std::string& ALocal);

} // namespace VOFTP_EXPORT
