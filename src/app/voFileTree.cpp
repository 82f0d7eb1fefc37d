#include "app/voFileTree.h"

#include "app/voFileRow.h"

#include <QMimeData>

namespace vo {

TvoFileTree::TvoFileTree(QWidget* AParent) : QTreeWidget(AParent)
{
  SetUpFileTree(this);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
}

QMimeData* TvoFileTree::mimeData(const QList<QTreeWidgetItem*>&) const
{
  return SelectionDragData();
}

QStringList TvoFileTree::mimeTypes() const
{
  return {QStringLiteral("text/uri-list"), QLatin1String(kRemoteEntriesMimeType)};
}

} // namespace vo
