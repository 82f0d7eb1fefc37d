#pragma once

#include "platform/voExport.h"

#include <string>
#include <string_view>
#include <vector>

namespace vo VOFTP_EXPORT {

class TvoFtp;

/// Makes APath the session's current folder (CWD), so that a listing that follows is of
/// the folder itself: a missing folder is then the CWD's reply error (550) even on servers
/// that list a missing path as an empty one. An empty APath stays where the login left.
void EnterRemoteFolder(TvoFtp& AFtp, const std::string& APath);

/// The name of an entry as an NLST line gives it, without the folder some servers put
/// before it ("nested/inner.txt" is "inner.txt"); empty for "." and "..", which are no
/// entries of their own.
std::string BareEntryName(std::string_view ALine);

/// The bare names of the current folder (NLST), in the server's order, without "." and "..".
std::vector<std::string> ReadFolderNames(TvoFtp& AFtp);

} // namespace VOFTP_EXPORT
