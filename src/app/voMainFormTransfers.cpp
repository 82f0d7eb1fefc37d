#include "app/main.h"

#include "app/main_p.h"
#include "app/voFileRow.h"
#include "app/voLastLocalFolder.h"
#include "app/voLocalFileName.h"
#include "app/voLocalPane.h"
#include "app/voTransferQueue.h"
#include "app/voTransferRate.h"
#include "app/voUserDialogs.h"
#include "platform/voMessageLoop.h"
#include "platform/voStream.h"
#include "sync/voSyncNames.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <memory>

namespace vo {

void TMainForm::btnDownloadClick()
{
  const std::string entry = SelectedEntry();
  if (entry.empty())
    return;
  // A folder goes into the local pane's folder, whole.
  if (entry[0] == '/') {
    DownloadFolder(entry.substr(1));
    return;
  }
  // The server chose the name: only its last part is proposed, so that the file lands in
  // the folder the user picks.
  const QString localName =
    UserDialogs().SaveFileName(this, QDir(LastLocalFolder()).filePath(LocalFileNameFor(ToQt(entry))));
  if (localName.isEmpty())
    return;
  NoteLocalChoice(localName);
  // Under the server's own name it goes to the queue; a name of the user's choosing is
  // the window's own transfer.
  const QFileInfo chosen(localName);
  if (chosen.fileName() == ToQt(entry) && IsSafeSyncName(entry) &&
      QueueEntries(false, FFtp->CurrentDirectory(), chosen.absolutePath(), {entry}))
    return;
  DownloadFile(entry, localName);
}

void TMainForm::DownloadEntries(const QStringList& AEntries)
{
  std::set<std::string> queued;
  for (const QString& entry : AEntries) {
    if (FClosing || FTransferAborted || FAbortRequested)
      return;
    if (entry.startsWith(QLatin1Char('/')))
      DownloadFolder(ToStd(entry.mid(1)));
    else if (FQueueConnections > 0)
      queued.insert(ToStd(entry));
    else
      DownloadFile(ToStd(entry), QDir(LocalPane->Folder()).filePath(LocalFileNameFor(entry)));
  }
  const std::string remote = FFtp->CurrentDirectory();
  for (auto name = queued.begin(); name != queued.end();)
    name = SkipUnsafe(*name, ToQt(remote)) ? queued.erase(name) : std::next(name);
  QueueEntries(false, remote, LocalPane->Folder(), queued);
}

void TMainForm::DownloadFile(const std::string& AEntry, const QString& ALocalName)
{
  const std::string& entry = AEntry;
  const QString& localName = ALocalName;
  const std::string localPath = ToStd(localName);
  const int64_t remoteSize = FFtp->RemoteFileSize(entry);
  std::unique_ptr<TFileStream> file;
  int64_t position = 0;
  if (QFileInfo::exists(localName)) {
    switch (UserDialogs().AskFileAction(localName)) {
    case TvoModalResult::mrYes:
      file = std::make_unique<TFileStream>(localPath, TFileMode::fmCreate);
      break;
    case TvoModalResult::mrNo:
      file = std::make_unique<TFileStream>(localPath, TFileMode::fmOpenReadWrite);
      // A local file as large as the remote one (or larger) is no part of it to go on
      // from: the whole file comes again.
      if (file->Size() >= remoteSize) {
        file.reset();
        file = std::make_unique<TFileStream>(localPath, TFileMode::fmCreate);
      } else {
        position = file->Size();
      }
      break;
    default:
      return;
    }
  } else {
    file = std::make_unique<TFileStream>(localPath, TFileMode::fmCreate);
  }
  SetProgress(position, remoteSize);
  lblStatus->setText(QStringLiteral("Downloading %1...").arg(ToQt(entry)));
  RunTransfer([&] { FFtp->RetrieveFile(entry, *file, position, -1); });
  const int64_t arrived = file->Size();
  file.reset();
  // An abort that came once all the data had arrived changed nothing.
  if (FTransferAborted && (remoteSize < 0 || arrived < remoteSize)) {
    LocalPane->Refresh();
    const QString whole = remoteSize < 0 ? QString() : QStringLiteral(" of %1").arg(ReadableSize(remoteSize));
    ShowAborted(QStringLiteral("The download of %1 was aborted: %2%3 arrived and are kept in %4. Download it again "
                               "and choose Resume to fetch the rest.")
                  .arg(ToQt(entry), ReadableSize(arrived), whole, localName));
    return;
  }
  lblStatus->setText(QStringLiteral("Downloaded %1.").arg(ToQt(entry)));
  LocalPane->Refresh();
  ShowDone();
}

void TMainForm::NoteLocalChoice(const QString& AChosenFile)
{
  const QString folder = QFileInfo(AChosenFile).absolutePath();
  RememberLocalFolder(folder);
  if (folder != LocalPane->Folder())
    LocalPane->SetFolder(folder);
}

void TMainForm::btnUploadClick()
{
  const QString localName = UserDialogs().OpenFileName(this, LastLocalFolder());
  if (localName.isEmpty())
    return;
  NoteLocalChoice(localName);
  UploadFiles({localName});
}

void TMainForm::UploadFiles(const QStringList& ALocalNames)
{
  FTransferAborted = false;
  bool uploaded = false;
  // The queue takes the files of each local folder as one batch.
  std::map<QString, std::set<std::string>> queued;
  // Abort ends the whole upload, not just the file it came during.
  for (const QString& localName : ALocalNames) {
    if (FClosing || FTransferAborted || FAbortRequested)
      break;
    const QFileInfo local(localName);
    if (local.isDir() && !local.isSymLink()) {
      UploadFolder(localName);
      continue;
    }
    if (FQueueConnections > 0) {
      queued[local.absolutePath()].insert(ToStd(local.fileName()));
      continue;
    }
    uploaded = UploadOne(localName) || uploaded;
  }
  for (const auto& [folder, names] : queued)
    QueueEntries(true, FFtp->CurrentDirectory(), folder, names);
  if (!uploaded)
    return;
  if (!FTransferAborted)
    ShowDone();
  if (!FClosing)
    RefreshList();
}

bool TMainForm::UploadOne(const QString& ALocalName)
{
  TFileStream file(ToStd(ALocalName), TFileMode::fmOpenRead);
  const std::string name = ToStd(QFileInfo(ALocalName).fileName());
  int64_t position = 0;
  if (FFtp->RemoteFileExists(name)) {
    switch (UserDialogs().AskFileAction(ToQt(name))) {
    case TvoModalResult::mrYes:
      break;
    case TvoModalResult::mrNo:
      position = FFtp->RemoteFileSize(name);
      // Nothing left to append (or a size the server would not tell): upload it all.
      if (position >= file.Size() || position < 0)
        position = 0;
      break;
    default:
      return false;
    }
  }
  SetProgress(position, file.Size());
  lblStatus->setText(QStringLiteral("Uploading %1...").arg(ToQt(name)));
  RunTransfer([&] { FFtp->StoreFile(file, name, position, -1); });
  if (FTransferAborted) {
    ShowAborted(QStringLiteral("The upload of %1 was aborted: the server keeps the part that arrived. Upload it "
                               "again and choose Resume to send the rest.")
                  .arg(ToQt(name)));
    return true;
  }
  lblStatus->setText(QStringLiteral("Uploaded %1.").arg(ToQt(name)));
  return true;
}

void TMainForm::btnAbortClick()
{
  // Abort stops whatever runs, the queue's transfers too.
  if (FQueue->Busy())
    FQueue->AbortAll();
  if (FLoginRunning) {
    // A login has no transfer to abort: its connection's wait ends at once.
    FLoginCancelled = true;
    FFtp->GetConnection().Abort();
    return;
  }
  if (FTransferRunning)
    FTransferAborted = true;
  if (FOperationRunning)
    FAbortRequested = true;
  FFtp->AbortTransfer();
  UpdateControls();
}

void TMainForm::ShowAborted(const QString& AText)
{
  if (FClosing)
    return;
  Report(AText);
  UserDialogs().ShowMessage(this, AText);
}

void TMainForm::voFTPProgress(TObject*, int64_t ABytesProceed, int64_t ATotalBytes)
{
  SetProgress(ABytesProceed, ATotalBytes);
  ShowProgressInWords(ABytesProceed, ATotalBytes);
}

void TMainForm::ShowProgressInWords(int64_t APosition, int64_t ATotal)
{
  // Replies on the control connection report progress too, without a total.
  if (!FTransferRunning || ATotal <= 0)
    return;
  FRate.Note(APosition, FRateClock.elapsed());
  if (FWordsShown.isValid() && FWordsShown.elapsed() < kWordsInterval)
    return;
  FWordsShown.start();
  lblStatus->setText(FTransferCaption + QLatin1Char(' ') + ProgressInWords(APosition, ATotal, FRate));
}

void TMainForm::SetProgress(int64_t APosition, int64_t AMaximum)
{
  // A range of 0..0 would show a busy animation; an unknown total is an empty bar.
  if (AMaximum <= 0) {
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    return;
  }
  // The bar counts in int; above 2 GiB both values lose their low bits alike.
  int shift = 0;
  while ((AMaximum >> shift) > INT_MAX)
    ++shift;
  const int64_t position = std::clamp<int64_t>(APosition, 0, AMaximum);
  ProgressBar->setMaximum(static_cast<int>(AMaximum >> shift));
  ProgressBar->setValue(static_cast<int>(position >> shift));
}

} // namespace vo
