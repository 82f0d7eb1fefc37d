#include "app/voFileRow.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTreeWidget>

namespace vo {

namespace {

QIcon IconFor(TvoEntryKind AKind)
{
  switch (AKind) {
  case TvoEntryKind::ekFolder:
    return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  case TvoEntryKind::ekLink:
    return QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon);
  default:
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  }
}

int CompareNames(const QString& A, const QString& B)
{
  const int ignoringCase = A.compare(B, Qt::CaseInsensitive);
  return ignoringCase != 0 ? ignoringCase : A.compare(B);
}

} // namespace

TvoFileRow::TvoFileRow(const TvoFileFacts& AFacts)
  : FKind(AFacts.Kind), FSize(AFacts.Size), FModifiedKey(AFacts.ModifiedKey)
{
  setText(fcName, AFacts.Name);
  setIcon(fcName, IconFor(AFacts.Kind));
  if (AFacts.Kind == TvoEntryKind::ekLink)
    setToolTip(fcName, QStringLiteral("Symbolic link"));
  setText(fcSize, AFacts.Kind == TvoEntryKind::ekFolder ? QString() : ReadableSize(AFacts.Size));
  setTextAlignment(fcSize, Qt::AlignRight | Qt::AlignVCenter);
  setText(fcModified, AFacts.Modified);
  setText(fcPermissions, AFacts.Permissions);
}

bool TvoFileRow::operator<(const QTreeWidgetItem& AOther) const
{
  const auto* other = dynamic_cast<const TvoFileRow*>(&AOther);
  if (!other)
    return QTreeWidgetItem::operator<(AOther);
  const bool folder = FKind == TvoEntryKind::ekFolder;
  const bool otherFolder = other->FKind == TvoEntryKind::ekFolder;
  // Folders stay on top whichever way the column is sorted.
  const bool ascending = !treeWidget() || treeWidget()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
  if (folder != otherFolder)
    return ascending ? folder : otherFolder;
  const int column = treeWidget() ? treeWidget()->sortColumn() : fcName;
  if (column == fcSize && FSize != other->FSize)
    return FSize < other->FSize;
  if (column == fcModified && FModifiedKey != other->FModifiedKey)
    return FModifiedKey < other->FModifiedKey;
  if (column == fcPermissions && text(fcPermissions) != other->text(fcPermissions))
    return text(fcPermissions) < other->text(fcPermissions);
  return CompareNames(text(fcName), other->text(fcName)) < 0;
}

TvoEntryKind KindOf(const QTreeWidgetItem* AItem)
{
  const auto* row = dynamic_cast<const TvoFileRow*>(AItem);
  return row ? row->Kind() : TvoEntryKind::ekFile;
}

void SetUpFileTree(QTreeWidget* ATree)
{
  ATree->setColumnCount(fcCount);
  ATree->setHeaderLabels(
    {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified"), QStringLiteral("Permissions")});
  ATree->setRootIsDecorated(false);
  ATree->setUniformRowHeights(true);
  ATree->setSelectionMode(QAbstractItemView::SingleSelection);
  ATree->setSortingEnabled(true);
  ATree->sortByColumn(fcName, Qt::AscendingOrder);
  ATree->header()->setStretchLastSection(false);
  ATree->header()->setSectionResizeMode(fcName, QHeaderView::Stretch);
  for (const int column : {fcSize, fcModified, fcPermissions})
    ATree->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

QString ReadableSize(int64_t ABytes)
{
  if (ABytes < 0)
    return QString();
  return QLocale::c().formattedDataSize(ABytes, 1);
}

} // namespace vo
