/*
 * Keeps the wording of the exit statuses in one table and renders it as aligned plain text and as
 * Markdown. Both renderers walk the table in its own order, so a new status needs its enumerator
 * and one row here.
 */
#include "cli/voCliExitCodes.h"

#include <fmt/format.h>

namespace vo::cli {

const std::vector<TCliExitInfo>& ExitCodeTable()
{
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<TCliExitInfo> table = {
    {TCliExit::ceSuccess, "success"},
    {TCliExit::ceFailure, "any other failure (an unexpected reply, a broken connection)"},
    {TCliExit::ceUsage, "wrong usage: unknown option, missing or malformed argument or URL"},
    {TCliExit::ceConnect, "the server could not be reached (name not found, refused, unreachable)"},
    {TCliExit::ceLogin, "the server refused the login"},
    {TCliExit::ceTls, "TLS failed: certificate not verified, TLS refused or the handshake failed"},
    {TCliExit::ceProxy, "the proxy or SOCKS firewall refused or failed the connection"},
    {TCliExit::ceRemoteFile, "the remote file or folder does not exist or the server refused the command"},
    {TCliExit::ceLocalFile, "a local file could not be read or written"},
    {TCliExit::ceTimeOut, "the server did not answer in time"},
    {TCliExit::ceVerify, "--verify: the local file and the server's differ (checksum or size)"},
    {TCliExit::ceInterrupted, "interrupted (Ctrl-C); a partial download is kept for -C"},
  };
  return table;
}

std::string ExitCodesText()
{
  // The code is padded to three places, the width of 130, so that the meanings line up.
  std::string text = "Exit codes:\n";
  for (const TCliExitInfo& info : ExitCodeTable())
    text += fmt::format("  {:>3}  {}\n", static_cast<int>(info.Code), info.Meaning);
  return text;
}

std::string ExitCodesMarkdown()
{
  // The colon in the second row right-aligns the codes. Meanings go in unescaped, so a "|" in one
  // would split its row.
  std::string text = "| Code | Meaning |\n|-----:|---------|\n";
  for (const TCliExitInfo& info : ExitCodeTable())
    text += fmt::format("| {} | {} |\n", static_cast<int>(info.Code), info.Meaning);
  return text;
}

} // namespace vo::cli
