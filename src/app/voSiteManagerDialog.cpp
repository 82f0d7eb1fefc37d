/*
 * Lets the user edit a tree of stored sites and pick one to connect to. There is no save button:
 * StoreFields writes the fields back whenever the selection changes, an action starts or the
 * dialog ends. FShown names the site the fields belong to, by folder and name, and is empty when
 * they belong to none. Actions that change the store follow one order: StoreFields, change FStore,
 * reset FShown, save, rebuild the tree with FillTree, then select or show an entry again.
 * ConnectClicked leaves a copy of the picked site in FChosen.
 */
#include "app/voSiteManagerDialog.h"

#include "app/voFileZillaImport.h"
#include "app/voPasswordStore.h"
#include "app/voUserDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vo {

namespace {

// The folder role means two things: a site holds the folder it lies in, a folder item holds its
// own full path. A site in Work/Clients and the folder Clients itself both carry {"Work",
// "Clients"}, so code that needs one kind must also check kIsSiteRole. The name role is set on
// sites alone.
enum TItemRole { kIsSiteRole = Qt::UserRole, kFolderRole, kNameRole };

// Stands in the box for an empty Encoding: ShowSite puts it there and StoreFields turns it back
// into an empty string.
const QString kAutomaticEncoding = QStringLiteral("Automatic");

QLineEdit* AddEdit(QWidget* AParent, const char* AName)
{
  auto* edit = new QLineEdit(AParent);
  edit->setObjectName(QLatin1String(AName));
  return edit;
}

QPushButton* AddButton(QWidget* AParent, const char* AName, const QString& ACaption)
{
  auto* button = new QPushButton(ACaption, AParent);
  button->setObjectName(QLatin1String(AName));
  // Dialog buttons are auto-default otherwise, and Enter would press the one with the focus
  // instead of Connect.
  button->setAutoDefault(false);
  return button;
}

// Accepts null, so callers can pass the current item unchecked; ItemFolder below needs a real
// item.
bool IsSite(const QTreeWidgetItem* AItem)
{
  return AItem && AItem->data(0, kIsSiteRole).toBool();
}

QStringList ItemFolder(const QTreeWidgetItem* AItem)
{
  return AItem->data(0, kFolderRole).toStringList();
}

} // namespace

TvoSiteManagerDialog::TvoSiteManagerDialog(QWidget* AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("SiteManager"));
  setWindowTitle(QStringLiteral("Site Manager"));
  CreateControls();
  FillTree();
  // FillTree blocks the tree's signals, so the first state of fields and buttons has to be set by
  // hand: nothing selected, fields empty and disabled.
  SelectionChanged();
}

void TvoSiteManagerDialog::CreateControls()
{
  tvSites = new QTreeWidget(this);
  tvSites->setObjectName(QStringLiteral("tvSites"));
  tvSites->setHeaderHidden(true);
  tvSites->setMinimumWidth(220);
  edtHost = AddEdit(this, "edtHost");
  edtPort = AddEdit(this, "edtPort");
  // The validator still lets the field be empty or hold 0 while the user types; StoreFields puts
  // the default port in for both.
  edtPort->setValidator(new QIntValidator(1, 65535, edtPort));
  edtUser = AddEdit(this, "edtUser");
  edtPassword = AddEdit(this, "edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  cbUseTLS = new QCheckBox(QStringLiteral("Use TLS"), this);
  cbUseTLS->setObjectName(QStringLiteral("cbUseTLS"));
  cbTlsMode = new QComboBox(this);
  cbTlsMode->setObjectName(QStringLiteral("cbTlsMode"));
  // The order is the meaning: the index is stored as TlsMode, 0 automatic, 1 explicit, 2 implicit.
  cbTlsMode->addItems({QStringLiteral("Automatic"), QStringLiteral("Explicit"), QStringLiteral("Implicit")});
  cbPassiveMode = new QCheckBox(QStringLiteral("Passive mode"), this);
  cbPassiveMode->setObjectName(QStringLiteral("cbPassiveMode"));
  cbProxyType = new QComboBox(this);
  cbProxyType->setObjectName(QStringLiteral("cbProxyType"));
  // ShowSite and StoreFields cast between this index and TvoSiteProxyType, so the entries must
  // stay in the order of the enumerators, and "None" must stay first for UpdateProxyFields.
  cbProxyType->addItems(
    {QStringLiteral("None"), QStringLiteral("SOCKS 4"), QStringLiteral("SOCKS 4a"), QStringLiteral("SOCKS 5")});
  edtProxyHost = AddEdit(this, "edtProxyHost");
  edtProxyPort = AddEdit(this, "edtProxyPort");
  edtProxyPort->setValidator(new QIntValidator(1, 65535, edtProxyPort));
  edtProxyUser = AddEdit(this, "edtProxyUser");
  edtLocalDir = AddEdit(this, "edtLocalDir");
  edtRemoteDir = AddEdit(this, "edtRemoteDir");
  cbEncoding = new QComboBox(this);
  cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
  // Editable, so that a character set missing from the list can be typed in.
  cbEncoding->setEditable(true);
  cbEncoding->addItems(
    {kAutomaticEncoding, QStringLiteral("UTF-8"), QStringLiteral("ISO-8859-1"), QStringLiteral("Windows-1252")});

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Host"), edtHost);
  fields->addRow(QStringLiteral("Port"), edtPort);
  fields->addRow(QStringLiteral("User"), edtUser);
  fields->addRow(QStringLiteral("Password"), edtPassword);
  auto* tls = new QHBoxLayout;
  tls->addWidget(cbUseTLS);
  tls->addWidget(cbTlsMode, 1);
  fields->addRow(QStringLiteral("Security"), tls);
  fields->addRow(QString(), cbPassiveMode);
  fields->addRow(QStringLiteral("Proxy"), cbProxyType);
  fields->addRow(QStringLiteral("Proxy host"), edtProxyHost);
  fields->addRow(QStringLiteral("Proxy port"), edtProxyPort);
  fields->addRow(QStringLiteral("Proxy user"), edtProxyUser);
  fields->addRow(QStringLiteral("Local folder"), edtLocalDir);
  fields->addRow(QStringLiteral("Remote folder"), edtRemoteDir);
  fields->addRow(QStringLiteral("Character set"), cbEncoding);

  btnNewSite = AddButton(this, "btnNewSite", QStringLiteral("New site"));
  btnNewFolder = AddButton(this, "btnNewFolder", QStringLiteral("New folder"));
  btnRename = AddButton(this, "btnRename", QStringLiteral("Rename"));
  btnDelete = AddButton(this, "btnDelete", QStringLiteral("Delete"));
  btnImport = AddButton(this, "btnImport", QStringLiteral("Import..."));
  btnConnect = AddButton(this, "btnConnect", QStringLiteral("Connect"));
  btnConnect->setDefault(true);
  btnClose = AddButton(this, "btnClose", QStringLiteral("Close"));
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {btnNewSite, btnNewFolder, btnRename, btnDelete, btnImport})
    buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(btnConnect);
  buttons->addWidget(btnClose);
  auto* top = new QHBoxLayout;
  top->addWidget(tvSites, 1);
  top->addLayout(fields, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);

  connect(tvSites, &QTreeWidget::currentItemChanged, this, &TvoSiteManagerDialog::SelectionChanged);
  connect(tvSites, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* AItem) {
    // A double click on a folder is left to the tree, which expands or collapses it.
    if (IsSite(AItem))
      ConnectClicked();
  });
  connect(cbUseTLS, &QCheckBox::toggled, cbTlsMode, &QWidget::setEnabled);
  connect(cbProxyType, &QComboBox::currentIndexChanged, this, &TvoSiteManagerDialog::UpdateProxyFields);
  connect(btnNewSite, &QPushButton::clicked, this, &TvoSiteManagerDialog::NewSite);
  connect(btnNewFolder, &QPushButton::clicked, this, &TvoSiteManagerDialog::NewFolder);
  connect(btnRename, &QPushButton::clicked, this, &TvoSiteManagerDialog::RenameSelected);
  connect(btnDelete, &QPushButton::clicked, this, &TvoSiteManagerDialog::DeleteSelected);
  connect(btnImport, &QPushButton::clicked, this, &TvoSiteManagerDialog::ImportClicked);
  connect(btnConnect, &QPushButton::clicked, this, &TvoSiteManagerDialog::ConnectClicked);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  resize(720, 460);
}

// Walks down from the root one path element at a time and creates what is missing, so it serves
// both to build the tree and to look up a folder. For {"Work", "Clients"} it finds or adds "Work"
// at depth 1, then "Clients" below it at depth 2. An empty path gives the invisible root, the
// parent of top-level entries.
QTreeWidgetItem* TvoSiteManagerDialog::FolderItem(const QStringList& APath)
{
  QTreeWidgetItem* parent = tvSites->invisibleRootItem();
  for (qsizetype depth = 1; depth <= APath.size(); ++depth) {
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < parent->childCount() && !found; ++i) {
      QTreeWidgetItem* child = parent->child(i);
      // A site directly in this folder can carry an equal path in its folder role only by
      // belonging there, so the kind is checked before the path.
      if (!IsSite(child) && ItemFolder(child) == APath.first(depth))
        found = child;
    }
    if (!found) {
      found = new QTreeWidgetItem(parent, {APath[depth - 1]});
      found->setData(0, kIsSiteRole, false);
      found->setData(0, kFolderRole, APath.first(depth));
      found->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    }
    parent = found;
  }
  return parent;
}

void TvoSiteManagerDialog::FillTree()
{
  // Clearing the tree would otherwise report a changed current item and run SelectionChanged in
  // the middle of the rebuild. Callers must therefore select an item or call SelectionChanged
  // themselves afterwards.
  const QSignalBlocker blocker(tvSites);
  tvSites->clear();
  for (const QStringList& folder : FStore.Folders())
    FolderItem(folder);
  for (const TvoStoredSite& site : FStore.Sites()) {
    // FolderItem also creates the folder if Folders() did not list it, so a site always gets a
    // parent.
    auto* item = new QTreeWidgetItem(FolderItem(site.Folder), {site.Name});
    item->setData(0, kIsSiteRole, true);
    item->setData(0, kFolderRole, site.Folder);
    item->setData(0, kNameRole, site.Name);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DriveNetIcon));
  }
  tvSites->sortItems(0, Qt::AscendingOrder);
  tvSites->expandAll();
}

// Making the item current sets off SelectionChanged, which fills the fields. False means that the
// tree has no such site and the selection is unchanged.
bool TvoSiteManagerDialog::SelectSite(const QStringList& AFolder, const QString& AName)
{
  for (QTreeWidgetItemIterator it(tvSites); *it; ++it) {
    if (IsSite(*it) && ItemFolder(*it) == AFolder && (*it)->data(0, kNameRole).toString() == AName) {
      tvSites->setCurrentItem(*it);
      return true;
    }
  }
  return false;
}

// The folder where a new entry goes: inside a selected folder, beside a selected site, at the top
// level when nothing is selected.
QStringList TvoSiteManagerDialog::CurrentFolder() const
{
  const QTreeWidgetItem* item = tvSites->currentItem();
  return item ? ItemFolder(item) : QStringList();
}

void TvoSiteManagerDialog::SelectionChanged()
{
  // Comes first, while FShown still names the site whose values are in the fields; the tree's
  // current item is already the new one.
  StoreFields();
  const QTreeWidgetItem* item = tvSites->currentItem();
  FShown.reset();
  const TvoStoredSite* site = nullptr;
  if (IsSite(item)) {
    FShown.emplace(ItemFolder(item), item->data(0, kNameRole).toString());
    // Looked up after StoreFields, which may have put a changed site into the store.
    site = FStore.Find(FShown->first, FShown->second);
  }
  ShowSite(site);
  UpdateButtons();
}

// Null means no site: the fields take the values of a default TvoStoredSite and are disabled.
void TvoSiteManagerDialog::ShowSite(const TvoStoredSite* ASite)
{
  const TvoStoredSite empty;
  const TvoStoredSite& site = ASite ? *ASite : empty;
  edtHost->setText(site.Login.Host);
  edtPort->setText(ASite ? QString::number(site.Login.Port) : QString());
  edtUser->setText(site.Login.User);
  edtPassword->clear();
  // The password itself is not fetched; the placeholder only tells that one is remembered, and the
  // empty field means "unchanged" to StoreFields.
  edtPassword->setPlaceholderText(site.Login.RememberPassword ? QStringLiteral("(in the keyring)") : QString());
  cbUseTLS->setChecked(site.Login.UseTls);
  cbTlsMode->setCurrentIndex(site.Login.TlsMode);
  cbTlsMode->setEnabled(site.Login.UseTls);
  cbPassiveMode->setChecked(site.Login.Passive);
  cbProxyType->setCurrentIndex(static_cast<int>(site.ProxyType));
  edtProxyHost->setText(site.ProxyHost);
  edtProxyPort->setText(QString::number(site.ProxyPort));
  edtProxyUser->setText(site.ProxyUser);
  edtLocalDir->setText(site.LocalDir);
  edtRemoteDir->setText(site.Login.StartDir);
  cbEncoding->setCurrentText(site.Encoding.isEmpty() ? kAutomaticEncoding : site.Encoding);
  for (QWidget* field :
       std::initializer_list<QWidget*>{edtHost, edtPort, edtUser, edtPassword, cbUseTLS, cbPassiveMode, cbProxyType,
                                       edtProxyHost, edtProxyPort, edtProxyUser, edtLocalDir, edtRemoteDir, cbEncoding})
    field->setEnabled(ASite != nullptr);
  // The mode box is left out of the loop because it depends on the TLS check box as well as on
  // there being a site.
  cbTlsMode->setEnabled(ASite && site.Login.UseTls);
  // Must follow the loop, which enables the proxy fields whatever the type, and which sets the
  // enabled state of cbProxyType that is read here.
  UpdateProxyFields();
}

void TvoSiteManagerDialog::UpdateProxyFields()
{
  const bool proxy = cbProxyType->isEnabled() && cbProxyType->currentIndex() != 0;
  for (QLineEdit* field : {edtProxyHost, edtProxyPort, edtProxyUser})
    field->setEnabled(proxy);
}

// Writes the fields back to the site FShown names and does nothing when there is none or the store
// no longer has it. Callers can therefore run it at any time, and resetting FShown is how they
// switch it off.
void TvoSiteManagerDialog::StoreFields()
{
  if (!FShown)
    return;
  const TvoStoredSite* stored = FStore.Find(FShown->first, FShown->second);
  if (!stored)
    return;
  // Starts from a copy, so what has no field here, such as the site's name and folder, is kept.
  TvoStoredSite site = *stored;
  site.Login.Host = edtHost->text().trimmed();
  // Empty or non-numeric text converts to 0 and so gives port 21; the proxy port below falls back
  // to 1080 the same way.
  site.Login.Port = edtPort->text().toInt() > 0 ? edtPort->text().toInt() : 21;
  site.Login.User = edtUser->text();
  site.Login.UseTls = cbUseTLS->isChecked();
  site.Login.TlsMode = cbTlsMode->currentIndex();
  site.Login.Passive = cbPassiveMode->isChecked();
  site.ProxyType = static_cast<TvoSiteProxyType>(cbProxyType->currentIndex());
  site.ProxyHost = edtProxyHost->text().trimmed();
  site.ProxyPort = edtProxyPort->text().toInt() > 0 ? edtProxyPort->text().toInt() : 1080;
  site.ProxyUser = edtProxyUser->text();
  site.LocalDir = edtLocalDir->text();
  site.Login.StartDir = edtRemoteDir->text();
  const QString encoding = cbEncoding->currentText().trimmed();
  site.Encoding = encoding == kAutomaticEncoding ? QString() : encoding;
  if (!edtPassword->text().isEmpty()) {
    site.Login.RememberPassword = true;
    // The key is built from the host, port and user just read from the fields, so the password
    // goes under the edited login and not the former one.
    PasswordStore().Write(site.Login.PasswordKey(), edtPassword->text(), this, [this](const QString& AError) {
      if (!AError.isEmpty())
        UserDialogs().ShowError(this, QStringLiteral("The password was not stored in the keyring: %1.").arg(AError));
    });
    // Emptied so that the next StoreFields does not write the same password again.
    edtPassword->clear();
    edtPassword->setPlaceholderText(QStringLiteral("(in the keyring)"));
  }
  // Without a change nothing is saved, which matters because this runs on each change of
  // selection.
  if (site != *stored) {
    FStore.PutSite(site);
    FStore.Save();
  }
}

void TvoSiteManagerDialog::UpdateButtons()
{
  const QTreeWidgetItem* item = tvSites->currentItem();
  btnRename->setEnabled(item != nullptr);
  btnDelete->setEnabled(item != nullptr);
  btnConnect->setEnabled(IsSite(item));
}

void TvoSiteManagerDialog::NewSite()
{
  // The edits of the shown site are saved now, since FShown is reset below and they would be lost
  // with it.
  StoreFields();
  const QStringList folder = CurrentFolder();
  const QString name =
    UserDialogs().AskValue(QStringLiteral("New site"), FStore.UniqueName(folder, "New site")).trimmed();
  if (name.isEmpty())
    return;
  // Sites and folders share one set of names within a folder, so both are checked.
  if (FStore.Find(folder, name) || FStore.HasFolder(QStringList(folder) << name)) {
    UserDialogs().ShowError(this, QStringLiteral("There is already an entry named \"%1\" in this folder.").arg(name));
    return;
  }
  TvoStoredSite site;
  site.Folder = folder;
  site.Name = name;
  // A new login has port 0, which the port field would show as "0".
  site.Login.Port = 21;
  // The fields still hold the previous site's values. With FShown empty, the SelectionChanged that
  // SelectSite sets off has nothing to write back.
  FShown.reset();
  FStore.PutSite(site);
  FStore.Save();
  FillTree();
  SelectSite(folder, name);
}

void TvoSiteManagerDialog::NewFolder()
{
  StoreFields();
  const QStringList parent = CurrentFolder();
  const QString name =
    UserDialogs().AskValue(QStringLiteral("New folder"), FStore.UniqueName(parent, "New folder")).trimmed();
  if (name.isEmpty())
    return;
  // The full path of the new folder: "New" created with Work selected gives {"Work", "New"}.
  const QStringList path = QStringList(parent) << name;
  if (FStore.Find(parent, name) || FStore.HasFolder(path)) {
    UserDialogs().ShowError(this, QStringLiteral("There is already an entry named \"%1\" in this folder.").arg(name));
    return;
  }
  FShown.reset();
  FStore.AddFolder(path);
  FStore.Save();
  FillTree();
  // FillTree left no current item; making the folder current also runs SelectionChanged, which
  // empties and disables the fields.
  tvSites->setCurrentItem(FolderItem(path));
}

void TvoSiteManagerDialog::RenameSelected()
{
  QTreeWidgetItem* item = tvSites->currentItem();
  if (!item)
    return;
  StoreFields();
  const bool isSite = IsSite(item);
  // A folder item holds its own path, so its parent is that path without the last element:
  // {"Work", "Clients"} gives folder {"Work"} and old name "Clients". Both are copies, because
  // FillTree deletes the item they come from.
  const QStringList folder = isSite ? ItemFolder(item) : ItemFolder(item).first(ItemFolder(item).size() - 1);
  const QString oldName = isSite ? item->data(0, kNameRole).toString() : ItemFolder(item).back();
  const QString name = UserDialogs().AskValue(QStringLiteral("Rename"), oldName).trimmed();
  if (name.isEmpty() || name == oldName)
    return;
  // The store reports a refused rename by returning false; FShown and the tree are then left as
  // they were.
  const bool renamed =
    isSite ? FStore.RenameSite(folder, oldName, name) : FStore.RenameFolder(QStringList(folder) << oldName, name);
  if (!renamed) {
    UserDialogs().ShowError(this, QStringLiteral("There is already an entry named \"%1\" in this folder.").arg(name));
    return;
  }
  FShown.reset();
  FStore.Save();
  FillTree();
  if (isSite)
    SelectSite(folder, name);
  else
    tvSites->setCurrentItem(FolderItem(QStringList(folder) << name));
}

void TvoSiteManagerDialog::DeleteSelected()
{
  const QTreeWidgetItem* item = tvSites->currentItem();
  if (!item)
    return;
  StoreFields();
  std::vector<TvoStoredSite> removed;
  if (IsSite(item)) {
    const QString name = item->data(0, kNameRole).toString();
    if (!UserDialogs().Confirm(this, QStringLiteral("Delete the site \"%1\"?").arg(name)))
      return;
    // Copied before the removal, because ForgetPasswords needs the login afterwards.
    removed.push_back(*FStore.Find(ItemFolder(item), name));
    FStore.RemoveSite(ItemFolder(item), name);
  } else {
    const QStringList path = ItemFolder(item);
    // Counted up front for the question, since RemoveFolder hands over the sites only once they
    // are removed.
    const auto inside =
      std::count_if(FStore.Sites().begin(), FStore.Sites().end(),
                    [&path](const TvoStoredSite& ASite) { return IsWithinFolder(ASite.Folder, path); });
    if (!UserDialogs().Confirm(
          this, QStringLiteral("Delete the folder \"%1\" and the %2 sites in it?").arg(path.back()).arg(inside)))
      return;
    removed = FStore.RemoveFolder(path);
  }
  FShown.reset();
  FStore.Save();
  // Must run after the sites have left FStore: a removed site still in there would count as a user
  // of its own password, and the keyring entry would stay.
  ForgetPasswords(removed);
  FillTree();
  // The rebuilt tree has no current item and sent no signal, so the fields and buttons are brought
  // up to date here.
  SelectionChanged();
}

void TvoSiteManagerDialog::ForgetPasswords(const std::vector<TvoStoredSite>& ARemoved)
{
  // A keyring entry belongs to a login, which other sites and the recent sites may still use.
  const TvoSiteHistory history;
  for (const TvoStoredSite& site : ARemoved) {
    const QString key = site.Login.PasswordKey();
    // Only logins that remember their password count as users. If two sites share a login and both
    // remember it, deleting one keeps the entry, and deleting the folder that holds both removes
    // it, unless a recent site still needs it.
    const auto uses = [&key](const TvoSite& ALogin) { return ALogin.RememberPassword && ALogin.PasswordKey() == key; };
    const bool stillUsed = std::any_of(FStore.Sites().begin(), FStore.Sites().end(),
                                       [&uses](const TvoStoredSite& AOther) { return uses(AOther.Login); }) ||
                           std::any_of(history.Sites().begin(), history.Sites().end(), uses);
    if (site.Login.RememberPassword && !stillUsed)
      PasswordStore().Remove(key);
  }
}

void TvoSiteManagerDialog::ImportClicked()
{
  const QString fileName = UserDialogs().OpenFileName(this, QDir::homePath() + QStringLiteral("/.config/filezilla"));
  if (!fileName.isEmpty())
    ImportFile(fileName);
}

void TvoSiteManagerDialog::ImportFile(const QString& AFileName)
{
  // Edits are stored before the import touches FStore, so that they take part in the merge.
  StoreFields();
  const TvoSiteImport imported = ImportFileZillaFile(AFileName);
  // On an error the function ends before the store or the keyring is changed.
  if (!imported.Error.isEmpty()) {
    UserDialogs().ShowError(this, QStringLiteral("Nothing was imported from %1. %2").arg(AFileName, imported.Error));
    return;
  }
  QStringList notes = imported.Notes;
  notes << AddImportedSites(FStore, imported);
  for (const auto& entry : imported.Passwords) {
    const QString key = entry.first;
    // The key is captured by value, so the error message does not depend on the imported data
    // still being there when the result arrives.
    PasswordStore().Write(key, entry.second, this, [this, key](const QString& AError) {
      if (!AError.isEmpty())
        UserDialogs().ShowError(this, QStringLiteral("The password of %1 was not stored: %2.").arg(key, AError));
    });
  }
  // Keeps SelectionChanged below from writing the old field values over a site the import may have
  // changed.
  FShown.reset();
  FStore.Save();
  FillTree();
  SelectionChanged();
  const size_t count = imported.Sites.size();
  QString text = count == 1 ? QStringLiteral("1 site was imported from %1.").arg(AFileName)
                            : QStringLiteral("%1 sites were imported from %2.").arg(count).arg(AFileName);
  if (!notes.isEmpty())
    text += QStringLiteral("\n\n") + notes.join(QLatin1Char('\n'));
  UserDialogs().ShowMessage(this, text);
}

void TvoSiteManagerDialog::ConnectClicked()
{
  // Stored before the lookup, so the connection uses what the fields show now.
  StoreFields();
  // Nothing to connect to when a folder or no entry is selected.
  if (!FShown)
    return;
  const TvoStoredSite* site = FStore.Find(FShown->first, FShown->second);
  if (!site || site->Login.Host.isEmpty()) {
    UserDialogs().ShowError(this, QStringLiteral("The site has no host to connect to."));
    return;
  }
  // A copy, set before accept() ends the dialog, so the caller can read it without the store.
  FChosen = *site;
  accept();
}

// Accepting, the Close button, Escape and closing the window all end here, so edits are kept
// however the dialog is left. Resetting FShown afterwards stops later calls of StoreFields from
// writing.
void TvoSiteManagerDialog::done(int AResult)
{
  StoreFields();
  FShown.reset();
  QDialog::done(AResult);
}

} // namespace vo
