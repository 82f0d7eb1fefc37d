#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vo VOFTP_EXPORT {

/// Ordered lines of text, each with an attached integer. Not thread-safe.
class TStringList : public TObject {
public:
  using TNotifyEvent = std::function<void(TObject* Sender)>;

  TStringList() = default;
  TStringList(const TStringList& AOther);
  TStringList& operator=(const TStringList& AOther);

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  bool Empty() const noexcept { return FItems.empty(); }

  /// Line AIndex (0-based); throws EStringListError when out of range.
  const std::string& Strings(int32_t AIndex) const;
  const std::string& operator[](int32_t AIndex) const { return Strings(AIndex); }
  void SetStrings(int32_t AIndex, std::string AValue);
  /// Appends AText to line AIndex in place (no copy of what the line holds already).
  void AppendToString(int32_t AIndex, std::string_view AText);
  int64_t Objects(int32_t AIndex) const;
  void SetObjects(int32_t AIndex, int64_t AValue);

  /// Appends a line; returns its index.
  int32_t Add(std::string ALine, int64_t AObject = 0);
  void Insert(int32_t AIndex, std::string ALine, int64_t AObject = 0);
  void Delete(int32_t AIndex);
  void Clear();
  void AddStrings(const TStringList& AOther);
  void Assign(const TStringList& AOther);
  /// Takes AOther's lines and their integers without copying them; AOther is left empty.
  void Assign(TStringList&& AOther);

  /// Index of the first line equal to AText ignoring case, -1 when none.
  int32_t IndexOf(std::string_view AText) const;

  /// Every line followed by CR LF.
  std::string Text() const;
  /// Replaces the content by the lines of AText, split at CR, LF and CR LF; a final line
  /// break adds no empty line.
  void SetText(std::string_view AText);

  /// Change notifications are held back until the matching EndUpdate.
  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate();
  int32_t UpdateCount() const noexcept { return FUpdateCount; }

  TNotifyEvent OnChange;

private:
  struct TItem {
    std::string Text;
    int64_t Object = 0;
  };
  void CheckIndex(int32_t AIndex, bool AllowEnd = false) const;
  void Changed();

  std::vector<TItem> FItems;
  int32_t FUpdateCount = 0;
  bool FChangedWhileUpdating = false;
};

} // namespace VOFTP_EXPORT
