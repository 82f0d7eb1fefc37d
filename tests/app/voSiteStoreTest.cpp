// The site manager's store and the settings a site carries beyond the login fields,
// without a window.
#include "app/voSiteStore.h"
#include "app/voSiteConnection.h"
#include "client/voFirewallUtils.h"
#include "ftp/voFtp.h"
#include "voMainFormTestUtils.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace vo::test {
namespace {

// Sets only what identifies a login; the other fields keep their defaults until a test changes
// them.
TvoSite Login(const QString& AHost, int APort, const QString& AUser)
{
  TvoSite login;
  login.Host = AHost;
  login.Port = APort;
  login.User = AUser;
  return login;
}

// Lists the sites in store order as folder path and name. A site at the top has an empty folder
// list and so shows its bare name.
QStringList Names(const TvoSiteStore& AStore)
{
  QStringList names;
  for (const TvoStoredSite& site : AStore.Sites())
    names << (QStringList(site.Folder) << site.Name).join(QLatin1Char('/'));
  return names;
}

TEST(SiteStore, TakesOverTheRecentSitesOnceWithAllTheirSettings)
{
  TvoSite older = Login(QStringLiteral("ftp.example.org"), 990, QStringLiteral("ann"));
  older.StartDir = QStringLiteral("/pub");
  older.RememberPassword = true;
  TvoSite newer = Login(QStringLiteral("files.example.net"), 21, QStringLiteral("bob"));
  newer.UseTls = false;
  newer.Passive = false;
  {
    // The history is filled and closed before any store exists, since a store takes the recent
    // sites over when it is first created.
    TvoSiteHistory history;
    history.Remember(older);
    history.Remember(newer);
  }
  {
    TvoSiteStore store;
    // The login remembered last comes first, and each site is named user@host:port because the
    // history has no names of its own.
    ASSERT_EQ(Names(store), QStringList({"bob@files.example.net:21", "ann@ftp.example.org:990"}));
    EXPECT_EQ(store.Sites()[0].Login, newer);
    EXPECT_EQ(store.Sites()[1].Login, older);
    store.RemoveSite({}, QStringLiteral("bob@files.example.net:21"));
    // Saving records the removal. The next store then finds a saved list and does not fill itself
    // from the history again.
    store.Save();
  }
  // The recent sites stay, but a site deleted from the store does not come back from them.
  EXPECT_EQ(TvoSiteHistory().Sites().size(), 2u);
  EXPECT_EQ(Names(TvoSiteStore()), QStringList({"ann@ftp.example.org:990"}));
}

TEST(SiteStore, KeepsFoldersAndEverySettingOfASiteAcrossRuns)
{
  TvoStoredSite full;
  // Names may hold anything a user types, the separator of the shown paths included.
  full.Folder = {QStringLiteral("Work"), QStringLiteral("Clients / \"big\", ones")};
  // Semicolon, brackets and equals sign have a meaning of their own in an INI file, so the name
  // must be escaped to survive.
  full.Name = QStringLiteral("Shop; [main]=1");
  full.Login = Login(QStringLiteral("shop.example.com"), 2121, QStringLiteral("deploy"));
  full.Login.StartDir = QStringLiteral("/var/www");
  full.Login.TlsMode = 2;
  full.Login.Passive = false;
  full.Login.RememberPassword = true;
  full.LocalDir = QStringLiteral("/home/me/shop");
  full.Encoding = QStringLiteral("ISO-8859-15");
  full.ProxyType = TvoSiteProxyType::Socks5;
  full.ProxyHost = QStringLiteral("socks.example.com");
  full.ProxyPort = 1081;
  full.ProxyUser = QStringLiteral("proxyuser");
  TvoStoredSite top;
  top.Name = QStringLiteral("Top");
  top.Login = Login(QStringLiteral("top.example.com"), 21, QString());
  {
    TvoSiteStore store;
    // A folder without sites has to be stored by itself, as no site's path would bring it back.
    store.AddFolder({QStringLiteral("Empty")});
    store.PutSite(full);
    store.PutSite(top);
    store.Save();
  }
  const TvoSiteStore store;
  // Work was never added explicitly: putting a site into a nested folder creates the parents too,
  // and a parent is listed before its child.
  EXPECT_EQ(store.Folders(), std::vector<QStringList>({{"Empty"}, {"Work"}, full.Folder}));
  ASSERT_EQ(store.Sites().size(), 2u);
  // Compares whole sites, so a field lost on saving or loading shows up here.
  EXPECT_EQ(store.Sites()[0], full);
  EXPECT_EQ(store.Sites()[1], top);
  EXPECT_TRUE(store.Sites()[1].Folder.isEmpty()) << "a site at the top stays at the top";
}

TEST(SiteStore, RenamesAndRemovesFoldersWithEverythingInThem)
{
  TvoSiteStore store;
  // Each site's folders come into being with it; no folder is added by itself in this test.
  const auto put = [&store](const QStringList& AFolder, const QString& AName) {
    TvoStoredSite site;
    site.Folder = AFolder;
    site.Name = AName;
    site.Login = Login(AName + QStringLiteral(".example.com"), 21, QStringLiteral("u"));
    store.PutSite(site);
  };
  put({"A"}, "one");
  put({"A", "B"}, "two");
  put({"AB"}, "three");
  put({}, "A2");
  // The top level holds folder A and site A2. "A" is therefore taken, and the first free variant
  // is "A (2)".
  EXPECT_EQ(store.UniqueName({}, QStringLiteral("A")), QStringLiteral("A (2)")) << "a folder takes a name too";
  EXPECT_FALSE(store.RenameFolder({"A"}, QStringLiteral("AB"))) << "the name is taken";
  // A site can take neither the name of a folder beside it nor an empty name.
  EXPECT_FALSE(store.RenameSite({}, QStringLiteral("A2"), QStringLiteral("A")));
  EXPECT_FALSE(store.RenameSite({}, QStringLiteral("A2"), QString()));
  ASSERT_TRUE(store.RenameFolder({"A"}, QStringLiteral("C")));
  // The rename reaches nested folders, so A/B/two becomes C/B/two, while AB and the order of the
  // sites stay as they were.
  EXPECT_EQ(Names(store), QStringList({"C/one", "C/B/two", "AB/three", "A2"}));
  EXPECT_TRUE(store.HasFolder({"C", "B"}));
  EXPECT_FALSE(store.HasFolder({"A"}));
  // Removing C leaves AB alone, although its name starts the same.
  const std::vector<TvoStoredSite> removed = store.RemoveFolder({"C"});
  // The sites handed back are C/one and C/B/two, so nested ones are included.
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_EQ(Names(store), QStringList({"AB/three", "A2"}));
  EXPECT_EQ(store.Folders(), std::vector<QStringList>({{"AB"}}));
}

TEST(SiteConnection, SetsTheProxyAndTheCharacterSetOfEachSite)
{
  TvoStoredSite socks;
  socks.ProxyType = TvoSiteProxyType::Socks4a;
  socks.ProxyHost = QStringLiteral("socks.example.com");
  socks.ProxyPort = 1090;
  socks.ProxyUser = QStringLiteral("p");
  socks.Encoding = QStringLiteral("ISO-8859-15");
  TvoStoredSite utf8;
  // Written in lower case on purpose of the check: the name of the character set must be
  // recognised regardless of case.
  utf8.Encoding = QStringLiteral("utf-8");
  // A type without a host is no proxy.
  TvoStoredSite plain;
  plain.ProxyType = TvoSiteProxyType::Socks5;
  // Type counts only in rows with a proxy; for the other two the loop skips that check and the
  // value is a filler.
  const struct {
    const TvoStoredSite* Site;
    std::string Proxy;
    TvoFirewallType Type;
    TvoFtpFileNameEncoding Encoding;
  } cases[] = {
    {&socks, "socks.example.com", TvoFirewallType::ftSocks4a, TvoFtpFileNameEncoding::feUseCharSet},
    {&utf8, "", TvoFirewallType::ftSocks5, TvoFtpFileNameEncoding::feUseUtf8},
    {&plain, "", TvoFirewallType::ftSocks5, TvoFtpFileNameEncoding::feAutoDetect},
  };
  // One component for all: each site leaves nothing of the one before it.
  TvoFtp ftp;
  // The site with every setting comes first, so a proxy or character set left over from it would
  // fail the two rows after it.
  for (const auto& c : cases) {
    ApplySiteConnection(ftp, *c.Site);
    EXPECT_EQ(ftp.FirewallSettings().Server(), c.Proxy) << c.Site->Encoding.toStdString();
    EXPECT_EQ(ftp.FileNameEncoding(), c.Encoding) << c.Site->Encoding.toStdString();
    if (!c.Proxy.empty()) {
      EXPECT_EQ(ftp.FirewallSettings().FirewallType(), c.Type);
      EXPECT_EQ(ftp.FirewallSettings().Port(), 1090);
      EXPECT_EQ(ftp.FirewallSettings().UserName(), "p");
      EXPECT_EQ(ftp.CharSet(), "ISO-8859-15");
    }
  }
}

} // namespace
} // namespace vo::test
