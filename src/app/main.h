#pragma once

#include "app/DemoBaseFormUnit.h"
#include "app/voFileTree.h"
#include "app/voOverwritePolicy.h"
#include "app/voTransferRate.h"

#include <QElapsedTimer>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStringListModel;
class QTimer;
class QToolButton;

namespace vo {

class TObject;
class TvoCertificate;
class TvoFtp;
class TvoFtpFileInfo;
class TvoCertificateDecision;
class TvoLocalPane;
class TvoQueueView;
class TvoTransferQueue;
class TStringList;
struct TvoLaunchOptions;
struct TvoSite;
struct TvoStoredSite;

/// The client's main window: log in to an FTP server (plain or over TLS), browse its
/// directories, make and remove directories, delete and rename files, download and upload
/// with resume, abort a transfer or a login, and watch every command and reply in the log.
/// Every action calls voFTP synchronously; its waits keep the window responsive, so Abort
/// works meanwhile. While an action runs no modal box opens above it (a box's own event
/// loop would hold the action's waits): what happens then goes to the log and the status
/// line. An error that ends an action is shown in an error box in plain words.
/// Remembers the recent sites (passwords only in the keyring) and the certificates the
/// user trusts always.
class TMainForm : public TvoDemoBaseForm {
public:
  /// Room for both panes side by side.
  static constexpr int kDefaultWidth = 980;
  static constexpr int kDefaultHeight = 640;

  explicit TMainForm(QWidget* AParent = nullptr);
  ~TMainForm() override;

  QLabel* Label1;
  QLineEdit* edtServer;
  QToolButton* btnRecentSites;
  /// Opens the site manager.
  QToolButton* btnSiteManager;
  QLabel* Label6;
  QLineEdit* edtPort;
  QLabel* Label2;
  QLineEdit* edtUser;
  QLabel* Label4;
  QLineEdit* edtPassword;
  QLabel* Label5;
  QLineEdit* edtStartDir;
  QCheckBox* cbPassiveMode;
  QCheckBox* cbAsciiMode;
  QCheckBox* cbUseTLS;
  /// Automatic (explicit on port 21, implicit elsewhere), Explicit (AUTH TLS), Implicit.
  QComboBox* cbTlsMode;
  QCheckBox* cbRememberPassword;
  QLabel* Label7;
  /// The local file system, left of the server's side.
  TvoLocalPane* LocalPane;
  /// The current remote directory, above the list.
  QLabel* lblRemotePath;
  /// The server's side: name (a folder's with a leading "/"), size, date, permissions.
  TvoFileTree* lbList;
  QSplitter* splPanes;
  /// The transfer queue, below the panes.
  TvoQueueView* QueueView;
  QLabel* Label3;
  QPlainTextEdit* memLog;
  QSplitter* splContent;
  /// The last thing that happened, in one line.
  QLabel* lblStatus;
  QProgressBar* ProgressBar;
  QPushButton* btnLogin;
  QPushButton* btnLogout;
  QPushButton* btnOpenDir;
  QPushButton* btnGoUp;
  QPushButton* btnMakeDir;
  QPushButton* btnRemoveDir;
  QPushButton* btnDownload;
  QPushButton* btnUpload;
  QPushButton* btnDeleteFile;
  QPushButton* btnRename;
  QPushButton* btnAbort;
  QMenu* mnuRecentSites;
  /// The remote list's context menu.
  QMenu* mnuRemote;

  /// The FTP component, owned for the window's whole life.
  TvoFtp& voFTP() const noexcept { return *FFtp; }
  /// Whether the user accepted a certificate that failed verification during the
  /// current login.
  bool CertificateAccepted() const noexcept { return FCertificateAccepted; }
  TvoTransferQueue& TransferQueue() const noexcept { return *FQueue; }
  /// How many connections of its own the queue runs transfers on (folders and single
  /// files); 0: they go on the window's connection instead, through the exists question
  /// file by file.
  void SetQueueConnections(int ACount);

  /// Fills the login fields from the command line and environment; a trusted
  /// fingerprint there is trusted for that host and port in this run.
  void ApplyLaunchOptions(const TvoLaunchOptions& AOptions);
  /// Fills the login fields from a remembered site (the password from the keyring).
  void ApplySite(const TvoSite& ASite);
  /// Shows the site manager and connects to the site chosen there.
  void OpenSiteManager();
  /// Fills the login fields from ASite (the password from the keyring), sets its proxy,
  /// character set and local folder, and logs in.
  void ConnectToSite(const TvoStoredSite& ASite);

  void btnLoginClick();
  void btnLogoutClick();
  void btnOpenDirClick();
  void btnGoUpClick();
  void btnMakeDirClick();
  void btnRemoveDirClick();
  void btnDeleteFileClick();
  void btnRenameClick();
  void btnDownloadClick();
  void btnUploadClick();
  void btnAbortClick();
  void cbUseTLSClick();

  void UpdateControls();
  void OpenDirectory(const std::string& APath);
  void RefreshList();
  /// Uploads the local files one after the other, each through the exists question.
  void UploadFiles(const QStringList& ALocalNames);

protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void CreateControls();
  void CreateQueue();
  void CreateLayout();
  void ConnectHandlers();
  void ConnectShortcuts();
  void AssignComponentHandlers();
  void LoadRememberedSite();
  void RememberSite();
  /// The site the login fields describe, with the local pane's folder.
  TvoSite SiteFromFields() const;
  /// The local pane goes to the folder the site was last left in, when there is one.
  void GoToSiteFolder();
  void RememberSiteFolder();
  void FillRecentSites();
  QToolButton* CreateSiteManagerButton(QWidget* AParent);
  /// The recent-sites menu is there to choose from only while no operation runs.
  void UpdateSitesMenu();
  /// Clears the password when the keyring filled it in (the site has changed).
  void ForgetKeyringPassword();

  void voFTPVerifyServer(TObject* Sender, TvoCertificate* ACertificate, const std::string& AStatusText,
                         int32_t AStatusCode, bool& AVerified);
  void voFTPSendCommand(TObject* Sender, const std::string& AText);
  void voFTPReceiveResponse(TObject* Sender, TStringList& AList);
  void voFTPProgress(TObject* Sender, int64_t ABytesProceed, int64_t ATotalBytes);
  void voFTPDirectoryListing(TObject* Sender, const TvoFtpFileInfo& AFileInfo, const std::string& Source);

  /// Runs an action the way the application handles every user action: an error it raises
  /// is reported (a box when no action runs below, else the log and status line) and the
  /// window stays usable; a connection that is gone afterwards shows as logged out.
  template <typename TAction>
  void Handle(TAction AAction);
  /// Runs an action that uses voFTP. While one runs (its waits dispatch the window's
  /// events), another fails with EvoSocketError -8 and leaves the running one alone.
  template <typename TAction>
  void HandleOperation(TAction AAction);
  void ReportError(const std::exception& AError, bool AActionBelow);
  /// Writes AText to the log and the status line.
  void Report(const QString& AText);
  /// "Done" after a transfer, unless the window is closing.
  void ShowDone();
  /// Runs a download or upload; FTransferAborted then says whether Abort came during it.
  template <typename TTransfer>
  void RunTransfer(TTransfer ATransfer);
  /// Tells what an aborted transfer left behind, in the log, the status line and a box.
  void ShowAborted(const QString& AText);
  /// Shows the logged-out state when the control connection has gone.
  void NoticeDroppedConnection();
  /// The entry's action on Enter and double click: open a folder, download a file, and
  /// for a link whichever of the two the server allows.
  void OpenSelectedEntry();
  bool SelectedEntryIsLink() const;
  /// Enters the folder a link points to, or downloads the file when the server refuses.
  void OpenLink(const std::string& AName);
  void DeleteSelectedEntry();
  /// The remote list's context menu, popped up without an event loop of its own.
  void ShowRemoteMenu(const QPoint& APosition);
  void CopyRemotePath();
  /// Where a file dialog starts and where the local pane goes after a choice.
  void NoteLocalChoice(const QString& AChosenFile);
  /// Ends the window's life after an action that was running when it was closed.
  void FinishClosing();
  bool UploadOne(const QString& ALocalName);
  /// Downloads the remote file AEntry of the current directory to ALocalName, through the
  /// exists question.
  void DownloadFile(const std::string& AEntry, const QString& ALocalName);
  /// Downloads list entries (folders with their leading "/") into the local pane's folder.
  void DownloadEntries(const QStringList& AEntries);

  // Folder transfers: the tree below a folder, file by file through the exists question,
  // with names that could leave their folder and links skipped (and said so in the log);
  // local files and folders are opened relative to their folder's descriptor, never
  // through a link. Abort ends the whole tree.
  /// Downloads the remote folder AName of the current directory into the local pane's.
  void DownloadFolder(const std::string& AName);
  /// Uploads the local folder into the current remote directory.
  void UploadFolder(const QString& ALocalFolder);
  /// Hands a folder to the queue when it runs folders; false when it does not.
  bool QueueFolder(bool AUpload, const std::string& ARemote, const std::string& ALocal, const QString& AName);
  /// Hands files (and folders) of one remote and one local folder to the queue when it
  /// runs transfers, each an item of its own; false when it does not.
  bool QueueEntries(bool AUpload, const std::string& ARemoteFolder, const QString& ALocalFolder,
                    const std::set<std::string>& ANames);
  /// The queue's connections log in as the window did.
  void PassLoginToQueue();
  /// Asks about the queue's files whose targets exist, once no action runs below (the
  /// question waits for it); "do the same for the rest" holds for the rest of the folder.
  void AskAboutExisting();
  /// Whether closing may go on: a running queue is cancelled once the user agrees.
  bool MayCloseWithQueue();
  std::vector<TvoFtpFileInfo> ListEntries(const std::string& ARemoteFolder);
  /// Whether AName must be skipped; says so in the log.
  bool SkipUnsafe(const std::string& AName, const QString& AWhere);
  void DownloadTree(int AParent, const std::string& ARemote, const std::string& AName, int ADepth);
  void DownloadFileInto(int AFolder, const std::string& ARemote, const std::string& AName, int64_t ASize);
  void UploadTree(int AParent, const std::string& ARemote, const std::string& AName, int ADepth);
  void UploadFileFrom(int AFolder, const std::string& ARemote, const std::string& AName);

  /// The text of the selected list entry; empty when none is selected.
  std::string SelectedEntry() const;
  /// Speed and time left in the status line, a few times a second.
  void ShowProgressInWords(int64_t APosition, int64_t ATotal);
  /// Moves the progress bar; 64-bit values are scaled to the bar's range, and an unknown
  /// total leaves the bar empty.
  void SetProgress(int64_t APosition, int64_t AMaximum);
  QString ServerKey() const;

  std::unique_ptr<TvoFtp> FFtp;
  bool FCertificateAccepted = false;
  bool FOperationRunning = false;
  bool FLoginRunning = false;
  bool FTransferRunning = false;
  /// Whether the user aborted the last transfer while it ran.
  bool FTransferAborted = false;
  /// Whether Abort was clicked during the running action (between the transfers of a
  /// folder, say): the action ends at the next step.
  bool FAbortRequested = false;
  /// What the status line said when the transfer started ("Downloading x...").
  QString FTransferCaption;
  TvoTransferRate FRate;
  QElapsedTimer FRateClock;
  /// When the status line last gave speed and time left.
  QElapsedTimer FWordsShown;
  static constexpr qint64 kWordsInterval = 250;
  /// Where a listing's entries go instead of the list (a folder transfer's walk).
  std::vector<TvoFtpFileInfo>* FListingInto = nullptr;
  /// The files a folder transfer has moved.
  int FFolderFiles = 0;
  bool FLoginCancelled = false;
  bool FClosing = false;
  /// Whether the window shows the connected state.
  bool FShownConnected = false;
  /// Whether the password box holds what the keyring gave for the site shown.
  bool FPasswordFromKeyring = false;
  /// The reply lines logged since the last command was sent.
  QStringList FReplyLogged;
  /// The last command sent, as logged: what an error answered.
  QString FLastCommand;
  /// Whether the user declined a certificate since the last error was reported.
  bool FCertificateDeclined = false;
  /// What the user trusts: always, in this run, in this login.
  std::unique_ptr<TvoCertificateDecision> FCertificates;
  /// The fingerprint of a certificate that did not verify and that the user trusted for
  /// this login; the queue's connections trust it too.
  std::string FTrustedFingerprint;
  TvoTransferQueue* FQueue = nullptr;
  int FQueueConnections = 0;
  bool FAskingExisting = false;
  /// The answers given for the rest, by queue job.
  std::map<uint64_t, TvoOverwriteAction> FExistingForTheRest;
  QTimer* FConnectionWatch = nullptr;
  /// The hosts of the recent sites, offered while the host is typed.
  QStringListModel* FRecentHosts = nullptr;
  /// When the progress handler last let the window's events run.
  /// The window's keep-alive: a NOOP every minute while idle, which also shows a session
  /// the server has dropped.
  static constexpr int32_t kKeepAliveInterval = 60000;
};

} // namespace vo
