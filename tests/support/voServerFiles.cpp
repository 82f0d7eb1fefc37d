/*
 * Writes and reads whole files for test servers, hashes passwords with crypt(3) and picks the
 * account their sessions run as, without state shared between the functions.
 */
#include "support/voServerFiles.h"

#include <crypt.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vo::test {

bool WriteTextFile(const std::string& AFileName, const std::string& AText)
{
  std::ofstream file(AFileName, std::ios::binary | std::ios::trunc);
  file << AText;
  return static_cast<bool>(file);
}

bool WritePrivateFile(const std::string& AFileName, const std::string& AText)
{
  return WriteTextFile(AFileName, AText) && ::chmod(AFileName.c_str(), 0600) == 0;
}

std::string ReadTextFile(const std::string& AFileName)
{
  std::ifstream file(AFileName, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string CryptHash(const std::string& APassword)
{
  crypt_data data{};
  // A null source of random bytes lets libcrypt draw them from the system. Failure shows as null
  // or as a token beginning with '*', hence the check for '$'.
  const char* salt = ::crypt_gensalt_rn("$6$", 0, nullptr, 0, data.setting, sizeof data.setting);
  const char* hash = salt ? ::crypt_rn(APassword.c_str(), salt, &data, sizeof data) : nullptr;
  return hash && hash[0] == '$' ? hash : std::string();
}

TSessionOwner SessionOwner()
{
  TSessionOwner owner;
  const passwd* user = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  // An id without a passwd or group entry, as in some containers, falls back to the plain number,
  // also as its name.
  owner.Uid = user ? user->pw_uid : ::geteuid();
  owner.Gid = user ? user->pw_gid : ::getegid();
  owner.UserName = user ? user->pw_name : std::to_string(owner.Uid);
  const group* primary = ::getgrgid(owner.Gid);
  owner.GroupName = primary ? primary->gr_name : std::to_string(owner.Gid);
  return owner;
}

} // namespace vo::test
