#pragma once

#include "app/voSiteHistory.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vo {

/// The proxy a site connects through; the window speaks SOCKS only.
enum class TvoSiteProxyType { None = 0, Socks4 = 1, Socks4a = 2, Socks5 = 3 };

/// One named site of the site manager: its login (host, port, user, TLS, passive mode and
/// the remote start folder, as the window remembers a login) and the settings the login
/// fields do not show. Never holds a password: with Login.RememberPassword it is in the
/// keyring under Login.PasswordKey().
struct TvoStoredSite {
  /// The folder names from the top of the tree down; empty for a site at the top.
  QStringList Folder;
  QString Name;
  TvoSite Login;
  QString LocalDir;
  /// Empty for automatic detection, "UTF-8", or a character set's name.
  QString Encoding;
  TvoSiteProxyType ProxyType = TvoSiteProxyType::None;
  QString ProxyHost;
  int ProxyPort = 1080;
  QString ProxyUser;

  friend bool operator==(const TvoStoredSite&, const TvoStoredSite&) = default;
};

/// The site manager's folders and sites, kept in the client's QSettings under
/// "SiteManager". Names are unique within a folder. The first store made on a machine
/// takes over the recent sites as sites at the top, each named after its login.
class TvoSiteStore {
public:
  /// Reads the stored folders and sites (migrating the recent sites the first time).
  TvoSiteStore();

  const std::vector<TvoStoredSite>& Sites() const noexcept { return FSites; }
  /// Every folder, each after its parent.
  const std::vector<QStringList>& Folders() const noexcept { return FFolders; }

  /// The site named AName in AFolder; nullptr when there is none.
  const TvoStoredSite* Find(const QStringList& AFolder, const QString& AName) const;
  bool HasFolder(const QStringList& APath) const;
  /// ABase when AFolder holds no site or folder of that name, else "ABase (2)", "(3)"...
  QString UniqueName(const QStringList& AFolder, const QString& ABase) const;

  /// Adds APath and the folders above it that are missing.
  void AddFolder(const QStringList& APath);
  /// Adds ASite (and its folder), or replaces the site of the same folder and name.
  void PutSite(const TvoStoredSite& ASite);
  /// Removes the site; false when there is none.
  bool RemoveSite(const QStringList& AFolder, const QString& AName);
  /// Removes the folder with everything below it; the sites removed.
  std::vector<TvoStoredSite> RemoveFolder(const QStringList& APath);
  /// Renames a site or a folder (its last name) to ANewName; false when the name is
  /// empty or already taken in that folder, or nothing has the old name.
  bool RenameSite(const QStringList& AFolder, const QString& AOldName, const QString& ANewName);
  bool RenameFolder(const QStringList& APath, const QString& ANewName);

  /// Writes everything to the settings.
  void Save() const;

private:
  void Load();
  void MigrateRecentSites();
  bool NameTaken(const QStringList& AFolder, const QString& AName) const;

  std::vector<QStringList> FFolders;
  std::vector<TvoStoredSite> FSites;
};

/// Whether APath is AFolder or a folder below it.
bool IsWithinFolder(const QStringList& APath, const QStringList& AFolder);

} // namespace vo
