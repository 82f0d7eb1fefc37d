/*
 * Keeps an index of the header fields found in a caller's list of lines and edits those lines in
 * place. Parse comes first: it stores the list's address, the end of the block and, for each
 * field, its lower-cased name with its line number. Lookups turn a name into a field index, then
 * into lines that are read straight from the list. InsertFieldLine and RemoveFieldAt parse again
 * after the change, while InsertLines, DeleteFieldLines and InsertItem leave that to the caller.
 * The item methods work on plain text and need no Parse, except those that add an item to a field.
 */
#include "http/voHeaderFieldList.h"

#include "platform/voTextCase.h"
#include "text/voUtils.h"

#include <algorithm>

namespace vo {

namespace {

bool Contains(std::string_view AChars, char AChar) noexcept
{
  return AChars.find(AChar) != std::string_view::npos;
}

/// total / pieces rounded to the nearest integer, halves to the even neighbour.
int32_t RoundedQuotient(int32_t ATotal, int32_t APieces) noexcept
{
  const int32_t quotient = ATotal / APieces;
  const int32_t twiceRemainder = 2 * (ATotal % APieces);
  // Halves go to the even neighbour: 7/2 gives quotient 3 and twice the remainder 2, equal to the
  // divisor, so the odd 3 becomes 4; 5/2 stays at 2.
  if (twiceRemainder > APieces || (twiceRemainder == APieces && quotient % 2 != 0))
    return quotient + 1;
  return quotient;
}

} // namespace

std::string_view TvoHeaderFieldList::GetQuoteChars() const
{
  return "\"'";
}
std::string_view TvoHeaderFieldList::GetItemDelimiters() const
{
  return ",;";
}
std::string_view TvoHeaderFieldList::GetFoldSpecialChars() const
{
  return "\"'(),;<>";
}
std::string_view TvoHeaderFieldList::GetWhiteSpace() const
{
  return "\t\n\r ";
}

// An empty line is no continuation, so loops that walk a field's lines stop at the end of the
// block without looking at FEndIndex.
bool TvoHeaderFieldList::IsContinuation(const std::string& ALine) noexcept
{
  return !ALine.empty() && (ALine[0] == '\t' || ALine[0] == ' ');
}

// Also false before the first Parse, when FSource is null; the getters and editors that take a
// field index rely on this for -1 as well.
bool TvoHeaderFieldList::ValidField(int32_t AFieldIndex) const noexcept
{
  return FSource != nullptr && AFieldIndex >= 0 && AFieldIndex < FFieldNames.Count();
}

int32_t TvoHeaderFieldList::Parse(int32_t AStartIndex, TStringList& ALines)
{
  FStartIndex = AStartIndex;
  FFieldNames.Clear();
  // Only the address is kept, so the list must outlive every later call that reads or edits
  // fields.
  FSource = &ALines;
  // A negative start is read as 0. A start beyond the list skips the loop and becomes FEndIndex
  // unchanged, which is why InsertFieldLine also limits its index by Count.
  int32_t i = std::max(AStartIndex, 0);
  for (; i < ALines.Count(); ++i) {
    const std::string& line = ALines[i];
    if (line.empty())
      break;
    if (IsContinuation(line))
      continue;
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
      FFieldNames.Add(LowerCase(std::string_view(line).substr(0, colon)), i);
  }
  FEndIndex = i;
  return FEndIndex;
}

void TvoHeaderFieldList::Reparse()
{
  if (FSource != nullptr)
    Parse(FStartIndex, *FSource);
}

int32_t TvoHeaderFieldList::IndexOfField(std::string_view AName) const
{
  for (int32_t i = 0; i < FFieldNames.Count(); ++i)
    if (SameText(FFieldNames[i], AName))
      return i;
  return -1;
}

std::string TvoHeaderFieldList::GetFieldName(int32_t AFieldIndex) const
{
  if (!ValidField(AFieldIndex))
    return {};
  // Taken from the line itself, because FFieldNames holds the name in lower case.
  const std::string& line = (*FSource)[GetFieldLine(AFieldIndex)];
  return line.substr(0, line.find(':'));
}

int32_t TvoHeaderFieldList::GetFieldLine(int32_t AFieldIndex) const
{
  if (!ValidField(AFieldIndex))
    return -1;
  return static_cast<int32_t>(FFieldNames.Objects(AFieldIndex));
}

int32_t TvoHeaderFieldList::GetFieldLastLine(int32_t AFieldIndex) const
{
  int32_t last = GetFieldLine(AFieldIndex);
  if (last < 0)
    return -1;
  while (last + 1 < FSource->Count() && IsContinuation((*FSource)[last + 1]))
    ++last;
  return last;
}

std::string TvoHeaderFieldList::GetRawFieldValue(int32_t AFieldIndex) const
{
  const int32_t first = GetFieldLine(AFieldIndex);
  if (first < 0)
    return {};
  const std::string& line = (*FSource)[first];
  std::string value = line.substr(line.find(':') + 1);
  if (!value.empty() && (value[0] == '\t' || value[0] == ' '))
    value.erase(0, 1);
  // The lines "A: x," and TAB "b" give "x,b"; with a space in place of the TAB they give "x, b".
  for (int32_t i = first + 1; i < FSource->Count() && IsContinuation((*FSource)[i]); ++i) {
    const std::string& piece = (*FSource)[i];
    // A leading space is kept: it separates the pieces of the unfolded value.
    value.append(piece, piece[0] == '\t' ? 1 : 0);
  }
  return value;
}

std::string TvoHeaderFieldList::GetFieldValue(int32_t AFieldIndex) const
{
  return Trim(GetRawFieldValue(AFieldIndex));
}

std::string TvoHeaderFieldList::GetFieldValueByName(std::string_view AName) const
{
  // An unknown name arrives as -1, which GetFieldLine rejects, so the result is an empty string,
  // the same as for a field without a value.
  return GetFieldValue(IndexOfField(AName));
}

void TvoHeaderFieldList::FoldLine(std::string_view AText, int32_t ALineIndex, std::string_view AFirstPrefix,
                                  std::string_view AFurtherPrefix)
{
  // One more than the length, because start counts from 1 and must stay below total; an empty text
  // therefore yields no piece.
  const int32_t total = static_cast<int32_t>(AText.size()) + 1;
  const int32_t pieces = total / FCharsPerLine + (total % FCharsPerLine != 0 ? 1 : 0);
  // Evens out the pieces instead of leaving a short last one: 100 characters at 40 per line make
  // total 101, pieces 3 and size 34, so the lines carry 34, 34 and 32 characters. The prefixes are
  // not counted.
  const int32_t size = RoundedQuotient(total, pieces);
  for (int32_t start = 1; start < total; start += size) {
    const std::string_view piece = AText.substr(static_cast<size_t>(start - 1), static_cast<size_t>(size));
    // A lone delimiter or bracket would make a line of its own: it stays with the line above.
    if (piece.size() == 1 && Contains(GetFoldSpecialChars(), piece[0]) && ALineIndex > 1) {
      // Rounding down can leave one character over: 21 characters at 5 per line give size 4 and a
      // sixth piece of length 1. No line is added here, so ALineIndex and FEndIndex stay.
      FSource->SetStrings(ALineIndex - 1, (*FSource)[ALineIndex - 1] + std::string(piece));
      continue;
    }
    FSource->Insert(ALineIndex, std::string(start == 1 ? AFirstPrefix : AFurtherPrefix) + std::string(piece));
    ++ALineIndex;
    ++FEndIndex;
  }
}

void TvoHeaderFieldList::InsertFieldLine(int32_t ALineIndex, const std::string& ALine, bool AAllowFold)
{
  if (FSource == nullptr || ALine.empty())
    return;
  const int32_t index = std::clamp(ALineIndex, 0, std::min(FEndIndex, FSource->Count()));
  // The TAB before further pieces makes them continuation lines, and GetRawFieldValue drops it
  // again, so the pieces join as they were cut.
  if (AAllowFold && FCharsPerLine > 0)
    FoldLine(ALine, index, "", "\t");
  else
    FSource->Insert(index, ALine);
  // Moves FEndIndex past the new line, so that the next field added at the end follows this one.
  Reparse();
}

void TvoHeaderFieldList::AddField(std::string_view AName, std::string_view AValue)
{
  if (!AValue.empty())
    InsertFieldLine(FEndIndex, std::string(AName) + ": " + std::string(AValue), true);
}

void TvoHeaderFieldList::AddFieldIfAbsent(std::string_view AName, std::string_view AValue)
{
  if (IndexOfField(AName) < 0)
    AddField(AName, AValue);
}

// AddField ignores an empty value, so this is the way to create a field whose items are added
// afterwards.
void TvoHeaderFieldList::AddEmptyField(std::string_view AName)
{
  InsertFieldLine(FEndIndex, std::string(AName) + ":", true);
}

void TvoHeaderFieldList::AddLines(const TStringList& ALines)
{
  // FEndIndex is read anew in each round, after InsertFieldLine has moved it, which keeps the
  // lines in their order. Empty lines are skipped there.
  for (int32_t i = 0; i < ALines.Count(); ++i)
    InsertFieldLine(FEndIndex, ALines[i], true);
}

void TvoHeaderFieldList::InsertLines(int32_t ALineIndex, const TStringList& ALines)
{
  if (FSource == nullptr)
    return;
  // The limit is the whole list, not the block, and the lines go in as they are: nothing is
  // folded, and an empty one would end the block at the next Parse.
  const int32_t index = std::clamp(ALineIndex, 0, FSource->Count());
  for (int32_t i = 0; i < ALines.Count(); ++i)
    FSource->Insert(index + i, ALines[i]);
  FEndIndex += ALines.Count();
}

void TvoHeaderFieldList::DeleteFieldLines(int32_t AFieldIndex)
{
  const int32_t first = GetFieldLine(AFieldIndex);
  if (first < 0)
    return;
  // Runs from the last line up, so a deletion does not shift the lines still to be deleted.
  for (int32_t last = GetFieldLastLine(AFieldIndex); last >= first; --last)
    FSource->Delete(last);
}

void TvoHeaderFieldList::RemoveFieldAt(int32_t AFieldIndex)
{
  if (!ValidField(AFieldIndex))
    return;
  DeleteFieldLines(AFieldIndex);
  Reparse();
}

void TvoHeaderFieldList::RemoveField(std::string_view AName)
{
  RemoveFieldAt(IndexOfField(AName));
}

TvoHeaderItem TvoHeaderFieldList::FindItem(std::string_view AText, std::string_view AItemName) const
{
  TvoHeaderItem item;
  size_t valueStart = 0;
  if (AItemName.empty()) {
    if (AText.empty())
      return item;
    item.Position = 1;
  } else {
    // The first occurrence of the name followed (after white space) by "=" wins, even when it
    // is the end of a longer name or lies inside a quoted value.
    const std::string text = LowerCase(AText);
    // Positions found in the lower-cased copy are used on AText itself, so LowerCase must keep the
    // length.
    const std::string name = LowerCase(AItemName);
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      size_t after = at + name.size();
      while (after < text.size() && Contains(GetWhiteSpace(), text[after]))
        ++after;
      if (after < text.size() && text[after] == '=') {
        item.Position = static_cast<int32_t>(at) + 1;
        valueStart = after + 1;
        break;
      }
    }
    if (item.Position == 0)
      return item;
  }
  // Looking for charset in text/html; charset="a;b"; x=1 gives Position 12, Length 13 and the
  // value "a;b" with its quotes, since the inner semicolon is skipped.
  size_t end = valueStart;
  char quote = 0;
  for (; end < AText.size(); ++end) {
    const char c = AText[end];
    if (quote != 0) {
      if (c == quote) {
        // The closing quote belongs to the value and ends it, even if other text follows before
        // the delimiter. Without a closing quote the value runs to the end of AText.
        ++end;
        break;
      }
    } else if (Contains(GetQuoteChars(), c)) {
      quote = c;
    } else if (Contains(GetItemDelimiters(), c)) {
      break;
    }
  }
  item.Value = std::string(AText.substr(valueStart, end - valueStart));
  item.Length = static_cast<int32_t>(end) - (item.Position - 1);
  return item;
}

std::string TvoHeaderFieldList::GetItem(std::string_view AText, std::string_view AItemName) const
{
  std::string value = Trim(FindItem(AText, AItemName).Value);
  // Both ends must be quote characters, otherwise the value stays as it is. A single quote
  // character alone passes both tests and gives an empty string.
  if (!value.empty() && Contains(GetQuoteChars(), value.front()) && Contains(GetQuoteChars(), value.back()))
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
  return value;
}

std::string TvoHeaderFieldList::RemoveItem(std::string_view AText, std::string_view AItemName) const
{
  const TvoHeaderItem item = FindItem(AText, AItemName);
  std::string text(AText);
  if (item.Position == 0)
    return text;
  size_t start = static_cast<size_t>(item.Position - 1);
  size_t end = start + static_cast<size_t>(item.Length);
  if (end < text.size() && text[end] == FItemDelimiter)
    ++end;
  // Removing b from "a=1; b=2; c=3" takes its own delimiter and leaves "a=1; c=3". Removing c, the
  // last item, finds no delimiter behind it, so the one before it goes and "a=1; b=2" remains.
  const bool isLast = text.find_first_not_of(GetWhiteSpace(), end) == std::string::npos;
  while (start > 0 && (Contains(GetWhiteSpace(), text[start - 1]) || (isLast && text[start - 1] == FItemDelimiter)))
    --start;
  text.erase(start, end - start);
  return text;
}

std::string TvoHeaderFieldList::ClearItemValue(std::string_view AText, std::string_view AItemName) const
{
  const TvoHeaderItem item = FindItem(AText, AItemName);
  std::string text(AText);
  if (item.Position == 0)
    return text;
  const size_t end = static_cast<size_t>(item.Position) - 1 + static_cast<size_t>(item.Length);
  // The value is the tail of the item, so it is measured back from the end; white space between
  // the name and "=" is kept.
  text.erase(end - item.Value.size(), item.Value.size());
  return text;
}

void TvoHeaderFieldList::InsertItem(int32_t AFieldIndex, std::string_view AItemName, std::string_view AValue,
                                    bool AOnNewLine)
{
  if (!ValidField(AFieldIndex))
    return;
  std::string item(AItemName);
  if (item.empty() || item.back() != '=')
    item += '=';
  item += Trim(AValue);

  const int32_t last = GetFieldLastLine(AFieldIndex);
  std::string line = (*FSource)[last];
  const std::string trimmed = Trim(line);
  // A line ending in ":" has no item yet and one ending in the delimiter is ready for the next, so
  // neither gets another delimiter.
  if (!trimmed.empty() && trimmed.back() != ':' && trimmed.back() != FItemDelimiter)
    line += FItemDelimiter;

  // The 2 covers the joining space and one spare character. A line starting with TAB and space is
  // a further piece of a folded item, as written below, and is not extended.
  const bool fits = FCharsPerLine <= 0 ||
                    (static_cast<int32_t>(line.size() + item.size()) + 2 <= FCharsPerLine && line.rfind("\t ", 0) != 0);
  if (!AOnNewLine && fits) {
    FSource->SetStrings(last, line + " " + item);
    return;
  }
  // Stores the delimiter added above before the item goes to the next line. Added lines shift the
  // fields below, so their indexes need a new Parse.
  FSource->SetStrings(last, line);
  if (FCharsPerLine > 0)
    FoldLine(item, last + 1, "\t", "\t ");
  else
    FSource->Insert(last + 1, "\t" + item);
}

void TvoHeaderFieldList::AddItemAt(int32_t AFieldIndex, std::string_view AItemName, bool AOnNewLine,
                                   std::string_view AValue)
{
  if (!Trim(AValue).empty())
    InsertItem(AFieldIndex, AItemName, AValue, AOnNewLine);
}

void TvoHeaderFieldList::AddItem(std::string_view AFieldName, std::string_view AItemName, std::string_view AValue,
                                 bool AOnNewLine)
{
  AddItemAt(IndexOfField(AFieldName), AItemName, AOnNewLine, AValue);
}

void TvoHeaderFieldList::AddQuotedItemAt(int32_t AFieldIndex, std::string_view AItemName, bool AOnNewLine,
                                         std::string_view AValue)
{
  AddItemAt(AFieldIndex, AItemName, AOnNewLine, GetQuotedString(AValue));
}

void TvoHeaderFieldList::AddQuotedItem(std::string_view AFieldName, std::string_view AItemName, std::string_view AValue,
                                       bool AOnNewLine)
{
  AddQuotedItemAt(IndexOfField(AFieldName), AItemName, AOnNewLine, AValue);
}

} // namespace vo
