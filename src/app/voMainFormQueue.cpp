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

namespace vo {

void TMainForm::CreateQueue()
{
  FQueue = new TvoTransferQueue(this);
  FQueue->setObjectName(QStringLiteral("TransferQueue"));
  QueueView = new TvoQueueView(*FQueue, pnlMain);
  SetQueueConnections(QueueConnections());
  connect(QueueView, &TvoQueueView::ConnectionsChosen, this, [this](int ACount) {
    SetQueueConnections(ACount);
    StoreQueueConnections(ACount);
  });
  connect(FQueue, &TvoTransferQueue::Problem, this, [this](const QString& AText) { Report(AText); });
  connect(FQueue, &TvoTransferQueue::Idle, this, [this] {
    LocalPane->Refresh();
    if (FFtp->Active() && !FOperationRunning)
      Handle([this] { RefreshList(); });
  });
}

void TMainForm::SetQueueConnections(int ACount)
{
  FQueueConnections = ACount;
  if (ACount > 0)
    FQueue->SetConnections(ACount);
  const QSignalBlocker quiet(QueueView->spnConnections);
  QueueView->spnConnections->setValue(ACount);
}

void TMainForm::PassLoginToQueue()
{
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
  if (ANames.empty())
    return true;
  FQueue->AddEntries(AUpload ? TvoSyncDirection::sdUpload : TvoSyncDirection::sdDownload, ARemoteFolder,
                     ToStd(ALocalFolder), ANames);
  const QString what = ANames.size() == 1 ? ToQt(*ANames.begin()) : QStringLiteral("%1 files").arg(ANames.size());
  lblStatus->setText(AUpload ? QStringLiteral("Queued the upload of %1.").arg(what)
                             : QStringLiteral("Queued the download of %1.").arg(what));
  return true;
}

bool TMainForm::MayCloseWithQueue()
{
  if (!FQueue->Busy())
    return true;
  // No box opens above a running action; its close ends the queue without asking.
  if (!FOperationRunning &&
      !UserDialogs().Confirm(this, QStringLiteral("Transfers are still running in the queue. Cancel them and close?")))
    return false;
  FQueue->Stop();
  return true;
}

} // namespace vo
