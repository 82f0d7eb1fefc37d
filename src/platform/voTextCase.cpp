/*
 * Changes case, compares and trims by plain ASCII rules, independent of the locale. Bytes outside
 * the ASCII letters keep their value, so UTF-8 sequences survive case conversion.
 */
#include "platform/voTextCase.h"

namespace vo {

char LowerChar(char AChar) noexcept
{
  return (AChar >= 'A' && AChar <= 'Z') ? static_cast<char>(AChar - 'A' + 'a') : AChar;
}

char UpperChar(char AChar) noexcept
{
  return (AChar >= 'a' && AChar <= 'z') ? static_cast<char>(AChar - 'a' + 'A') : AChar;
}

std::string LowerCase(std::string_view AText)
{
  std::string result(AText);
  for (char& c : result)
    c = LowerChar(c);
  return result;
}

std::string UpperCase(std::string_view AText)
{
  std::string result(AText);
  for (char& c : result)
    c = UpperChar(c);
  return result;
}

bool SameText(std::string_view A, std::string_view B) noexcept
{
  // Case folding never changes the length, so unequal sizes settle it early.
  if (A.size() != B.size())
    return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerChar(A[i]) != LowerChar(B[i]))
      return false;
  return true;
}

namespace {
bool IsBlank(char AChar) noexcept
{
  // Control characters count as blank too. Without the cast, bytes above 127 would be negative
  // where char is signed and be trimmed as well.
  return static_cast<unsigned char>(AChar) <= ' ';
}
} // namespace

std::string TrimLeft(std::string_view AText)
{
  size_t begin = 0;
  while (begin < AText.size() && IsBlank(AText[begin]))
    ++begin;
  return std::string(AText.substr(begin));
}

std::string TrimRight(std::string_view AText)
{
  size_t end = AText.size();
  while (end > 0 && IsBlank(AText[end - 1]))
    --end;
  return std::string(AText.substr(0, end));
}

std::string Trim(std::string_view AText)
{
  // Text made only of blanks gives an empty string.
  return TrimLeft(TrimRight(AText));
}

} // namespace vo
