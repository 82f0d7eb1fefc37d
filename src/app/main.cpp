#include "app/main.h"

#include "app/voAboutBox.h"
#include "app/voAppSettings.h"
#include "app/voErrorText.h"
#include "app/voKnownCertificates.h"
#include "app/voLaunchOptions.h"
#include "app/voLocalFileName.h"
#include "app/voPasswordStore.h"
#include "app/voSiteHistory.h"
#include "app/voUserDialogs.h"
#include "ftp/voFtp.h"
#include "net/voSocketUtils.h"
#include "platform/voDateTime.h"
#include "platform/voMessageLoop.h"
#include "platform/voScopeGuard.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"
#include "tls/voCertificate.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace vo {

namespace {

QString ToQt(const std::string& AText)
{
  return QString::fromStdString(AText);
}

std::string ToStd(const QString& AText)
{
  return AText.toStdString();
}

// The port box holds text; anything but a whole number fails as a conversion would.
int32_t StrToInt(const QString& AText)
{
  bool ok = false;
  const int32_t value = AText.trimmed().toInt(&ok);
  if (!ok)
    throw EConvertError("'" + ToStd(AText) + "' is not a valid integer value");
  return value;
}

// The password box masks with "*" like the rest of the platform's password fields.
class TStarPasswordStyle : public QProxyStyle {
public:
  int styleHint(StyleHint AHint, const QStyleOption* AOption, const QWidget* AWidget,
                QStyleHintReturn* AReturn) const override
  {
    if (AHint == SH_LineEdit_PasswordCharacter)
      return '*';
    return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
  }
};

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

// The log must not show secrets: the argument of PASS and ACCT becomes ***.
QString MaskSecrets(const QString& ALine)
{
  for (const QLatin1String command : {QLatin1String("PASS "), QLatin1String("ACCT ")})
    if (ALine.startsWith(command, Qt::CaseInsensitive))
      return ALine.left(command.size()) + QStringLiteral("***");
  return ALine;
}

QLabel* AddLabel(QWidget* AParent, const char* AName, const QString& ACaption)
{
  auto* label = new QLabel(ACaption, AParent);
  label->setObjectName(QLatin1String(AName));
  return label;
}

QLineEdit* AddEdit(QWidget* AParent, const char* AName, const QString& AText, int AMinimumWidth)
{
  auto* edit = new QLineEdit(AText, AParent);
  edit->setObjectName(QLatin1String(AName));
  edit->setMinimumWidth(AMinimumWidth);
  return edit;
}

QCheckBox* AddCheckBox(QWidget* AParent, const char* AName, const QString& ACaption, bool AChecked)
{
  auto* box = new QCheckBox(ACaption, AParent);
  box->setObjectName(QLatin1String(AName));
  box->setChecked(AChecked);
  return box;
}

QPushButton* AddButton(QWidget* AParent, const char* AName, const QString& ACaption)
{
  auto* button = new QPushButton(ACaption, AParent);
  button->setObjectName(QLatin1String(AName));
  button->setMinimumWidth(75);
  return button;
}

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

QString DateText(TDateTime AValue)
{
  return ToQt(FormatDateTime("yyyy-mm-dd hh:nn", AValue));
}

TvoCertificateFacts FactsOf(const TvoCertificate& ACertificate, const QString& AServer, const std::string& AReason)
{
  TvoCertificateFacts facts;
  facts.Server = AServer;
  facts.Subject = ToQt(ACertificate.SubjectName());
  facts.Issuer = ToQt(ACertificate.IssuerName());
  facts.ValidFrom = DateText(ACertificate.NotBefore());
  facts.ValidUntil = DateText(ACertificate.NotAfter());
  facts.Fingerprint = ToQt(ACertificate.Sha256Fingerprint());
  facts.Reason = ToQt(AReason).trimmed();
  return facts;
}

enum TTlsModeIndex { tmAutomatic = 0, tmExplicit = 1, tmImplicit = 2 };

TvoClientTlsMode TlsModeFor(bool AUseTls, int AModeIndex)
{
  if (!AUseTls)
    return ctNone;
  switch (AModeIndex) {
  case tmExplicit:
    return ctExplicit;
  case tmImplicit:
    return ctImplicit;
  default:
    return ctAutomatic;
  }
}

} // namespace

TMainForm::TMainForm(QWidget* AParent) : TvoDemoBaseForm(AParent), FFtp(std::make_unique<TvoFtp>())
{
  setObjectName(QStringLiteral("MainForm"));
  CreateControls();
  CreateLayout();
  ConnectHandlers();
  ConnectShortcuts();
  AssignComponentHandlers();
  LoadRememberedSite();
  FillRecentSites();
  resize(623, 511);
  CentreOnScreen();
}

TMainForm::~TMainForm()
{
  // The destructor must not throw; a connection that cannot say goodbye is dropped.
  try {
    FFtp->Close();
  } catch (const std::exception&) {
  }
}

void TMainForm::CreateControls()
{
  QWidget* panel = pnlMain;
  Label1 = AddLabel(panel, "Label1", QStringLiteral("IP/Host"));
  edtServer = AddEdit(panel, "edtServer", QStringLiteral("localhost"), 160);
  btnRecentSites = new QToolButton(panel);
  btnRecentSites->setObjectName(QStringLiteral("btnRecentSites"));
  btnRecentSites->setToolTip(QStringLiteral("Recent sites"));
  btnRecentSites->setArrowType(Qt::DownArrow);
  btnRecentSites->setPopupMode(QToolButton::InstantPopup);
  mnuRecentSites = new QMenu(btnRecentSites);
  mnuRecentSites->setObjectName(QStringLiteral("mnuRecentSites"));
  btnRecentSites->setMenu(mnuRecentSites);
  FRecentHosts = new QStringListModel(this);
  auto* completer = new QCompleter(FRecentHosts, edtServer);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  edtServer->setCompleter(completer);
  Label6 = AddLabel(panel, "Label6", QStringLiteral("Port"));
  edtPort = AddEdit(panel, "edtPort", QStringLiteral("990"), 50);
  edtPort->setMaximumWidth(67);
  Label2 = AddLabel(panel, "Label2", QStringLiteral("User"));
  edtUser = AddEdit(panel, "edtUser", QStringLiteral("OndrivelTester"), 80);
  Label4 = AddLabel(panel, "Label4", QStringLiteral("Password"));
  edtPassword = AddEdit(panel, "edtPassword", DefaultPassword(), 80);
  edtPassword->setEchoMode(QLineEdit::Password);
  auto* starStyle = new TStarPasswordStyle;
  starStyle->setParent(edtPassword);
  edtPassword->setStyle(starStyle);
  Label5 = AddLabel(panel, "Label5", QStringLiteral("Start Dir"));
  edtStartDir = AddEdit(panel, "edtStartDir", QString(), 160);
  cbPassiveMode = AddCheckBox(panel, "cbPassiveMode", QStringLiteral("Passive Mode"), true);
  cbPassiveMode->setEnabled(false);
  cbAsciiMode = AddCheckBox(panel, "cbAsciiMode", QStringLiteral("Ascii Mode"), false);
  cbUseTLS = AddCheckBox(panel, "cbUseTLS", QStringLiteral("Use SSL / TLS"), true);
  cbTlsMode = new QComboBox(panel);
  cbTlsMode->setObjectName(QStringLiteral("cbTlsMode"));
  cbTlsMode->addItems(
    {QStringLiteral("Automatic (by port)"), QStringLiteral("Explicit (AUTH TLS)"), QStringLiteral("Implicit")});
  cbTlsMode->setToolTip(QStringLiteral("Automatic: explicit TLS on port 21, implicit TLS on any other port"));
  cbRememberPassword = AddCheckBox(panel, "cbRememberPassword", QStringLiteral("Remember password"), false);
  cbRememberPassword->setToolTip(QStringLiteral("Keep the password in the desktop keyring"));
  Label7 = AddLabel(panel, "Label7", QStringLiteral("Remote Host"));
  lblRemotePath = AddLabel(panel, "lblRemotePath", QString());
  lblRemotePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblRemotePath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  lbList = new QListWidget(panel);
  lbList->setObjectName(QStringLiteral("lbList"));
  lbList->setSortingEnabled(true);
  lbList->setMinimumHeight(60);
  // Files dropped from a file manager are uploaded (the list's own drag and drop stays off).
  lbList->viewport()->setAcceptDrops(true);
  lbList->viewport()->installEventFilter(this);
  lbList->installEventFilter(this);
  Label3 = AddLabel(panel, "Label3", QStringLiteral("Log"));
  memLog = new QPlainTextEdit(panel);
  memLog->setObjectName(QStringLiteral("memLog"));
  memLog->setReadOnly(true);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memLog->setMinimumHeight(40);

  lblStatus = AddLabel(panel, "lblStatus", QString());
  lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setFixedHeight(17);
  ProgressBar->setTextVisible(false);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);

  btnLogin = AddButton(panel, "btnLogin", QStringLiteral("Login"));
  btnLogout = AddButton(panel, "btnLogout", QStringLiteral("Logout"));
  btnOpenDir = AddButton(panel, "btnOpenDir", QStringLiteral("Open Dir"));
  btnGoUp = AddButton(panel, "btnGoUp", QStringLiteral("Go Up"));
  btnMakeDir = AddButton(panel, "btnMakeDir", QStringLiteral("Make Dir..."));
  btnRemoveDir = AddButton(panel, "btnRemoveDir", QStringLiteral("Remove Dir"));
  btnDownload = AddButton(panel, "btnDownload", QStringLiteral("Download..."));
  btnUpload = AddButton(panel, "btnUpload", QStringLiteral("Upload..."));
  btnDeleteFile = AddButton(panel, "btnDeleteFile", QStringLiteral("Delete File"));
  btnRename = AddButton(panel, "btnRename", QStringLiteral("Rename..."));
  btnAbort = AddButton(panel, "btnAbort", QStringLiteral("Abort"));
  btnLogin->setDefault(true);

  FConnectionWatch = new QTimer(this);
  FConnectionWatch->setInterval(500);
  connect(FConnectionWatch, &QTimer::timeout, this, [this] {
    if (!FOperationRunning)
      NoticeDroppedConnection();
  });
  FConnectionWatch->start();
  FFtp->SetKeepAlive(kKeepAliveInterval);
}

// The login fields on top, the buttons on the right, and the list and log taking the
// space that is left; the minimum size keeps every control visible.
void TMainForm::CreateLayout()
{
  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(6);
  fields->setVerticalSpacing(5);
  auto* host = new QHBoxLayout;
  host->setSpacing(2);
  host->addWidget(edtServer, 1);
  host->addWidget(btnRecentSites);
  fields->addWidget(Label1, 0, 0);
  fields->addLayout(host, 0, 1, 1, 3);
  fields->addWidget(Label6, 0, 4);
  fields->addWidget(edtPort, 0, 5);
  fields->addWidget(Label2, 1, 0);
  fields->addWidget(edtUser, 1, 1);
  fields->addWidget(Label4, 1, 2);
  fields->addWidget(edtPassword, 1, 3);
  fields->addWidget(cbPassiveMode, 1, 4, 1, 2);
  fields->addWidget(Label5, 2, 0);
  fields->addWidget(edtStartDir, 2, 1, 1, 3);
  fields->addWidget(cbAsciiMode, 2, 4, 1, 2);
  auto* tls = new QHBoxLayout;
  tls->addWidget(cbUseTLS);
  tls->addWidget(cbTlsMode);
  tls->addSpacing(12);
  tls->addWidget(cbRememberPassword);
  tls->addStretch(1);
  fields->addLayout(tls, 3, 1, 1, 5);
  fields->setColumnStretch(1, 1);
  fields->setColumnStretch(3, 1);

  auto* path = new QHBoxLayout;
  path->setSpacing(10);
  path->addWidget(Label7);
  path->addWidget(lblRemotePath, 1);
  auto* logBox = new QWidget(pnlMain);
  auto* log = new QVBoxLayout(logBox);
  log->setContentsMargins(0, 0, 0, 0);
  log->setSpacing(2);
  log->addWidget(Label3);
  log->addWidget(memLog, 1);
  splContent = new QSplitter(Qt::Vertical, pnlMain);
  splContent->setObjectName(QStringLiteral("splContent"));
  splContent->addWidget(lbList);
  splContent->addWidget(logBox);
  splContent->setChildrenCollapsible(false);
  splContent->setStretchFactor(0, 3);
  splContent->setStretchFactor(1, 2);

  auto* left = new QVBoxLayout;
  left->addLayout(fields);
  left->addLayout(path);
  left->addWidget(splContent, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(5);
  const auto group = [buttons](std::initializer_list<QPushButton*> AButtons) {
    for (QPushButton* button : AButtons)
      buttons->addWidget(button);
    buttons->addSpacing(8);
  };
  group({btnLogin, btnLogout});
  group({btnOpenDir, btnGoUp});
  group({btnMakeDir, btnRemoveDir});
  group({btnDownload, btnUpload});
  group({btnDeleteFile, btnRename});
  buttons->addStretch(1);
  buttons->addWidget(btnAbort);

  auto* content = new QGridLayout;
  content->setContentsMargins(7, 8, 7, 2);
  content->addLayout(left, 0, 0);
  content->addLayout(buttons, 0, 1);
  content->addWidget(lblStatus, 1, 0, 1, 2);
  content->setRowStretch(0, 1);
  // The bar runs along the bottom edge, the window's whole width.
  auto* form = new QVBoxLayout(pnlMain);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addLayout(content, 1);
  form->addWidget(ProgressBar);

  // Tab order: the login fields as read, the list, then the buttons.
  QWidget* order[] = {edtServer,     btnRecentSites, edtPort,       edtUser,   edtPassword,        edtStartDir,
                      cbPassiveMode, cbAsciiMode,    cbUseTLS,      cbTlsMode, cbRememberPassword, lbList,
                      btnLogin,      btnLogout,      btnOpenDir,    btnGoUp,   btnMakeDir,         btnRemoveDir,
                      btnDownload,   btnUpload,      btnDeleteFile, btnRename, btnAbort,           memLog};
  for (size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);
}

void TMainForm::ConnectHandlers()
{
  const auto operation = [this](QPushButton* AButton, void (TMainForm::*AHandler)()) {
    connect(AButton, &QPushButton::clicked, this,
            [this, AHandler] { HandleOperation([this, AHandler] { (this->*AHandler)(); }); });
  };
  operation(btnLogin, &TMainForm::btnLoginClick);
  operation(btnOpenDir, &TMainForm::btnOpenDirClick);
  operation(btnGoUp, &TMainForm::btnGoUpClick);
  operation(btnMakeDir, &TMainForm::btnMakeDirClick);
  operation(btnRemoveDir, &TMainForm::btnRemoveDirClick);
  operation(btnDownload, &TMainForm::btnDownloadClick);
  operation(btnUpload, &TMainForm::btnUploadClick);
  operation(btnDeleteFile, &TMainForm::btnDeleteFileClick);
  operation(btnRename, &TMainForm::btnRenameClick);
  // Logout during a login cancels it; otherwise it is an action like the others.
  connect(btnLogout, &QPushButton::clicked, this, [this] {
    if (FLoginRunning)
      Handle([this] { btnAbortClick(); });
    else
      HandleOperation([this] { btnLogoutClick(); });
  });
  // Abort is the one action meant to run while another one waits.
  connect(btnAbort, &QPushButton::clicked, this, [this] { Handle([this] { btnAbortClick(); }); });
  connect(lbList, &QListWidget::itemDoubleClicked, this, [this] { HandleOperation([this] { OpenSelectedEntry(); }); });
  connect(cbUseTLS, &QCheckBox::clicked, this, [this] { Handle([this] { cbUseTLSClick(); }); });
  connect(edtServer, &QLineEdit::returnPressed, btnLogin, &QPushButton::click);
  // A password the keyring filled in belongs to its site: another server never gets it.
  for (QLineEdit* edit : {edtServer, edtPort, edtUser})
    connect(edit, &QLineEdit::textEdited, this, [this] { ForgetKeyringPassword(); });
  connect(edtPassword, &QLineEdit::textEdited, this, [this] { FPasswordFromKeyring = false; });
  connect(edtPassword, &QLineEdit::returnPressed, btnLogin, &QPushButton::click);
}

void TMainForm::ConnectShortcuts()
{
  auto* toHost = new QShortcut(QKeySequence(QStringLiteral("Ctrl+L")), this);
  connect(toHost, &QShortcut::activated, this, [this] {
    edtServer->setFocus(Qt::ShortcutFocusReason);
    edtServer->selectAll();
  });
  auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
  connect(refresh, &QShortcut::activated, this, [this] {
    if (FFtp->Active())
      HandleOperation([this] { RefreshList(); });
  });
  auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(about, &QShortcut::activated, this, [this] {
    if (!FOperationRunning && !FFtp->InExchange())
      ShowAboutBox(this);
  });
}

bool TMainForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  if (AWatched == lbList && AEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    if (key->modifiers() & ~Qt::KeypadModifier)
      return TvoDemoBaseForm::eventFilter(AWatched, AEvent);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      HandleOperation([this] { OpenSelectedEntry(); });
      return true;
    case Qt::Key_Backspace:
      btnGoUp->click();
      return true;
    case Qt::Key_Delete:
      HandleOperation([this] { DeleteSelectedEntry(); });
      return true;
    case Qt::Key_F2:
      btnRename->click();
      return true;
    default:
      break;
    }
  }
  if (AWatched == lbList->viewport() && (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove)) {
    auto* drag = static_cast<QDragMoveEvent*>(AEvent);
    if (drag->mimeData()->hasUrls() && FFtp->Active()) {
      drag->acceptProposedAction();
      return true;
    }
  }
  if (AWatched == lbList->viewport() && AEvent->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(AEvent);
    QStringList files;
    for (const QUrl& url : drop->mimeData()->urls())
      if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
        files << url.toLocalFile();
    drop->acceptProposedAction();
    if (!files.isEmpty() && FFtp->Active())
      HandleOperation([this, files] { UploadFiles(files); });
    return true;
  }
  return TvoDemoBaseForm::eventFilter(AWatched, AEvent);
}

void TMainForm::AssignComponentHandlers()
{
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

template <typename TAction>
void TMainForm::Handle(TAction AAction)
{
  // Whether this runs inside the wait of another action (a click dispatched by it), or of
  // the component's keep-alive.
  const bool actionBelow = FOperationRunning || FFtp->InExchange();
  try {
    AAction();
  } catch (const std::exception& error) {
    ReportError(error, actionBelow);
  }
  if (!actionBelow)
    NoticeDroppedConnection();
  if (!actionBelow && FClosing)
    FinishClosing();
}

template <typename TAction>
void TMainForm::HandleOperation(TAction AAction)
{
  Handle([this, &AAction] {
    if (FOperationRunning)
      RaiseSocketCheck(seBusy);
    const auto running = ScopedValue(FOperationRunning, true);
    AAction();
  });
}

void TMainForm::ReportError(const std::exception& AError, bool AActionBelow)
{
  if (FClosing)
    return;
  if (FLoginCancelled && !AActionBelow) {
    FLoginCancelled = false;
    Report(QStringLiteral("The login was cancelled."));
    return;
  }
  const TvoErrorContext context{edtServer->text(), edtPort->text().toInt(), cbUseTLS->isChecked()};
  const QString text = PlainErrorText(AError, context);
  Report(text.section(QLatin1Char('\n'), 0, 0));
  if (AActionBelow)
    memLog->appendPlainText(QString::fromUtf8(AError.what()));
  else
    UserDialogs().ShowError(this, text);
}

void TMainForm::Report(const QString& AText)
{
  memLog->appendPlainText(AText);
  lblStatus->setText(AText);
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
  if (!connected && !FLoginRunning)
    lblRemotePath->clear();
}

void TMainForm::NoticeDroppedConnection()
{
  if (!FShownConnected || FFtp->Active())
    return;
  lbList->clear();
  UpdateControls();
  Report(QStringLiteral("The connection to the server was closed. Log in again to go on."));
}

void TMainForm::cbUseTLSClick()
{
  cbPassiveMode->setEnabled(!cbUseTLS->isChecked());
  cbTlsMode->setEnabled(cbUseTLS->isChecked());
  if (cbUseTLS->isChecked())
    cbPassiveMode->setChecked(true);
}

void TMainForm::btnLoginClick()
{
  TvoFtp& ftp = *FFtp;
  if (ftp.Active()) {
    UserDialogs().ShowMessage(this, QStringLiteral("You are already connected. Please click Logout to disconnect."));
    return;
  }
  FCertificateAccepted = false;
  FTrustedThisLogin.clear();
  FLoginCancelled = false;
  ftp.SetPort(StrToInt(edtPort->text()));
  ftp.SetServer(ToStd(edtServer->text()));
  ftp.SetUserName(ToStd(edtUser->text()));
  ftp.SetPassword(ToStd(edtPassword->text()));
  ftp.SetPassiveMode(cbPassiveMode->isChecked());
  ftp.SetTransferType(cbAsciiMode->isChecked() ? TvoFtpTransferType::ttAscii : TvoFtpTransferType::ttBinary);
  // Automatic means implicit TLS off port 21 and explicit TLS on it; TLS also turns
  // passive mode and protected data connections on.
  ftp.SetUseTLS(TlsModeFor(cbUseTLS->isChecked(), cbTlsMode->currentIndex()));
  {
    // Abort is enabled while the login runs, and the controls are right however it ends.
    struct TLoginScope {
      TMainForm& Form;
      ~TLoginScope()
      {
        Form.FLoginRunning = false;
        Form.UpdateControls();
      }
    } login{*this};
    FLoginRunning = true;
    UpdateControls();
    lblStatus->setText(QStringLiteral("Connecting to %1 port %2...").arg(edtServer->text(), edtPort->text()));
    ftp.Open();
  }
  lblStatus->setText(QStringLiteral("Logged in to %1.").arg(edtServer->text()));
  RememberSite();
  if (edtStartDir->text().isEmpty())
    edtStartDir->setText(ToQt(ftp.CurrentDirectory()));
  if (edtStartDir->text().startsWith(QLatin1Char('/')))
    OpenDirectory(ToStd(edtStartDir->text()));
  UpdateControls();
}

void TMainForm::btnLogoutClick()
{
  FFtp->Close();
  lbList->clear();
  UpdateControls();
  lblStatus->setText(QStringLiteral("Logged out."));
}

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
  if (SameText(AFileInfo.EntryType, "cdir") || SameText(AFileInfo.EntryType, "pdir"))
    return;
  const std::string entry = AFileInfo.IsFolder || AFileInfo.IsSymlink ? "/" + AFileInfo.Name : AFileInfo.Name;
  lbList->addItem(new TListEntry(ToQt(entry)));
}

std::string TMainForm::SelectedEntry() const
{
  const QListWidgetItem* item = lbList->item(lbList->currentRow());
  return item ? ToStd(item->text()) : std::string();
}

void TMainForm::OpenSelectedEntry()
{
  const std::string entry = SelectedEntry();
  if (entry.empty())
    return;
  if (entry[0] == '/')
    btnOpenDirClick();
  else
    btnDownloadClick();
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

void TMainForm::btnDownloadClick()
{
  const std::string entry = SelectedEntry();
  if (entry.empty() || entry[0] == '/')
    return;
  // The server chose the name: only its last part is proposed, so that the file lands in
  // the folder the user picks.
  const QString localName = UserDialogs().SaveFileName(this, LocalFileNameFor(ToQt(entry)));
  if (localName.isEmpty())
    return;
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
  {
    const auto transfer = ScopedValue(FTransferRunning, true);
    FFtp->RetrieveFile(entry, *file, position, -1);
  }
  file.reset();
  lblStatus->setText(QStringLiteral("Downloaded %1.").arg(ToQt(entry)));
  ShowDone();
}

void TMainForm::btnUploadClick()
{
  const QString localName = UserDialogs().OpenFileName(this);
  if (!localName.isEmpty())
    UploadFiles({localName});
}

void TMainForm::UploadFiles(const QStringList& ALocalNames)
{
  bool uploaded = false;
  for (const QString& localName : ALocalNames) {
    if (FClosing)
      break;
    uploaded = UploadOne(localName) || uploaded;
  }
  if (!uploaded)
    return;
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
  {
    const auto transfer = ScopedValue(FTransferRunning, true);
    FFtp->StoreFile(file, name, position, -1);
  }
  lblStatus->setText(QStringLiteral("Uploaded %1.").arg(ToQt(name)));
  return true;
}

void TMainForm::btnAbortClick()
{
  if (FLoginRunning) {
    // A login has no transfer to abort: its connection's wait ends at once.
    FLoginCancelled = true;
    FFtp->GetConnection().Abort();
    return;
  }
  FFtp->AbortTransfer();
  UpdateControls();
}

void TMainForm::voFTPSendCommand(TObject*, const std::string& AText)
{
  memLog->appendPlainText(MaskSecrets(ToQt(AText).trimmed()));
}

void TMainForm::voFTPReceiveResponse(TObject*, TStringList& AList)
{
  for (int32_t i = 0; i < AList.Count(); ++i)
    memLog->appendPlainText(ToQt(AList[i]));
}

void TMainForm::voFTPProgress(TObject*, int64_t ABytesProceed, int64_t ATotalBytes)
{
  SetProgress(ABytesProceed, ATotalBytes);
  // A server that sends faster than the data is stored keeps the transfer reading without
  // ever waiting; the window's events (the Abort button among them) then get their turn
  // here, a few times a second.
  if (!FEventsPumped.isValid() || FEventsPumped.elapsed() >= kEventsInterval) {
    FEventsPumped.start();
    CurrentMessageLoop().ProcessMessages();
  }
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

QString TMainForm::ServerKey() const
{
  return QStringLiteral("%1:%2").arg(ToQt(FFtp->Server())).arg(FFtp->Port());
}

void TMainForm::voFTPVerifyServer(TObject*, TvoCertificate* ACertificate, const std::string& AStatusText, int32_t,
                                  bool& AVerified)
{
  if (AVerified || !ACertificate)
    return;
  const TvoCertificateFacts facts = FactsOf(*ACertificate, ServerKey(), AStatusText);
  // A yes covers the certificate that was shown, not whatever else the login meets.
  if (FTrustedThisLogin.contains(facts.Fingerprint) ||
      (FPinnedServer == ServerKey() && FPinnedFingerprint == facts.Fingerprint)) {
    AVerified = true;
    return;
  }
  const QString host = ToQt(FFtp->Server());
  TvoKnownCertificates known(KnownCertificatesFileName());
  const TvoKnownCertificate entry{host, FFtp->Port(), facts.Fingerprint, facts.Subject,
                                  QDateTime::currentDateTimeUtc()};
  if (const auto stored = known.Find(host, FFtp->Port())) {
    if (stored->Fingerprint == facts.Fingerprint) {
      AVerified = true;
      FTrustedThisLogin.insert(facts.Fingerprint);
      return;
    }
    Report(QStringLiteral("WARNING: the certificate of %1 has changed (SHA-256 %2, trusted until now: %3).")
             .arg(facts.Server, facts.Fingerprint, stored->Fingerprint));
    if (!UserDialogs().ConfirmCertificateChange(this, facts, stored->Fingerprint,
                                                stored->FirstSeen.toLocalTime().toString(Qt::ISODate)))
      return;
    if (!known.Remember(entry))
      Report(QStringLiteral("The new certificate could not be stored in %1.").arg(known.FileName()));
  } else {
    const TvoCertificateTrust trust = UserDialogs().AskCertificateTrust(this, facts);
    if (trust == TvoCertificateTrust::ctRefuse)
      return;
    if (trust == TvoCertificateTrust::ctAlways && !known.Remember(entry))
      Report(QStringLiteral("The certificate could not be stored in %1.").arg(known.FileName()));
  }
  AVerified = true;
  FCertificateAccepted = true;
  FTrustedThisLogin.insert(facts.Fingerprint);
}

void TMainForm::ApplyLaunchOptions(const TvoLaunchOptions& AOptions)
{
  if (AOptions.Host)
    edtServer->setText(*AOptions.Host);
  if (AOptions.Port)
    edtPort->setText(QString::number(*AOptions.Port));
  if (AOptions.User)
    edtUser->setText(*AOptions.User);
  if (AOptions.Host || AOptions.Port || AOptions.User)
    ForgetKeyringPassword();
  if (AOptions.Password)
    edtPassword->setText(*AOptions.Password);
  if (AOptions.StartDir)
    edtStartDir->setText(*AOptions.StartDir);
  if (AOptions.Tls) {
    if (cbUseTLS->isChecked() != (*AOptions.Tls >= 0))
      cbUseTLS->click();
    if (*AOptions.Tls >= 0)
      cbTlsMode->setCurrentIndex(*AOptions.Tls);
  }
  if (!AOptions.TrustedFingerprint.isEmpty()) {
    FPinnedServer = QStringLiteral("%1:%2").arg(edtServer->text(), edtPort->text());
    FPinnedFingerprint = AOptions.TrustedFingerprint;
  }
  for (const QString& warning : AOptions.Warnings)
    Report(warning);
}

void TMainForm::ApplySite(const TvoSite& ASite)
{
  edtServer->setText(ASite.Host);
  edtPort->setText(QString::number(ASite.Port));
  edtUser->setText(ASite.User);
  edtStartDir->setText(ASite.StartDir);
  if (cbUseTLS->isChecked() != ASite.UseTls)
    cbUseTLS->click();
  cbTlsMode->setCurrentIndex(ASite.TlsMode);
  if (!ASite.UseTls)
    cbPassiveMode->setChecked(ASite.Passive);
  cbRememberPassword->setChecked(ASite.RememberPassword);
  edtPassword->clear();
  FPasswordFromKeyring = false;
  if (ASite.RememberPassword) {
    const QString host = ASite.Host;
    PasswordStore().Read(ASite.PasswordKey(), this, [this, host](const QString& APassword) {
      // The user may have chosen another site meanwhile.
      if (edtServer->text() == host && edtPassword->text().isEmpty() && !APassword.isEmpty()) {
        edtPassword->setText(APassword);
        FPasswordFromKeyring = true;
      }
    });
  }
}

void TMainForm::ForgetKeyringPassword()
{
  if (!FPasswordFromKeyring)
    return;
  FPasswordFromKeyring = false;
  edtPassword->clear();
}

void TMainForm::LoadRememberedSite()
{
  const TvoSiteHistory history;
  if (!history.Sites().empty())
    ApplySite(history.Sites().front());
}

void TMainForm::FillRecentSites()
{
  const TvoSiteHistory history;
  mnuRecentSites->clear();
  QStringList hosts;
  for (const TvoSite& site : history.Sites()) {
    QAction* action = mnuRecentSites->addAction(site.PasswordKey());
    connect(action, &QAction::triggered, this, [this, site] { ApplySite(site); });
    if (!hosts.contains(site.Host))
      hosts << site.Host;
  }
  btnRecentSites->setEnabled(!history.Sites().empty());
  FRecentHosts->setStringList(hosts);
}

void TMainForm::RememberSite()
{
  TvoSite site;
  site.Host = edtServer->text();
  site.Port = edtPort->text().toInt();
  site.User = edtUser->text();
  site.StartDir = edtStartDir->text();
  site.UseTls = cbUseTLS->isChecked();
  site.TlsMode = cbTlsMode->currentIndex();
  site.Passive = cbPassiveMode->isChecked();
  site.RememberPassword = cbRememberPassword->isChecked();
  if (site.RememberPassword) {
    PasswordStore().Write(site.PasswordKey(), edtPassword->text(), this, [this](const QString& AError) {
      if (!AError.isEmpty())
        Report(QStringLiteral("The password was not remembered: %1.").arg(AError));
    });
  } else {
    PasswordStore().Remove(site.PasswordKey());
  }
  TvoSiteHistory history;
  history.Remember(site);
  FillRecentSites();
}

} // namespace vo
