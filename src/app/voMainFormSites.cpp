/*
 * Moves site data between the login fields, the site history, the keyring and the site manager.
 * ApplySite fills the fields from a site, and SiteFromFields reads them back for the history.
 * Passwords arrive through a callback, perhaps after the user has gone on, so each callback
 * compares the server field first. FPasswordFromKeyring marks a password that must go when the
 * server, port or user changes. ApplySiteConnection with an empty site resets what an earlier
 * managed site had set.
 */
#include "app/main.h"

#include "app/main_p.h"
#include "app/voCertificateDecision.h"
#include "app/voLaunchOptions.h"
#include "app/voLocalPane.h"
#include "app/voPasswordStore.h"
#include "app/voSiteConnection.h"
#include "app/voSiteHistory.h"
#include "app/voSiteManagerDialog.h"
#include "app/voSiteStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>

namespace vo {

void TMainForm::ApplyLaunchOptions(const TvoLaunchOptions& AOptions)
{
  // An option that was not given leaves its field as it was.
  if (AOptions.Host)
    edtServer->setText(*AOptions.Host);
  if (AOptions.Port)
    edtPort->setText(QString::number(*AOptions.Port));
  if (AOptions.User)
    edtUser->setText(*AOptions.User);
  // This must precede the password option, because it may clear the password box.
  if (AOptions.Host || AOptions.Port || AOptions.User)
    ForgetKeyringPassword();
  if (AOptions.Password)
    edtPassword->setText(*AOptions.Password);
  if (AOptions.StartDir)
    edtStartDir->setText(*AOptions.StartDir);
  if (AOptions.Tls) {
    // A negative value means no TLS, others are a row of cbTlsMode: -1 unticks the box, 1 ticks it
    // and picks the second row. click() is used so that cbUseTLSClick adjusts the other controls.
    if (cbUseTLS->isChecked() != (*AOptions.Tls >= 0))
      cbUseTLS->click();
    if (*AOptions.Tls >= 0)
      cbTlsMode->setCurrentIndex(*AOptions.Tls);
  }
  // The key is built from the fields, so host and port must have been set by now.
  if (!AOptions.TrustedFingerprint.isEmpty())
    FCertificates->Pin(QStringLiteral("%1:%2").arg(edtServer->text(), edtPort->text()), AOptions.TrustedFingerprint);
  for (const QString& warning : AOptions.Warnings)
    Report(warning);
}

void TMainForm::ApplySite(const TvoSite& ASite)
{
  ApplySiteConnection(voFTP(), TvoStoredSite());
  edtServer->setText(ASite.Host);
  edtPort->setText(QString::number(ASite.Port));
  edtUser->setText(ASite.User);
  edtStartDir->setText(ASite.StartDir);
  if (cbUseTLS->isChecked() != ASite.UseTls)
    cbUseTLS->click();
  cbTlsMode->setCurrentIndex(ASite.TlsMode);
  // With TLS on, cbUseTLSClick has ticked passive mode, and the site's own value must not undo
  // that.
  if (!ASite.UseTls)
    cbPassiveMode->setChecked(ASite.Passive);
  cbRememberPassword->setChecked(ASite.RememberPassword);
  // The old password belongs to another site; the callback also fills the box only if it is still
  // empty.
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
  // The proxy and character set of a site from the site manager go with it as well.
  ApplySiteConnection(voFTP(), TvoStoredSite());
  // A password the user typed stays; only one from the keyring is removed.
  if (!FPasswordFromKeyring)
    return;
  FPasswordFromKeyring = false;
  edtPassword->clear();
}

void TMainForm::LoadRememberedSite()
{
  const TvoSiteHistory history;
  // The first site in the history fills the fields; with an empty history they stay as they are.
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
    // The site is captured as a copy, since the local history is gone by the time the entry is
    // chosen.
    connect(action, &QAction::triggered, this, [this, site] { ApplySite(site); });
    // Two users on one server make two menu entries but only one host in the list.
    if (!hosts.contains(site.Host))
      hosts << site.Host;
  }
  FRecentHosts->setStringList(hosts);
  // The button depends on whether the menu is empty, so it is updated after the filling.
  UpdateSitesMenu();
}

void TMainForm::UpdateSitesMenu()
{
  // An open menu runs an event loop of its own, which would hold the waits of an
  // operation running below it; another site makes no sense meanwhile anyway.
  btnRecentSites->setEnabled(!FOperationRunning && !mnuRecentSites->isEmpty());
  btnSiteManager->setEnabled(!FOperationRunning);
}

QToolButton* TMainForm::CreateSiteManagerButton(QWidget* AParent)
{
  auto* button = new QToolButton(AParent);
  button->setObjectName(QStringLiteral("btnSiteManager"));
  button->setText(QStringLiteral("Sites..."));
  button->setToolTip(QStringLiteral("Site Manager (Ctrl+S)"));
  button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(button, &QToolButton::clicked, this, &TMainForm::OpenSiteManager);
  return button;
}

void TMainForm::OpenSiteManager()
{
  // A modal dialog never opens over a running operation (its loop would hold the wait).
  if (FOperationRunning)
    return;
  TvoSiteManagerDialog dialog(this);
  // exec has returned by now, so the login does not run inside the dialog's event loop.
  if (dialog.exec() == QDialog::Accepted && dialog.ChosenSite())
    ConnectToSite(*dialog.ChosenSite());
}

void TMainForm::ConnectToSite(const TvoStoredSite& ASite)
{
  ApplySite(ASite.Login);
  // ApplySite resets the connection settings, so the site's own must be applied after it.
  ApplySiteConnection(voFTP(), ASite);
  if (!ASite.LocalDir.isEmpty())
    LocalPane->SetFolder(ASite.LocalDir);
  // Without a remembered password there is nothing to wait for.
  if (!ASite.Login.RememberPassword) {
    btnLogin->click();
    return;
  }
  // The keyring may answer later; the login waits for the password.
  const QString host = ASite.Login.Host;
  PasswordStore().Read(ASite.Login.PasswordKey(), this, [this, host](const QString& APassword) {
    // Another server was entered meanwhile, so this login is dropped.
    if (edtServer->text() != host)
      return;
    // ApplySite has asked the keyring too; whichever answer comes first fills the box, and typed
    // text is kept.
    if (edtPassword->text().isEmpty() && !APassword.isEmpty()) {
      edtPassword->setText(APassword);
      FPasswordFromKeyring = true;
    }
    // The login starts even if the keyring had no password.
    btnLogin->click();
  });
}

TvoSite TMainForm::SiteFromFields() const
{
  TvoSite site;
  site.Host = edtServer->text();
  // Text that is no number gives 0 here, whereas btnLoginClick throws for it.
  site.Port = edtPort->text().toInt();
  site.User = edtUser->text();
  site.StartDir = edtStartDir->text();
  site.UseTls = cbUseTLS->isChecked();
  site.TlsMode = cbTlsMode->currentIndex();
  site.Passive = cbPassiveMode->isChecked();
  site.RememberPassword = cbRememberPassword->isChecked();
  site.LocalFolder = LocalPane->Folder();
  return site;
}

void TMainForm::GoToSiteFolder()
{
  const TvoSiteHistory history;
  // Find returns a pointer, so the history is kept in a local that outlives its use.
  const TvoSite* site = history.Find(SiteFromFields());
  // A folder that no longer exists is ignored and the pane stays where it is.
  if (site && !site->LocalFolder.isEmpty() && QFileInfo(site->LocalFolder).isDir())
    LocalPane->SetFolder(site->LocalFolder);
}

void TMainForm::RememberSiteFolder()
{
  TvoSiteHistory history;
  history.SetLocalFolder(SiteFromFields(), LocalPane->Folder());
}

void TMainForm::RememberSite()
{
  const TvoSite site = SiteFromFields();
  if (site.RememberPassword) {
    // The outcome comes later through the callback; a failure is only reported and does not undo
    // the login.
    PasswordStore().Write(site.PasswordKey(), edtPassword->text(), this, [this](const QString& AError) {
      if (!AError.isEmpty())
        Report(QStringLiteral("The password was not remembered: %1.").arg(AError));
    });
  } else {
    // Logging in with the box unticked removes a password stored earlier for this site.
    PasswordStore().Remove(site.PasswordKey());
  }
  TvoSiteHistory history;
  history.Remember(site);
  // The menu is built from the history, so the site must have been added first.
  FillRecentSites();
}

} // namespace vo
