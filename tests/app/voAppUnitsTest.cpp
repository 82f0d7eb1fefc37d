// The window's small units: proposed local names, the known-certificates file, the
// command line and environment, the recent sites.
#include "app/voErrorText.h"
#include "app/voKnownCertificates.h"
#include "app/voLaunchOptions.h"
#include "app/voLocalFileName.h"
#include "app/voPasswordStore.h"
#include "app/voSiteHistory.h"
#include "client/voTcpClient.h"
#include "net/voSocketUtils.h"
#include "platform/voException.h"
#include "tls/voSspi.h"
#include "voScriptedDialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vo::test {
namespace {

TEST(LocalFileName, ProposesTheLastPartWithWhatTheFileSystemCannotHoldReplaced)
{
  const struct {
    QString Remote;
    QString Proposed;
  } cases[] = {
    {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
    {QStringLiteral("sub/../../x"), QStringLiteral("x")},
    {QStringLiteral("../../../etc/passwd"), QStringLiteral("passwd")},
    {QStringLiteral("/absolute/name.txt"), QStringLiteral("name.txt")},
    {QStringLiteral("dir/"), QStringLiteral("download")},
    {QStringLiteral(".."), QStringLiteral("download")},
    {QStringLiteral("a/."), QStringLiteral("download")},
    {QString(), QStringLiteral("download")},
    {QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("byte"), QStringLiteral("nul_byte")},
    {QStringLiteral("with space and ümlaut"), QStringLiteral("with space and ümlaut")},
    {QStringLiteral("back\\slash"), QStringLiteral("back\\slash")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocalFileNameFor(c.Remote), c.Proposed) << c.Remote.toStdString();
}

class KnownCertificates : public testing::Test {
protected:
  QString FileName() const { return Folder.filePath(QStringLiteral("sub/known-certificates")); }
  QTemporaryDir Folder;
};

TEST_F(KnownCertificates, KeepsOneCertificatePerServerAcrossInstances)
{
  const QDateTime seen = QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05Z"), Qt::ISODate);
  {
    TvoKnownCertificates known(FileName());
    EXPECT_FALSE(known.Find(QStringLiteral("ftp.example.org"), 21));
    ASSERT_TRUE(known.Remember({QStringLiteral("FTP.Example.org"), 21, QStringLiteral("aa11"),
                                QStringLiteral("CN = ftp.example.org, O = Example"), seen}));
    ASSERT_TRUE(
      known.Remember({QStringLiteral("::1"), 990, QStringLiteral("BB22"), QStringLiteral("localhost"), seen}));
  }
  const TvoKnownCertificates known(FileName());
  const auto entry = known.Find(QStringLiteral("ftp.example.ORG"), 21);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Fingerprint, QStringLiteral("AA11"));
  EXPECT_EQ(entry->Subject, QStringLiteral("CN = ftp.example.org, O = Example"));
  EXPECT_EQ(entry->FirstSeen, seen);
  EXPECT_FALSE(known.Find(QStringLiteral("ftp.example.org"), 990)) << "each port has its own";
  ASSERT_TRUE(known.Find(QStringLiteral("::1"), 990));
  EXPECT_EQ(known.Find(QStringLiteral("::1"), 990)->Fingerprint, QStringLiteral("BB22"));
}

TEST_F(KnownCertificates, ReplacingKeepsTheFirstSeenTimeOnlyForTheSameCertificate)
{
  const QDateTime first = QDateTime::fromString(QStringLiteral("2025-05-05T05:05:05Z"), Qt::ISODate);
  const QDateTime later = first.addDays(100);
  TvoKnownCertificates known(FileName());
  ASSERT_TRUE(known.Remember({QStringLiteral("h"), 21, QStringLiteral("AA"), QStringLiteral("s"), first}));
  ASSERT_TRUE(known.Remember({QStringLiteral("h"), 21, QStringLiteral("AA"), QStringLiteral("s"), later}));
  EXPECT_EQ(TvoKnownCertificates(FileName()).Find(QStringLiteral("h"), 21)->FirstSeen, first);
  ASSERT_TRUE(known.Remember({QStringLiteral("h"), 21, QStringLiteral("CC"), QStringLiteral("s2"), later}));
  const auto replaced = TvoKnownCertificates(FileName()).Find(QStringLiteral("h"), 21);
  EXPECT_EQ(replaced->Fingerprint, QStringLiteral("CC"));
  EXPECT_EQ(replaced->FirstSeen, later);
}

TEST_F(KnownCertificates, LinesItCannotReadAreKeptAndIgnored)
{
  QDir().mkpath(Folder.filePath(QStringLiteral("sub")));
  {
    QFile file(FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream text(&file);
    text << "# written by hand\n"
         << "[a]:21 SHA256:AA 2026-01-01T00:00:00Z subject with spaces\n"
         << "garbage line\n"
         << "[b]:notaport SHA256:BB 2026-01-01T00:00:00Z x\n"
         << "[c]:21 MD5:CC 2026-01-01T00:00:00Z x\n"
         << "[d]:21 SHA256:DD not-a-date x\n";
  }
  TvoKnownCertificates known(FileName());
  EXPECT_EQ(known.Find(QStringLiteral("a"), 21)->Subject, QStringLiteral("subject with spaces"));
  for (const char* host : {"b", "c", "d"})
    EXPECT_FALSE(known.Find(QLatin1String(host), 21)) << host;
  // A subject cannot break the file into lines of its own.
  ASSERT_TRUE(known.Remember(
    {QStringLiteral("e"), 21, QStringLiteral("EE"), QStringLiteral("two\nlines"), QDateTime::currentDateTimeUtc()}));
  QFile file(FileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("# written by hand\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("garbage line\n")));
  EXPECT_EQ(TvoKnownCertificates(FileName()).Find(QStringLiteral("e"), 21)->Subject, QStringLiteral("two lines"));
}

// Lines in another encoding (a comment in Latin-1, an entry whose subject someone edited,
// a CR LF line) come back byte for byte after a save; only a replaced entry is rewritten.
TEST_F(KnownCertificates, LinesInAnyEncodingComeBackByteForByte)
{
  const QByteArray comment("# Zertifikate f\xFCr M\xFCnchen\n");
  const QByteArray latin1Entry("[a]:21 SHA256:AA 2026-01-01T00:00:00Z CN = M\xFCller\n");
  const QByteArray crlfGarbage("garbage \xFF\xFE\x80 line\r\n");
  const QByteArray replaced("[b]:21 SHA256:BB 2026-01-01T00:00:00Z CN = b\n");
  QDir().mkpath(Folder.filePath(QStringLiteral("sub")));
  {
    QFile file(FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(comment + latin1Entry + crlfGarbage + replaced);
  }
  TvoKnownCertificates known(FileName());
  ASSERT_TRUE(known.Find(QStringLiteral("a"), 21));
  EXPECT_EQ(known.Find(QStringLiteral("a"), 21)->Fingerprint, QStringLiteral("AA"));
  const QDateTime seen = QDateTime::fromString(QStringLiteral("2026-02-02T00:00:00Z"), Qt::ISODate);
  ASSERT_TRUE(known.Remember({QStringLiteral("b"), 21, QStringLiteral("CC"), QStringLiteral("CN = b"), seen}));
  ASSERT_TRUE(known.Remember({QStringLiteral("c"), 21, QStringLiteral("DD"), QStringLiteral("CN = ü"), seen}));
  QFile file(FileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), comment + latin1Entry + crlfGarbage +
                              "[b]:21 SHA256:CC 2026-02-02T00:00:00Z CN = b\n"
                              "[c]:21 SHA256:DD 2026-02-02T00:00:00Z CN = \xC3\xBC\n");
}

TEST(LaunchOptions, FillWhatTheCommandLineAndTheEnvironmentGive)
{
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("VOFTP_HOST"), QStringLiteral("env-host"));
  environment.insert(QStringLiteral("VOFTP_PORT"), QStringLiteral("2121"));
  environment.insert(QStringLiteral("VOFTP_USER"), QStringLiteral("env-user"));
  environment.insert(QStringLiteral("VOFTP_PASSWORD"), QStringLiteral("env-secret"));
  environment.insert(QStringLiteral("VOFTP_TLS"), QStringLiteral("explicit"));
  environment.insert(QStringLiteral("VOFTP_TRUSTED_CERTIFICATE"), QStringLiteral("ab:cd"));
  const TvoLaunchOptions fromEnvironment = ParseLaunchOptions({}, environment);
  EXPECT_EQ(fromEnvironment.Host, QStringLiteral("env-host"));
  EXPECT_EQ(fromEnvironment.Port, 2121);
  EXPECT_EQ(fromEnvironment.User, QStringLiteral("env-user"));
  EXPECT_EQ(fromEnvironment.Password, QStringLiteral("env-secret"));
  EXPECT_EQ(fromEnvironment.Tls, 1);
  EXPECT_EQ(fromEnvironment.TrustedFingerprint, QStringLiteral("ABCD"));
  EXPECT_TRUE(fromEnvironment.Warnings.isEmpty());

  // The command line wins.
  const TvoLaunchOptions both = ParseLaunchOptions(
    {QStringLiteral("--host"), QStringLiteral("arg-host"), QStringLiteral("--tls"), QStringLiteral("none")},
    environment);
  EXPECT_EQ(both.Host, QStringLiteral("arg-host"));
  EXPECT_EQ(both.Tls, -1);
  EXPECT_EQ(both.User, QStringLiteral("env-user"));

  const struct {
    const char* Address;
    QString Host;
    int Port;
    QString User;
    std::optional<QString> StartDir;
    std::optional<int> Tls;
  } addresses[] = {
    {"ftp://bob@files.example.org/", QStringLiteral("files.example.org"), 21, QStringLiteral("bob"), std::nullopt,
     std::nullopt},
    {"ftp://bob@127.0.0.1:2100/pub/docs", QStringLiteral("127.0.0.1"), 2100, QStringLiteral("bob"),
     QStringLiteral("/pub/docs"), std::nullopt},
    {"ftps://eve@[::1]/", QStringLiteral("::1"), 990, QStringLiteral("eve"), std::nullopt, 2},
  };
  for (const auto& a : addresses) {
    const TvoLaunchOptions options = ParseLaunchOptions({QLatin1String(a.Address)}, {});
    EXPECT_EQ(options.Host, a.Host) << a.Address;
    EXPECT_EQ(options.Port, a.Port) << a.Address;
    EXPECT_EQ(options.User, a.User) << a.Address;
    EXPECT_EQ(options.StartDir, a.StartDir) << a.Address;
    EXPECT_EQ(options.Tls, a.Tls) << a.Address;
    EXPECT_FALSE(options.Password) << a.Address;
    EXPECT_TRUE(options.Warnings.isEmpty()) << a.Address;
  }
}

TEST(LaunchOptions, APasswordOnTheCommandLineAndNonsenseAreRefusedWithAWarning)
{
  const struct {
    QStringList Arguments;
    const char* Warning;
  } cases[] = {
    {{QStringLiteral("ftp://bob:secret@host/")}, "password in the address is ignored"},
    {{QStringLiteral("http://host/")}, "no ftp:// or ftps:// address"},
    {{QStringLiteral("--port"), QStringLiteral("99999")}, "no port number"},
    {{QStringLiteral("--tls"), QStringLiteral("sometimes")}, "no TLS mode"},
    {{QStringLiteral("--password"), QStringLiteral("secret")}, "unknown argument"},
  };
  for (const auto& c : cases) {
    const TvoLaunchOptions options = ParseLaunchOptions(c.Arguments, {});
    ASSERT_FALSE(options.Warnings.isEmpty()) << c.Arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(options.Warnings.first().contains(QLatin1String(c.Warning))) << options.Warnings.first().toStdString();
    EXPECT_FALSE(options.Password);
  }
}

TEST(SiteHistory, KeepsTheNewestSitesFirstWithoutDoublesOrPasswords)
{
  QSettings(QStringLiteral("voftp"), QStringLiteral("voftp-client")).clear();
  {
    TvoSiteHistory history;
    for (int i = 0; i < TvoSiteHistory::kMaxSites + 3; ++i)
      history.Remember(
        {QStringLiteral("host%1").arg(i), 21, QStringLiteral("u"), QString(), true, 0, true, false, QString()});
    history.Remember({QStringLiteral("HOST5"), 21, QStringLiteral("u"), QStringLiteral("/pub"), false, 2, false, true,
                      QStringLiteral("/home/u/old")});
    // The local folder changes when the site is left; a site never remembered gets none.
    history.SetLocalFolder({QStringLiteral("host5"), 21, QStringLiteral("u"), {}, true, 0, true, false, {}},
                           QStringLiteral("/home/u/work"));
    history.SetLocalFolder({QStringLiteral("elsewhere"), 21, QStringLiteral("u"), {}, true, 0, true, false, {}},
                           QStringLiteral("/tmp"));
  }
  const TvoSiteHistory history;
  ASSERT_EQ(history.Sites().size(), static_cast<size_t>(TvoSiteHistory::kMaxSites));
  const TvoSite& newest = history.Sites().front();
  EXPECT_EQ(newest.Host, QStringLiteral("HOST5"));
  EXPECT_EQ(newest.StartDir, QStringLiteral("/pub"));
  EXPECT_FALSE(newest.UseTls);
  EXPECT_EQ(newest.TlsMode, 2);
  EXPECT_FALSE(newest.Passive);
  EXPECT_TRUE(newest.RememberPassword);
  EXPECT_EQ(newest.LocalFolder, QStringLiteral("/home/u/work"));
  EXPECT_EQ(newest.PasswordKey(), QStringLiteral("u@HOST5:21"));
  EXPECT_EQ(history.Find({QStringLiteral("elsewhere"), 21, QStringLiteral("u"), {}, true, 0, true, false, {}}),
            nullptr);
  int host5 = 0;
  for (const TvoSite& site : history.Sites())
    host5 += site.Host.compare(QStringLiteral("host5"), Qt::CaseInsensitive) == 0;
  EXPECT_EQ(host5, 1);
  EXPECT_EQ(history.Sites()[1].Host, QStringLiteral("host12"));
  QSettings(QStringLiteral("voftp"), QStringLiteral("voftp-client")).clear();
}

TEST(ErrorText, PlainWordsFirstTheTechnicalTextBelow)
{
  const TvoErrorContext context{QStringLiteral("ftp.example.org"), 2121, true, QString(), false, false};
  const struct {
    const char* Name;
    std::function<void()> Raise;
    const char* Start; // nullptr: the text stays as it is
  } cases[] = {
    {"refused", [] { RaiseSocketError("Connection refused", 10061); },
     "The server ftp.example.org (port 2121) refused"},
    {"time-out", [] { RaiseSocketCheck(seTimeout); }, "The server ftp.example.org (port 2121) did not answer in time."},
    {"host not found", [] { RaiseSocketError("Name or service not known", 11001); },
     "The host name \"ftp.example.org\" could not be found."},
    {"dropped", [] { RaiseSocketError("Socket operation on non-socket", 10038); },
     "The connection to the server was lost"},
    {"reset", [] { RaiseSocketError("Connection reset by peer", 10054); }, "The connection to the server was lost"},
    {"closed by the server", [] { RaiseSocketCheck(seClosedByServer); }, "The connection to the server was lost"},
    {"login refused", [] { throw EvoTcpClientError("530 Login incorrect.", 530); }, "The server refused the login."},
    {"TLS to a plain port", [] { throw EvoSSPIError("error:0A00010B:SSL routines::wrong version number", 1); },
     "The secure (TLS) connection to ftp.example.org (port 2121) could not be set up."},
    {"busy", [] { RaiseSocketCheck(seBusy); }, "Another action is still running."},
    {"other reply", [] { throw EvoTcpClientError("504 Command not implemented for that parameter.", 504); }, nullptr},
    {"a refusal of a command not known", [] { throw EvoTcpClientError("500 Command \"AUTH\" not understood.", 500); },
     nullptr},
    {"conversion", [] { throw EConvertError("'21x' is not a valid integer value"); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Raise();
      FAIL() << "nothing raised";
    } catch (const std::exception& error) {
      const QString text = PlainErrorText(error, context);
      const QString technical = QString::fromUtf8(error.what());
      if (!c.Start) {
        EXPECT_EQ(text, technical);
        continue;
      }
      EXPECT_TRUE(text.startsWith(QLatin1String(c.Start))) << text.toStdString();
      EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nDetails: ") + technical)) << text.toStdString();
    }
  }
}

// What the window knows beyond the error itself changes the words: the command the error
// answered, whether the session survived it, and whether the user declined a certificate.
TEST(ErrorText, TheSituationDecidesWhatTheWordsSay)
{
  const auto authRefused = [] { throw EvoTcpClientError("500 Command \"AUTH\" not understood.", 500); };
  const auto selfSigned = [] { throw EvoSSPIError("self-signed certificate", 1); };
  const auto dropped = [] { RaiseSocketError("Connection reset by peer", 10054); };
  const struct {
    const char* Name;
    std::function<void()> Raise;
    QString LastCommand;
    bool SessionOpen;
    bool Declined;
    const char* Start;
  } cases[] = {
    {"AUTH refused", authRefused, QStringLiteral("AUTH TLS"), true, false,
     "The server ftp.example.org (port 21) does not offer TLS: it refused AUTH TLS."},
    {"another command refused alike", authRefused, QStringLiteral("SITE X"), true, false, nullptr},
    {"certificate declined", selfSigned, QStringLiteral("AUTH TLS"), false, true,
     "The login was stopped because you declined the certificate of ftp.example.org (port 21)."},
    {"certificate not asked about", selfSigned, QStringLiteral("AUTH TLS"), false, false,
     "The secure (TLS) connection to ftp.example.org (port 21) could not be set up."},
    {"data connection lost", dropped, QStringLiteral("RETR big.bin"), true, false,
     "The data connection was closed before the transfer was over; the session with the server is still open."},
    {"control connection lost", dropped, QStringLiteral("RETR big.bin"), false, false,
     "The connection to the server was lost: the server closed it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TvoErrorContext context{
      QStringLiteral("ftp.example.org"), 21, true, c.LastCommand, c.SessionOpen, c.Declined};
    try {
      c.Raise();
      FAIL() << "nothing raised";
    } catch (const std::exception& error) {
      const QString text = PlainErrorText(error, context);
      const QString technical = QString::fromUtf8(error.what());
      if (!c.Start) {
        EXPECT_EQ(text, technical);
        continue;
      }
      EXPECT_TRUE(text.startsWith(QLatin1String(c.Start))) << text.toStdString();
      EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nDetails: ") + technical)) << text.toStdString();
    }
  }
}

// The real keyring store, on a session bus that does not exist (no test may reach a real
// keyring): the error names what is missing, not the bus's inner workings.
TEST(KeychainPasswordStore, WithoutAKeyringTheErrorIsInPlainWords)
{
  const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/voftp-test-session-bus");
  TvoKeychainPasswordStore store;
  QObject context;
  std::optional<QString> error;
  store.Write(QStringLiteral("user@ftp.example.org:21"), QStringLiteral("secret"), &context,
              [&error](const QString& AError) { error = AError; });
  QElapsedTimer clock;
  clock.start();
  while (!error && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (savedBus.isNull())
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
  ASSERT_TRUE(error.has_value()) << "the keyring never answered";
  EXPECT_TRUE(error->contains(QLatin1String("keyring"))) << "it says what is missing: " << error->toStdString();
  for (const char* inner : {"dbus", "d-bus", "freedesktop", "org."})
    EXPECT_FALSE(error->contains(QLatin1String(inner), Qt::CaseInsensitive)) << error->toStdString();
}

} // namespace
} // namespace vo::test
