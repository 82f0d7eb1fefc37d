/*
 * Moves a session into a folder and reads the bare names there; ReadFolderNames lists the current
 * folder, so EnterRemoteFolder comes first when another is meant.
 */
#include "ftp/voFtpFolderNames.h"

#include "ftp/voFtp.h"

namespace vo {

void EnterRemoteFolder(TvoFtp& AFtp, const std::string& APath)
{
  if (!APath.empty())
    AFtp.ChangeDirectory(APath);
}

std::string BareEntryName(std::string_view ALine)
{
  // A lone "/" is kept here and yields an empty name below, which ReadFolderNames drops.
  while (ALine.size() > 1 && ALine.back() == '/')
    ALine.remove_suffix(1);
  const size_t slash = ALine.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? ALine : ALine.substr(slash + 1);
  return name == "." || name == ".." ? std::string() : std::string(name);
}

std::vector<std::string> ReadFolderNames(TvoFtp& AFtp)
{
  TStringList lines;
  AFtp.ReadList(lines, "", false);
  std::vector<std::string> names;
  for (int32_t i = 0; i < lines.Count(); ++i)
    if (std::string name = BareEntryName(lines[i]); !name.empty())
      names.push_back(std::move(name));
  return names;
}

} // namespace vo
