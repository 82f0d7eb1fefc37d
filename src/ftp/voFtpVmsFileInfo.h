#pragma once

#include "ftp/voFtpFileInfo.h"
#include "platform/voExport.h"

namespace vo VOFTP_EXPORT {

/// The OpenVMS layout: name with its version, size in 512-byte blocks (used, or
/// used/allocated), date, time, the owner in brackets and the rights of system, owner,
/// group and world in parentheses:
/// "00README.TXT;3   2/3   13-JUN-2024 14:20:05  [GROUP,OWNER]  (RWED,RWED,RE,)".
/// Owner and rights may be missing; the time may lack its seconds or carry hundredths.
/// A name too long for its column stands alone on its line with the rest on the next one
/// (a two-line entry). A file keeps its version in Name ("00README.TXT;3"); a folder
/// ("CORE.DIR;1") is named without ".DIR" and the version ("CORE"), as CWD takes it.
class TvoVmsFileInfoParser : public TvoFtpFileInfoParser {
public:
  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
  /// A name with its version alone on the line.
  bool StartsTwoLineEntry(std::string_view ALine) const override;
  /// Recognizes and parses in one pass.
  bool ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
};

} // namespace VOFTP_EXPORT
