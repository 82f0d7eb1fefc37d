#pragma once

#include "ftp/voFtpFileInfo.h"
#include "platform/voExport.h"

#include <functional>

namespace vo VOFTP_EXPORT {

/// The Unix long listings that the Unix parser does not read: dates in the words of the
/// server's language, abbreviated or in full ("Mär 15 10:30", "15. März 10:30", "janv. 15
/// 2023", " 1月 15 10:30", "2023年 3月15日", "12月15日 10:30", "2024년  3월  5일"),
/// ISO dates ("2024-03-15 10:30", "2024-03-15 10:30:05.123456789 +0100", "03-15 10:30"
/// for a recent file), and sizes with thousands separators ("1,234,567", "1.234.567",
/// "1'234'567", or a no-break space). The date is looked for from the left; the word before
/// it is the size, so owner and group columns may be missing or numeric. Rights as with
/// the Unix parser, ACL and attribute markers after them ("+", "@", ".") passed over.
/// Block and character devices carry their device numbers ("1,   3", "8,19456",
/// "0x9000003") in place of a size and have none: ByteCount 0.
/// Registered after every other parser: it reads only what they leave.
class TvoUnixVariantFileInfoParser : public TvoFtpFileInfoParser {
public:
  using TTodayFunction = std::function<TDateTime()>;

  /// AToday answers today's date (by default the local clock's), for the year of a date
  /// shown with a time of day.
  explicit TvoUnixVariantFileInfoParser(TTodayFunction AToday = nullptr);

  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  /// The ISO layout: "-rw-r--r-- 1 owner group 1234 2024-03-15 10:30 name".
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
  /// Recognizes and parses in one pass.
  bool ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;

private:
  bool TryLine(TvoFtpFileInfo& AEntry, std::string_view ALine) const;

  TTodayFunction FToday;
};

} // namespace VOFTP_EXPORT
