/*
 * Joins the window to the transfer queue: it creates the queue and its view, hands over the login
 * and the files, and answers the queue's questions. A connection count of 0 turns queueing off,
 * and QueueFolder and QueueEntries then return false so that the caller can transfer by itself.
 * Questions about existing files and the one on closing open no box above a running operation.
 * FAskingExisting keeps a second round of questions from starting inside the first.
 */
#include "app/main.h"

#include "app/main_p.h"
#include "app/voAppSettings.h"
#include "app/voLocalPane.h"
#include "app/voQueueView.h"
#include "app/voTransferQueue.h"
#include "app/voUserDialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

namespace vo {

namespace {

// How often a question about an existing file looks again whether the action below ended.
constexpr int kAskAgainInterval = 250;

} // namespace

void TMainForm::CreateQueue()
{
  FQueue = new TvoTransferQueue(this);
  FQueue->setObjectName(QStringLiteral("TransferQueue"));
  QueueView = new TvoQueueView(*FQueue, pnlMain);
  // SetQueueConnections uses both the queue and its view, so both must exist by now.
  SetQueueConnections(QueueConnections());
  // A choice made in the view takes effect at once and is stored for the next start.
  connect(QueueView, &TvoQueueView::ConnectionsChosen, this, [this](int ACount) {
    SetQueueConnections(ACount);
    StoreQueueConnections(ACount);
  });
  FQueue->SetExistingAction(ExistingFilesAction());
  QueueView->ShowExistingAction(ExistingFilesAction());
  connect(QueueView, &TvoQueueView::ExistingActionChosen, this, [this] {
    FQueue->SetExistingAction(QueueView->ExistingAction());
    StoreExistingFilesAction(QueueView->ExistingAction());
  });
  connect(FQueue, &TvoTransferQueue::ExistingTarget, this, &TMainForm::AskAboutExisting);
  connect(FQueue, &TvoTransferQueue::Problem, this, [this](const QString& AText) { Report(AText); });
  connect(FQueue, &TvoTransferQueue::Idle, this, [this] {
    LocalPane->Refresh();
    // The remote list is left alone while an operation runs or when there is no session; the local
    // pane is refreshed in either case.
    if (FFtp->Active() && !FOperationRunning)
      Handle([this] { RefreshList(); });
  });
}

void TMainForm::SetQueueConnections(int ACount)
{
  FQueueConnections = ACount;
  // With 0 the queue is not told and keeps its former number; only FQueueConnections turns new
  // entries away.
  if (ACount > 0)
    FQueue->SetConnections(ACount);
  // Without the blocker, setValue would emit the box's change signal as if the user had picked the
  // number.
  const QSignalBlocker quiet(QueueView->spnConnections);
  QueueView->spnConnections->setValue(ACount);
}

void TMainForm::PassLoginToQueue()
{
  // User and password come from the edit fields, the server settings from FFtp. Called right after
  // Open, both still describe the same login.
  TvoQueueLogin login;
  login.Server = FFtp->Server();
  login.Port = FFtp->Port();
  login.User = ToStd(edtUser->text());
  login.Password = ToStd(edtPassword->text());
  login.Passive = FFtp->PassiveMode();
  login.Ascii = cbAsciiMode->isChecked();
  login.Tls = FFtp->UseTLS();
  login.TrustedFingerprint = FTrustedFingerprint;
  login.TimeOut = FFtp->TimeOut();
  FQueue->SetLogin(login);
}

bool TMainForm::QueueFolder(bool AUpload, const std::string& ARemote, const std::string& ALocal, const QString& AName)
{
  // False means the queue did not take the folder; true means nothing is left for the caller to
  // do.
  if (FQueueConnections <= 0)
    return false;
  FQueue->AddFolder(AUpload ? TvoSyncDirection::sdUpload : TvoSyncDirection::sdDownload, ARemote, ALocal);
  lblStatus->setText(AUpload ? QStringLiteral("Queued the upload of the folder %1.").arg(AName)
                             : QStringLiteral("Queued the download of the folder %1.").arg(AName));
  return true;
}

bool TMainForm::QueueEntries(bool AUpload, const std::string& ARemoteFolder, const QString& ALocalFolder,
                             const std::set<std::string>& ANames)
{
  if (FQueueConnections <= 0)
    return false;
  // An empty set counts as taken, so a caller does not fall back to a transfer of its own.
  if (ANames.empty())
    return true;
  FQueue->AddEntries(AUpload ? TvoSyncDirection::sdUpload : TvoSyncDirection::sdDownload, ARemoteFolder,
                     ToStd(ALocalFolder), ANames);
  // One name is shown itself, such as "a.txt"; three names become "3 files".
  const QString what = ANames.size() == 1 ? ToQt(*ANames.begin()) : QStringLiteral("%1 files").arg(ANames.size());
  lblStatus->setText(AUpload ? QStringLiteral("Queued the upload of %1.").arg(what)
                             : QStringLiteral("Queued the download of %1.").arg(what));
  return true;
}

void TMainForm::AskAboutExisting()
{
  // The signal may come again while a box is open; the round already running picks up the new
  // files.
  if (FAskingExisting || FClosing)
    return;
  // No box opens above a running action: the question waits until it has ended.
  if (FOperationRunning || FFtp->InExchange()) {
    QTimer::singleShot(kAskAgainInterval, this, &TMainForm::AskAboutExisting);
    return;
  }
  const auto asking = ScopedValue(FAskingExisting, true);
  // Files that come to wait while a box is open are taken in the next round.
  for (bool waiting = true; waiting && !FClosing;) {
    waiting = false;
    // The waiting rows are collected first, because Choose and an open box may change the queue
    // during the loop.
    std::vector<TvoQueueRow> rows;
    for (const TvoQueueRow& row : FQueue->Rows())
      if (row.Item.State == TvoSyncItemState::isSkipped && row.Item.SkipReason == TvoSyncSkipReason::srTargetExists)
        rows.push_back(row);
    for (const TvoQueueRow& row : rows) {
      waiting = true;
      // An answer given for the rest is kept per job, so another job asks anew.
      const auto rest = FExistingForTheRest.find(row.Job);
      TvoOverwriteAction action = TvoOverwriteAction::oaSkip;
      if (rest != FExistingForTheRest.end()) {
        action = rest->second;
      } else {
        const bool upload = row.Item.Action == TvoSyncAction::saUpload;
        const TvoOverwriteAnswer answer = UserDialogs().AskOverwrite(
          this, {ToQt(upload ? row.Item.RemotePath : row.Item.LocalPath), row.Item.Source.Size, 0});
        action = answer.Action;
        if (answer.ForTheRest)
          FExistingForTheRest[row.Job] = action;
      }
      // The outer loop ends only when a round finds no waiting row, so Choose must take the row
      // out of that state, for oaSkip as well.
      FQueue->Choose(row.Job, row.Item.Id, action);
    }
  }
}

bool TMainForm::MayCloseWithQueue()
{
  // An idle queue needs no question and no Stop.
  if (!FQueue->Busy())
    return true;
  // No box opens above a running action; its close ends the queue without asking.
  if (!FOperationRunning &&
      !UserDialogs().Confirm(this, QStringLiteral("Transfers are still running in the queue. Cancel them and close?")))
    return false;
  // Reached after a yes, or without a question when an operation is running.
  FQueue->Stop();
  return true;
}

} // namespace vo
