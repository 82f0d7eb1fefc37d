/*
 * Keeps a short list of recent logins in memory and mirrors it in QSettings. The constructor loads
 * the list, skipping entries without a host or a positive port; after that, Remember and
 * SetLocalFolder change the list in memory and write it out whole through Save. SameSite decides
 * which entry a login means, both when searching and when replacing.
 */
#include "app/voSiteHistory.h"

#include <QSettings>

#include <algorithm>

namespace vo {

namespace {

QSettings ClientSettings()
{
  return QSettings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
}

bool SameSite(const TvoSite& A, const TvoSite& B)
{
  // Host case is ignored and user case is not: hosts EXAMPLE and example match, users Bob and bob
  // do not.
  return A.Port == B.Port && A.User == B.User && A.Host.compare(B.Host, Qt::CaseInsensitive) == 0;
}

} // namespace

QString TvoSite::PasswordKey() const
{
  return QStringLiteral("%1@%2:%3").arg(User, Host).arg(Port);
}

TvoSiteHistory::TvoSiteHistory()
{
  QSettings settings = ClientSettings();
  const int count = settings.beginReadArray(QStringLiteral("RecentSites"));
  for (int i = 0; i < count && i < kMaxSites; ++i) {
    settings.setArrayIndex(i);
    TvoSite site;
    site.Host = settings.value(QStringLiteral("Host")).toString();
    site.Port = settings.value(QStringLiteral("Port")).toInt();
    site.User = settings.value(QStringLiteral("User")).toString();
    site.StartDir = settings.value(QStringLiteral("StartDir")).toString();
    site.UseTls = settings.value(QStringLiteral("UseTls"), true).toBool();
    // A stored 7 becomes 2 and a stored -1 becomes 0, so TlsMode stays within its three modes.
    site.TlsMode = std::clamp(settings.value(QStringLiteral("TlsMode"), 0).toInt(), 0, 2);
    site.Passive = settings.value(QStringLiteral("Passive"), true).toBool();
    site.RememberPassword = settings.value(QStringLiteral("RememberPassword"), false).toBool();
    site.LocalFolder = settings.value(QStringLiteral("LocalFolder")).toString();
    if (!site.Host.isEmpty() && site.Port > 0)
      FSites.push_back(site);
  }
  settings.endArray();
}

void TvoSiteHistory::Remember(const TvoSite& ASite)
{
  // Erasing first keeps the login from appearing twice. With ten other sites stored, the insertion
  // makes eleven and the resize drops the oldest.
  std::erase_if(FSites, [&ASite](const TvoSite& AStored) { return SameSite(AStored, ASite); });
  FSites.insert(FSites.begin(), ASite);
  if (FSites.size() > static_cast<size_t>(kMaxSites))
    FSites.resize(kMaxSites);
  Save();
}

const TvoSite* TvoSiteHistory::Find(const TvoSite& ASite) const
{
  const auto found =
    std::find_if(FSites.begin(), FSites.end(), [&ASite](const TvoSite& AStored) { return SameSite(AStored, ASite); });
  // The pointer leads into FSites, so a later Remember can invalidate it.
  return found == FSites.end() ? nullptr : &*found;
}

void TvoSiteHistory::SetLocalFolder(const TvoSite& ASite, const QString& AFolder)
{
  for (TvoSite& stored : FSites)
    if (SameSite(stored, ASite)) {
      stored.LocalFolder = AFolder;
      Save();
      return;
    }
}

void TvoSiteHistory::Save() const
{
  QSettings settings = ClientSettings();
  // The old entries go first, since writing a shorter array would leave the higher-numbered ones
  // behind in the settings.
  settings.remove(QStringLiteral("RecentSites"));
  settings.beginWriteArray(QStringLiteral("RecentSites"), static_cast<int>(FSites.size()));
  for (size_t i = 0; i < FSites.size(); ++i) {
    const TvoSite& site = FSites[i];
    settings.setArrayIndex(static_cast<int>(i));
    settings.setValue(QStringLiteral("Host"), site.Host);
    settings.setValue(QStringLiteral("Port"), site.Port);
    settings.setValue(QStringLiteral("User"), site.User);
    settings.setValue(QStringLiteral("StartDir"), site.StartDir);
    settings.setValue(QStringLiteral("UseTls"), site.UseTls);
    settings.setValue(QStringLiteral("TlsMode"), site.TlsMode);
    settings.setValue(QStringLiteral("Passive"), site.Passive);
    settings.setValue(QStringLiteral("RememberPassword"), site.RememberPassword);
    settings.setValue(QStringLiteral("LocalFolder"), site.LocalFolder);
  }
  settings.endArray();
}

} // namespace vo
