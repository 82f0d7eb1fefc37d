#pragma once

#include <QString>
#include <QTreeWidgetItem>

#include <cstdint>

class QTreeWidget;

namespace vo {

/// What an entry of a file pane is.
enum class TvoEntryKind { ekFile, ekFolder, ekLink };

/// The columns of both file panes.
enum TvoFileColumn { fcName = 0, fcSize = 1, fcModified = 2, fcPermissions = 3, fcCount = 4 };

/// What a row shows: the date as text and as a number that sorts it.
struct TvoFileFacts {
  QString Name;
  TvoEntryKind Kind = TvoEntryKind::ekFile;
  /// Bytes; negative when unknown (and for folders).
  int64_t Size = -1;
  QString Modified;
  double ModifiedKey = 0;
  QString Permissions;
};

/// One entry of a file pane: folders first, then by the column sorted on (names ignoring
/// case first, sizes by their bytes though they read "1.5 MiB", dates by time).
class TvoFileRow : public QTreeWidgetItem {
public:
  explicit TvoFileRow(const TvoFileFacts& AFacts);

  TvoEntryKind Kind() const noexcept { return FKind; }
  bool operator<(const QTreeWidgetItem& AOther) const override;

private:
  TvoEntryKind FKind;
  int64_t FSize;
  double FModifiedKey;
};

/// The kind of AItem, a file for anything that is no TvoFileRow.
TvoEntryKind KindOf(const QTreeWidgetItem* AItem);
/// Sets up ATree as a file pane's list: the four columns, sortable by a click on their
/// heading, one row selected at a time, no tree decoration.
void SetUpFileTree(QTreeWidget* ATree);
/// "1.5 MiB"; empty for a negative size.
QString ReadableSize(int64_t ABytes);

} // namespace vo
