// The file facts of TvoFtp: machine listings (MLSD, MLST), modification times (MDTM,
// MFMT) and server checksums (HASH and the X commands).

#include "ftp/voFtp.h"

#include "ftp/voFtpChecksumReply.h"
#include "ftp/voFtpMlsd.h"
#include "ftp/voFtpTimeValue.h"
#include "platform/voFormat.h"
#include "platform/voTextCase.h"

#include <algorithm>
#include <array>

namespace vo {

namespace {

constexpr size_t kMaxReplyInError = 200;

struct TAlgorithm {
  TvoFtpChecksumAlgorithm Algorithm;
  /// The name in HASH's feature line and replies.
  std::string_view HashName;
  /// The older command that answers it alone.
  std::string_view XCommand;
  size_t HexLength;
};

// In the order of preference.
constexpr std::array<TAlgorithm, 4> kAlgorithms = {{
  {TvoFtpChecksumAlgorithm::caSha256, "SHA-256", "XSHA256", 64},
  {TvoFtpChecksumAlgorithm::caSha1, "SHA-1", "XSHA1", 40},
  {TvoFtpChecksumAlgorithm::caMd5, "MD5", "XMD5", 32},
  {TvoFtpChecksumAlgorithm::caCrc32, "CRC32", "XCRC", 8},
}};

std::string_view FirstWord(std::string_view AText)
{
  return AText.substr(0, std::min(AText.find(' '), AText.size()));
}

// Whether a FEAT line lists AName after its first word ("HASH SHA-256*;SHA-1;MD5"), and
// whether it carries the "*" of the current choice there.
bool ListsName(std::string_view AFeature, std::string_view AName, bool& ACurrent)
{
  const size_t space = AFeature.find(' ');
  std::string_view names = space == std::string_view::npos ? std::string_view() : AFeature.substr(space + 1);
  while (!names.empty()) {
    const size_t end = std::min(names.find(';'), names.size());
    std::string_view name = names.substr(0, end);
    names.remove_prefix(std::min(end + 1, names.size()));
    while (!name.empty() && name.front() == ' ')
      name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ')
      name.remove_suffix(1);
    const bool current = !name.empty() && name.back() == '*';
    if (current)
      name.remove_suffix(1);
    if (SameText(name, AName)) {
      ACurrent = current;
      return true;
    }
  }
  return false;
}

[[noreturn]] void RaiseInvalidReply(const char* ACommand, const std::string& AText)
{
  throw EvoFtpError(std::string("The ") + ACommand +
                      " reply holds no valid answer: " + AText.substr(0, kMaxReplyInError),
                    fteInvalidReply);
}

} // namespace

void TvoFtp::SetUseMlsd(bool AValue)
{
  if (StoreIfChanged(FUseMlsd, AValue))
    DoChanged();
}

std::string TvoFtp::FeatureLine(std::string_view AName) const
{
  for (int32_t i = 0; i < FServerFeatures.Count(); ++i)
    if (SameText(FirstWord(FServerFeatures[i]), AName))
      return FServerFeatures[i];
  return {};
}

void TvoFtp::RequireFeature(std::string_view AName) const
{
  if (FeatureLine(AName).empty())
    throw EvoFtpError("The server does not support " + std::string(AName), fteCommandNotSupported);
}

std::string TvoFtp::LastReplyText()
{
  const TStringList& lines = ResponseLines();
  const std::string last = lines.Count() > 0 ? lines[lines.Count() - 1] : std::string();
  return last.size() > 4 ? Trim(last.substr(4)) : std::string();
}

bool TvoFtp::UsesMlsdFor(const std::string& APathMask) const
{
  // MLSD takes a path, neither a pattern nor the options LIST takes ("-a").
  return FUseMlsd && !FeatureLine("MLST").empty() && APathMask.find_first_of("*?[") == std::string::npos &&
         !Trim(APathMask).starts_with('-');
}

void TvoFtp::AskForUsedFacts(bool AWithTransferSettings)
{
  if (FMlstFactsAsked)
    return;
  FMlstFactsAsked = true;
  const std::string options = MlstOptionsFor(FeatureLine("MLST"));
  if (options.empty())
    return;
  // Pipelined, it goes in one write with the transfer's settings: a round trip less.
  if (AWithTransferSettings && FPipelineCommands && !FPipeliningFailed)
    FFactsOptionsDue = "OPTS MLST " + options;
  else
    SendSilentCommand("OPTS MLST " + options, {200});
}

void TvoFtp::ListMachineDirectory(const std::string& APath)
{
  AskForUsedFacts(true);
  TvoFtpFileInfo entry;
  ReceiveListing("MLSD", APath, [this, &entry](std::string_view ALine) {
    entry.Clear();
    ParseMlsdLine(entry, ALine);
    DoDirectoryListing(entry, std::string(ALine));
  });
}

void TvoFtp::RemoteFileInfo(const std::string& APath, TvoFtpFileInfo& AEntry)
{
  TOperationScope busy(*this);
  RequireFeature("MLST");
  AskForUsedFacts(false);
  SendCommandCheckFmt("MLST %s", {250}, APath);
  // The facts come on a line of their own that starts with a space.
  const TStringList& lines = ResponseLines();
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    AEntry.Clear();
    if (line.size() > 1 && line[0] == ' ' && ParseMlsdLine(AEntry, std::string_view(line).substr(1)))
      return;
  }
  RaiseInvalidReply("MLST", lines.Text());
}

TDateTime TvoFtp::RemoteFileModifiedUtc(const std::string& AName)
{
  TOperationScope busy(*this);
  return QueryModifiedUtc(AName);
}

TDateTime TvoFtp::QueryModifiedUtc(const std::string& AName)
{
  RequireFeature("MDTM");
  SendCommandCheckFmt("MDTM %s", {213}, AName);
  TDateTime utc = 0;
  const std::string text = LastReplyText();
  if (!ParseFtpTimeValue(text, utc))
    RaiseInvalidReply("MDTM", text);
  return utc;
}

void TvoFtp::SetRemoteFileModifiedUtc(const std::string& AName, TDateTime AUtc)
{
  TOperationScope busy(*this);
  RequireFeature("MFMT");
  SendCommandCheckFmt("MFMT %s %s", {213}, FormatFtpTimeValue(AUtc, false), AName);
}

TvoFtpChecksum TvoFtp::RemoteFileChecksum(const std::string& AName, int64_t AOffset, int64_t ACount)
{
  TOperationScope busy(*this);
  if (!FeatureLine("HASH").empty())
    return ChecksumWithHash(AName, AOffset, ACount);
  return ChecksumWithXCommand(AName, AOffset, ACount);
}

TvoFtpChecksum TvoFtp::ChecksumWithHash(const std::string& AName, int64_t AOffset, int64_t ACount)
{
  const std::string feature = FeatureLine("HASH");
  for (const TAlgorithm& algorithm : kAlgorithms) {
    bool current = false;
    if (!ListsName(feature, algorithm.HashName, current))
      continue;
    // FEAT shows the choice at the login; OPTS HASH changes it for the session.
    if (!(current && FHashAlgorithm.empty()) && !SameText(FHashAlgorithm, algorithm.HashName)) {
      SendCommandCheck("OPTS HASH " + std::string(algorithm.HashName), {200});
      FHashAlgorithm = algorithm.HashName;
    }
    const bool ranged = AOffset > 0 || ACount >= 0;
    int64_t first = 0;
    int64_t last = 0;
    if (ranged)
      SendHashRange(AName, AOffset, ACount, first, last);
    SendCommandCheckFmt("HASH %s", {213}, AName);
    const std::string text = LastReplyText();
    if (ranged)
      // A range left standing would apply to the next transfer.
      SendSilentCommand("RANG 1 0", {350});
    TvoFtpChecksum checksum{algorithm.Algorithm, {}, "HASH"};
    int64_t replyFirst = 0;
    int64_t replyEnd = 0;
    if (!ParseHashReply(text, algorithm.HashName, algorithm.HexLength, checksum.Value, replyFirst, replyEnd))
      RaiseInvalidReply("HASH", text);
    // A server that passes over the range answers for the whole file; that is not the
    // checksum asked for. The end may be the last byte or the one after it.
    if (ranged && (replyFirst != first || (replyEnd != last && replyEnd != last + 1)))
      throw EvoFtpError(Format("The server's HASH answered for bytes %d-%d, not for the range %d-%d asked for",
                               replyFirst, replyEnd, first, last),
                        fteCommandNotSupported);
    return checksum;
  }
  throw EvoFtpError("The server's HASH offers none of SHA-256, SHA-1, MD5 and CRC32", fteCommandNotSupported);
}

void TvoFtp::SendHashRange(const std::string& AName, int64_t AOffset, int64_t ACount, int64_t& AFirst, int64_t& ALast)
{
  RequireFeature("RANG");
  if (ACount == 0)
    throw EvoFtpError("The checksum range is empty", fteInvalidReply);
  const int64_t first = std::max<int64_t>(AOffset, 0);
  // RANG names the first and the last byte.
  int64_t last = first + ACount - 1;
  if (ACount < 0) {
    last = QueryRemoteFileSize(AName) - 1;
    if (last < first)
      throw EvoFtpError("The checksum range starts behind the end of " + AName, fteInvalidReply);
  } else {
    // Servers such as ProFTPD take byte ranges in binary mode only; SIZE above sets it too.
    TellTransferType();
  }
  SendCommandCheckFmt("RANG %d %d", {350}, first, last);
  AFirst = first;
  ALast = last;
}

TvoFtpChecksum TvoFtp::ChecksumWithXCommand(const std::string& AName, int64_t AOffset, int64_t ACount)
{
  for (const TAlgorithm& algorithm : kAlgorithms) {
    if (FeatureLine(algorithm.XCommand).empty())
      continue;
    if (AOffset > 0 || ACount >= 0)
      throw EvoFtpError("The server's " + std::string(algorithm.XCommand) + " answers for whole files only",
                        fteCommandNotSupported);
    SendCommandCheckFmt("%s %s", {213, 250}, std::string(algorithm.XCommand), AName);
    TvoFtpChecksum checksum{algorithm.Algorithm, {}, std::string(algorithm.XCommand)};
    const std::string text = LastReplyText();
    if (!ParseXChecksumReply(text, algorithm.HexLength, checksum.Value))
      RaiseInvalidReply(std::string(algorithm.XCommand).c_str(), text);
    return checksum;
  }
  throw EvoFtpError("The server offers no checksum command (HASH, XSHA256, XSHA1, XMD5 or XCRC)",
                    fteCommandNotSupported);
}

} // namespace vo
