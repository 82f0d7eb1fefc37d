#pragma once

#include <QTreeWidget>

#include <functional>

class QMimeData;

namespace vo {

/// The list of a file pane (see SetUpFileTree) whose entries can be dragged; DragData
/// says what a drag of the selected entries carries (nothing is dragged without it).
class TvoFileTree : public QTreeWidget {
public:
  explicit TvoFileTree(QWidget* AParent = nullptr);

  std::function<QMimeData*()> DragData;
  /// What a drag of the current selection carries; nullptr when nothing may be dragged.
  QMimeData* SelectionDragData() const { return DragData ? DragData() : nullptr; }

protected:
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& AItems) const override;
  QStringList mimeTypes() const override;
};

/// The type of a drag from the server's list: its entry names, one a line.
inline constexpr const char* kRemoteEntriesMimeType = "application/x-voftp-remote-entries";

} // namespace vo
