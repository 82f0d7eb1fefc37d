#pragma once

#include "ftp/voFtpFileInfo.h"
#include "platform/voExport.h"
#include "platform/voStringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vo VOFTP_EXPORT {

/// An ordered list of parsers that owns them. Not thread-safe.
class TvoFtpFileInfoParserRegistry {
public:
  /// Appends AParser; it is tried after every parser registered before it.
  void RegisterParser(std::unique_ptr<TvoFtpFileInfoParser> AParser);
  /// The first parser that recognizes ALine; none (null) otherwise.
  const TvoFtpFileInfoParser* FindParser(std::string_view ALine) const;
  /// Parses ALine into the cleared AEntry with the first parser that recognizes it; false
  /// (AEntry cleared) when none does.
  bool ParseWithFirstRecognizing(TvoFtpFileInfo& AEntry, std::string_view ALine) const;
  /// The same with APreferred (a parser of this registry, or null) tried before the
  /// others; the parser that recognized ALine, null (AEntry cleared) when none did.
  const TvoFtpFileInfoParser* ParseTryingFirst(TvoFtpFileInfo& AEntry, std::string_view ALine,
                                               const TvoFtpFileInfoParser* APreferred) const;
  /// True when a parser takes ALine for the first line of a two-line entry.
  bool StartsTwoLineEntry(std::string_view ALine) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(FParsers.size()); }

private:
  std::vector<std::unique_ptr<TvoFtpFileInfoParser>> FParsers;
};

/// The process-wide registry, created on first use and freed at program end. It holds
/// the MS-DOS, Unix and AS/400 parsers in that order, with the NetWare parser before the
/// Unix one and the OS/2 parser before the AS/400 one (each reads lines only the parser
/// after it would misread), then the EPLF, VMS, MVS and Unix-variant parsers.
TvoFtpFileInfoParserRegistry& ParserRegistry();
/// RegisterParser and FindParser of the process-wide registry.
void RegisterParser(std::unique_ptr<TvoFtpFileInfoParser> AParser);
const TvoFtpFileInfoParser* FindParser(std::string_view ALine);

/// Parses every line of a listing in order with a TvoFtpListingParser on the process-wide
/// registry and hands each entry with its raw line to AReport, also for lines no parser
/// recognizes (such as "total 12" or an empty line), which come with a cleared entry; the
/// two lines of a two-line entry come once, joined. One entry object serves all lines.
void ParseDirectoryLines(
  const TStringList& ALines,
  const std::function<void(const TvoFtpFileInfo& AFileInfo, const std::string& ASource)>& AReport);

} // namespace VOFTP_EXPORT
