#pragma once

#include "app/voSiteStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace vo {

/// What a FileZilla site list gave: the sites and folders to add, the passwords for the
/// keyring (by the sites' keyring keys), a note for each thing that was not taken over,
/// and an error when the file could not be read at all (then nothing else is set).
struct TvoSiteImport {
  std::vector<QStringList> Folders;
  std::vector<TvoStoredSite> Sites;
  std::vector<std::pair<QString, QString>> Passwords;
  QStringList Notes;
  QString Error;
};

/// A site list larger than this is refused unread.
inline constexpr qint64 kMaxSiteListSize = qint64{4} * 1024 * 1024;
/// The same in MiB, for the messages.
inline constexpr qint64 kMaxSiteListMiB = kMaxSiteListSize / (qint64{1024} * 1024);

/// Reads FileZilla's site manager file or its exported XML:
///   <FileZilla3> ... <Servers> (<Server> | <Folder>)* </Servers> ... </FileZilla3>
///   <Folder>    := folder name as text, then (<Server> | <Folder>)*
///   <Server>    := <Host> <Port> <Protocol> <Logontype> <User> <Pass encoding=...>
///                  <PasvMode> <EncodingType> <CustomEncoding> <LocalDir> <RemoteDir>
///                  <Name>, in any order; anything else is skipped.
/// Protocols 0 (TLS when offered; taken as explicit TLS), 3 (implicit TLS), 4 (explicit
/// TLS) and 6 (plain FTP) are imported; other protocols are left out with a note. A
/// document type declaration is refused, so that nothing in the file is fetched or
/// expanded.
TvoSiteImport ImportFileZillaSites(const QByteArray& AXml);
/// The same for a file, refusing one larger than kMaxSiteListSize.
TvoSiteImport ImportFileZillaFile(const QString& AFileName);

/// Adds the imported folders and sites to AStore (a name taken there gets a number); a
/// note for each site renamed so.
QStringList AddImportedSites(TvoSiteStore& AStore, const TvoSiteImport& AImport);

} // namespace vo
