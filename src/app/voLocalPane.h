#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;

namespace vo {

/// The local side of the window: one folder of the local file system with its path above
/// it (a typed path is gone to with Enter) and its entries with size, date and
/// permissions, sortable by each. Enter or a double click enters a folder and offers a
/// file for upload; Backspace goes up, Delete deletes (a folder only when it is empty),
/// F2 renames, F5 reads the folder again; the context menu has the same, a new folder
/// and the path to copy. Symbolic links are never followed by a delete or a rename.
class TvoFileTree;

class TvoLocalPane : public QWidget {
  Q_OBJECT

public:
  explicit TvoLocalPane(QWidget* AParent = nullptr);

  QLabel* lblLocal;
  QLineEdit* edtLocalPath;
  /// Its entries drag as files; entries of the server's list dropped on it are
  /// downloaded here.
  TvoFileTree* lvLocal;

  QString Folder() const { return FFolder; }
  /// Shows AFolder and remembers it for the file dialogs (LastLocalFolder); false, with
  /// the reason in the status, when it cannot be read.
  bool SetFolder(const QString& AFolder);
  void Refresh();
  /// The full path of the selected entry; empty when none is selected.
  QString SelectedPath() const;
  /// Selects the entry named AName; false when there is none.
  bool Select(const QString& AName);
  /// Whether uploads may be offered (the window is connected and idle).
  void SetUploadEnabled(bool AEnabled);

  void OpenSelected();
  void GoUp();
  void DeleteSelected();
  void RenameSelected();
  void MakeFolder();
  void CopySelectedPath();

signals:
  /// The user asked to upload these local files.
  void UploadRequested(const QStringList& APaths);
  /// The user dropped these entries of the server's list here.
  void DownloadRequested(const QStringList& AEntries);
  /// Something the user should read: a failure or what was done.
  void Status(const QString& AText);

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  bool ShowFolder(const QString& AFolder);
  bool HandleDrop(QEvent* AEvent);
  void ShowMenu(const QPoint& APosition);
  /// A name the user typed that stays inside the folder: no separator, no "." or "..".
  bool IsPlainName(const QString& AName);

  QString FFolder;
  QMenu* FMenu = nullptr;
  bool FUploadEnabled = false;
};

} // namespace vo
