// The process-wide registry of listing formats, and what parses with it. Only this unit
// knows every format, so the formats depend on voFtpFileInfo and never the other way round.
#include "ftp/voFtpParserRegistry.h"

#include "ftp/voFtpEplfFileInfo.h"
#include "ftp/voFtpListingParser.h"
#include "ftp/voFtpMvsFileInfo.h"
#include "ftp/voFtpNetWareFileInfo.h"
#include "ftp/voFtpOs2FileInfo.h"
#include "ftp/voFtpUnixVariantFileInfo.h"
#include "ftp/voFtpVmsFileInfo.h"

#include <algorithm>

namespace vo {

// Clearing comes first because a parser may set only some fields: the MVS one leaves ModifiedAt
// alone for a "Migrated" line, so a reused entry would keep the previous line's date. An empty or
// unrecognized line therefore ends as a cleared entry.
void TvoFtpFileInfo::Parse(std::string_view ALine)
{
  Clear();
  if (ALine.empty())
    return;
  ParserRegistry().ParseWithFirstRecognizing(*this, ALine);
}

// A null parser is dropped here, which lets the loops below dereference every element unchecked.
void TvoFtpFileInfoParserRegistry::RegisterParser(std::unique_ptr<TvoFtpFileInfoParser> AParser)
{
  if (AParser)
    FParsers.push_back(std::move(AParser));
}

const TvoFtpFileInfoParser* TvoFtpFileInfoParserRegistry::FindParser(std::string_view ALine) const
{
  for (const auto& parser : FParsers)
    if (parser->Recognizes(ALine))
      return parser.get();
  return nullptr;
}

// The same entry goes to one parser after another with no clearing between them, so a parser that
// declines must leave it untouched; the MVS one assigns fields only after its checks have passed.
// The caller clears the entry beforehand.
bool TvoFtpFileInfoParserRegistry::ParseWithFirstRecognizing(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  for (const auto& parser : FParsers)
    if (parser->ParseIfRecognized(AEntry, ALine))
      return true;
  return false;
}

// APreferred overrides the registration order for a line that several formats accept. The loop
// skips it, so it is not tried twice. The result stays owned by the registry and can be passed
// back as APreferred for the next line.
const TvoFtpFileInfoParser* TvoFtpFileInfoParserRegistry::ParseTryingFirst(TvoFtpFileInfo& AEntry,
                                                                           std::string_view ALine,
                                                                           const TvoFtpFileInfoParser* APreferred) const
{
  if (APreferred && APreferred->ParseIfRecognized(AEntry, ALine))
    return APreferred;
  for (const auto& parser : FParsers)
    if (parser.get() != APreferred && parser->ParseIfRecognized(AEntry, ALine))
      return parser.get();
  return nullptr;
}

bool TvoFtpFileInfoParserRegistry::StartsTwoLineEntry(std::string_view ALine) const
{
  return std::any_of(FParsers.begin(), FParsers.end(),
                     [ALine](const auto& AParser) { return AParser->StartsTwoLineEntry(ALine); });
}

TvoFtpFileInfoParserRegistry& ParserRegistry()
{
  // Built once, on the first call. The registry holds unique_ptrs and cannot be copied, so it
  // leaves the lambda by move or in place.
  static TvoFtpFileInfoParserRegistry registry = [] {
    TvoFtpFileInfoParserRegistry builtIn;
    // NetWare and OS/2 lines go before the formats that would misread them.
    builtIn.RegisterParser(std::make_unique<TvoMsDosFileInfoParser>());
    builtIn.RegisterParser(std::make_unique<TvoNetWareFileInfoParser>());
    builtIn.RegisterParser(std::make_unique<TvoUnixFileInfoParser>());
    builtIn.RegisterParser(std::make_unique<TvoOs2FileInfoParser>());
    builtIn.RegisterParser(std::make_unique<TvoAs400FileInfoParser>());
    builtIn.RegisterParser(std::make_unique<TvoEplfFileInfoParser>());
    builtIn.RegisterParser(std::make_unique<TvoVmsFileInfoParser>());
    builtIn.RegisterParser(std::make_unique<TvoMvsFileInfoParser>());
    builtIn.RegisterParser(std::make_unique<TvoUnixVariantFileInfoParser>());
    return builtIn;
  }();
  return registry;
}

// The parser lands behind the nine built-in ones, so in registration order it gets only the lines
// they all decline.
void RegisterParser(std::unique_ptr<TvoFtpFileInfoParser> AParser)
{
  ParserRegistry().RegisterParser(std::move(AParser));
}

const TvoFtpFileInfoParser* FindParser(std::string_view ALine)
{
  return ParserRegistry().FindParser(ALine);
}

void ParseDirectoryLines(
  const TStringList& ALines,
  const std::function<void(const TvoFtpFileInfo& AFileInfo, const std::string& ASource)>& AReport)
{
  TvoFtpListingParser listing(ParserRegistry(), AReport);
  for (int32_t i = 0; i < ALines.Count(); ++i)
    listing.AddLine(ALines[i]);
  // Has to follow the last AddLine, since only here does the listing parser learn that no second
  // line is coming.
  listing.Finish();
}

} // namespace vo
