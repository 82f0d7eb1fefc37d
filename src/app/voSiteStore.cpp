/*
 * Keeps the site manager's folders and sites in memory and moves them to and from the client's
 * settings. The constructor either loads the stored lists or, when no layout version is stored
 * yet, fills them from the login history and saves at once. Later changes touch the two vectors
 * only, so they last beyond the store only once Save has run. Folders are plain paths with no
 * links between them, so moving or deleting a subtree means matching path prefixes over both
 * vectors. Folder and site names share one set of names per folder when a free name is looked for
 * or a rename is checked.
 */
#include "app/voSiteStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <algorithm>

namespace vo {

namespace {

const QString kGroup = QStringLiteral("SiteManager");
// Raised when the stored layout changes in a way an older client could not read.
constexpr int kLayoutVersion = 1;

// Each call opens its own QSettings over the same storage. What Save writes is flushed at the
// latest when its object is destroyed.
QSettings ClientSettings()
{
  return QSettings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
}

// A folder path as a JSON array of names: a name may hold any character, and the
// settings' own list type reads an empty list back as a list of one empty name.
QString PathToText(const QStringList& APath)
{
  // The path Work, EU becomes ["Work","EU"], and the top of the tree becomes [].
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(APath)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty path, which means the top of the tree. An element
// that is not a string becomes an empty name, which Load then rejects.
QStringList PathFromText(const QString& AText)
{
  QStringList path;
  for (const auto& name : QJsonDocument::fromJson(AText.toUtf8()).array())
    path << name.toString();
  return path;
}

// Reads relative to the current group and array index, so the caller sets both first. A key that
// is absent takes the default given here.
TvoStoredSite ReadSite(const QSettings& ASettings)
{
  TvoStoredSite site;
  site.Folder = PathFromText(ASettings.value(QStringLiteral("Folder")).toString());
  site.Name = ASettings.value(QStringLiteral("Name")).toString();
  TvoSite& login = site.Login;
  login.Host = ASettings.value(QStringLiteral("Host")).toString();
  login.Port = ASettings.value(QStringLiteral("Port"), 21).toInt();
  login.User = ASettings.value(QStringLiteral("User")).toString();
  login.StartDir = ASettings.value(QStringLiteral("RemoteDir")).toString();
  login.UseTls = ASettings.value(QStringLiteral("UseTls"), true).toBool();
  // A stored number outside the range is pulled to its nearest end: 7 becomes 2, and -1 becomes 0.
  login.TlsMode = std::clamp(ASettings.value(QStringLiteral("TlsMode"), 0).toInt(), 0, 2);
  login.Passive = ASettings.value(QStringLiteral("Passive"), true).toBool();
  login.RememberPassword = ASettings.value(QStringLiteral("RememberPassword"), false).toBool();
  site.LocalDir = ASettings.value(QStringLiteral("LocalDir")).toString();
  site.Encoding = ASettings.value(QStringLiteral("Encoding")).toString();
  // Clamped before the cast, so that the enum only ever holds one of its named values: a stored 9
  // becomes Socks5.
  site.ProxyType = static_cast<TvoSiteProxyType>(
    std::clamp(ASettings.value(QStringLiteral("ProxyType"), 0).toInt(), 0, static_cast<int>(TvoSiteProxyType::Socks5)));
  site.ProxyHost = ASettings.value(QStringLiteral("ProxyHost")).toString();
  site.ProxyPort = ASettings.value(QStringLiteral("ProxyPort"), 1080).toInt();
  site.ProxyUser = ASettings.value(QStringLiteral("ProxyUser")).toString();
  return site;
}

// The keys and value types must match those in ReadSite, since a key spelled differently would
// silently read back as its default. For the password only the wish to remember it is written.
void WriteSite(QSettings& ASettings, const TvoStoredSite& ASite)
{
  ASettings.setValue(QStringLiteral("Folder"), PathToText(ASite.Folder));
  ASettings.setValue(QStringLiteral("Name"), ASite.Name);
  const TvoSite& login = ASite.Login;
  ASettings.setValue(QStringLiteral("Host"), login.Host);
  ASettings.setValue(QStringLiteral("Port"), login.Port);
  ASettings.setValue(QStringLiteral("User"), login.User);
  ASettings.setValue(QStringLiteral("RemoteDir"), login.StartDir);
  ASettings.setValue(QStringLiteral("UseTls"), login.UseTls);
  ASettings.setValue(QStringLiteral("TlsMode"), login.TlsMode);
  ASettings.setValue(QStringLiteral("Passive"), login.Passive);
  ASettings.setValue(QStringLiteral("RememberPassword"), login.RememberPassword);
  ASettings.setValue(QStringLiteral("LocalDir"), ASite.LocalDir);
  ASettings.setValue(QStringLiteral("Encoding"), ASite.Encoding);
  ASettings.setValue(QStringLiteral("ProxyType"), static_cast<int>(ASite.ProxyType));
  ASettings.setValue(QStringLiteral("ProxyHost"), ASite.ProxyHost);
  ASettings.setValue(QStringLiteral("ProxyPort"), ASite.ProxyPort);
  ASettings.setValue(QStringLiteral("ProxyUser"), ASite.ProxyUser);
}

// A folder path is renamed by replacing its element at AIndex.
QStringList Renamed(QStringList APath, qsizetype AIndex, const QString& ANewName)
{
  APath[AIndex] = ANewName;
  return APath;
}

} // namespace

// Compares whole names, not characters: Work, EU lies within Work, but Workshop does not. The size
// check comes first because std::equal would otherwise read past the end of a shorter APath. An
// empty AFolder contains every path.
bool IsWithinFolder(const QStringList& APath, const QStringList& AFolder)
{
  return APath.size() >= AFolder.size() && std::equal(AFolder.begin(), AFolder.end(), APath.begin());
}

TvoSiteStore::TvoSiteStore()
{
  // The version key marks that a store exists. Saving right after the migration writes it even
  // when there was no history, so sites deleted later do not come back from the recent ones.
  if (!ClientSettings().contains(kGroup + QStringLiteral("/Version"))) {
    MigrateRecentSites();
    Save();
    return;
  }
  Load();
}

// Entries go through AddFolder and PutSite rather than straight into the vectors, so missing
// parents are added and a repeated site replaces the earlier one.
void TvoSiteStore::Load()
{
  QSettings settings = ClientSettings();
  settings.beginGroup(kGroup);
  const int folders = settings.beginReadArray(QStringLiteral("Folders"));
  for (int i = 0; i < folders; ++i) {
    settings.setArrayIndex(i);
    const QStringList path = PathFromText(settings.value(QStringLiteral("Path")).toString());
    // Qt compares a null and an empty string as equal, so this drops paths with an empty name at
    // any depth.
    if (!path.isEmpty() && !path.contains(QString()))
      AddFolder(path);
  }
  settings.endArray();
  const int sites = settings.beginReadArray(QStringLiteral("Sites"));
  for (int i = 0; i < sites; ++i) {
    settings.setArrayIndex(i);
    const TvoStoredSite site = ReadSite(settings);
    if (!site.Name.isEmpty() && !site.Folder.contains(QString()))
      PutSite(site);
  }
  settings.endArray();
}

void TvoSiteStore::MigrateRecentSites()
{
  const TvoSiteHistory history;
  for (const TvoSite& login : history.Sites()) {
    TvoStoredSite site;
    // Sites already taken over count as taken names, so a second login with the same key gets "
    // (2)" appended.
    site.Name = UniqueName({}, login.PasswordKey());
    site.Login = login;
    FSites.push_back(site);
  }
}

// The pointer leads into FSites, so adding or removing sites can make it invalid.
const TvoStoredSite* TvoSiteStore::Find(const QStringList& AFolder, const QString& AName) const
{
  const auto found = std::find_if(FSites.begin(), FSites.end(), [&](const TvoStoredSite& ASite) {
    return ASite.Folder == AFolder && ASite.Name == AName;
  });
  return found == FSites.end() ? nullptr : &*found;
}

bool TvoSiteStore::HasFolder(const QStringList& APath) const
{
  // The top of the tree always exists and is never listed in FFolders.
  return APath.isEmpty() || std::find(FFolders.begin(), FFolders.end(), APath) != FFolders.end();
}

bool TvoSiteStore::NameTaken(const QStringList& AFolder, const QString& AName) const
{
  return Find(AFolder, AName) != nullptr || HasFolder(QStringList(AFolder) << AName);
}

QString TvoSiteStore::UniqueName(const QStringList& AFolder, const QString& ABase) const
{
  QString name = ABase;
  // With "Home" and "Home (2)" taken, the loop ends at "Home (3)".
  for (int i = 2; NameTaken(AFolder, name); ++i)
    name = QStringLiteral("%1 (%2)").arg(ABase).arg(i);
  return name;
}

void TvoSiteStore::AddFolder(const QStringList& APath)
{
  // Goes from the top down, so a parent is stored before its children: A, B, C adds A, then A, B,
  // then the full path. An empty path adds nothing.
  for (qsizetype depth = 1; depth <= APath.size(); ++depth) {
    const QStringList path = APath.first(depth);
    if (!HasFolder(path))
      FFolders.push_back(path);
  }
}

void TvoSiteStore::PutSite(const TvoStoredSite& ASite)
{
  AddFolder(ASite.Folder);
  for (TvoStoredSite& stored : FSites) {
    if (stored.Folder == ASite.Folder && stored.Name == ASite.Name) {
      // Replaced in place, so the site keeps its position in the list.
      stored = ASite;
      return;
    }
  }
  FSites.push_back(ASite);
}

bool TvoSiteStore::RemoveSite(const QStringList& AFolder, const QString& AName)
{
  return std::erase_if(FSites,
                       [&](const TvoStoredSite& ASite) { return ASite.Folder == AFolder && ASite.Name == AName; }) > 0;
}

std::vector<TvoStoredSite> TvoSiteStore::RemoveFolder(const QStringList& APath)
{
  std::vector<TvoStoredSite> removed;
  // Copied out before the erase, since the caller gets the removed sites back.
  std::copy_if(FSites.begin(), FSites.end(), std::back_inserter(removed),
               [&](const TvoStoredSite& ASite) { return IsWithinFolder(ASite.Folder, APath); });
  std::erase_if(FSites, [&](const TvoStoredSite& ASite) { return IsWithinFolder(ASite.Folder, APath); });
  std::erase_if(FFolders, [&](const QStringList& AFolder) { return IsWithinFolder(AFolder, APath); });
  return removed;
}

bool TvoSiteStore::RenameSite(const QStringList& AFolder, const QString& AOldName, const QString& ANewName)
{
  // The site's own present name counts as taken, so renaming it to the same name returns false.
  if (ANewName.isEmpty() || NameTaken(AFolder, ANewName))
    return false;
  for (TvoStoredSite& site : FSites) {
    if (site.Folder == AFolder && site.Name == AOldName) {
      site.Name = ANewName;
      return true;
    }
  }
  return false;
}

bool TvoSiteStore::RenameFolder(const QStringList& APath, const QString& ANewName)
{
  // The empty path must be ruled out first, because the parent path taken further on needs at
  // least one element.
  if (APath.isEmpty() || !HasFolder(APath) || ANewName.isEmpty() || NameTaken(APath.first(APath.size() - 1), ANewName))
    return false;
  // Every path below the folder has the old name at this same index. Renaming Work, EU to Europe
  // uses index 1 and turns Work, EU, Paris into Work, Europe, Paris.
  const qsizetype index = APath.size() - 1;
  for (QStringList& folder : FFolders) {
    if (IsWithinFolder(folder, APath))
      folder = Renamed(folder, index, ANewName);
  }
  for (TvoStoredSite& site : FSites) {
    if (IsWithinFolder(site.Folder, APath))
      site.Folder = Renamed(site.Folder, index, ANewName);
  }
  return true;
}

void TvoSiteStore::Save() const
{
  QSettings settings = ClientSettings();
  // Clears the whole group first, as entries of a longer earlier list would otherwise stay in the
  // settings. It has to come before beginGroup, after which the key would be taken relative to the
  // group.
  settings.remove(kGroup);
  settings.beginGroup(kGroup);
  settings.setValue(QStringLiteral("Version"), kLayoutVersion);
  // The size is passed explicitly, so an empty list is stored as an array of size 0.
  settings.beginWriteArray(QStringLiteral("Folders"), static_cast<int>(FFolders.size()));
  for (size_t i = 0; i < FFolders.size(); ++i) {
    settings.setArrayIndex(static_cast<int>(i));
    settings.setValue(QStringLiteral("Path"), PathToText(FFolders[i]));
  }
  settings.endArray();
  settings.beginWriteArray(QStringLiteral("Sites"), static_cast<int>(FSites.size()));
  for (size_t i = 0; i < FSites.size(); ++i) {
    settings.setArrayIndex(static_cast<int>(i));
    WriteSite(settings, FSites[i]);
  }
  settings.endArray();
}

} // namespace vo
