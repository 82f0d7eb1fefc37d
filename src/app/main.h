#pragma once

#include "app/DemoBaseFormUnit.h"

#include <QElapsedTimer>

#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vo {

class TObject;
class TvoCertificate;
class TvoFtp;
class TvoFtpFileInfo;
class TStringList;

/// The client's main window: log in to an FTP server (plain or over TLS), browse its
/// directories, make and remove directories, delete and rename files, download and upload
/// with resume, abort a transfer, and watch every command and reply in the log. Every
/// action calls voFTP synchronously; its waits keep the window responsive, so Abort works
/// during a transfer. An error ends the action and is shown in an error box.
class TMainForm : public TvoDemoBaseForm {
public:
  explicit TMainForm(QWidget* AParent = nullptr);
  ~TMainForm() override;

  QLabel* Label1;
  QLineEdit* edtServer;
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
  QLabel* Label7;
  QListWidget* lbList;
  QLabel* Label3;
  QPlainTextEdit* memLog;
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

  /// The FTP component, owned for the window's whole life.
  TvoFtp& voFTP() const noexcept { return *FFtp; }
  /// Whether the user accepted a failed certificate check during the current login.
  bool CertificateAccepted() const noexcept { return FCertificateAccepted; }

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

protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;

private:
  void CreateControls();
  void ConnectHandlers();
  void AssignComponentHandlers();

  void voFTPVerifyServer(TObject* Sender, TvoCertificate* ACertificate, const std::string& AStatusText,
                         int32_t AStatusCode, bool& AVerified);
  void voFTPSendCommand(TObject* Sender, const std::string& AText);
  void voFTPReceiveResponse(TObject* Sender, TStringList& AList);
  void voFTPProgress(TObject* Sender, int64_t ABytesProceed, int64_t ATotalBytes);
  void voFTPDirectoryListing(TObject* Sender, const TvoFtpFileInfo& AFileInfo, const std::string& Source);

  /// Runs an action the way the application handles every user action: an error it raises
  /// is shown in an error box and the window stays usable.
  template <typename TAction>
  void Handle(TAction AAction);
  /// Runs an action that uses voFTP. While one runs (its waits dispatch the window's
  /// events), another fails with EvoSocketError -8 and leaves the running one alone.
  template <typename TAction>
  void HandleOperation(TAction AAction);

  /// The text of the selected list entry; empty when none is selected.
  std::string SelectedEntry() const;
  /// Moves the progress bar; 64-bit values are scaled to the bar's range.
  void SetProgress(int64_t APosition, int64_t AMaximum);

  std::unique_ptr<TvoFtp> FFtp;
  bool FCertificateAccepted = false;
  bool FOperationRunning = false;
  /// When the progress handler last let the window's events run.
  QElapsedTimer FEventsPumped;
  static constexpr qint64 kEventsInterval = 20;
};

} // namespace vo
