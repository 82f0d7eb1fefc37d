/*
 * Lists one local folder and lets the user walk through it, rename, delete and make entries, and
 * ask for transfers. ShowFolder sets FFolder and has Refresh rebuild the rows from disk; the
 * operations join FFolder with the name in the current row. Keys, menu and activation end in the
 * same methods. No transfer runs here: the pane emits UploadRequested or DownloadRequested, and
 * reports refusals and failures through Status.
 */
#include "app/voLocalPane.h"

#include "app/voFileRow.h"
#include "app/voFileTree.h"
#include "app/voLastLocalFolder.h"
#include "app/voUserDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace vo {

namespace {

// Nine characters in the order of "ls -l": mode 0644 gives "rw-r--r--".
QString PermissionText(QFile::Permissions APermissions)
{
  const struct {
    QFile::Permission Bit;
    char Letter;
  } bits[] = {{QFile::ReadOwner, 'r'}, {QFile::WriteOwner, 'w'}, {QFile::ExeOwner, 'x'},
              {QFile::ReadGroup, 'r'}, {QFile::WriteGroup, 'w'}, {QFile::ExeGroup, 'x'},
              {QFile::ReadOther, 'r'}, {QFile::WriteOther, 'w'}, {QFile::ExeOther, 'x'}};
  QString text;
  for (const auto& bit : bits)
    text += APermissions.testFlag(bit.Bit) ? QLatin1Char(bit.Letter) : QLatin1Char('-');
  return text;
}

TvoFileFacts FactsOf(const QFileInfo& AInfo)
{
  TvoFileFacts facts;
  facts.Name = AInfo.fileName();
  // isDir follows links, so ekLink remains only for a link to something other than a folder or to
  // nothing.
  facts.Kind = AInfo.isSymLink() ? TvoEntryKind::ekLink : AInfo.isDir() ? TvoEntryKind::ekFolder : TvoEntryKind::ekFile;
  // A link to a folder is entered like one.
  if (AInfo.isSymLink() && AInfo.isDir())
    facts.Kind = TvoEntryKind::ekFolder;
  // For a link to a file this is the size of its target; -1 marks a folder.
  facts.Size = facts.Kind == TvoEntryKind::ekFolder ? -1 : AInfo.size();
  const QDateTime modified = AInfo.lastModified();
  facts.Modified = modified.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  // The text stops at the minute; the key keeps milliseconds, so two entries changed within one
  // minute still differ.
  facts.ModifiedKey = static_cast<double>(modified.toMSecsSinceEpoch());
  facts.Permissions = PermissionText(AInfo.permissions());
  return facts;
}

} // namespace

TvoLocalPane::TvoLocalPane(QWidget* AParent) : QWidget(AParent)
{
  setObjectName(QStringLiteral("LocalPane"));
  lblLocal = new QLabel(QStringLiteral("Local"), this);
  lblLocal->setObjectName(QStringLiteral("lblLocal"));
  edtLocalPath = new QLineEdit(this);
  edtLocalPath->setObjectName(QStringLiteral("edtLocalPath"));
  lvLocal = new TvoFileTree(this);
  lvLocal->setObjectName(QStringLiteral("lvLocal"));
  lvLocal->setMinimumHeight(60);
  lvLocal->installEventFilter(this);
  // Null when no row or the ".." row is current: the way up is not dragged.
  lvLocal->DragData = [this]() -> QMimeData* {
    const QString path = SelectedPath();
    if (path.isEmpty())
      return nullptr;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
  };
  // Drag and drop events reach a scroll area through its viewport, key events through the list
  // itself, so both get the filter and eventFilter tells them apart.
  lvLocal->viewport()->setAcceptDrops(true);
  lvLocal->viewport()->installEventFilter(this);
  lvLocal->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* path = new QHBoxLayout;
  path->setSpacing(10);
  path->addWidget(lblLocal);
  path->addWidget(edtLocalPath, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addLayout(path);
  layout->addWidget(lvLocal, 1);

  // The menu pops up without an event loop of its own: a transfer running below goes on.
  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("mnuLocal"));
  connect(lvLocal, &QTreeWidget::customContextMenuRequested, this, &TvoLocalPane::ShowMenu);
  // Plain Return and Enter are consumed by eventFilter before the list sees them, so they do not
  // open an entry twice.
  connect(lvLocal, &QTreeWidget::itemActivated, this, [this] { OpenSelected(); });
  connect(edtLocalPath, &QLineEdit::returnPressed, this, [this] {
    // A refused folder leaves FFolder as it was, so the field goes back to the folder still
    // listed.
    if (!SetFolder(edtLocalPath->text()))
      edtLocalPath->setText(FFolder);
  });
  // Not SetFolder: starting up shows a folder but does not overwrite the remembered one.
  ShowFolder(LastLocalFolder());
}

bool TvoLocalPane::SetFolder(const QString& AFolder)
{
  if (!ShowFolder(AFolder))
    return false;
  RememberLocalFolder(FFolder);
  return true;
}

// Checks before it changes anything: on false, FFolder, the path field and the rows are untouched.
// An empty path is refused as well, since it is no folder.
bool TvoLocalPane::ShowFolder(const QString& AFolder)
{
  const QFileInfo folder(AFolder);
  if (!folder.isDir() || !folder.isReadable()) {
    emit Status(QStringLiteral("The folder %1 cannot be opened.").arg(AFolder));
    return false;
  }
  FFolder = folder.absoluteFilePath();
  edtLocalPath->setText(QDir::toNativeSeparators(FFolder));
  Refresh();
  return true;
}

void TvoLocalPane::Refresh()
{
  const QString selected = lvLocal->currentItem() ? lvLocal->currentItem()->text(fcName) : QString();
  lvLocal->setUpdatesEnabled(false);
  // With sorting on, each added row would be sorted in at once; switching it on again below sorts
  // them all in one go.
  lvLocal->setSortingEnabled(false);
  lvLocal->clear();
  const QDir folder(FFolder);
  // The way up is an entry of its own, as in a file manager.
  if (!folder.isRoot()) {
    TvoFileFacts up;
    up.Name = QStringLiteral("..");
    up.Kind = TvoEntryKind::ekFolder;
    lvLocal->addTopLevelItem(new TvoFileRow(up));
  }
  // QDir::System also brings in links whose target is gone. "." and ".." are left out because the
  // way up was added above.
  const QFileInfoList entries =
    folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries)
    lvLocal->addTopLevelItem(new TvoFileRow(FactsOf(entry)));
  lvLocal->setSortingEnabled(true);
  lvLocal->setUpdatesEnabled(true);
  if (!selected.isEmpty())
    Select(selected);
}

// Empty for no current row and for "..", which keeps renaming, deleting and uploading away from
// the parent folder.
QString TvoLocalPane::SelectedPath() const
{
  const QTreeWidgetItem* item = lvLocal->currentItem();
  if (!item || item->text(fcName) == QLatin1String(".."))
    return QString();
  return QDir(FFolder).filePath(item->text(fcName));
}

bool TvoLocalPane::Select(const QString& AName)
{
  const QList<QTreeWidgetItem*> found = lvLocal->findItems(AName, Qt::MatchExactly, fcName);
  if (found.isEmpty())
    return false;
  lvLocal->setCurrentItem(found.first());
  return true;
}

// Only stores the flag; OpenSelected, ShowMenu and HandleDrop read it when they run.
void TvoLocalPane::SetUploadEnabled(bool AEnabled)
{
  FUploadEnabled = AEnabled;
}

void TvoLocalPane::OpenSelected()
{
  const QTreeWidgetItem* item = lvLocal->currentItem();
  if (!item)
    return;
  // Must come before SelectedPath, which gives an empty path for this row.
  if (item->text(fcName) == QLatin1String("..")) {
    GoUp();
    return;
  }
  const QString path = SelectedPath();
  if (KindOf(item) == TvoEntryKind::ekFolder)
    SetFolder(path);
  else if (FUploadEnabled)
    emit UploadRequested({path});
}

void TvoLocalPane::GoUp()
{
  QDir folder(FFolder);
  // Taken before cdUp changes the folder: going up from /home/u/docs lists /home/u with "docs"
  // selected.
  const QString left = folder.dirName();
  if (!folder.cdUp())
    return;
  if (SetFolder(folder.absolutePath()))
    Select(left);
}

void TvoLocalPane::DeleteSelected()
{
  const QString path = SelectedPath();
  if (path.isEmpty())
    return;
  const QFileInfo entry(path);
  // A link to a folder counts as isDir too, but rmdir fails on a link, so it has to take the
  // QFile::remove way.
  const bool folder = entry.isDir() && !entry.isSymLink();
  if (!UserDialogs().Confirm(this, QStringLiteral("Do you wish to delete the local %1 %2 ?")
                                     .arg(folder ? QStringLiteral("folder") : QStringLiteral("file"), path)))
    return;
  // A link goes itself, never what it points to; a folder only when it is empty.
  const bool deleted = folder ? QDir(FFolder).rmdir(entry.fileName()) : QFile::remove(path);
  if (!deleted)
    emit Status(
      folder ? QStringLiteral("The folder %1 was not deleted: it is not empty, or you may not change it.").arg(path)
             : QStringLiteral("The file %1 was not deleted: you may not change it.").arg(path));
  // Also after a failure, so that the list shows what is on disk either way.
  Refresh();
}

void TvoLocalPane::RenameSelected()
{
  const QString path = SelectedPath();
  if (path.isEmpty())
    return;
  const QString oldName = QFileInfo(path).fileName();
  const QString newName = UserDialogs().AskValue(QStringLiteral("New Name"), oldName);
  if (newName.isEmpty() || newName == oldName)
    return;
  if (!IsPlainName(newName))
    return;
  QDir folder(FFolder);
  // exists follows links and is false for one whose target is gone; isSymLink finds that one, so
  // its name counts as taken too.
  if (folder.exists(newName) || QFileInfo(folder.filePath(newName)).isSymLink()) {
    emit Status(QStringLiteral("%1 was not renamed: %2 is there already.").arg(oldName, newName));
    return;
  }
  if (!folder.rename(oldName, newName))
    emit Status(QStringLiteral("%1 was not renamed: you may not change this folder.").arg(oldName));
  Refresh();
  // Refresh looks for the old name, which is gone after a rename. If the rename failed, no row is
  // found here and the old one stays selected.
  Select(newName);
}

void TvoLocalPane::MakeFolder()
{
  const QString name = UserDialogs().AskValue(QStringLiteral("New Folder Name"), QStringLiteral("NewFolder"));
  if (name.isEmpty() || !IsPlainName(name))
    return;
  if (!QDir(FFolder).mkdir(name))
    emit Status(
      QStringLiteral("The folder %1 was not made: it is there already, or you may not change %2.").arg(name, FFolder));
  Refresh();
  // If the name was taken, this selects the entry that has it.
  Select(name);
}

void TvoLocalPane::CopySelectedPath()
{
  const QString path = SelectedPath();
  // Without a selected entry, or on "..", the listed folder itself is copied.
  QApplication::clipboard()->setText(QDir::toNativeSeparators(path.isEmpty() ? FFolder : path));
}

// Names are joined to FFolder, so "../x" or "a/b" would reach into another folder. An empty name
// passes; both callers turn it away first.
bool TvoLocalPane::IsPlainName(const QString& AName)
{
  if (AName.contains(QLatin1Char('/')) || AName == QLatin1String(".") || AName == QLatin1String("..")) {
    emit Status(
      QStringLiteral("\"%1\" is no name for an entry of this folder: it may not contain \"/\" nor be \".\" or \"..\".")
        .arg(AName));
    return false;
  }
  return true;
}

void TvoLocalPane::ShowMenu(const QPoint& APosition)
{
  // Filled anew each time, so that the enabled entries fit the current row and the upload flag.
  FMenu->clear();
  const bool selected = !SelectedPath().isEmpty();
  // Asks for a current row, not for a path: ".." can be opened, though not renamed or deleted.
  FMenu->addAction(QStringLiteral("Open"), this, &TvoLocalPane::OpenSelected)->setEnabled(lvLocal->currentItem());
  FMenu->addAction(QStringLiteral("Upload"), this, [this] { emit UploadRequested({SelectedPath()}); })
    ->setEnabled(selected && FUploadEnabled);
  FMenu->addSeparator();
  FMenu->addAction(QStringLiteral("Rename..."), this, &TvoLocalPane::RenameSelected)->setEnabled(selected);
  FMenu->addAction(QStringLiteral("Delete"), this, &TvoLocalPane::DeleteSelected)->setEnabled(selected);
  FMenu->addAction(QStringLiteral("New Folder..."), this, &TvoLocalPane::MakeFolder);
  FMenu->addSeparator();
  FMenu->addAction(QStringLiteral("Refresh"), this, &TvoLocalPane::Refresh);
  FMenu->addAction(QStringLiteral("Copy Path"), this, &TvoLocalPane::CopySelectedPath);
  // The requested position is in viewport coordinates, popup wants screen ones.
  FMenu->popup(lvLocal->viewport()->mapToGlobal(APosition));
}

// True means the event is used up; false lets eventFilter pass it on.
bool TvoLocalPane::HandleDrop(QEvent* AEvent)
{
  if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
    auto* drag = static_cast<QDragMoveEvent*>(AEvent);
    if (!FUploadEnabled || !drag->mimeData()->hasFormat(QLatin1String(kRemoteEntriesMimeType)))
      return false;
    drag->acceptProposedAction();
    return true;
  }
  if (AEvent->type() != QEvent::Drop)
    return false;
  auto* drop = static_cast<QDropEvent*>(AEvent);
  const QByteArray entries = drop->mimeData()->data(QLatin1String(kRemoteEntriesMimeType));
  if (entries.isEmpty())
    return false;
  drop->acceptProposedAction();
  // The data is UTF-8 with one entry per line: "a\nb\n" gives "a" and "b", the empty rest being
  // skipped.
  emit DownloadRequested(QString::fromUtf8(entries).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
  return true;
}

bool TvoLocalPane::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  if (AWatched == lvLocal->viewport())
    return HandleDrop(AEvent) || QWidget::eventFilter(AWatched, AEvent);
  if (AWatched != lvLocal || (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::ShortcutOverride))
    return QWidget::eventFilter(AWatched, AEvent);
  auto* key = static_cast<QKeyEvent*>(AEvent);
  // F5 here reads this folder again, not the server's (the window's shortcut).
  if (AEvent->type() == QEvent::ShortcutOverride) {
    // An accepted override comes back as an ordinary key press, which the switch below turns into
    // Refresh.
    if (key->key() == Qt::Key_F5 && !(key->modifiers() & ~Qt::KeypadModifier))
      key->accept();
    return false;
  }
  // Keys with Ctrl, Shift or Alt are left to the list. The keypad flag is ignored, as Enter on the
  // keypad carries it.
  if (key->modifiers() & ~Qt::KeypadModifier)
    return QWidget::eventFilter(AWatched, AEvent);
  switch (key->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    OpenSelected();
    return true;
  case Qt::Key_Backspace:
    GoUp();
    return true;
  case Qt::Key_Delete:
    DeleteSelected();
    return true;
  case Qt::Key_F2:
    RenameSelected();
    return true;
  case Qt::Key_F5:
    Refresh();
    return true;
  default:
    return QWidget::eventFilter(AWatched, AEvent);
  }
}

} // namespace vo
