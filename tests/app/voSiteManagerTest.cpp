// The site manager on the offscreen platform: editing folders and sites, importing a
// FileZilla site list, and connecting from it to a real server with the imported password.
#include "app/voLocalPane.h"
#include "app/voSiteManagerDialog.h"
#include "ftp/voFtp.h"
#include "support/voRequireTool.h"
#include "voFakePasswordStore.h"
#include "voMainFormTestUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vo::test {
namespace {

// Every entry of the tree as "parent/child" paths, in the order shown.
QStringList TreeEntries(const QTreeWidget& ATree)
{
  QStringList entries;
  // The iterator takes only a non-const tree; nothing is changed through it here.
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&ATree)); *it; ++it) {
    // Climbs from the entry to its topmost ancestor and puts each name in front, so Shop inside
    // Work becomes "Work/Shop".
    QStringList path;
    for (const QTreeWidgetItem* item = *it; item; item = item->parent())
      path.prepend(item->text(0));
    entries << path.join(QLatin1Char('/'));
  }
  return entries;
}

// Returns the raw text of the settings file, so that a test can search it for a password in plain
// text. The sync() writes pending changes out first; without it the file could lag behind what the
// program has already set.
std::string SettingsText()
{
  QSettings settings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
  settings.sync();
  return ReadWholeFile(settings.fileName().toStdString());
}

TEST(SiteManager, EditsFoldersAndSitesWithThePasswordOnlyInTheKeyring)
{
  TScriptedDialogs dialogs;
  TFakePasswordStore keyring;
  const QString password = QStringLiteral("k3yr1ng-only-Pa55");
  // Keyring entries are found by user@host:port, so this has to match the user, host and port
  // typed into the dialog below.
  const QString key = QStringLiteral("deploy@shop.example.com:2121");
  {
    // The inner scope destroys this dialog before the store is read, so the checks after it see
    // what was saved and not what the dialog still held.
    TvoSiteManagerDialog dialog;
    // One answer for each name prompt, taken in order: "Work" for the new folder, "Shop" for the
    // new site.
    dialogs.Values = {"Work", "Shop"};
    dialog.btnNewFolder->click();
    dialog.btnNewSite->click();
    dialog.edtHost->setText(QStringLiteral("shop.example.com"));
    dialog.edtPort->setText(QStringLiteral("2121"));
    dialog.edtUser->setText(QStringLiteral("deploy"));
    dialog.edtPassword->setText(password);
    // Index 2 comes back as TlsMode 2 with UseTls set, and proxy index 3 further down as Socks5,
    // so the order of the entries in these boxes matters to what is stored.
    dialog.cbTlsMode->setCurrentIndex(2);
    dialog.cbPassiveMode->setChecked(false);
    EXPECT_FALSE(dialog.edtProxyHost->isEnabled()) << "no proxy, no proxy host";
    dialog.cbProxyType->setCurrentIndex(3);
    EXPECT_TRUE(dialog.edtProxyHost->isEnabled());
    dialog.edtProxyHost->setText(QStringLiteral("socks.example.com"));
    dialog.edtLocalDir->setText(QStringLiteral("/home/me/shop"));
    dialog.edtRemoteDir->setText(QStringLiteral("/var/www"));
    dialog.cbEncoding->setCurrentText(QStringLiteral("ISO-8859-15"));
    EXPECT_EQ(TreeEntries(*dialog.tvSites), QStringList({"Work", "Work/Shop"}));
    // A second entry of the same name in the same folder is refused.
    dialogs.Values = {"Shop"};
    // A folder is asked for here while the existing "Shop" is a site: both kinds share one set of
    // names within a folder.
    dialog.btnNewFolder->click();
    EXPECT_EQ(dialogs.Errors, QStringList({"There is already an entry named \"Shop\" in this folder."}));
    dialog.btnClose->click();
  }
  const TvoSiteStore store;
  // The site is read again near the end, after the dialog has deleted it. That works because it
  // comes from this separate const store, which the dialog does not change.
  const TvoStoredSite* site = store.Find({"Work"}, QStringLiteral("Shop"));
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->Login.Host, QStringLiteral("shop.example.com"));
  EXPECT_EQ(site->Login.Port, 2121);
  EXPECT_EQ(site->Login.User, QStringLiteral("deploy"));
  EXPECT_TRUE(site->Login.UseTls);
  EXPECT_EQ(site->Login.TlsMode, 2);
  EXPECT_FALSE(site->Login.Passive);
  // The test set no option for this; entering a password in the dialog was enough.
  EXPECT_TRUE(site->Login.RememberPassword);
  EXPECT_EQ(site->Login.StartDir, QStringLiteral("/var/www"));
  EXPECT_EQ(site->LocalDir, QStringLiteral("/home/me/shop"));
  EXPECT_EQ(site->Encoding, QStringLiteral("ISO-8859-15"));
  EXPECT_EQ(site->ProxyType, TvoSiteProxyType::Socks5);
  EXPECT_EQ(site->ProxyHost, QStringLiteral("socks.example.com"));
  EXPECT_EQ(keyring.Passwords.value(key), password);
  // The password must be missing from the settings file, while the check above finds it in the
  // keyring.
  EXPECT_EQ(SettingsText().find(password.toStdString()), std::string::npos);

  // A second dialog starts from the saved sites alone, which shows that the entry can be found and
  // edited in a later run.
  TvoSiteManagerDialog dialog;
  ASSERT_TRUE(dialog.SelectSite({"Work"}, QStringLiteral("Shop")));
  EXPECT_EQ(dialog.edtHost->text(), QStringLiteral("shop.example.com"));
  EXPECT_TRUE(dialog.edtPassword->text().isEmpty()) << "a password is never shown back";
  dialogs.Values = {"Shop (old)"};
  dialog.btnRename->click();
  EXPECT_EQ(TreeEntries(*dialog.tvSites), QStringList({"Work", "Work/Shop (old)"}));
  // A file that is not XML imports nothing and says where it broke.
  QTemporaryDir folder;
  const QString broken = folder.filePath(QStringLiteral("sitemanager.xml"));
  WriteWholeFile(broken.toStdString(), "<FileZilla3>\n<Servers>\n<Server><Host>x</Server>\n");
  dialogs.OpenNames = {broken};
  dialog.btnImport->click();
  // The first error is still the refused duplicate name, because the scripted dialogs outlive both
  // site manager dialogs.
  ASSERT_EQ(dialogs.Errors.size(), 2);
  EXPECT_TRUE(dialogs.Errors[1].startsWith(QStringLiteral("Nothing was imported from %1. The file is not well-formed "
                                                          "XML: ")
                                             .arg(broken)))
    << dialogs.Errors[1].toStdString();
  EXPECT_TRUE(dialogs.Errors[1].contains(QStringLiteral("(line 3, column"))) << dialogs.Errors[1].toStdString();
  EXPECT_EQ(TreeEntries(*dialog.tvSites), QStringList({"Work", "Work/Shop (old)"}));
  // Deleting the folder takes its sites; their keyring entry stays while a recent site
  // remembers the same login, and goes with the last one.
  TvoSite recent = site->Login;
  // The copied login still has RememberPassword set, so from here on the history needs the same
  // keyring entry as the site.
  TvoSiteHistory().Remember(recent);
  dialog.tvSites->setCurrentItem(dialog.tvSites->topLevelItem(0));
  dialogs.ConfirmAnswers = {true};
  dialog.btnDelete->click();
  EXPECT_EQ(dialogs.Questions, QStringList({"Delete the folder \"Work\" and the 1 sites in it?"}));
  EXPECT_TRUE(TreeEntries(*dialog.tvSites).isEmpty());
  EXPECT_EQ(keyring.Passwords.value(key), password);
  // A fresh store is already empty while the dialog is still open, so a deletion is saved at once
  // and does not wait for Close.
  EXPECT_TRUE(TvoSiteStore().Sites().empty());
  recent.RememberPassword = false;
  // The same login is remembered again, now without its password, so the history gives up its
  // claim on the keyring entry. Solo below has the same user, host and port, and therefore the
  // same key, and is the last to need it.
  TvoSiteHistory().Remember(recent);
  dialogs.Values = {"Solo"};
  dialog.btnNewSite->click();
  dialog.edtHost->setText(QStringLiteral("shop.example.com"));
  dialog.edtPort->setText(QStringLiteral("2121"));
  dialog.edtUser->setText(QStringLiteral("deploy"));
  dialog.edtPassword->setText(QStringLiteral("another"));
  dialogs.ConfirmAnswers = {true};
  dialog.btnDelete->click();
  EXPECT_EQ(dialogs.Questions.last(), QStringLiteral("Delete the site \"Solo\"?"));
  // With neither a stored nor a recent site using the login, deleting Solo takes the keyring entry
  // along.
  EXPECT_FALSE(keyring.Passwords.contains(key));
}

// A FileZilla list with one site for the test server and one the import leaves out.
std::string SiteListFor(const TMainFormSession& ASession)
{
  // The password is encoded to agree with the encoding attribute of Pass. Host, user and local
  // folder go into the XML as they are, so they must hold no markup characters. In RemoteDir each
  // name follows its length, as in "4 docs", which the import turns into /docs.
  const QByteArray password = QByteArray::fromStdString(ASession.Password).toBase64();
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileZilla3 version=\"3.63.1\" platform=\"linux\">\n<Servers>\n"
         "<Folder expanded=\"1\">Local servers\n<Server><Host>" +
         ASession.FServer->Host() + "</Host><Port>" + std::to_string(ASession.FServer->Port()) +
         "</Port><Protocol>6</Protocol><Type>0</Type><User>" + ASession.User + "</User><Pass encoding=\"base64\">" +
         password.toStdString() +
         "</Pass><Logontype>1</Logontype><PasvMode>MODE_DEFAULT</PasvMode><EncodingType>UTF-8</EncodingType>"
         "<Name>Test server</Name><LocalDir>" +
         ASession.FLocal.path().toStdString() +
         "</LocalDir><RemoteDir>1 0 4 docs</RemoteDir></Server>\n"
         "<Server><Host>127.0.0.1</Host><Port>22</Port><Protocol>1</Protocol><Name>Ssh</Name></Server>\n"
         "</Folder>\n</Servers>\n</FileZilla3>\n";
}

TEST(SiteManager, ConnectsToAnImportedSiteWithItsPasswordFromTheKeyring)
{
  // Declared before S and so destroyed after it: the fake keyring stays in place for as long as
  // the form lives.
  TFakePasswordStore keyring;
  TMainFormSession S;
  bool missing = false;
  std::string error;
  // A failed start with missing set is left to VO_REQUIRE_PEER; any other failure ends the test
  // with the error text.
  if (!S.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) {
    VO_REQUIRE_PEER(!missing, error);
    FAIL() << error;
  }
  // The imported site starts in this folder, so seeing inside.txt in the list later proves that
  // its remote folder was used.
  std::filesystem::create_directory(S.RemotePath("docs"));
  WriteWholeFile(S.RemotePath("docs/inside.txt"), "inside\n");
  const QString list = S.FLocal.filePath(QStringLiteral("sitemanager.xml"));
  WriteWholeFile(list.toStdString(), SiteListFor(S));
  // With these fields emptied, the login that follows can only come from the imported site.
  S.Form->edtServer->clear();
  S.Form->edtPassword->clear();
  S.Dialogs.OpenNames = {list};
  QStringList shown;
  // The dialog runs modally inside the click; the steps run in its loop, and a dialog
  // left open is closed after a while so that the test cannot hang.
  QTimer::singleShot(0, S.Form.get(), [&S, &shown] {
    // The open dialog is reached as a child of the form. A failing ASSERT in here leaves only the
    // lambda, not the test, so the checks after the click still run.
    auto* dialog = S.Form->findChild<TvoSiteManagerDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->btnImport->click();
    // The entries are copied now, because Connect ends the dialog before the click on the form's
    // button returns.
    shown = TreeEntries(*dialog->tvSites);
    EXPECT_TRUE(dialog->SelectSite({"Local servers"}, QStringLiteral("Test server")));
    dialog->btnConnect->click();
  });
  // The form is the context object, so a timer still pending when the form is destroyed never
  // fires and its reference to S is not used too late.
  QTimer::singleShot(20000, S.Form.get(), [&S] {
    if (auto* dialog = S.Form->findChild<TvoSiteManagerDialog*>())
      dialog->reject();
  });
  // Returns only after the dialog has closed; the timers above have to be set before it.
  S.Form->btnSiteManager->click();
  EXPECT_EQ(shown, QStringList({"Local servers", "Local servers/Test server"}));
  ASSERT_EQ(S.Dialogs.Messages.size(), 1);
  // The summary counts the one site taken over and names the other by its folder path with the
  // reason it was left out.
  EXPECT_EQ(S.Dialogs.Messages[0], QStringLiteral("1 site was imported from %1.\n\n\"Local servers / Ssh\": not "
                                                  "imported: it uses SFTP, and voftp speaks FTP and FTPS only.")
                                     .arg(list));
  const QString key = QStringLiteral("%1@%2:%3")
                        .arg(QString::fromStdString(S.User), QString::fromStdString(S.FServer->Host()))
                        .arg(S.FServer->Port());
  EXPECT_EQ(keyring.Passwords.value(key), QString::fromStdString(S.Password));
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join('\n').toStdString() << S.FServer->Log();
  ASSERT_TRUE(S.Form->voFTP().Active()) << S.FServer->Log();
  EXPECT_EQ(S.Form->edtStartDir->text(), QStringLiteral("/docs"));
  EXPECT_EQ(S.Entries(), QStringList({"inside.txt"}));
  EXPECT_EQ(S.Form->LocalPane->Folder(), S.FLocal.path());
  EXPECT_EQ(SettingsText().find(S.Password), std::string::npos);
  // This comes from the EncodingType of the imported site.
  EXPECT_EQ(S.Form->voFTP().FileNameEncoding(), TvoFtpFileNameEncoding::feUseUtf8);
  // The site's character set belongs to it: another server typed in by hand has none.
  S.Form->btnLogout->click();
  // One typed character is enough to make the server differ from the site's, which drops the
  // character set before any new login.
  QTest::keyClick(S.Form->edtServer, Qt::Key_X);
  EXPECT_EQ(S.Form->voFTP().FileNameEncoding(), TvoFtpFileNameEncoding::feAutoDetect);
}

// Makes the README's picture of the site manager: run by hand with
//   VOFTP_SITE_MANAGER_SCREENSHOT=docs/site-manager.png build/src/app/voftp_app_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*SaveTheSiteManager*'
TEST(Screenshot, DISABLED_SaveTheSiteManager)
{
  const char* target = std::getenv("VOFTP_SITE_MANAGER_SCREENSHOT");
  if (!target)
    GTEST_SKIP() << "VOFTP_SITE_MANAGER_SCREENSHOT names no file";
  TScriptedDialogs dialogs;
  TFakePasswordStore keyring;
  QTemporaryDir folder;
  const QString list = folder.filePath(QStringLiteral("sitemanager.xml"));
  // The three sites differ in what they carry: one has a password and both folders, one has a user
  // but no password, and one gives neither user nor port.
  WriteWholeFile(list.toStdString(), R"(<?xml version="1.0" encoding="UTF-8"?>
<FileZilla3 version="3.63.1" platform="linux"><Servers>
<Folder>Work<Server><Host>shop.example.com</Host><Port>21</Port><Protocol>4</Protocol><User>deploy</User>
<Pass encoding="base64">c2VjcmV0</Pass><Logontype>1</Logontype><Name>Shop</Name><LocalDir>/home/me/shop</LocalDir>
<RemoteDir>1 0 3 var 3 www</RemoteDir></Server>
<Server><Host>backup.example.com</Host><Port>990</Port><Protocol>3</Protocol><User>backup</User>
<Logontype>2</Logontype><Name>Backups</Name></Server></Folder>
<Folder>Friends<Server><Host>ftp.example.org</Host><Protocol>6</Protocol><Logontype>0</Logontype>
<Name>Public mirror</Name></Server></Folder>
</Servers></FileZilla3>)");
  TvoSiteManagerDialog dialog;
  // Imports directly by file name, so no file prompt has to be scripted.
  dialog.ImportFile(list);
  ASSERT_TRUE(dialog.SelectSite({"Work"}, QStringLiteral("Shop")));
  dialog.show();
  // Lets the pending layout and paint events run before the window is grabbed.
  QApplication::processEvents();
  const QPixmap picture = dialog.grab();
  ASSERT_FALSE(picture.isNull());
  // The format is given explicitly, so the picture is a PNG whatever the ending of the file name.
  ASSERT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG")) << target;
}

} // namespace
} // namespace vo::test
