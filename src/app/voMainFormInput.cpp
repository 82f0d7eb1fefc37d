/*
 * Connects the window's buttons, list, local pane, shortcuts, key presses and file drops to the
 * form's handlers. Actions that talk to the server are wrapped in HandleOperation; aborting and
 * the TLS check box use plain Handle. Signals from the pane, drops and F5 are ignored unless FFtp
 * is active. Where a button already exists for a key, the code clicks the button, so the key
 * follows the button's enabled state and its wrapping.
 */
#include "app/main.h"

#include "app/main_p.h"
#include "app/voAboutBox.h"
#include "app/voFileTree.h"
#include "app/voLocalPane.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QUrl>

namespace vo {

void TMainForm::ConnectHandlers()
{
  // AHandler is captured by value because the inner lambdas run long after ConnectHandlers has
  // returned.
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
    // The flag is read at the click, not when connecting, so one button serves both cases.
    if (FLoginRunning)
      Handle([this] { btnAbortClick(); });
    else
      HandleOperation([this] { btnLogoutClick(); });
  });
  // Abort is the one action meant to run while another one waits.
  connect(btnAbort, &QPushButton::clicked, this, [this] { Handle([this] { btnAbortClick(); }); });
  connect(lbList, &QTreeWidget::itemDoubleClicked, this, [this] { HandleOperation([this] { OpenSelectedEntry(); }); });
  connect(lbList, &QTreeWidget::customContextMenuRequested, this, &TMainForm::ShowRemoteMenu);
  connect(LocalPane, &TvoLocalPane::Status, this, &TMainForm::Report);
  connect(LocalPane, &TvoLocalPane::DownloadRequested, this, [this](const QStringList& AEntries) {
    if (FFtp->Active())
      HandleOperation([this, AEntries] {
        // DownloadEntries stops at its first entry while this flag is set, so an abort of an
        // earlier transfer must be cleared first. UploadFiles clears it itself.
        FTransferAborted = false;
        DownloadEntries(AEntries);
      });
  });
  connect(LocalPane, &TvoLocalPane::UploadRequested, this, [this](const QStringList& AFiles) {
    if (FFtp->Active())
      HandleOperation([this, AFiles] { UploadFiles(AFiles); });
  });
  // The clicked signal is not emitted by setChecked, so code that changes this box calls click()
  // to have cbUseTLSClick run.
  connect(cbUseTLS, &QCheckBox::clicked, this, [this] { Handle([this] { cbUseTLSClick(); }); });
  connect(edtServer, &QLineEdit::returnPressed, btnLogin, &QPushButton::click);
  // A password the keyring filled in belongs to its site: another server never gets it.
  for (QLineEdit* edit : {edtServer, edtPort, edtUser})
    connect(edit, &QLineEdit::textEdited, this, [this] { ForgetKeyringPassword(); });
  // textEdited comes from typing, not from setText, so filling the box from the keyring leaves the
  // flag alone. A password typed by hand clears it and then survives a change of server.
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
    // The box is held back while an operation runs or the connection is in an exchange.
    if (!FOperationRunning && !FFtp->InExchange())
      ShowAboutBox(this);
  });
}

// Returning true consumes the event; whatever is not handled here goes on to the base class.
bool TMainForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  if (AWatched == lbList && AEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    // Enter on the number pad carries KeypadModifier, so that one is let through. Combinations
    // with Ctrl, Shift or Alt are left to the base class.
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
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
    auto* drag = static_cast<QDragMoveEvent*>(AEvent);
    if (drag->mimeData()->hasUrls() && FFtp->Active()) {
      drag->acceptProposedAction();
      return true;
    }
  }
  if (AWatched == lbList->viewport() && AEvent->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(AEvent);
    QStringList files;
    // Web addresses and paths that are neither a file nor a folder are left out without a message.
    for (const QUrl& url : drop->mimeData()->urls())
      if (url.isLocalFile() && (QFileInfo(url.toLocalFile()).isFile() || QFileInfo(url.toLocalFile()).isDir()))
        files << url.toLocalFile();
    drop->acceptProposedAction();
    if (!files.isEmpty() && FFtp->Active())
      HandleOperation([this, files] { UploadFiles(files); });
    // The drop is consumed even when nothing in it could be uploaded.
    return true;
  }
  return TvoDemoBaseForm::eventFilter(AWatched, AEvent);
}

} // namespace vo
