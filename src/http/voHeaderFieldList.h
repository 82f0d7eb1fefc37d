#pragma once

#include "platform/voExport.h"
#include "platform/voStringList.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// Where an item (name=value) sits inside a field value: 1-based position (0: not found),
/// length of name, "=" and raw value together, and the raw value (quotes kept).
struct TvoHeaderItem {
  int32_t Position = 0;
  int32_t Length = 0;
  std::string Value;
};

/// Edits and queries a block of header lines inside a line list owned by the caller.
///
/// A block runs from StartIndex up to the first empty line (or the end of the list). A line
/// beginning with TAB or space continues the field above it; any other line with a ":"
/// starts a field named by the text before its first ":"; other lines belong to the block
/// but start no field. Field indexes count fields in line order and stay valid only until
/// the lines change without a new Parse. Not thread-safe.
class TvoHeaderFieldList : public TObject {
public:
  TvoHeaderFieldList() = default;
  TvoHeaderFieldList(const TvoHeaderFieldList&) = delete;
  TvoHeaderFieldList& operator=(const TvoHeaderFieldList&) = delete;

  int32_t CharsPerLine() const noexcept { return FCharsPerLine; }
  void SetCharsPerLine(int32_t AValue) noexcept { FCharsPerLine = AValue; }
  char ItemDelimiter() const noexcept { return FItemDelimiter; }
  void SetItemDelimiter(char AValue) noexcept { FItemDelimiter = AValue; }
  int32_t StartIndex() const noexcept { return FStartIndex; }
  int32_t EndIndex() const noexcept { return FEndIndex; }
  TStringList* Source() const noexcept { return FSource; }
  /// Number of fields found by the last Parse.
  int32_t FieldCount() const noexcept { return FFieldNames.Count(); }

  virtual std::string_view GetQuoteChars() const;
  virtual std::string_view GetItemDelimiters() const;
  virtual std::string_view GetFoldSpecialChars() const;
  virtual std::string_view GetWhiteSpace() const;

  /// The unfolded value of a field: one leading TAB or space of the first line dropped,
  /// continuation lines appended with one leading TAB dropped. Empty for an invalid index.
  virtual std::string GetRawFieldValue(int32_t AFieldIndex) const;
  /// Finds the first item called AItemName in AText; an empty name takes the whole text up
  /// to the first item delimiter outside quotes.
  virtual TvoHeaderItem FindItem(std::string_view AText, std::string_view AItemName) const;
  /// Inserts ALine at ALineIndex (clamped to 0..EndIndex; an empty line is
  /// ignored), folded when AAllowFold and CharsPerLine > 0, then parses again.
  virtual void InsertFieldLine(int32_t ALineIndex, const std::string& ALine, bool AAllowFold);
  /// Appends AItemName=AValue to the field; nothing for an invalid index.
  virtual void InsertItem(int32_t AFieldIndex, std::string_view AItemName, std::string_view AValue, bool AOnNewLine);
  /// AText without the item, its delimiter and the white space before it.
  virtual std::string RemoveItem(std::string_view AText, std::string_view AItemName) const;
  /// AText with the item's value removed; its name and "=" stay.
  virtual std::string ClearItemValue(std::string_view AText, std::string_view AItemName) const;
  /// Inserts ALines at ALineIndex on and moves EndIndex on by their count, without parsing.
  virtual void InsertLines(int32_t ALineIndex, const TStringList& ALines);
  /// Deletes the field's first line and its continuation lines, without parsing.
  virtual void DeleteFieldLines(int32_t AFieldIndex);
  /// Indexes the block of ALines that starts at AStartIndex; returns EndIndex.
  virtual int32_t Parse(int32_t AStartIndex, TStringList& ALines);
  /// GetRawFieldValue, trimmed.
  virtual std::string GetFieldValue(int32_t AFieldIndex) const;
  /// The item's raw value, trimmed, with one pair of surrounding quote characters removed.
  virtual std::string GetItem(std::string_view AText, std::string_view AItemName) const;

  /// Index of the first field called AName (ignoring case); -1 when none.
  int32_t IndexOfField(std::string_view AName) const;
  /// The field's name as written in its line; empty for an invalid index.
  std::string GetFieldName(int32_t AFieldIndex) const;
  /// Line index of the field's first line; -1 for an invalid index.
  int32_t GetFieldLine(int32_t AFieldIndex) const;
  /// Line index of the field's last continuation line (its first line when it has none);
  /// -1 for an invalid index.
  int32_t GetFieldLastLine(int32_t AFieldIndex) const;
  std::string GetFieldValueByName(std::string_view AName) const;

  /// Adds "AName: AValue" at the end of the block unless AValue is empty; an existing field
  /// of that name stays.
  void AddField(std::string_view AName, std::string_view AValue);
  void AddFieldIfAbsent(std::string_view AName, std::string_view AValue);
  /// Adds "AName:" at the end of the block.
  void AddEmptyField(std::string_view AName);
  void AddLines(const TStringList& ALines);
  /// Removes the field and its continuation lines, then parses again.
  void RemoveFieldAt(int32_t AFieldIndex);
  /// Removes the first field called AName.
  void RemoveField(std::string_view AName);

  /// InsertItem when the trimmed value is not empty.
  void AddItemAt(int32_t AFieldIndex, std::string_view AItemName, bool AOnNewLine, std::string_view AValue);
  void AddItem(std::string_view AFieldName, std::string_view AItemName, std::string_view AValue,
               bool AOnNewLine = false);
  /// As AddItemAt, with the value put between double quotes unless it already begins or ends
  /// with one (so an empty value is added as two quote characters).
  void AddQuotedItemAt(int32_t AFieldIndex, std::string_view AItemName, bool AOnNewLine, std::string_view AValue);
  void AddQuotedItem(std::string_view AFieldName, std::string_view AItemName, std::string_view AValue,
                     bool AOnNewLine = false);

private:
  bool ValidField(int32_t AFieldIndex) const noexcept;
  static bool IsContinuation(const std::string& ALine) noexcept;
  /// Breaks AText into pieces of about CharsPerLine characters inserted from ALineIndex on.
  void FoldLine(std::string_view AText, int32_t ALineIndex, std::string_view AFirstPrefix,
                std::string_view AFurtherPrefix);
  void Reparse();

  TStringList FFieldNames;
  TStringList* FSource = nullptr;
  int32_t FEndIndex = 0;
  int32_t FStartIndex = 0;
  int32_t FCharsPerLine = 0;
  char FItemDelimiter = ';';
};

} // namespace VOFTP_EXPORT
