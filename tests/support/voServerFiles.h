#pragma once

#include <sys/types.h>

#include <string>

namespace vo::test {

/// Writes AText to AFileName, replacing it; false when that fails.
bool WriteTextFile(const std::string& AFileName, const std::string& AText);
/// As WriteTextFile, readable by its owner only (servers refuse password files others
/// could read).
bool WritePrivateFile(const std::string& AFileName, const std::string& AText);
/// The whole of a file; empty when it cannot be read.
std::string ReadTextFile(const std::string& AFileName);
/// A SHA-512 crypt(3) hash of APassword with a fresh salt; empty when libcrypt fails.
std::string CryptHash(const std::string& APassword);

/// Whom a test server's sessions run as: "nobody" when the tests run as root (the server
/// drops to it, and it owns what the virtual users write), whoever runs them otherwise.
struct TSessionOwner {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string UserName;
  std::string GroupName;
};
TSessionOwner SessionOwner();

} // namespace vo::test
