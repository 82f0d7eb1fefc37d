#include "app/main.h"

#include "app/main_p.h"
#include "app/voAppSettings.h"
#include "app/voCertificateDecision.h"
#include "app/voFileTree.h"
#include "app/voKnownCertificates.h"
#include "app/voLocalPane.h"
#include "app/voTransferQueue.h"
#include "app/voUserDialogs.h"
#include "ftp/voFtp.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace vo {

TMainForm::TMainForm(QWidget* AParent)
  : TvoDemoBaseForm(AParent), FFtp(std::make_unique<TvoFtp>()),
    FCertificates(std::make_unique<TvoCertificateDecision>(KnownCertificatesFileName()))
{
  setObjectName(QStringLiteral("MainForm"));
  CreateControls();
  CreateQueue();
  CreateLayout();
  ConnectHandlers();
  ConnectShortcuts();
  AssignComponentHandlers();
  LoadRememberedSite();
  FillRecentSites();
  resize(kDefaultWidth, kDefaultHeight);
  CentreOnScreen();
}

TMainForm::~TMainForm()
{
  // The queue's threads end before anything they report to goes.
  FQueue->Stop();
  // The destructor must not throw; a connection that cannot say goodbye is dropped.
  try {
    FFtp->Close();
  } catch (const std::exception&) {
  }
}

void TMainForm::AssignComponentHandlers()
{
  // The handlers below hold a plain pointer to the form. The form owns the component through FFtp,
  // so the component does not outlive the object they point to.
  TvoFtp& ftp = *FFtp;
  // Machine listings give exact sizes and UTC times where the server offers them.
  ftp.SetUseMlsd(true);
  ftp.OnVerifyServer = [this](TObject* Sender, TvoCertificate* ACertificate, const std::string& AStatusText,
                              int32_t AStatusCode, bool& AVerified) {
    voFTPVerifyServer(Sender, ACertificate, AStatusText, AStatusCode, AVerified);
  };
  ftp.OnSendCommand = [this](TObject* Sender, const std::string& AText) { voFTPSendCommand(Sender, AText); };
  ftp.OnReceiveResponse = [this](TObject* Sender, TStringList& AList) { voFTPReceiveResponse(Sender, AList); };
  ftp.OnProgress = [this](TObject* Sender, int64_t ABytesProceed, int64_t ATotalBytes) {
    voFTPProgress(Sender, ABytesProceed, ATotalBytes);
  };
  ftp.OnDirectoryListing = [this](TObject* Sender, const TvoFtpFileInfo& AFileInfo, const std::string& Source) {
    voFTPDirectoryListing(Sender, AFileInfo, Source);
  };
}

void TMainForm::ShowDone()
{
  if (!FClosing)
    UserDialogs().ShowMessage(this, QStringLiteral("Done"));
}

void TMainForm::showEvent(QShowEvent* AEvent)
{
  TvoDemoBaseForm::showEvent(AEvent);
  UpdateControls();
}

void TMainForm::closeEvent(QCloseEvent* AEvent)
{
  if (!MayCloseWithQueue()) {
    AEvent->ignore();
    return;
  }
  TvoDemoBaseForm::closeEvent(AEvent);
  if (!FOperationRunning) {
    Handle([this] { btnLogoutClick(); });
    return;
  }
  // An action is running below this event: it is ended now and the session is closed
  // once it has unwound (FinishClosing); nothing more is shown.
  FClosing = true;
  FFtp->AbortTransfer();
  // Anything else (a login, a listing) waits on the control connection: that wait ends.
  if (!FTransferRunning)
    FFtp->GetConnection().Abort();
}

void TMainForm::FinishClosing()
{
  // The watch stops first, so it cannot fire during the shutdown and report the closed connection
  // as a dropped one.
  FConnectionWatch->stop();
  try {
    FFtp->Close();
  } catch (const std::exception&) {
    // The connection is going anyway.
  }
  // The event loop that ran the action may have missed the last window going.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TMainForm::UpdateControls()
{
  const bool connected = FFtp->Active() && !FLoginRunning;
  FShownConnected = connected;
  setWindowTitle(connected ? AppTitle() + QStringLiteral(" - Connected") : AppTitle());
  for (QPushButton* button :
       {btnOpenDir, btnGoUp, btnMakeDir, btnRemoveDir, btnDownload, btnUpload, btnDeleteFile, btnRename})
    button->setEnabled(connected);
  btnAbort->setEnabled(connected || FLoginRunning);
  LocalPane->SetUploadEnabled(connected);
  if (!connected && !FLoginRunning)
    lblRemotePath->clear();
}

// A drop is the case where the window still shows a connection that is no longer active.
// UpdateControls resets FShownConnected, so the message appears once. After a normal logout that
// flag is already false, and nothing is reported.
void TMainForm::NoticeDroppedConnection()
{
  if (!FShownConnected || FFtp->Active())
    return;
  lbList->clear();
  UpdateControls();
  Report(QStringLiteral("The connection to the server was closed. Log in again to go on."));
}

} // namespace vo
