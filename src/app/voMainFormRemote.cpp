#include "app/main.h"

#include "app/main_p.h"
#include "app/voUserDialogs.h"
#include "ftp/voFtpFileInfo.h"
#include "platform/voTextCase.h"

#include <QLabel>
#include <QListWidget>
#include <QStyle>

namespace vo {

namespace {

// The list sorts like the platform's sorted list boxes: ignoring case first.
class TListEntry : public QListWidgetItem {
public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem& AOther) const override
  {
    const int ignoringCase = text().compare(AOther.text(), Qt::CaseInsensitive);
    return ignoringCase != 0 ? ignoringCase < 0 : text() < AOther.text();
  }
};

// Suspends a list's painting and sorting while it is refilled; sorting comes back on in
// every case, which sorts the new entries.
class TListRefill {
public:
  explicit TListRefill(QListWidget* AList) : FList(AList)
  {
    FList->setUpdatesEnabled(false);
    FList->setSortingEnabled(false);
  }
  ~TListRefill()
  {
    FList->setSortingEnabled(true);
    FList->sortItems();
    FList->setUpdatesEnabled(true);
  }
  TListRefill(const TListRefill&) = delete;
  TListRefill& operator=(const TListRefill&) = delete;

private:
  QListWidget* FList;
};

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
    TListRefill refill(lbList);
    lbList->clear();
    FFtp->ListDirectory("");
  }
  lblRemotePath->setText(ToQt(FFtp->CurrentDirectory()));
}

void TMainForm::voFTPDirectoryListing(TObject*, const TvoFtpFileInfo& AFileInfo, const std::string&)
{
  // A machine listing names the folder itself and its parent; the window has its own
  // way up.
  if (SameText(AFileInfo.EntryType, "cdir") || SameText(AFileInfo.EntryType, "pdir") || AFileInfo.Name == "." ||
      AFileInfo.Name == "..")
    return;
  // A link may point to a file or a folder; only opening it tells which. It shows by its
  // bare name with a link's icon, as a file would.
  const bool link = AFileInfo.IsSymlink && !AFileInfo.IsFolder;
  auto* item = new TListEntry(ToQt(AFileInfo.IsFolder ? "/" + AFileInfo.Name : AFileInfo.Name));
  if (link) {
    item->setData(kEntryKindRole, static_cast<int>(TvoEntryKind::ekLink));
    item->setIcon(style()->standardIcon(QStyle::SP_FileLinkIcon));
    item->setToolTip(QStringLiteral("Symbolic link"));
  }
  lbList->addItem(item);
}

std::string TMainForm::SelectedEntry() const
{
  const QListWidgetItem* item = lbList->item(lbList->currentRow());
  return item ? ToStd(item->text()) : std::string();
}

bool TMainForm::SelectedEntryIsLink() const
{
  const QListWidgetItem* item = lbList->item(lbList->currentRow());
  return item && item->data(kEntryKindRole).toInt() == static_cast<int>(TvoEntryKind::ekLink);
}

void TMainForm::OpenSelectedEntry()
{
  const std::string entry = SelectedEntry();
  if (entry.empty())
    return;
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
  if (newName.empty() || newName == entry)
    return;
  FFtp->RenameFile(entry, newName);
  RefreshList();
}

} // namespace vo
