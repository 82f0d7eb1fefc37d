#pragma once

#include <QString>

#include <vector>

namespace vo {

/// What the window remembers of one server it logged in to. The password is never part
/// of it: with RememberPassword it is in the keyring, under PasswordKey.
struct TvoSite {
  QString Host;
  int Port = 0;
  QString User;
  QString StartDir;
  bool UseTls = true;
  /// 0 automatic, 1 explicit, 2 implicit (the window's TLS mode box).
  int TlsMode = 0;
  bool Passive = true;
  bool RememberPassword = false;
  /// The local pane's folder when the site was last left; empty when none is known.
  QString LocalFolder;

  /// "user@host:port": the site's name in the recent-sites menu and its keyring entry.
  QString PasswordKey() const;

  friend bool operator==(const TvoSite&, const TvoSite&) = default;
};

/// The recent sites, newest first, at most kMaxSites, kept in the client's QSettings under
/// "RecentSites". A site is the same site when host, port and user match.
class TvoSiteHistory {
public:
  static constexpr int kMaxSites = 10;

  /// Reads the stored sites.
  TvoSiteHistory();

  const std::vector<TvoSite>& Sites() const noexcept { return FSites; }
  /// Puts ASite first (replacing the same site further down) and stores the list.
  void Remember(const TvoSite& ASite);
  /// The stored site with ASite's host, port and user, if any.
  const TvoSite* Find(const TvoSite& ASite) const;
  /// Stores AFolder as the local folder of the stored site like ASite; nothing when there
  /// is none.
  void SetLocalFolder(const TvoSite& ASite, const QString& AFolder);

private:
  void Save() const;

  std::vector<TvoSite> FSites;
};

} // namespace vo
