#include "app/main.h"

#include "app/voAppSettings.h"
#include "app/voUserDialogs.h"
#include "ftp/voFtp.h"
#include "net/voSocketUtils.h"
#include "platform/voMessageLoop.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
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

QLabel* AddLabel(QWidget* AParent, const char* AName, const QString& ACaption, int ALeft, int ATop)
{
  auto* label = new QLabel(ACaption, AParent);
  label->setObjectName(QLatin1String(AName));
  label->move(ALeft, ATop);
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* AParent, const char* AName, const QString& AText, const QRect& AGeometry)
{
  auto* edit = new QLineEdit(AText, AParent);
  edit->setObjectName(QLatin1String(AName));
  edit->setGeometry(AGeometry);
  return edit;
}

QCheckBox* AddCheckBox(QWidget* AParent, const char* AName, const QString& ACaption, const QRect& AGeometry,
                       bool AChecked)
{
  auto* box = new QCheckBox(ACaption, AParent);
  box->setObjectName(QLatin1String(AName));
  box->setGeometry(AGeometry);
  box->setChecked(AChecked);
  return box;
}

QPushButton* AddButton(QWidget* AParent, const char* AName, const QString& ACaption, int ATop)
{
  auto* button = new QPushButton(ACaption, AParent);
  button->setObjectName(QLatin1String(AName));
  button->setGeometry(539, ATop, 75, 25);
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

// Sets a flag for the life of the scope.
class TFlagScope {
public:
  explicit TFlagScope(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& FFlag;
};

} // namespace

TMainForm::TMainForm(QWidget* AParent) : TvoDemoBaseForm(AParent), FFtp(std::make_unique<TvoFtp>())
{
  setObjectName(QStringLiteral("MainForm"));
  resize(623, 511);
  CreateControls();
  ConnectHandlers();
  AssignComponentHandlers();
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
  Label1 = AddLabel(panel, "Label1", QStringLiteral("IP/Host"), 11, 14);
  edtServer = AddEdit(panel, "edtServer", QStringLiteral("localhost"), {53, 10, 364, 21});
  Label6 = AddLabel(panel, "Label6", QStringLiteral("Port"), 433, 14);
  edtPort = AddEdit(panel, "edtPort", QStringLiteral("990"), {460, 10, 67, 21});
  Label2 = AddLabel(panel, "Label2", QStringLiteral("User"), 11, 41);
  edtUser = AddEdit(panel, "edtUser", QStringLiteral("OndrivelTester"), {53, 37, 137, 21});
  Label4 = AddLabel(panel, "Label4", QStringLiteral("Password"), 230, 40);
  edtPassword = AddEdit(panel, "edtPassword", DefaultPassword(), {281, 37, 136, 21});
  edtPassword->setEchoMode(QLineEdit::Password);
  auto* starStyle = new TStarPasswordStyle;
  starStyle->setParent(edtPassword);
  edtPassword->setStyle(starStyle);
  Label5 = AddLabel(panel, "Label5", QStringLiteral("Start Dir"), 11, 68);
  edtStartDir = AddEdit(panel, "edtStartDir", QString(), {53, 64, 364, 21});
  cbPassiveMode = AddCheckBox(panel, "cbPassiveMode", QStringLiteral("Passive Mode"), {442, 39, 90, 17}, true);
  cbPassiveMode->setEnabled(false);
  cbAsciiMode = AddCheckBox(panel, "cbAsciiMode", QStringLiteral("Ascii Mode"), {442, 66, 90, 17}, false);
  cbUseTLS = AddCheckBox(panel, "cbUseTLS", QStringLiteral("Use SSL / TLS"), {56, 96, 97, 17}, true);
  Label7 = AddLabel(panel, "Label7", QStringLiteral("Remote Host"), 11, 120);

  lbList = new QListWidget(panel);
  lbList->setObjectName(QStringLiteral("lbList"));
  lbList->setGeometry(7, 144, 522, 145);
  lbList->setSortingEnabled(true);
  Label3 = AddLabel(panel, "Label3", QStringLiteral("Log"), 15, 294);
  memLog = new QPlainTextEdit(panel);
  memLog->setObjectName(QStringLiteral("memLog"));
  memLog->setGeometry(7, 313, 522, 89);
  memLog->setReadOnly(true);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // The bar runs along the bottom edge whatever the window's size.
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setFixedHeight(17);
  ProgressBar->setTextVisible(false);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  auto* bottom = new QVBoxLayout(panel);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addStretch(1);
  bottom->addWidget(ProgressBar);

  btnLogin = AddButton(panel, "btnLogin", QStringLiteral("Login"), 8);
  btnLogout = AddButton(panel, "btnLogout", QStringLiteral("Logout"), 38);
  btnOpenDir = AddButton(panel, "btnOpenDir", QStringLiteral("Open Dir"), 90);
  btnGoUp = AddButton(panel, "btnGoUp", QStringLiteral("Go Up"), 120);
  btnMakeDir = AddButton(panel, "btnMakeDir", QStringLiteral("Make Dir..."), 158);
  btnRemoveDir = AddButton(panel, "btnRemoveDir", QStringLiteral("Remove Dir"), 188);
  btnDownload = AddButton(panel, "btnDownload", QStringLiteral("Download..."), 226);
  btnUpload = AddButton(panel, "btnUpload", QStringLiteral("Upload..."), 256);
  btnDeleteFile = AddButton(panel, "btnDeleteFile", QStringLiteral("Delete File"), 294);
  btnRename = AddButton(panel, "btnRename", QStringLiteral("Rename..."), 323);
  btnAbort = AddButton(panel, "btnAbort", QStringLiteral("Abort"), 376);
}

void TMainForm::ConnectHandlers()
{
  const auto operation = [this](QPushButton* AButton, void (TMainForm::*AHandler)()) {
    connect(AButton, &QPushButton::clicked, this, [this, AHandler] { HandleOperation([this, AHandler] { (this->*AHandler)(); }); });
  };
  operation(btnLogin, &TMainForm::btnLoginClick);
  operation(btnLogout, &TMainForm::btnLogoutClick);
  operation(btnOpenDir, &TMainForm::btnOpenDirClick);
  operation(btnGoUp, &TMainForm::btnGoUpClick);
  operation(btnMakeDir, &TMainForm::btnMakeDirClick);
  operation(btnRemoveDir, &TMainForm::btnRemoveDirClick);
  operation(btnDownload, &TMainForm::btnDownloadClick);
  operation(btnUpload, &TMainForm::btnUploadClick);
  operation(btnDeleteFile, &TMainForm::btnDeleteFileClick);
  operation(btnRename, &TMainForm::btnRenameClick);
  // Abort is the one action meant to run while another one waits.
  connect(btnAbort, &QPushButton::clicked, this, [this] { Handle([this] { btnAbortClick(); }); });
  connect(lbList, &QListWidget::itemDoubleClicked, this,
          [this] { HandleOperation([this] { btnOpenDirClick(); }); });
  connect(cbUseTLS, &QCheckBox::clicked, this, [this] { Handle([this] { cbUseTLSClick(); }); });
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
  try {
    AAction();
  } catch (const std::exception& error) {
    UserDialogs().ShowError(this, QString::fromUtf8(error.what()));
  }
}

template <typename TAction>
void TMainForm::HandleOperation(TAction AAction)
{
  Handle([this, &AAction] {
    if (FOperationRunning)
      RaiseSocketCheck(seBusy);
    TFlagScope running(FOperationRunning);
    AAction();
  });
}

void TMainForm::showEvent(QShowEvent* AEvent)
{
  TvoDemoBaseForm::showEvent(AEvent);
  UpdateControls();
}

void TMainForm::closeEvent(QCloseEvent* AEvent)
{
  // A transfer running inside one of the window's actions would go on behind a closed
  // window; it ends now, and the connection closes with the window.
  Handle([this] { FFtp->AbortTransfer(); });
  TvoDemoBaseForm::closeEvent(AEvent);
}

void TMainForm::UpdateControls()
{
  const bool connected = FFtp->Active();
  setWindowTitle(connected ? AppTitle() + QStringLiteral(" - Connected") : AppTitle());
  for (QPushButton* button : {btnOpenDir, btnGoUp, btnMakeDir, btnRemoveDir, btnDownload, btnUpload,
                              btnDeleteFile, btnRename, btnAbort})
    button->setEnabled(connected);
}

void TMainForm::cbUseTLSClick()
{
  cbPassiveMode->setEnabled(!cbUseTLS->isChecked());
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
  ftp.SetPort(StrToInt(edtPort->text()));
  ftp.SetServer(ToStd(edtServer->text()));
  ftp.SetUserName(ToStd(edtUser->text()));
  ftp.SetPassword(ToStd(edtPassword->text()));
  ftp.SetPassiveMode(cbPassiveMode->isChecked());
  ftp.SetTransferType(cbAsciiMode->isChecked() ? TvoFtpTransferType::ttAscii : TvoFtpTransferType::ttBinary);
  // Port 990 means implicit TLS, port 21 explicit TLS; TLS also turns passive mode and
  // protected data connections on.
  ftp.SetUseTLS(cbUseTLS->isChecked() ? ctAutomatic : ctNone);
  ftp.Open();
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
  TListRefill refill(lbList);
  lbList->clear();
  FFtp->ListDirectory("");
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
  const QString localName = UserDialogs().SaveFileName(this, ToQt(entry));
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
  FFtp->RetrieveFile(entry, *file, position, -1);
  file.reset();
  UserDialogs().ShowMessage(this, QStringLiteral("Done"));
}

void TMainForm::btnUploadClick()
{
  const QString localName = UserDialogs().OpenFileName(this);
  if (localName.isEmpty())
    return;
  TFileStream file(ToStd(localName), TFileMode::fmOpenRead);
  const std::string name = ToStd(QFileInfo(localName).fileName());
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
      return;
    }
  }
  SetProgress(position, file.Size());
  FFtp->StoreFile(file, name, position, -1);
  UserDialogs().ShowMessage(this, QStringLiteral("Done"));
  RefreshList();
}

void TMainForm::btnAbortClick()
{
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
  const int64_t maximum = std::max<int64_t>(AMaximum, 0);
  // The bar counts in int; above 2 GiB both values lose their low bits alike.
  int shift = 0;
  while ((maximum >> shift) > INT_MAX)
    ++shift;
  const int64_t position = std::clamp<int64_t>(APosition, 0, maximum);
  ProgressBar->setMaximum(static_cast<int>(maximum >> shift));
  ProgressBar->setValue(static_cast<int>(position >> shift));
}

void TMainForm::voFTPVerifyServer(TObject*, TvoCertificate*, const std::string& AStatusText, int32_t,
                                  bool& AVerified)
{
  if (!AVerified)
    AVerified = FCertificateAccepted;
  if (AVerified)
    return;
  if (UserDialogs().ConfirmWarning(this, ToQt(AStatusText + "\r\n" + " Do you wish to proceed ?"))) {
    AVerified = true;
    FCertificateAccepted = true;
  }
}

} // namespace vo
