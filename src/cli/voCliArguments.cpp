#include "cli/voCliArguments.h"

#include "cli/voCliExitCodes.h"
#include "cli/voCliVersion.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string_view>

namespace vo::cli {
namespace {

void AddLoginOptions(CLI::App& AApp, TCliOptions& AOptions)
{
  AApp
    .add_option("-u,--user", AOptions.User, "user[:password] for the login (else the URL's, the netrc's or a prompt)")
    ->group("Login");
  AApp.add_flag("-n,--netrc", AOptions.NetrcDefault, "take the login from ~/.netrc")->group("Login");
  AApp.add_option("--netrc-file", AOptions.NetrcFile, "take the login from this netrc file")->group("Login");
}

void AddTlsOptions(CLI::App& AApp, TCliOptions& AOptions)
{
  auto* required =
    AApp.add_flag("--tls", AOptions.ExplicitTls, "require explicit TLS (AUTH TLS) on ftp:// URLs")->group("TLS");
  AApp.add_flag("--tls-try", AOptions.TlsIfOffered, "explicit TLS when the server offers it, else plain FTP")
    ->excludes(required)
    ->group("TLS");
  AApp.add_flag("-k,--insecure", AOptions.Insecure, "do not verify the server's certificate (says so on stderr)")
    ->group("TLS");
  AApp.add_option("--cacert", AOptions.CaFile, "trust the authorities in this PEM file (not the system's)")
    ->check(CLI::ExistingFile)
    ->group("TLS");
  AApp.add_option("--capath", AOptions.CaFolder, "trust the authorities in this hashed folder (c_rehash)")
    ->check(CLI::ExistingDirectory)
    ->group("TLS");
  const std::vector<std::string> versions = {"1.0", "1.1", "1.2", "1.3"};
  AApp.add_option("--tls-min", AOptions.TlsMin, "lowest TLS version to offer")
    ->check(CLI::IsMember(versions))
    ->group("TLS");
  AApp.add_option("--tls-max", AOptions.TlsMax, "highest TLS version to offer")
    ->check(CLI::IsMember(versions))
    ->group("TLS");
}

void AddProxyOptions(CLI::App& AApp, TCliOptions& AOptions)
{
  auto* socks4 = AApp.add_option("--socks4", AOptions.Socks4, "SOCKS 4 firewall [user@]host:port")->group("Proxies");
  auto* socks4a =
    AApp.add_option("--socks4a", AOptions.Socks4a, "SOCKS 4a firewall [user@]host:port")->group("Proxies");
  auto* socks5 =
    AApp.add_option("--socks5", AOptions.Socks5, "SOCKS 5 firewall [user:pass@]host:port")->group("Proxies");
  socks4->excludes(socks4a)->excludes(socks5);
  socks4a->excludes(socks5);
  AApp.add_option("--proxy", AOptions.HttpProxy, "HTTP CONNECT proxy http://[user:pass@]host:port")->group("Proxies");
  AApp
    .add_option("--proxy-auth", AOptions.ProxyAuth,
                "HTTP proxy authentication: basic (sent up front), digest, ntlm or negotiate (that scheme only, "
                "never another), or any the proxy asks for")
    ->check(CLI::IsMember({"basic", "digest", "ntlm", "negotiate", "any"}))
    ->group("Proxies");
  AApp
    .add_option("--ftp-proxy", AOptions.FtpProxy,
                "FTP proxy SCHEME://[user:pass@]host:port; SCHEME: usersite, site, open, userpass, transparent, "
                "account")
    ->group("Proxies");
}

void AddConnectionOptions(CLI::App& AApp, TCliOptions& AOptions)
{
  AApp
    .add_flag("--active", AOptions.ActiveAddress,
              "active mode (PORT); --active=ADDR announces ADDR instead of the local address")
    ->group("Connection");
  auto* epsv =
    AApp.add_flag("--epsv", AOptions.Epsv, "always EPSV and EPRT (PASV and PORT if refused)")->group("Connection");
  AApp.add_flag("--no-epsv", AOptions.NoEpsv, "only PASV and PORT")->excludes(epsv)->group("Connection");
  AApp.add_option("--port-range", AOptions.PortRange, "local ports LO-HI for active mode")
    ->type_name("LO-HI")
    ->group("Connection");
  AApp.add_option("--limit-rate", AOptions.LimitRate, "bandwidth limit in bytes per second (suffixes K, M, G)")
    ->group("Connection");
  AApp.add_option("--timeout", AOptions.TimeOutSeconds, "seconds without network activity before giving up")
    ->check(CLI::PositiveNumber)
    ->group("Connection");
  AApp
    .add_option("--max-time", AOptions.MaxTimeSeconds,
                "seconds one operation (a transfer, a listing, the login) may take in all")
    ->check(CLI::PositiveNumber)
    ->group("Connection");
  AApp.add_option("--batch-size", AOptions.BatchSize, "bytes per network read and write")
    ->check(CLI::Range(1, 64 * 1024 * 1024))
    ->group("Connection");
  AApp.add_option("--charset", AOptions.CharSet, "character set of the server's file names and replies")
    ->group("Connection");
}

void AddOutputOptions(CLI::App& AApp, TCliOptions& AOptions)
{
  AApp.add_flag("-v,--verbose", AOptions.Verbose, "show every command and reply on stderr (passwords masked)")
    ->group("Output");
  AApp.add_flag("-s,--silent", AOptions.Silent, "no progress and no warnings, errors only")->group("Output");
  AApp.add_flag("--progress", AOptions.Progress, "show the progress bar even when stderr is not a terminal")
    ->group("Output");
  AApp.add_flag("--no-progress", AOptions.NoProgress, "never show the progress bar")->group("Output");
}

void AddCommands(CLI::App& AApp, TCliOptions& AOptions)
{
  auto operands = [&AOptions](CLI::App* ACommand, int ACount, const char* AHelp) {
    ACommand->add_option("operands", AOptions.Operands, AHelp)->required()->expected(ACount);
  };
  auto* ls = AApp.add_subcommand("ls", "list a folder: names, or entries with -l");
  operands(ls, 1, "ftp://host/folder/");
  ls->add_flag("-l,--long", AOptions.Long, "type, rights, size, date and name of each entry");
  ls->add_flag("--json", AOptions.Json, "one JSON object per entry");

  auto* get = AApp.add_subcommand("get", "download a file (into the current folder under its own name)");
  operands(get, 1, "ftp://host/path/file");
  auto* output = get->add_option("-o,--output", AOptions.OutputFile, "write to FILE (- for stdout)");
  get->add_flag("-O,--remote-name", AOptions.RemoteName, "name the file after the remote one")->excludes(output);
  get->add_flag("-C,--continue", AOptions.Continue, "resume from the size of the local file");

  auto* cat = AApp.add_subcommand("cat", "write a remote file to stdout");
  operands(cat, 1, "ftp://host/path/file");

  auto* put = AApp.add_subcommand("put", "upload a file (- for stdin); a URL ending in / takes the file's name");
  operands(put, 2, "local file, then ftp://host/path");
  put->add_flag("-C,--continue", AOptions.Continue, "append what the remote file lacks");

  for (const char* name : {"mkdir", "rmdir", "rm", "size"})
    operands(AApp.add_subcommand(name, std::string(name) == "size"    ? "print a remote file's size"
                                       : std::string(name) == "rm"    ? "delete a remote file"
                                       : std::string(name) == "mkdir" ? "create a remote folder"
                                                                      : "remove an empty remote folder"),
             1, "ftp://host/path");

  auto* mv = AApp.add_subcommand("mv", "rename a remote file (a NEWNAME without / stays in the same folder)");
  operands(mv, 2, "ftp://host/path, then the new name");

  auto* mirror = AApp.add_subcommand("mirror", "copy a remote tree into a local folder (or back with --reverse)");
  operands(mirror, 2, "ftp://host/folder/ and the local folder (either order)");
  mirror->add_flag("--delete", AOptions.Delete, "remove what is gone from the source");
  mirror->add_flag("-R,--reverse", AOptions.Reverse, "upload the local folder to the server");
  mirror->add_option("-P,--parallel", AOptions.Parallel, "connections that transfer files at the same time")
    ->check(CLI::Range(1, 16));
}

} // namespace

std::unique_ptr<CLI::App> NewArgumentTable(TCliOptions& AOptions)
{
  auto table = std::make_unique<CLI::App>(
    "voftp: FTP and FTPS from the command line. Data goes to stdout, messages to stderr.", "voftp");
  CLI::App& app = *table;
  app.fallthrough();
  app.require_subcommand(1);
  app.footer("URLs: ftp://[user[:password]@]host[:port]/path, ftps:// for implicit TLS; IPv6 hosts in brackets.\n\n" +
             ExitCodesText());
  AddLoginOptions(app, AOptions);
  AddConnectionOptions(app, AOptions);
  AddTlsOptions(app, AOptions);
  AddProxyOptions(app, AOptions);
  AddOutputOptions(app, AOptions);
  app.set_version_flag("--version", VersionText, "print the versions of voftp, its library and OpenSSL, then exit");
  AddCommands(app, AOptions);
  return table;
}

std::optional<int> ParseArguments(int AArgc, const char* const* AArgv, TCliOptions& AOptions)
{
  const std::unique_ptr<CLI::App> table = NewArgumentTable(AOptions);
  CLI::App& app = *table;
  if (AArgc == 2 && std::string_view(AArgv[1]) == "--exit-codes-markdown") {
    std::fputs(ExitCodesMarkdown().c_str(), stdout);
    return 0;
  }
  try {
    app.parse(AArgc, AArgv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : static_cast<int>(TCliExit::ceUsage);
  }
  AOptions.Command = app.get_subcommands().front()->get_name();
  return std::nullopt;
}

} // namespace vo::cli
