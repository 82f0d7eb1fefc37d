/*
 * Masks a command line by matching its verb and the space after it, then keeping only that prefix.
 */
#include "ftp/voFtpCommandMask.h"

#include <cctype>

namespace vo {
namespace {

bool HasVerb(std::string_view ALine, std::string_view AVerb)
{
  if (ALine.size() <= AVerb.size() || ALine[AVerb.size()] != ' ')
    return false;
  // Only the line's letter is raised to upper case, so AVerb must be in capitals.
  for (size_t i = 0; i < AVerb.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(ALine[i])) != AVerb[i])
      return false;
  return true;
}

} // namespace

std::string MaskFtpCommandSecrets(std::string_view ALine)
{
  for (std::string_view verb : {std::string_view("PASS"), std::string_view("ACCT")})
    if (HasVerb(ALine, verb))
      return std::string(ALine.substr(0, verb.size() + 1)) + "***";
  return std::string(ALine);
}

} // namespace vo
