#pragma once

#include "ftp/voFtpFileInfo.h"
#include "platform/voExport.h"

namespace vo VOFTP_EXPORT {

/// The layout of OS/2 servers: size, attributes ("DIR" for a folder, A, R, H, S), date
/// mm-dd-yy, time hh:mm, name ("     825583    A      05-12-97   16:44  README.TXT").
/// Years from 100 on count from 1900, as these servers print 2003 as "103". Registered
/// before the AS/400 parser, which would take a folder line for a short member line.
class TvoOs2FileInfoParser : public TvoFtpFileInfoParser {
public:
  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
  /// Recognizes and parses in one pass.
  bool ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
};

} // namespace VOFTP_EXPORT
