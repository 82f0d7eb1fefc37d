// FileZilla's site lists, written here after its documented format, and what the import
// makes of each: the sites, the passwords for the keyring, the notes, or the error.
#include "app/voFileZillaImport.h"
#include "voMainFormTestUtils.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vo::test {
namespace {

// One site in a line: "folder/name host:port user tls passive remote local encoding".
QString Describe(const TvoStoredSite& ASite)
{
  // Indexed by TlsMode, so the order of these words must follow the values of that mode. The table
  // is read only when UseTls is set; otherwise the line says "none" and the mode does not matter.
  static const char* const kTls[] = {"auto", "explicit", "implicit"};
  const TvoSite& login = ASite.Login;
  // Each arg call fills the lowest numbers still open: the first takes %1 and %2, the port takes
  // %3, the last fills %4 to %9 in one go. A site in {"Work", "Old servers"} starts with "Work/Old
  // servers/Plain", one in no folder with its bare name. Empty fields stay visible as "user=" or
  // "enc=", so a value that should be missing is compared too.
  return QStringLiteral("%1 %2:%3 user=%4 tls=%5 %6 remote=%7 local=%8 enc=%9")
    .arg((QStringList(ASite.Folder) << ASite.Name).join(QLatin1Char('/')), login.Host)
    .arg(login.Port)
    .arg(login.User, login.UseTls ? QLatin1String(kTls[login.TlsMode]) : QStringLiteral("none"),
         login.Passive ? QStringLiteral("passive") : QStringLiteral("active"), login.StartDir, ASite.LocalDir,
         ASite.Encoding);
}

QByteArray SiteList(const char* AServers)
{
  return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                    "<FileZilla3 version=\"3.63.1\" platform=\"linux\">\n<Servers>\n") +
         AServers + "\n</Servers>\n</FileZilla3>\n";
}

// One input with all that the import must make of it. A case with an Error is checked for that and
// for empty results alone; a case without one has its sites, passwords and notes compared in
// order.
struct TImportCase {
  const char* Name;
  QByteArray Xml;
  QStringList Sites;
  QStringList Passwords; ///< "key=password"
  QStringList Notes;     ///< each expected note contains this text, in this order
  QString Error;         ///< part of the error; empty when the file is read
  // The default lets a case leave this out, and the folders are then not compared. Each entry is a
  // whole path from the top, so "Old servers" inside "Work" is {"Work", "Old servers"}.
  std::vector<QStringList> Folders = {};
};

// In a RemoteDir each folder name comes after its length: "1 0 4 home 7 bob web" holds 4
// characters "home" and 7 characters "bob web", which gives "/home/bob web" with the space as part
// of the name. In "1 0 2 ab 99 c" the length 99 runs past the end, so the folder is dropped with a
// note and the site is kept. The expected lines also show the protocols: 3 is implicit TLS, 4
// explicit, 6 none, and 0 explicit with a note about the lost fallback.
const TImportCase kCases[] = {
  {"folders, TLS modes, ports, start folders and character sets",
   SiteList(R"(<Server><Host>top.example.com</Host><Port>21</Port><Protocol>4</Protocol><Type>0</Type>
  <User>ann</User><Pass encoding="base64">czNjcmV0IMOkw7Y=</Pass><Logontype>1</Logontype>
  <PasvMode>MODE_DEFAULT</PasvMode><EncodingType>Auto</EncodingType><Name>Top</Name><LocalDir />
  <RemoteDir /></Server>
<Folder expanded="1">Work
  <Server><Host>implicit.example.com</Host><Port>990</Port><Protocol>3</Protocol><User>bob</User>
    <Pass>plain pass</Pass><Logontype>1</Logontype><PasvMode>MODE_ACTIVE</PasvMode><EncodingType>UTF-8</EncodingType>
    <Name>Implicit</Name><LocalDir>/home/bob/site</LocalDir><RemoteDir>1 0 4 home 7 bob web</RemoteDir></Server>
  <Folder>Old servers
    <Server><Host>plain.example.com</Host><Port>2121</Port><Protocol>6</Protocol><User>cy</User>
      <Logontype>2</Logontype><EncodingType>Custom</EncodingType><CustomEncoding>ISO-8859-15</CustomEncoding>
      <Name>Plain</Name></Server>
  </Folder>
</Folder>
<Folder>Empty</Folder>)"),
   {"Top top.example.com:21 user=ann tls=explicit passive remote= local= enc=",
    "Work/Implicit implicit.example.com:990 user=bob tls=implicit active remote=/home/bob web local=/home/bob/site "
    "enc=UTF-8",
    "Work/Old servers/Plain plain.example.com:2121 user=cy tls=none passive remote= local= enc=ISO-8859-15"},
   {QString::fromUtf8("ann@top.example.com:21=s3cret äö"), "bob@implicit.example.com:990=plain pass"},
   {},
   {},
   {{"Work"}, {"Work", "Old servers"}, {"Empty"}}},
  {"the exported form: settings and queue around the servers, a name only as text",
   QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<FileZilla3 version="3.66.4" platform="windows">
  <Settings><Setting name="Use Pasv mode">1</Setting><Servers><Server><Host>decoy</Host></Server></Servers></Settings>
  <Servers>
    <Server><Host>tls.example.com</Host><Protocol>0</Protocol><User>dee</User><Logontype>1</Logontype>
      <Pass encoding="base64">ZGVl</Pass>
      Legacy name
    </Server>
  </Servers>
  <Queue><Server><Host>queued.example.com</Host></Server></Queue>
</FileZilla3>)"),
   {"Legacy name tls.example.com:21 user=dee tls=explicit passive remote= local= enc="},
   {"dee@tls.example.com:21=dee"},
   {"\"Legacy name\": uses explicit TLS; FileZilla would have fallen back to plain FTP"},
   {}},
  {"protocols voftp does not speak are left out, each with its name",
   SiteList(R"(<Server><Host>s.example.com</Host><Port>22</Port><Protocol>1</Protocol><Name>Ssh</Name></Server>
<Server><Host>h.example.com</Host><Protocol>5</Protocol><Name>Web</Name></Server>
<Server><Host>b.example.com</Host><Protocol>7</Protocol><Name>Bucket</Name></Server>
<Server><Host>x.example.com</Host><Protocol>four</Protocol><Name>Odd</Name></Server>)"),
   {},
   {},
   {"\"Ssh\": not imported: it uses SFTP, and voftp speaks FTP and FTPS only.", "\"Web\": not imported: it uses HTTPS",
    "\"Bucket\": not imported: it uses protocol 7", "\"Odd\": not imported: it uses an unknown protocol"},
   {}},
  {"passwords: base64 and plain kept, master-password ones and broken ones dropped with a note",
   SiteList(R"(<Server><Host>a.example.com</Host><Protocol>4</Protocol><User>u</User><Logontype>1</Logontype>
  <Pass encoding="crypt" pubkey="AAAA">ZW5jcnlwdGVk</Pass><Name>Crypt</Name></Server>
<Server><Host>b.example.com</Host><Protocol>4</Protocol><User>u</User><Logontype>1</Logontype>
  <Pass encoding="base64">!!not base64!!</Pass><Name>Broken</Name></Server>
<Server><Host>c.example.com</Host><Protocol>4</Protocol><User>u</User><Logontype>2</Logontype>
  <Pass encoding="base64">YXNr</Pass><Name>Ask</Name></Server>
<Server><Host>d.example.com</Host><Protocol>4</Protocol><User>ignored</User><Logontype>0</Logontype>
  <Name>Anon</Name></Server>
<Server><Host>e.example.com</Host><Protocol>4</Protocol><User>u</User><Logontype>4</Logontype>
  <Pass encoding="base64">YWNjdA==</Pass><Account>acct</Account><Name>Acct</Name></Server>
<Server><Host>f.example.com</Host><Protocol>4</Protocol><User>u</User><Logontype>1</Logontype>
  <Pass encoding="rot13">cnff</Pass><Name>Rot</Name></Server>)"),
   {"Crypt a.example.com:21 user=u tls=explicit passive remote= local= enc=",
    "Broken b.example.com:21 user=u tls=explicit passive remote= local= enc=",
    "Ask c.example.com:21 user=u tls=explicit passive remote= local= enc=",
    "Anon d.example.com:21 user=anonymous tls=explicit passive remote= local= enc=",
    "Acct e.example.com:21 user=u tls=explicit passive remote= local= enc=",
    "Rot f.example.com:21 user=u tls=explicit passive remote= local= enc="},
   {"u@e.example.com:21=acct"},
   {"\"Crypt\": its password is protected by FileZilla's master password and was not imported",
    "\"Broken\": its password is not valid base64", "\"Acct\": its account (the ACCT command) is not imported",
    "\"Rot\": its password is stored in an unknown form"},
   {}},
  {"hostile names, hosts, ports and folders",
   SiteList(R"(<Server><Host>a.example.com</Host><Port>99999</Port><Protocol>6</Protocol>
  <Name>evil&#x0A;name&#x202E;txt.exe&#x09;</Name><LocalDir>relative/dir</LocalDir>
  <RemoteDir>1 0 3 a/b</RemoteDir></Server>
<Server><Host>a.example.com; rm -rf ~</Host><Protocol>6</Protocol><Name>Shell</Name></Server>
<Server><Host>b.example.com</Host><Protocol>6</Protocol><Name>../../etc/passwd</Name>
  <RemoteDir>8 1 C 3 win</RemoteDir><EncodingType>Custom</EncodingType><CustomEncoding>$(reboot)</CustomEncoding></Server>
<Folder>  ../..&#x0A;  <Server><Host>c.example.com</Host><Protocol>6</Protocol><Name>In</Name>
  <RemoteDir>1 0 2 ab 99 c</RemoteDir></Server></Folder>)"),
   {"evil name txt.exe a.example.com:21 user= tls=none passive remote= local= enc=",
    "../../etc/passwd b.example.com:21 user= tls=none passive remote= local= enc=",
    "../../In c.example.com:21 user= tls=none passive remote= local= enc="},
   {},
   {"\"evil name txt.exe\": its port \"99999\" is not a port; 21 is used.",
    "\"evil name txt.exe\": its local folder is not a folder of this system",
    "\"evil name txt.exe\": its remote folder could not be read",
    "\"Shell\": not imported: it has no usable host name.", "\"../../etc/passwd\": its remote folder could not be read",
    "\"../../etc/passwd\": its character set is not", "\"../.. / In\": its remote folder could not be read"},
   {}},
  {"duplicate names get a number, folders of one name are one folder, a shared login keeps the last password",
   SiteList(R"(<Folder>F<Server><Host>one.example.com</Host><Protocol>6</Protocol><User>u</User>
  <Pass>first</Pass><Name>Same</Name></Server></Folder>
<Folder>F<Server><Host>one.example.com</Host><Protocol>6</Protocol><User>u</User>
  <Pass>second</Pass><Name>Same</Name></Server></Folder>
<Server><Host>two.example.com</Host><Protocol>6</Protocol><Name>F</Name></Server>)"),
   {"F/Same one.example.com:21 user=u tls=none passive remote= local= enc=",
    "F/Same (2) one.example.com:21 user=u tls=none passive remote= local= enc=",
    "F (2) two.example.com:21 user= tls=none passive remote= local= enc="},
   {"u@one.example.com:21=second"},
   {"\"F / Same\": another site of that name came first; imported as \"Same (2)\".",
    "\"F / Same\": has the same login as \"F / Same\"", "\"F\": another site of that name came first"},
   {}},
  {"malformed XML names the line",
   "<FileZilla3>\n<Servers>\n<Server><Host>a</Host>\n</Servers>\n</FileZilla3>\n",
   {},
   {},
   {},
   "The file is not well-formed XML: "},
  {"an empty file", "  \n", {}, {}, {}, "The file is empty."},
  {"another kind of XML",
   "<?xml version=\"1.0\"?><html><body/></html>",
   {},
   {},
   {},
   "The file is not a FileZilla site list: its top element is <html>, not <FileZilla3>."},
  {"a document type (entities) is refused unread",
   "<?xml version=\"1.0\"?>\n<!DOCTYPE FileZilla3 [<!ENTITY big \"xxxxxxxxxxxxxxxx\">]>\n"
   "<FileZilla3><Servers><Server><Host>&big;</Host><Protocol>6</Protocol></Server></Servers></FileZilla3>",
   {},
   {},
   {},
   "The file declares a document type (line 2)"},
  {"an external entity is no entity",
   SiteList("<Server><Host>&xxe;</Host><Protocol>6</Protocol></Server>"),
   {},
   {},
   {},
   "The file is not well-formed XML"},
  {"settings without sites",
   "<FileZilla3><Settings/></FileZilla3>",
   {},
   {},
   {},
   "The file holds no FileZilla sites: it has no <Servers> element."},
};

TEST(FileZillaImport, ReadsTheSampleFiles)
{
  for (const TImportCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TvoSiteImport imported = ImportFileZillaSites(c.Xml);
    if (!c.Error.isEmpty()) {
      // Only the start is compared, since a message may go on with details such as the position in
      // the file.
      EXPECT_TRUE(imported.Error.startsWith(c.Error)) << imported.Error.toStdString();
      // An error excludes all results: a list that breaks off halfway must not hand over what was
      // read before the break.
      EXPECT_TRUE(imported.Sites.empty() && imported.Passwords.empty() && imported.Notes.isEmpty());
      continue;
    }
    EXPECT_EQ(imported.Error, QString());
    QStringList sites;
    for (const TvoStoredSite& site : imported.Sites)
      sites << Describe(site);
    EXPECT_EQ(sites, c.Sites);
    QStringList passwords;
    for (const auto& [key, password] : imported.Passwords)
      passwords << key + QLatin1Char('=') + password;
    EXPECT_EQ(passwords, c.Passwords);
    // A site with a password in the keyring says so; the others do not.
    for (const TvoStoredSite& site : imported.Sites) {
      const bool kept = std::any_of(imported.Passwords.begin(), imported.Passwords.end(),
                                    [&site](const auto& AEntry) { return AEntry.first == site.Login.PasswordKey(); });
      EXPECT_EQ(site.Login.RememberPassword, kept) << site.Name.toStdString();
    }
    // This must stop the test on a difference, because the loop below uses the index of the
    // expected notes on the imported ones and would read past a shorter list.
    ASSERT_EQ(imported.Notes.size(), c.Notes.size()) << imported.Notes.join('\n').toStdString();
    // Each note is matched from its beginning, where the site's name stands as the user will see
    // it; a case may leave out the tail of a long note.
    for (qsizetype i = 0; i < c.Notes.size(); ++i)
      EXPECT_TRUE(imported.Notes[i].startsWith(c.Notes[i])) << imported.Notes[i].toStdString();
    // Folders are listed apart from the sites, as one without sites, such as "Empty", would
    // otherwise be lost.
    if (!c.Folders.empty()) {
      EXPECT_EQ(imported.Folders, c.Folders);
    }
  }
}

TEST(FileZillaImport, MalformedFilesNameTheLineAndColumn)
{
  const TvoSiteImport imported =
    ImportFileZillaSites("<FileZilla3>\n<Servers>\n<Server><Host>a</Host>\n</Servers>\n</FileZilla3>\n");
  EXPECT_TRUE(imported.Error.contains(QStringLiteral("(line 4, column"))) << imported.Error.toStdString();
}

// Here the import opens a path itself, so the size and kind of the file count besides its text.
// Each refusal gives a message and no sites; the last case shows that the same call does read a
// good file.
TEST(FileZillaImport, RefusesFilesTooLargeOrNotFiles)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString large = folder.filePath(QStringLiteral("large.xml"));
  // A well-formed empty list followed by as many spaces as the limit allows bytes, so the file is
  // over the limit by the length of the list. Spaces after the top element are valid XML, which
  // leaves the size as the reason to refuse it. The excess is too small to show in "4.0 MiB".
  WriteWholeFile(large.toStdString(), std::string(SiteList("")) + std::string(kMaxSiteListSize, ' '));
  const QString fifo = folder.filePath(QStringLiteral("fifo.xml"));
  // If the pipe could not be made, its path would be missing and give the same message, so the
  // case would pass without testing a pipe.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString good = folder.filePath(QStringLiteral("sitemanager.xml"));
  WriteWholeFile(good.toStdString(), std::string(SiteList("<Server><Host>h</Host><Protocol>6</Protocol></Server>")));
  const struct {
    QString File;
    QString Error;
  } cases[] = {
    {large, QStringLiteral("The file is 4.0 MiB; a site list larger than 4 MiB is not read.")},
    // A pipe would block the reader for ever.
    {fifo, fifo + QStringLiteral(" is not a file.")},
    {folder.path(), folder.path() + QStringLiteral(" is not a file.")},
    {folder.filePath(QStringLiteral("missing.xml")),
     folder.filePath(QStringLiteral("missing.xml")) + " is not a file."},
    {good, QString()},
  };
  for (const auto& c : cases) {
    const TvoSiteImport imported = ImportFileZillaFile(c.File);
    EXPECT_EQ(imported.Error, c.Error);
    EXPECT_EQ(imported.Sites.size(), c.Error.isEmpty() ? 1u : 0u) << c.File.toStdString();
  }
}

// The import itself knows nothing of the store: it makes names unique within the file, and
// AddImportedSites then settles clashes with the sites that are there already.
TEST(FileZillaImport, NamesTakenInTheStoreGetANumber)
{
  TvoSiteStore store;
  TvoStoredSite mine;
  mine.Folder = {QStringLiteral("Work")};
  mine.Name = QStringLiteral("Shop");
  mine.Login.Host = QStringLiteral("mine.example.com");
  store.PutSite(mine);
  const TvoSiteImport imported = ImportFileZillaSites(
    SiteList("<Folder>Work<Server><Host>theirs.example.com</Host><Protocol>6</Protocol><Name>Shop</Name></Server>"
             "</Folder>"));
  const QStringList notes = AddImportedSites(store, imported);
  // A clash with the store has its own wording, "exists", where a clash inside the file says "came
  // first".
  EXPECT_EQ(notes, QStringList({"\"Work / Shop\": a site of that name exists; imported as \"Shop (2)\"."}));
  // Find gives a null pointer for an unknown site, so this has to hold before the host is read
  // through it.
  ASSERT_NE(store.Find({"Work"}, QStringLiteral("Shop (2)")), nullptr);
  EXPECT_EQ(store.Find({"Work"}, QStringLiteral("Shop (2)"))->Login.Host, QStringLiteral("theirs.example.com"));
  EXPECT_EQ(store.Find({"Work"}, QStringLiteral("Shop"))->Login.Host, QStringLiteral("mine.example.com"));
}

} // namespace
} // namespace vo::test
