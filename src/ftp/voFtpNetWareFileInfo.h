#pragma once

#include "ftp/voFtpFileInfo.h"
#include "platform/voExport.h"

#include <functional>

namespace vo VOFTP_EXPORT {

/// The Novell NetWare layout: "d" or "-", the trustee rights in brackets, owner, size,
/// month, day, time or year, name ("- [RWCEAFMS] rhesus  214059  Oct 20 15:27  cx.exe").
/// Read (R) and write (W) give OwnerAccess and IsWriteProtected; the other rights have no
/// counterpart in the entry. Registered before the Unix parser, which would take these
/// lines for its own and miss the rights.
class TvoNetWareFileInfoParser : public TvoFtpFileInfoParser {
public:
  using TTodayFunction = std::function<TDateTime()>;

  /// AToday answers today's date (by default the local clock's), for the year of a date
  /// shown with a time of day.
  explicit TvoNetWareFileInfoParser(TTodayFunction AToday = nullptr);

  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
  /// Recognizes and parses in one pass.
  bool ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;

private:
  bool TryLine(TvoFtpFileInfo& AEntry, std::string_view ALine) const;

  TTodayFunction FToday;
};

} // namespace VOFTP_EXPORT
