#pragma once

#include "ftp/voFtp.h"
#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

/// The server's checksum of ACount (> 0) bytes of AName from AOffset on, where the server
/// can give one for a part of a file: HASH with RANG (RemoteFileChecksum), else, also when
/// a HASH passed over the range, the strongest of XSHA256, XSHA1, XMD5 and XCRC that FEAT
/// lists with the range as two more words, "XMD5 name first end", end being the byte after
/// the last (as ProFTPD's mod_digest reads them). Raises EvoFtpError
/// fteCommandNotSupported when the server offers neither, fteInvalidReply for a reply
/// without a checksum; a refusal is the reply error.
TvoFtpChecksum RemoteRangeChecksum(TvoFtp& AFtp, const std::string& AName, int64_t AOffset, int64_t ACount);

} // namespace VOFTP_EXPORT
