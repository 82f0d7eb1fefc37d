/*
 * Keeps an ordered list of text lines, each paired with an integer, and tells one listener about
 * changes. Access by index passes one bounds check before it touches the vector. Changes end in
 * Changed, which calls OnChange or, between BeginUpdate and EndUpdate, only notes that something
 * happened; the outermost EndUpdate then sends one notification for the whole batch.
 */
#include "platform/voStringList.h"

#include "platform/voException.h"
#include "platform/voTextCase.h"

namespace vo {

// Copies only the items: OnChange and the update count start fresh, so the copy does not notify
// the original's listener.
TStringList::TStringList(const TStringList& AOther) : TObject(AOther), FItems(AOther.FItems) {}

TStringList& TStringList::operator=(const TStringList& AOther)
{
  Assign(AOther);
  return *this;
}

void TStringList::CheckIndex(int32_t AIndex, bool AllowEnd) const
{
  // With 3 items, indexes 0 to 2 pass and AllowEnd adds 3; in an empty list only 0 passes, and
  // only with AllowEnd.
  const int32_t limit = AllowEnd ? Count() : Count() - 1;
  if (AIndex < 0 || AIndex > limit)
    throw EStringListError("List index out of bounds (" + std::to_string(AIndex) + ")");
}

void TStringList::Changed()
{
  if (FUpdateCount > 0) {
    FChangedWhileUpdating = true;
    return;
  }
  // Calling a copy lets the handler replace or clear OnChange while it runs.
  if (auto handler = OnChange)
    handler(this);
}

void TStringList::EndUpdate()
{
  // An EndUpdate without its BeginUpdate does nothing, so the count cannot go below zero.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedWhileUpdating) {
    FChangedWhileUpdating = false;
    Changed();
  }
}

const std::string& TStringList::Strings(int32_t AIndex) const
{
  CheckIndex(AIndex);
  return FItems[static_cast<size_t>(AIndex)].Text;
}

void TStringList::SetStrings(int32_t AIndex, std::string AValue)
{
  CheckIndex(AIndex);
  FItems[static_cast<size_t>(AIndex)].Text = std::move(AValue);
  Changed();
}

void TStringList::AppendToString(int32_t AIndex, std::string_view AText)
{
  CheckIndex(AIndex);
  FItems[static_cast<size_t>(AIndex)].Text.append(AText);
  Changed();
}

int64_t TStringList::Objects(int32_t AIndex) const
{
  CheckIndex(AIndex);
  return FItems[static_cast<size_t>(AIndex)].Object;
}

void TStringList::SetObjects(int32_t AIndex, int64_t AValue)
{
  CheckIndex(AIndex);
  FItems[static_cast<size_t>(AIndex)].Object = AValue;
  Changed();
}

int32_t TStringList::Add(std::string ALine, int64_t AObject)
{
  FItems.push_back({std::move(ALine), AObject});
  Changed();
  return Count() - 1;
}

void TStringList::Insert(int32_t AIndex, std::string ALine, int64_t AObject)
{
  CheckIndex(AIndex, true);
  FItems.insert(FItems.begin() + AIndex, {std::move(ALine), AObject});
  Changed();
}

void TStringList::Delete(int32_t AIndex)
{
  CheckIndex(AIndex);
  FItems.erase(FItems.begin() + AIndex);
  Changed();
}

void TStringList::Clear()
{
  if (FItems.empty())
    return;
  FItems.clear();
  Changed();
}

void TStringList::AddStrings(const TStringList& AOther)
{
  if (AOther.FItems.empty())
    return;
  const auto copy = AOther.FItems; // AOther may be this list
  FItems.insert(FItems.end(), copy.begin(), copy.end());
  Changed();
}

void TStringList::Assign(const TStringList& AOther)
{
  if (&AOther == this)
    return;
  FItems = AOther.FItems;
  Changed();
}

void TStringList::Assign(TStringList&& AOther)
{
  if (&AOther == this)
    return;
  FItems = std::move(AOther.FItems);
  // A moved-from vector has no guaranteed content, so this makes AOther empty for certain. Its own
  // OnChange is not called.
  AOther.FItems.clear();
  Changed();
}

int32_t TStringList::IndexOf(std::string_view AText) const
{
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i].Text, AText))
      return static_cast<int32_t>(i);
  return -1;
}

std::string TStringList::Text() const
{
  std::string result;
  for (const auto& item : FItems) {
    result += item.Text;
    result += "\r\n";
  }
  return result;
}

void TStringList::SetText(std::string_view AText)
{
  // Lines are gathered aside because AText may point into this list's own strings, which must live
  // until the last one is read.
  std::vector<TItem> items;
  size_t pos = 0;
  while (pos < AText.size()) {
    const size_t end = AText.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      items.push_back({std::string(AText.substr(pos)), 0});
      break;
    }
    items.push_back({std::string(AText.substr(pos, end - pos)), 0});
    pos = end + 1;
    // CR LF counts as one break: "a\r\n\r\nb" gives "a", an empty line and "b".
    if (AText[end] == '\r' && pos < AText.size() && AText[pos] == '\n')
      ++pos;
  }
  FItems = std::move(items);
  Changed();
}

} // namespace vo
