#pragma once

#include "app/voSiteStore.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vo {

/// The site manager: the stored folders and sites in a tree, the settings of the selected
/// site beside it, and New site, New folder, Rename, Delete, Import... and Connect. Edits
/// are stored when another entry is chosen and when the dialog closes; a password typed
/// here goes to the keyring only. Names, questions and the file to import come through
/// UserDialogs(). Connect closes the dialog with the chosen site (ChosenSite).
class TvoSiteManagerDialog : public QDialog {
  Q_OBJECT

public:
  explicit TvoSiteManagerDialog(QWidget* AParent = nullptr);

  QTreeWidget* tvSites;
  QLineEdit* edtHost;
  QLineEdit* edtPort;
  QLineEdit* edtUser;
  QLineEdit* edtPassword;
  QCheckBox* cbUseTLS;
  QComboBox* cbTlsMode;
  QCheckBox* cbPassiveMode;
  QComboBox* cbProxyType;
  QLineEdit* edtProxyHost;
  QLineEdit* edtProxyPort;
  QLineEdit* edtProxyUser;
  QLineEdit* edtLocalDir;
  QLineEdit* edtRemoteDir;
  /// Editable: "Automatic", "UTF-8" or a character set's name.
  QComboBox* cbEncoding;
  QPushButton* btnNewSite;
  QPushButton* btnNewFolder;
  QPushButton* btnRename;
  QPushButton* btnDelete;
  QPushButton* btnImport;
  QPushButton* btnConnect;
  QPushButton* btnClose;

  const TvoSiteStore& Store() const noexcept { return FStore; }
  /// The site Connect was clicked for.
  const std::optional<TvoStoredSite>& ChosenSite() const noexcept { return FChosen; }
  /// Selects the site AName in AFolder; false when there is none.
  bool SelectSite(const QStringList& AFolder, const QString& AName);
  /// Reads a FileZilla site list into the store and tells what was left out.
  void ImportFile(const QString& AFileName);

protected:
  void done(int AResult) override;

private:
  void CreateControls();
  void FillTree();
  QTreeWidgetItem* FolderItem(const QStringList& APath);
  /// The selected folder, or the folder of the selected site.
  QStringList CurrentFolder() const;
  void SelectionChanged();
  void ShowSite(const TvoStoredSite* ASite);
  /// The proxy's host, port and user are there to fill only with a proxy chosen.
  void UpdateProxyFields();
  /// Writes the fields back into the site they show, and the store to the settings.
  void StoreFields();
  void NewSite();
  void NewFolder();
  void RenameSelected();
  void DeleteSelected();
  void ImportClicked();
  void ConnectClicked();
  void ForgetPasswords(const std::vector<TvoStoredSite>& ARemoved);
  void UpdateButtons();

  TvoSiteStore FStore;
  /// The site the fields show (folder and name).
  std::optional<std::pair<QStringList, QString>> FShown;
  std::optional<TvoStoredSite> FChosen;
};

} // namespace vo
