#pragma once

#include "ftp/voFtpParserRegistry.h"
#include "platform/voExport.h"

#include <functional>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// Parses the lines of one listing in order, as they arrive. Each line goes to the
/// registry's parsers with the one that recognized the previous entry tried first (a
/// listing keeps to one format, and the common case then costs one parser). A line that a
/// format starts a two-line entry with (a VMS name too long for its column, the rest on
/// the next line) is held and parsed joined by a space with the next line; the entry is
/// reported once, with the joined text as its source. Every other line is reported alone,
/// also a line no parser recognizes (with a cleared entry). One entry object serves all
/// lines. Not thread-safe.
class TvoFtpListingParser {
public:
  using TReport = std::function<void(const TvoFtpFileInfo& AFileInfo, const std::string& ASource)>;

  /// ARegistry must outlive this object.
  TvoFtpListingParser(const TvoFtpFileInfoParserRegistry& ARegistry, TReport AReport);

  /// One line of the listing, without its line break.
  void AddLine(std::string_view ALine);
  /// Reports a held line whose continuation did not come; call after the last line.
  void Finish();

private:
  /// Parses into the cleared entry; false (entry cleared) when no parser recognizes it.
  bool TryParse(std::string_view ALine);
  void Report(std::string_view ALine);

  const TvoFtpFileInfoParserRegistry& FRegistry;
  TReport FReport;
  TvoFtpFileInfo FEntry;
  const TvoFtpFileInfoParser* FLast = nullptr;
  std::string FHeld;
  bool FHolding = false;
  std::string FSource;
};

} // namespace VOFTP_EXPORT
