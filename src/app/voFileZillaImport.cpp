#include "app/voFileZillaImport.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <optional>

namespace vo {

namespace {

// Deeper nesting is no site list a person made; it only makes the reader recurse.
constexpr int kMaxFolderDepth = 32;
constexpr qsizetype kMaxNameLength = 100;

enum TProtocol { kFtp = 0, kSftp = 1, kHttp = 2, kImplicitFtps = 3, kExplicitFtps = 4, kHttps = 5, kPlainFtp = 6 };

// A name shown in the tree and the notes: no control or format characters (line breaks,
// direction overrides), no surrounding spaces, not endless.
QString CleanName(const QString& AName)
{
  QString clean;
  for (const QChar c : AName) {
    const QChar::Category category = c.category();
    clean += category == QChar::Other_Control || category == QChar::Other_Format ? QChar(' ') : c;
  }
  return clean.simplified().left(kMaxNameLength);
}

bool HasControlCharacters(const QString& AText)
{
  return std::any_of(AText.begin(), AText.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString ProtocolName(int AProtocol)
{
  switch (AProtocol) {
  case kSftp:
    return QStringLiteral("SFTP");
  case kHttp:
    return QStringLiteral("HTTP");
  case kHttps:
    return QStringLiteral("HTTPS");
  default:
    return QStringLiteral("protocol %1").arg(AProtocol);
  }
}

// FileZilla writes a remote folder as "<server type> <prefix length> [<prefix>] then
// <length> <segment> for each segment", separated by single spaces; "1 0 4 home 3 bob" is
// /home/bob on a Unix server. Only folders of Unix-like servers (types 0 and 1, no
// prefix) are taken; anything else gives no value.
std::optional<QString> DecodeRemoteDir(const QString& AText)
{
  if (AText.isEmpty())
    return QString();
  qsizetype pos = 0;
  const auto number = [&]() -> std::optional<qsizetype> {
    const qsizetype start = pos;
    while (pos < AText.size() && AText[pos].isDigit() && pos - start < 6)
      ++pos;
    if (pos == start || (pos < AText.size() && AText[pos] != QLatin1Char(' ')))
      return std::nullopt;
    const qsizetype value = AText.mid(start, pos - start).toLongLong();
    ++pos;
    return value;
  };
  const std::optional<qsizetype> type = number();
  const std::optional<qsizetype> prefix = number();
  if (!type || !prefix || *type > 1 || *prefix != 0)
    return std::nullopt;
  QStringList segments;
  while (pos < AText.size()) {
    const std::optional<qsizetype> length = number();
    if (!length || *length == 0 || pos + *length > AText.size())
      return std::nullopt;
    const QString segment = AText.mid(pos, *length);
    if (segment.contains(QLatin1Char('/')) || HasControlCharacters(segment))
      return std::nullopt;
    segments << segment;
    pos += *length;
    if (pos < AText.size() && AText[pos++] != QLatin1Char(' '))
      return std::nullopt;
  }
  return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

// The fields of one <Server> element as the file gives them.
struct TServerFields {
  QHash<QString, QString> Values;
  QString PassEncoding;
  bool HasPass = false;
  QString LegacyName; ///< the name older files write as the element's own text

  QString Value(const char* AName) const { return Values.value(QLatin1String(AName)); }
};

class TFileZillaReader {
public:
  explicit TFileZillaReader(const QByteArray& AXml) : FXml(AXml) {}

  TvoSiteImport Read();

private:
  bool ReadRoot();
  void ReadEntries(const QStringList& AFolder, int ADepth);
  void ReadFolder(const QStringList& AParent, int ADepth);
  void ReadServer(const QStringList& AFolder);
  void AddSite(const QStringList& AFolder, const TServerFields& AFields);
  bool ApplyProtocol(const TServerFields& AFields, const QString& AShown, TvoStoredSite& ASite);
  void ApplyLogon(const TServerFields& AFields, const QString& AShown, TvoStoredSite& ASite);
  void ApplyFolders(const TServerFields& AFields, const QString& AShown, TvoStoredSite& ASite);
  void ApplyEncoding(const TServerFields& AFields, const QString& AShown, TvoStoredSite& ASite);
  QString TakeName(const QStringList& AFolder, const QString& AName);
  void Note(const QString& AShown, const QString& AText)
  {
    FResult.Notes << QStringLiteral("\"%1\": %2").arg(AShown, AText);
  }
  /// Stops the reading with AText as the error.
  void Fail(const QString& AText);

  QXmlStreamReader FXml;
  TvoSiteImport FResult;
  QSet<QString> FTaken;
  QHash<QString, QString> FPasswordOwners;
  QString FFailure;
};

QString ShownPath(const QStringList& AFolder, const QString& AName)
{
  return (QStringList(AFolder) << AName).join(QStringLiteral(" / "));
}

QString TakenKey(const QStringList& AFolder, const QString& AName)
{
  return (QStringList(AFolder) << AName).join(QLatin1Char('\n'));
}

void TFileZillaReader::Fail(const QString& AText)
{
  if (FFailure.isEmpty())
    FFailure = AText;
  FXml.raiseError(AText);
}

TvoSiteImport TFileZillaReader::Read()
{
  const bool servers = ReadRoot();
  TvoSiteImport result;
  if (!FFailure.isEmpty())
    result.Error = FFailure;
  else if (FXml.hasError())
    result.Error = QStringLiteral("The file is not well-formed XML: %1 (line %2, column %3).")
                     .arg(FXml.errorString())
                     .arg(FXml.lineNumber())
                     .arg(FXml.columnNumber());
  else if (!servers)
    result.Error = QStringLiteral("The file holds no FileZilla sites: it has no <Servers> element.");
  else
    result = std::move(FResult);
  return result;
}

bool TFileZillaReader::ReadRoot()
{
  bool servers = false;
  while (!FXml.atEnd() && !FXml.hasError()) {
    const QXmlStreamReader::TokenType token = FXml.readNext();
    if (token == QXmlStreamReader::DTD) {
      Fail(QStringLiteral("The file declares a document type (line %1); a FileZilla site list has none, so it was "
                          "not read.")
             .arg(FXml.lineNumber()));
    } else if (token == QXmlStreamReader::StartElement && FXml.name() != QLatin1String("FileZilla3")) {
      Fail(QStringLiteral("The file is not a FileZilla site list: its top element is <%1>, not <FileZilla3>.")
             .arg(CleanName(FXml.name().toString())));
    } else if (token == QXmlStreamReader::StartElement) {
      while (FXml.readNextStartElement()) {
        if (FXml.name() == QLatin1String("Servers")) {
          servers = true;
          ReadEntries({}, 0);
        } else {
          FXml.skipCurrentElement();
        }
      }
    }
  }
  return servers;
}

void TFileZillaReader::ReadEntries(const QStringList& AFolder, int ADepth)
{
  while (FXml.readNextStartElement()) {
    if (FXml.name() == QLatin1String("Server"))
      ReadServer(AFolder);
    else if (FXml.name() == QLatin1String("Folder"))
      ReadFolder(AFolder, ADepth + 1);
    else
      FXml.skipCurrentElement();
  }
}

void TFileZillaReader::ReadFolder(const QStringList& AParent, int ADepth)
{
  if (ADepth > kMaxFolderDepth) {
    Fail(QStringLiteral("The file nests folders deeper than %1 levels (line %2); it was not read.")
           .arg(kMaxFolderDepth)
           .arg(FXml.lineNumber()));
    return;
  }
  // The folder's name is its text before the first entry inside it.
  QString name;
  while (!FXml.atEnd() && !FXml.hasError()) {
    const QXmlStreamReader::TokenType token = FXml.readNext();
    if (token == QXmlStreamReader::Characters) {
      name += FXml.text();
    } else if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement) {
      break;
    }
  }
  name = CleanName(name);
  if (name.isEmpty())
    name = QStringLiteral("Folder");
  const QStringList folder = QStringList(AParent) << name;
  if (!FTaken.contains(TakenKey(AParent, name))) {
    FTaken.insert(TakenKey(AParent, name));
    FResult.Folders.push_back(folder);
  }
  if (FXml.tokenType() == QXmlStreamReader::EndElement)
    return;
  // The first entry is already open.
  do {
    if (FXml.name() == QLatin1String("Server"))
      ReadServer(folder);
    else if (FXml.name() == QLatin1String("Folder"))
      ReadFolder(folder, ADepth + 1);
    else
      FXml.skipCurrentElement();
  } while (FXml.readNextStartElement());
}

void TFileZillaReader::ReadServer(const QStringList& AFolder)
{
  TServerFields fields;
  while (!FXml.atEnd() && !FXml.hasError()) {
    const QXmlStreamReader::TokenType token = FXml.readNext();
    if (token == QXmlStreamReader::EndElement)
      break;
    if (token == QXmlStreamReader::Characters) {
      fields.LegacyName += FXml.text();
    } else if (token == QXmlStreamReader::StartElement) {
      const QString field = FXml.name().toString();
      if (field == QLatin1String("Pass")) {
        fields.HasPass = true;
        fields.PassEncoding = FXml.attributes().value(QLatin1String("encoding")).toString();
      }
      fields.Values.insert(field, FXml.readElementText(QXmlStreamReader::SkipChildElements));
    }
  }
  if (!FXml.hasError())
    AddSite(AFolder, fields);
}

QString TFileZillaReader::TakeName(const QStringList& AFolder, const QString& AName)
{
  QString name = AName;
  for (int i = 2; FTaken.contains(TakenKey(AFolder, name)); ++i)
    name = QStringLiteral("%1 (%2)").arg(AName).arg(i);
  FTaken.insert(TakenKey(AFolder, name));
  return name;
}

void TFileZillaReader::AddSite(const QStringList& AFolder, const TServerFields& AFields)
{
  const QString host = AFields.Value("Host").trimmed();
  QString name = CleanName(AFields.Value("Name"));
  if (name.isEmpty())
    name = CleanName(AFields.LegacyName);
  if (name.isEmpty())
    name = CleanName(host);
  if (name.isEmpty())
    name = QStringLiteral("Site");
  const QString shown = ShownPath(AFolder, name);
  if (host.isEmpty() || HasControlCharacters(host) || host.contains(QLatin1Char(' '))) {
    Note(shown, QStringLiteral("not imported: it has no usable host name."));
    return;
  }
  TvoStoredSite site;
  site.Folder = AFolder;
  site.Login.Host = host;
  if (!ApplyProtocol(AFields, shown, site))
    return;
  site.Name = TakeName(AFolder, name);
  if (site.Name != name)
    Note(shown, QStringLiteral("another site of that name came first; imported as \"%1\".").arg(site.Name));
  const QString passive = AFields.Value("PasvMode");
  site.Login.Passive = passive != QLatin1String("MODE_ACTIVE");
  ApplyLogon(AFields, shown, site);
  ApplyFolders(AFields, shown, site);
  ApplyEncoding(AFields, shown, site);
  FResult.Sites.push_back(site);
}

bool TFileZillaReader::ApplyProtocol(const TServerFields& AFields, const QString& AShown, TvoStoredSite& ASite)
{
  bool known = true;
  const QString protocolText = AFields.Value("Protocol").trimmed();
  const int protocol = protocolText.isEmpty() ? kFtp : protocolText.toInt(&known);
  TvoSite& login = ASite.Login;
  switch (known ? protocol : -1) {
  case kFtp:
    // FileZilla would go on in plain text when the server offers no TLS; a login that
    // silently loses its protection is not taken over.
    login.UseTls = true;
    login.TlsMode = 1;
    Note(AShown, QStringLiteral("uses explicit TLS; FileZilla would have fallen back to plain FTP when the server "
                                "offers no TLS. Turn TLS off for this site if the server has none."));
    break;
  case kExplicitFtps:
    login.UseTls = true;
    login.TlsMode = 1;
    break;
  case kImplicitFtps:
    login.UseTls = true;
    login.TlsMode = 2;
    break;
  case kPlainFtp:
    login.UseTls = false;
    login.TlsMode = 0;
    break;
  default:
    Note(AShown, QStringLiteral("not imported: it uses %1, and voftp speaks FTP and FTPS only.")
                   .arg(known ? ProtocolName(protocol) : QStringLiteral("an unknown protocol")));
    return false;
  }
  const int defaultPort = protocol == kImplicitFtps ? 990 : 21;
  const QString portText = AFields.Value("Port").trimmed();
  bool numeric = false;
  const int port = portText.toInt(&numeric);
  login.Port = numeric && port > 0 && port <= 65535 ? port : defaultPort;
  if (!portText.isEmpty() && login.Port != port)
    Note(AShown,
         QStringLiteral("its port \"%1\" is not a port; %2 is used.").arg(CleanName(portText)).arg(defaultPort));
  return true;
}

void TFileZillaReader::ApplyLogon(const TServerFields& AFields, const QString& AShown, TvoStoredSite& ASite)
{
  const QString logonText = AFields.Value("Logontype").trimmed();
  const int logon = logonText.isEmpty() ? 1 : logonText.toInt();
  TvoSite& login = ASite.Login;
  login.User = logon == 0 ? QStringLiteral("anonymous") : AFields.Value("User");
  if (HasControlCharacters(login.User)) {
    Note(AShown, QStringLiteral("its user name holds control characters and was not imported."));
    login.User.clear();
  }
  // Normal (1) and Account (4) logins keep a password; anonymous, "ask" and interactive
  // ones ask at each login, as FileZilla does.
  if (logon == 4)
    Note(AShown, QStringLiteral("its account (the ACCT command) is not imported."));
  if (logon != 1 && logon != 4) {
    if (logon > 4)
      Note(AShown, QStringLiteral("its logon type %1 is not supported; the password is asked at login.").arg(logon));
    return;
  }
  if (!AFields.HasPass)
    return;
  QString password;
  const QString encoding = AFields.PassEncoding;
  if (encoding == QLatin1String("base64")) {
    const auto decoded = QByteArray::fromBase64Encoding(AFields.Value("Pass").trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      Note(AShown, QStringLiteral("its password is not valid base64 and was not imported."));
      return;
    }
    password = QString::fromUtf8(*decoded);
  } else if (encoding.isEmpty() || encoding == QLatin1String("plain")) {
    password = AFields.Value("Pass");
  } else if (encoding == QLatin1String("crypt")) {
    Note(AShown, QStringLiteral("its password is protected by FileZilla's master password and was not imported; "
                                "enter it at the first login."));
    return;
  } else {
    Note(AShown, QStringLiteral("its password is stored in an unknown form and was not imported."));
    return;
  }
  if (password.isEmpty())
    return;
  login.RememberPassword = true;
  const QString key = login.PasswordKey();
  const auto owner = FPasswordOwners.constFind(key);
  if (owner != FPasswordOwners.constEnd())
    Note(AShown,
         QStringLiteral("has the same login as \"%1\"; the keyring keeps this site's password for both.").arg(*owner));
  FPasswordOwners.insert(key, AShown);
  std::erase_if(FResult.Passwords, [&key](const auto& AEntry) { return AEntry.first == key; });
  FResult.Passwords.emplace_back(key, password);
}

void TFileZillaReader::ApplyFolders(const TServerFields& AFields, const QString& AShown, TvoStoredSite& ASite)
{
  const QString local = AFields.Value("LocalDir");
  if (local.startsWith(QLatin1Char('/')) && !HasControlCharacters(local))
    ASite.LocalDir = local;
  else if (!local.isEmpty())
    Note(AShown, QStringLiteral("its local folder is not a folder of this system and was not imported."));
  const std::optional<QString> remote = DecodeRemoteDir(AFields.Value("RemoteDir").trimmed());
  if (remote)
    ASite.Login.StartDir = *remote;
  else
    Note(AShown, QStringLiteral("its remote folder could not be read and was not imported."));
}

void TFileZillaReader::ApplyEncoding(const TServerFields& AFields, const QString& AShown, TvoStoredSite& ASite)
{
  static const QRegularExpression kCharsetName(QStringLiteral("^[A-Za-z0-9._:-]{1,40}$"));
  const QString type = AFields.Value("EncodingType").trimmed();
  if (type == QLatin1String("UTF-8")) {
    ASite.Encoding = QStringLiteral("UTF-8");
  } else if (type == QLatin1String("Custom")) {
    const QString custom = AFields.Value("CustomEncoding").trimmed();
    if (kCharsetName.match(custom).hasMatch())
      ASite.Encoding = custom;
    else
      Note(AShown, QStringLiteral("its character set is not a character set's name; automatic detection is used."));
  }
}

} // namespace

TvoSiteImport ImportFileZillaSites(const QByteArray& AXml)
{
  if (AXml.trimmed().isEmpty()) {
    TvoSiteImport empty;
    empty.Error = QStringLiteral("The file is empty.");
    return empty;
  }
  return TFileZillaReader(AXml).Read();
}

TvoSiteImport ImportFileZillaFile(const QString& AFileName)
{
  TvoSiteImport result;
  const QFileInfo info(AFileName);
  QFile file(AFileName);
  if (!info.isFile()) {
    result.Error = QStringLiteral("%1 is not a file.").arg(AFileName);
  } else if (info.size() > kMaxSiteListSize) {
    result.Error = QStringLiteral("The file is %1 MiB; a site list larger than %2 MiB is not read.")
                     .arg(static_cast<double>(info.size()) / (1024.0 * 1024.0), 0, 'f', 1)
                     .arg(kMaxSiteListMiB);
  } else if (!file.open(QIODevice::ReadOnly)) {
    result.Error = QStringLiteral("%1 cannot be read: %2.").arg(AFileName, file.errorString());
  } else {
    // A file that grows while it is read is cut where the limit is.
    const QByteArray bytes = file.read(kMaxSiteListSize + 1);
    if (bytes.size() > kMaxSiteListSize)
      result.Error = QStringLiteral("The file is larger than %1 MiB; it was not read.").arg(kMaxSiteListMiB);
    else
      result = ImportFileZillaSites(bytes);
  }
  return result;
}

QStringList AddImportedSites(TvoSiteStore& AStore, const TvoSiteImport& AImport)
{
  QStringList notes;
  for (const QStringList& folder : AImport.Folders)
    AStore.AddFolder(folder);
  for (TvoStoredSite site : AImport.Sites) {
    const QString name = AStore.UniqueName(site.Folder, site.Name);
    if (name != site.Name)
      notes << QStringLiteral("\"%1\": a site of that name exists; imported as \"%2\".")
                 .arg(ShownPath(site.Folder, site.Name), name);
    site.Name = name;
    AStore.PutSite(site);
  }
  return notes;
}

} // namespace vo
