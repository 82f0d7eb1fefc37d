#pragma once

#include "ftp/voFtpFileInfo.h"
#include "platform/voExport.h"

namespace vo VOFTP_EXPORT {

/// The Easily Parsed LIST Format: "+" and comma-separated facts, a tab, the name
/// ("+i8388621.48594,m825718503,r,s280,\tdjb.html"). Facts read: "/" (a folder), "r" (a
/// file), "s" and the size, "m" and the modification time in seconds since 1970 (in UTC:
/// ModifiedAtUtc, and ModifiedAt in local time), "up" and the octal Unix rights. Other
/// facts are passed over.
class TvoEplfFileInfoParser : public TvoFtpFileInfoParser {
public:
  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
};

} // namespace VOFTP_EXPORT
