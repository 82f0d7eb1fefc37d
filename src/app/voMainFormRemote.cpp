/*
 * Shows the server's current folder in the list and carries out the actions on its entries.
 * RefreshList empties the list and asks for a listing, and voFTPDirectoryListing adds one row per
 * reported entry. A folder's name gets a leading slash there, and the handlers that open, delete,
 * rename or copy tell folders from files and links by that slash. Handlers that change something
 * on the server end with RefreshList, which runs only if the command did not throw.
 */
#include "app/main.h"

#include "app/main_p.h"
#include "app/voFileRow.h"
#include "app/voFileTree.h"
#include "app/voUserDialogs.h"
#include "ftp/voFtpFileInfo.h"
#include "platform/voDateTime.h"
#include "platform/voTextCase.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

namespace vo {

namespace {

// Suspends a list's painting and sorting while it is refilled; sorting comes back on in
// every case, which sorts the new entries.
class TListRefill {
public:
  explicit TListRefill(QTreeWidget* AList) : FList(AList)
  {
    // With sorting on, each added row would be sorted in on its own.
    FList->setUpdatesEnabled(false);
    FList->setSortingEnabled(false);
  }
  ~TListRefill()
  {
    // Sorting comes back before painting, so the list is first painted in its final order.
    FList->setSortingEnabled(true);
    FList->setUpdatesEnabled(true);
  }
  // A copy's destructor would turn sorting and painting back on too early.
  TListRefill(const TListRefill&) = delete;
  TListRefill& operator=(const TListRefill&) = delete;

private:
  QTreeWidget* FList;
};

QString PermissionsOf(const TvoFtpFileInfo& AFileInfo)
{
  // The server's own text wins. Otherwise the mode is written in octal, so 420 shows as 644; a
  // negative mode means none is known and gives an empty text.
  if (!AFileInfo.Permissions.empty())
    return ToQt(AFileInfo.Permissions);
  if (AFileInfo.UnixMode >= 0)
    return QString::number(AFileInfo.UnixMode, 8);
  return QString();
}

} // namespace

void TMainForm::OpenDirectory(const std::string& APath)
{
  std::string path = APath;
  // The current directory "/" and an entry "/name" make "//name".
  if (path.size() > 1 && path.compare(0, 2, "//") == 0)
    path.erase(0, 1);
  FFtp->ChangeDirectory("/");
  FFtp->ChangeDirectory(path);
  RefreshList();
}

void TMainForm::RefreshList()
{
  {
    // The inner block ends the refill before the label is set, and its destructor restores the
    // list when the listing throws.
    TListRefill refill(lbList);
    lbList->clear();
    // The entries arrive through voFTPDirectoryListing, which appends them to the list.
    FFtp->ListDirectory("");
  }
  lblRemotePath->setText(ToQt(FFtp->CurrentDirectory()));
}

void TMainForm::voFTPDirectoryListing(TObject*, const TvoFtpFileInfo& AFileInfo, const std::string&)
{
  // A machine listing names the folder itself and its parent; the window has its own
  // way up.
  if (FListingInto) {
    // While FListingInto is set, entries go there unfiltered and the window's list stays
    // unchanged. Whoever sets it also receives the entries for the folder itself and its parent.
    FListingInto->push_back(AFileInfo);
    return;
  }
  if (SameText(AFileInfo.EntryType, "cdir") || SameText(AFileInfo.EntryType, "pdir") || AFileInfo.Name == "." ||
      AFileInfo.Name == "..")
    return;
  // A link may point to a file or a folder; only opening it tells which. It shows by its
  // bare name with a link's icon, as a file would.
  TvoFileFacts facts;
  facts.Kind = AFileInfo.IsFolder    ? TvoEntryKind::ekFolder
               : AFileInfo.IsSymlink ? TvoEntryKind::ekLink
                                     : TvoEntryKind::ekFile;
  // This slash is the mark that SelectedEntry passes on and its callers test, so it must stay in
  // step with them.
  facts.Name = ToQt(AFileInfo.IsFolder ? "/" + AFileInfo.Name : AFileInfo.Name);
  // A folder has no size to show; -1 stands for that.
  facts.Size = AFileInfo.IsFolder ? -1 : AFileInfo.ByteCount;
  // A time of 0 means the server gave none, so the text stays empty.
  if (AFileInfo.ModifiedAt != 0)
    facts.Modified = ToQt(FormatDateTime("yyyy-mm-dd hh:nn", AFileInfo.ModifiedAt));
  facts.ModifiedKey = AFileInfo.ModifiedAt;
  facts.Permissions = PermissionsOf(AFileInfo);
  // The tree owns the row from here on, and clear() deletes it.
  lbList->addTopLevelItem(new TvoFileRow(facts));
}

std::string TMainForm::SelectedEntry() const
{
  const QTreeWidgetItem* item = lbList->currentItem();
  // An empty string means that no row is current.
  return item ? ToStd(item->text(fcName)) : std::string();
}

bool TMainForm::SelectedEntryIsLink() const
{
  return lbList->currentItem() && KindOf(lbList->currentItem()) == TvoEntryKind::ekLink;
}

void TMainForm::OpenSelectedEntry()
{
  const std::string entry = SelectedEntry();
  if (entry.empty())
    return;
  // "/docs" is opened as a folder and "a.txt" is downloaded. A link carries no slash, so its row
  // has to be asked for its kind.
  if (entry[0] == '/')
    btnOpenDirClick();
  else if (SelectedEntryIsLink())
    OpenLink(entry);
  else
    btnDownloadClick();
}

void TMainForm::OpenLink(const std::string& AName)
{
  try {
    FFtp->ChangeDirectory(AName);
  } catch (const EvoTcpClientError& error) {
    // The server refuses to enter it: the link points to a file (or to nothing, which the
    // download then says).
    if (error.ErrorCode() < 400)
      throw;
    btnDownloadClick();
    return;
  }
  RefreshList();
}

void TMainForm::DeleteSelectedEntry()
{
  const std::string entry = SelectedEntry();
  if (entry.empty())
    return;
  if (entry[0] == '/')
    btnRemoveDirClick();
  else
    btnDeleteFileClick();
}

void TMainForm::btnOpenDirClick()
{
  const std::string entry = SelectedEntry();
  // In "/pub" the entry "/docs" gives "/pub/docs"; in the root it gives "//docs", which
  // OpenDirectory shortens.
  if (!entry.empty() && entry[0] == '/')
    OpenDirectory(FFtp->CurrentDirectory() + entry);
}

void TMainForm::btnGoUpClick()
{
  FFtp->ChangeToParentDirectory();
  RefreshList();
}

void TMainForm::btnMakeDirClick()
{
  const QString name = UserDialogs().AskValue(QStringLiteral("New Dir Name"), QStringLiteral("NewName"));
  if (name.isEmpty())
    return;
  FFtp->CreateDirectory(ToStd(name));
  RefreshList();
}

void TMainForm::btnRemoveDirClick()
{
  // The name is copied before the question, so a change of selection while the box is open does
  // not change what is deleted.
  const std::string entry = SelectedEntry();
  if (entry.empty() || entry[0] != '/')
    return;
  if (!UserDialogs().Confirm(this, ToQt("Do you wish to delete the " + entry + " directory ?")))
    return;
  FFtp->RemoveDirectory(FFtp->CurrentDirectory() + entry);
  RefreshList();
}

void TMainForm::btnDeleteFileClick()
{
  const std::string entry = SelectedEntry();
  if (entry.empty() || entry[0] == '/')
    return;
  if (!UserDialogs().Confirm(this, ToQt("Do you wish to delete the " + entry + " file ?")))
    return;
  FFtp->DeleteFile(entry);
  RefreshList();
}

void TMainForm::btnRenameClick()
{
  const std::string entry = SelectedEntry();
  if (entry.empty() || entry[0] == '/')
    return;
  const std::string newName = ToStd(UserDialogs().AskValue(QStringLiteral("New File Name"), ToQt(entry)));
  // An empty or unchanged name sends no command.
  if (newName.empty() || newName == entry)
    return;
  FFtp->RenameFile(entry, newName);
  RefreshList();
}

void TMainForm::ShowRemoteMenu(const QPoint& APosition)
{
  if (!FFtp->Active() || FOperationRunning)
    return;
  const std::string entry = SelectedEntry();
  const bool selected = !entry.empty();
  const bool folder = selected && entry[0] == '/';
  const auto operation = [this](void (TMainForm::*AHandler)()) {
    // The returned lambda captures only the form and the handler, because the menu is still open
    // after ShowRemoteMenu has returned.
    return [this, AHandler] { HandleOperation([this, AHandler] { (this->*AHandler)(); }); };
  };
  // The menu is rebuilt each time, so its enabled entries fit the current selection.
  mnuRemote->clear();
  mnuRemote->addAction(QStringLiteral("Open"), this, operation(&TMainForm::OpenSelectedEntry))->setEnabled(selected);
  mnuRemote->addAction(QStringLiteral("Download..."), this, operation(&TMainForm::btnDownloadClick))
    ->setEnabled(selected && !folder);
  mnuRemote->addSeparator();
  mnuRemote->addAction(QStringLiteral("Rename..."), this, operation(&TMainForm::btnRenameClick))
    ->setEnabled(selected && !folder);
  mnuRemote->addAction(QStringLiteral("Delete"), this, operation(&TMainForm::DeleteSelectedEntry))
    ->setEnabled(selected);
  mnuRemote->addAction(QStringLiteral("New Folder..."), this, operation(&TMainForm::btnMakeDirClick));
  mnuRemote->addSeparator();
  mnuRemote->addAction(QStringLiteral("Refresh"), this, operation(&TMainForm::RefreshList));
  // Copying needs no HandleOperation, as it uses only the label and the list, not the server.
  mnuRemote->addAction(QStringLiteral("Copy Path"), this, &TMainForm::CopyRemotePath);
  // popup, not exec: a menu's own event loop would hold the waits of what it starts.
  mnuRemote->popup(lbList->viewport()->mapToGlobal(APosition));
}

void TMainForm::CopyRemotePath()
{
  const QString folder = lblRemotePath->text();
  QString entry = ToQt(SelectedEntry());
  // Without the folder mark, "/docs" in "/pub" becomes "/pub/docs", and in the root "/docs". With
  // nothing selected the folder's own path is copied.
  if (entry.startsWith(QLatin1Char('/')))
    entry.remove(0, 1);
  if (entry.isEmpty()) {
    QApplication::clipboard()->setText(folder);
    return;
  }
  QApplication::clipboard()->setText(folder.endsWith(QLatin1Char('/')) ? folder + entry
                                                                       : folder + QLatin1Char('/') + entry);
}

} // namespace vo
