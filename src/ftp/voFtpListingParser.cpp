/*
 * Turns listing lines into reports through one reused entry, holding back at most one line until
 * its successor shows whether the two belong together. Finish must follow the last AddLine, or a
 * line still held is never reported.
 */
#include "ftp/voFtpListingParser.h"

#include "ftp/voFtpFileInfo_p.h"

namespace vo {

TvoFtpListingParser::TvoFtpListingParser(const TvoFtpFileInfoParserRegistry& ARegistry, TReport AReport)
  : FRegistry(ARegistry), FReport(std::move(AReport))
{
}

bool TvoFtpListingParser::TryParse(std::string_view ALine)
{
  FEntry.Clear();
  if (ALine.empty())
    return false;
  const TvoFtpFileInfoParser* parser = FRegistry.ParseTryingFirst(FEntry, ALine, FLast);
  if (!parser)
    return false;
  FLast = parser;
  return true;
}

void TvoFtpListingParser::Report(std::string_view ALine)
{
  FSource.assign(ALine);
  if (FReport)
    FReport(FEntry, FSource);
}

void TvoFtpListingParser::AddLine(std::string_view ALine)
{
  if (FHolding) {
    FHolding = false;
    std::string joined(ftp_detail::TrimView(FHeld));
    joined += ' ';
    joined += ftp_detail::TrimView(ALine);
    if (TryParse(joined)) {
      Report(joined);
      return;
    }
    // The failed join cleared the entry, so the held line is parsed again by itself. The new line
    // then continues below, where it may be held in turn.
    TryParse(FHeld);
    Report(FHeld);
  }
  if (TryParse(ALine) || !FRegistry.StartsTwoLineEntry(ALine)) {
    Report(ALine);
    return;
  }
  FHeld.assign(ALine);
  FHolding = true;
}

void TvoFtpListingParser::Finish()
{
  if (!FHolding)
    return;
  FHolding = false;
  TryParse(FHeld);
  Report(FHeld);
}

} // namespace vo
