/*
 * Pulls a checksum out of the text of an FTP reply, word by word, with a cursor that NextWord
 * moves forward. ParseHashReply insists on a fixed order of algorithm, range and digits, while
 * ParseXChecksumReply takes the first word that fits, wherever it stands. Both write to the
 * caller's outputs only after all their checks have passed.
 */
#include "ftp/voFtpChecksumReply.h"

#include "ftp/voFtpUtils_p.h"
#include "platform/voTextCase.h"

#include <algorithm>

namespace vo {

namespace {

// The next word of AText from APosition on (separated by spaces); empty at the end.
std::string_view NextWord(std::string_view AText, size_t& APosition)
{
  const size_t start = AText.find_first_not_of(' ', APosition);
  if (start == std::string_view::npos) {
    APosition = AText.size();
    return {};
  }
  // Without a further space find gives npos, which min cuts down to the text's length, so the last
  // word needs no special case.
  const size_t end = std::min(AText.find(' ', start), AText.size());
  APosition = end;
  return AText.substr(start, end - start);
}

bool IsHex(char AChar) noexcept
{
  return (AChar >= '0' && AChar <= '9') || (AChar >= 'a' && AChar <= 'f') || (AChar >= 'A' && AChar <= 'F');
}

bool IsHexOfLength(std::string_view AWord, size_t ALength)
{
  if (AWord.size() != ALength)
    return false;
  for (char c : AWord)
    if (!IsHex(c))
      return false;
  return true;
}

bool IsDigits(std::string_view AText)
{
  if (AText.empty())
    return false;
  for (char c : AText)
    if (c < '0' || c > '9')
      return false;
  return true;
}

bool ParseByteRange(std::string_view AWord, int64_t& AFirst, int64_t& AEnd)
{
  const size_t dash = AWord.find('-');
  // Signs cannot get in: "-5" splits into an empty first part, which IsDigits refuses, and "0-4-9"
  // leaves "4-9" as the second. "0-49" gives 0 and 49.
  if (dash == std::string_view::npos || !IsDigits(AWord.substr(0, dash)) || !IsDigits(AWord.substr(dash + 1)))
    return false;
  return ftp_detail::TryTextToInt64(AWord.substr(0, dash), AFirst) &&
         ftp_detail::TryTextToInt64(AWord.substr(dash + 1), AEnd);
}

} // namespace

bool ParseHashReply(std::string_view AText, std::string_view AAlgorithm, size_t AHexLength, std::string& AHex,
                    int64_t& AFirst, int64_t& AEnd)
{
  size_t position = 0;
  int64_t first = 0;
  int64_t end = 0;
  // The order of the operands matters, since each NextWord call consumes a word.
  if (!SameText(NextWord(AText, position), AAlgorithm) || !ParseByteRange(NextWord(AText, position), first, end))
    return false;
  const std::string_view hex = NextWord(AText, position);
  if (!IsHexOfLength(hex, AHexLength))
    return false;
  AHex = LowerCase(hex);
  AFirst = first;
  AEnd = end;
  return true;
}

bool ParseXChecksumReply(std::string_view AText, size_t AHexLength, std::string& AHex)
{
  size_t position = 0;
  for (std::string_view word = NextWord(AText, position); !word.empty(); word = NextWord(AText, position))
    if (IsHexOfLength(word, AHexLength)) {
      AHex = LowerCase(word);
      return true;
    }
  return false;
}

} // namespace vo
