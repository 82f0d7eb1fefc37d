#pragma once

#include "ftp/voFtp.h"
#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

class TStream;

/// The checksum AAlgorithm of ACount bytes of AStream from AOffset on (up to the end when
/// ACount is negative), in lower-case hex as RemoteFileChecksum gives the server's: so
/// that a local file and the server's copy can be compared. Leaves AStream's position
/// after the bytes read; read errors are the stream's.
std::string LocalChecksum(TStream& AStream, TvoFtpChecksumAlgorithm AAlgorithm, int64_t AOffset = 0,
                          int64_t ACount = -1);

/// "SHA-256", "SHA-1", "MD5" or "CRC32".
const char* ChecksumAlgorithmName(TvoFtpChecksumAlgorithm AAlgorithm);

} // namespace VOFTP_EXPORT
