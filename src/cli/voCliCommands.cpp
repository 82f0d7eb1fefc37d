/*
 * Carries out the file commands on an open session: a table pairs each command word with its
 * handler, and both public functions search that same table, so they agree on what exists. The
 * handlers check names and option combinations themselves, then call the session's FTP client. Get
 * and rm gather their paths through ForEachRemoteFile, and put loops over its local files; in both
 * cases TCliItemFailures runs the items. File contents pass through Download or Upload, which
 * place the FTP call between BeginProgress and EndProgress and check for an interrupt afterwards.
 */
#include "cli/voCliCommands.h"

#include "cli/voCliError.h"
#include "cli/voCliGlob.h"
#include "cli/voCliItemFailures.h"
#include "cli/voCliListing.h"
#include "cli/voCliNameCheck.h"
#include "cli/voCliRemoteFiles.h"
#include "cli/voCliSession.h"
#include "cli/voCliStreams.h"
#include "cli/voCliVerify.h"
#include "ftp/voFtp.h"
#include "ftp/voFtpFolderNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string_view>

namespace vo::cli {
namespace {

using TCommand = std::function<void(TCliSession&, const TCliOptions&, const TCliUrl&)>;

// Writes by length, so a NUL byte inside the text does not cut the line short.
void PrintLine(const std::string& AText)
{
  std::fwrite(AText.data(), 1, AText.size(), stdout);
  std::fputc('\n', stdout);
}

// Standard output is buffered, so a full disk may show only when the buffer is written out.
// Without this call a listing could be lost after the command has reported success.
void FlushOutput()
{
  if (std::fflush(stdout) != 0)
    throw EWriteError("standard output: cannot be written");
}

// Looks at the text only and does not ask the server: "pub/" and an empty path are refused,
// "pub/a.txt" comes back unchanged.
std::string RequireFileName(const std::string& APath)
{
  if (APath.empty() || APath.back() == '/')
    throw ECliError(TCliExit::ceUsage, "the URL names a folder, not a file");
  return APath;
}

std::string RequireFileName(const TCliUrl& AUrl)
{
  return RequireFileName(AUrl.Path);
}

/// The size of a local file, -1 when there is none.
int64_t LocalSize(const std::string& AName)
{
  struct stat info {};
  // Every failure of stat gives -1, not only a missing file. An empty file gives 0, so callers
  // testing for existence must compare with >= 0.
  return stat(AName.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

/// Runs AEach for every remote file the command's operands name, patterns expanded;
/// every operand must name AUrl's server.
void ForEachRemoteFile(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl,
                       const std::function<void(const std::string&)>& AEach)
{
  // All operands are expanded before AEach runs for the first time, so a command that deletes
  // files cannot change what a later pattern matches. Paths are not made unique: a file matched by
  // two operands is handled twice.
  std::vector<std::string> paths;
  TCliItemFailures expanding(ASession, AOptions.Operands.size() > 1);
  for (const std::string& operand : AOptions.Operands) {
    const TCliUrl url = ParseFtpUrl(operand);
    // This check stands outside expanding.Run, so a foreign URL ends the whole command while no
    // file has been touched yet.
    if (!SameServer(url, AUrl))
      throw ECliError(TCliExit::ceUsage, "all URLs of one command must name the same server and login");
    expanding.Run([&] {
      const std::vector<std::string> found = ExpandRemoteFiles(ASession, url.Path);
      paths.insert(paths.end(), found.begin(), found.end());
    });
  }
  // One pattern that matches three files counts as several items, and so do two operands of which
  // only one yielded a path; the second half of the condition covers that case.
  TCliItemFailures running(ASession, paths.size() > 1 || AOptions.Operands.size() > 1);
  running.Take(expanding);
  for (const std::string& path : paths)
    running.Run([&] { AEach(path); });
  running.Finish();
}

void List(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl)
{
  // The folder is entered first because both ways of listing below then work on the current
  // folder, which is why ListFolder gets an empty path.
  EnterRemoteFolder(ASession.Ftp(), AUrl.Path);
  // A terminal must not be driven by a server's names; a pipe gets them as they are.
  const bool escape = !AOptions.Json && isatty(STDOUT_FILENO) != 0;
  auto print = [escape](const std::string& ALine) { PrintLine(escape ? PrintableName(ALine) : ALine); };
  if (!AOptions.Long && !AOptions.Json) {
    const std::vector<std::string> names = ReadFolderNames(ASession.Ftp());
    // Checked between reading and printing, so that an interrupt raised here leaves no partial
    // list on standard output.
    TCliSession::CheckInterrupt();
    for (const std::string& name : names)
      print(name);
  } else {
    const std::vector<TCliRemoteEntry> entries = ListFolder(ASession.Ftp(), "");
    TCliSession::CheckInterrupt();
    for (const TCliRemoteEntry& entry : entries)
      print(AOptions.Json ? FormatJsonEntry(entry) : FormatLongEntry(entry));
  }
  FlushOutput();
}

// With -C: where the download goes on, or -1 when the local file is complete already.
int64_t ResumePosition(TCliSession& ASession, const std::string& ARemote, const std::string& ALocal)
{
  // With 400 bytes here and 1000 there the result is 400; with 1000 on both sides it is -1. A
  // missing or empty local file gives 0 without asking the server. When the server's size is
  // negative, thus unknown, the local size is used as it is.
  const int64_t local = LocalSize(ALocal);
  if (local <= 0)
    return 0;
  const int64_t remote = ASession.Ftp().RemoteFileSize(ARemote);
  if (remote >= 0 && local > remote)
    throw ECliError(TCliExit::ceLocalFile, ALocal + " is larger than the remote file; nothing to continue");
  return local == remote ? -1 : local;
}

void Download(TCliSession& ASession, const std::string& ARemote, TStream& ATarget, int64_t APosition)
{
  // The progress display and the transfer get the same start, so a resumed file does not count
  // from zero.
  ASession.BeginProgress(BaseName(ARemote), APosition);
  ASession.Ftp().RetrieveFile(ARemote, ATarget, APosition, -1);
  ASession.EndProgress();
  TCliSession::CheckInterrupt();
}

void GetOne(TCliSession& ASession, const TCliOptions& AOptions, const std::string& ARemote)
{
  const std::string remote = RequireFileName(ARemote);
  // Only the last component: a URL must not pick where on this machine the file goes.
  const std::string local = AOptions.OutputFile.empty() ? BaseName(remote) : AOptions.OutputFile;
  // Standard output always starts at 0: neither -C nor --no-clobber is looked at on this path.
  if (local == "-") {
    if (AOptions.Verify)
      throw ECliError(TCliExit::ceUsage, "--verify needs a local file, not standard output");
    TCliStdStream out(STDOUT_FILENO);
    Download(ASession, remote, out, 0);
    return;
  }
  // A remote path such as "pub/.." passes RequireFileName but leaves "..", which is a folder here.
  if (local.empty() || local == "." || local == "..")
    throw ECliError(TCliExit::ceUsage, "the URL gives no usable file name; name one with -o");
  // Comes before the resume logic, so with both --no-clobber and -C an existing file is left
  // alone, and it is not verified either.
  if (AOptions.NoClobber && LocalSize(local) >= 0) {
    ASession.Console().Warning(local + " exists; kept as it is (--no-clobber)");
    return;
  }
  // From here on a positive position means resume, 0 means download from the start, and -1 means
  // nothing is left to fetch.
  int64_t position = AOptions.Continue ? ResumePosition(ASession, remote, local) : 0;
  // The comparison runs only when there is a part to keep and --verify was given. A mismatch sets
  // the position to 0, which also makes the file below open as a new one.
  if (position > 0 && AOptions.Verify && !CommonPartMatches(ASession, remote, local, position)) {
    ASession.Console().Warning(local + ": its end differs from the server's bytes there; downloading it anew");
    position = 0;
  }
  if (position < 0) {
    ASession.Console().Warning(local + " is complete already");
  } else {
    // Opened only once the position is settled. If Download throws, Finish is not reached; the
    // inner scope ends the object's life before VerifyCopy looks at the file.
    TCliDownloadFile file(local, position > 0, AOptions.NoClobber);
    Download(ASession, remote, file, position);
    file.Finish();
  }
  // Also runs for a file found complete, where equal size was the only evidence so far.
  if (AOptions.Verify)
    VerifyCopy(ASession, remote, local);
}

void Get(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl)
{
  // Refused before any pattern is expanded, since several downloads would all go to the one name.
  if (!AOptions.OutputFile.empty() && (AOptions.Operands.size() > 1 || IsGlobPattern(BaseName(AUrl.Path))))
    throw ECliError(TCliExit::ceUsage, "-o names one file: give one URL without a pattern");
  ForEachRemoteFile(ASession, AOptions, AUrl, [&](const std::string& APath) { GetOne(ASession, AOptions, APath); });
}

void Cat(TCliSession& ASession, const TCliOptions&, const TCliUrl& AUrl)
{
  TCliStdStream out(STDOUT_FILENO);
  Download(ASession, RequireFileName(AUrl), out, 0);
}

std::string UploadTarget(const TCliUrl& AUrl, const std::string& ALocal)
{
  // For the local file "docs/a.txt", the URL path "in/b.txt" is kept, "in/" becomes "in/a.txt" and
  // an empty path becomes "a.txt".
  if (!AUrl.Path.empty() && AUrl.Path.back() != '/')
    return AUrl.Path;
  if (ALocal == "-")
    throw ECliError(TCliExit::ceUsage, "uploading standard input needs a URL that names the file");
  return AUrl.Path + BaseName(ALocal);
}

// With -C: the remote file's size, where the upload goes on (0 when it does not exist).
int64_t RemoteResumePosition(TCliSession& ASession, const std::string& ARemote, int64_t ALocalSize)
{
  int64_t remote = 0;
  try {
    // A negative size, meaning none was given, becomes 0, so the upload starts over instead of
    // resuming at an unknown place.
    remote = std::max<int64_t>(ASession.Ftp().RemoteFileSize(ARemote), 0);
  } catch (const EvoTcpClientError& error) {
    // Reply 550 is FTP's answer for an unavailable file and leaves the size at 0; other errors go
    // on to the caller.
    if (error.ErrorCode() != 550)
      throw;
  }
  if (remote > ALocalSize)
    throw ECliError(TCliExit::ceRemoteFile, "the remote file is larger than the local one; nothing to continue");
  return remote;
}

void Upload(TCliSession& ASession, TStream& ASource, const std::string& ARemote, int64_t APosition)
{
  ASession.BeginProgress(BaseName(ARemote), APosition);
  ASession.Ftp().StoreFile(ASource, ARemote, APosition, -1);
  ASession.EndProgress();
  TCliSession::CheckInterrupt();
}

void PutOne(TCliSession& ASession, const TCliOptions& AOptions, const std::string& ALocal, const TCliUrl& AUrl)
{
  const std::string remote = UploadTarget(AUrl, ALocal);
  if (ALocal == "-") {
    if (AOptions.Continue || AOptions.Verify)
      throw ECliError(TCliExit::ceUsage, "-C and --verify need a local file, not standard input");
    TCliSpooledInput in;
    Upload(ASession, in.Stream(), remote, 0);
    return;
  }
  TFileStream source(ALocal, TFileMode::fmOpenRead);
  const int64_t size = source.Size();
  int64_t position = AOptions.Continue ? RemoteResumePosition(ASession, remote, size) : 0;
  if (position > 0 && AOptions.Verify && !CommonPartMatches(ASession, remote, ALocal, position)) {
    ASession.Console().Warning(remote + ": its end differs from this file's bytes there; uploading it anew");
    position = 0;
  }
  // An empty local file has position 0 and size 0. Without the size > 0 test it would be called
  // complete and never be created on the server.
  if (AOptions.Continue && position == size && size > 0)
    ASession.Console().Warning(remote + " is complete already");
  else
    Upload(ASession, source, remote, position);
  if (AOptions.Verify)
    VerifyCopy(ASession, remote, ALocal);
}

void Put(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl)
{
  // The last operand is the URL and those before it are local files. The list must not be empty,
  // or end() - 1 is invalid.
  const std::vector<std::string> locals(AOptions.Operands.begin(), AOptions.Operands.end() - 1);
  // Without the closing slash UploadTarget would give every file the same remote name, each upload
  // replacing the one before. An empty path is fine, as each file then keeps its own name.
  if (locals.size() > 1 && (AUrl.Path.empty() ? false : AUrl.Path.back() != '/'))
    throw ECliError(TCliExit::ceUsage, "several files go to a folder: end the URL with /");
  if (locals.size() > 1 && std::find(locals.begin(), locals.end(), "-") != locals.end())
    throw ECliError(TCliExit::ceUsage, "standard input (-) is uploaded alone");
  TCliItemFailures failures(ASession, locals.size() > 1);
  for (const std::string& local : locals)
    failures.Run([&] { PutOne(ASession, AOptions, local, AUrl); });
  failures.Finish();
}

void Size(TCliSession& ASession, const TCliOptions&, const TCliUrl& AUrl)
{
  const int64_t size = ASession.Ftp().RemoteFileSize(RequireFileName(AUrl));
  // Zero is a valid size, so only negative values are refused.
  if (size < 0)
    throw ECliError(TCliExit::ceRemoteFile, "the server's SIZE reply holds no size");
  PrintLine(std::to_string(size));
  FlushOutput();
}

std::string FolderPath(const TCliUrl& AUrl)
{
  std::string path = AUrl.Path;
  // "pub/new//" becomes "pub/new"; the size test keeps the root "/" from turning into an empty
  // path.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  if (path.empty())
    throw ECliError(TCliExit::ceUsage, "the URL names no folder");
  return path;
}

void Move(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl)
{
  const std::string source = RequireFileName(AUrl);
  // Read without a check, so mv must arrive here with two operands.
  const std::string& name = AOptions.Operands[1];
  // The explicit length 3 makes NUL part of the set; a plain literal would end before it. CR and
  // LF matter because they end a command on the FTP control connection.
  if (name.empty() || name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw ECliError(TCliExit::ceUsage, "the new name is empty or holds a line break");
  // A bare name stays in the source's folder; a path is taken as the URL's paths are.
  ASession.Ftp().RenameFile(source, name.find('/') == std::string::npos ? DirectoryPart(source) + name : name);
}

// The array length must equal the number of rows. With too few rows the rest would have an empty
// name and an empty function, and an empty command word would match them.
const std::array<std::pair<std::string_view, TCommand>, 9>& Commands()
{
  static const std::array<std::pair<std::string_view, TCommand>, 9> commands = {{
    {"ls", List},
    {"get", Get},
    {"cat", Cat},
    {"put", Put},
    {"size", Size},
    {"mv", Move},
    {"mkdir", [](TCliSession& S, const TCliOptions&, const TCliUrl& U) { S.Ftp().CreateDirectory(FolderPath(U)); }},
    {"rmdir", [](TCliSession& S, const TCliOptions&, const TCliUrl& U) { S.Ftp().RemoveDirectory(FolderPath(U)); }},
    {"rm",
     [](TCliSession& S, const TCliOptions& O, const TCliUrl& U) {
       ForEachRemoteFile(S, O, U, [&S](const std::string& APath) { S.Ftp().DeleteFile(RequireFileName(APath)); });
     }},
  }};
  return commands;
}

} // namespace

bool IsFileCommand(const std::string& ACommand)
{
  for (const auto& [name, command] : Commands())
    if (name == ACommand)
      return true;
  return false;
}

void RunFileCommand(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl)
{
  for (const auto& [name, command] : Commands())
    if (name == AOptions.Command)
      return command(ASession, AOptions, AUrl);
  // Reached only when no name matches exactly; IsFileCommand tells beforehand whether that would
  // happen.
  throw ECliError(TCliExit::ceUsage, "unknown command " + AOptions.Command);
}

} // namespace vo::cli
