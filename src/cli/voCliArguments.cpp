#include "cli/voCliArguments.h"

#include "cli/voCliConfigFile.h"
#include "cli/voCliError.h"
#include "cli/voCliExitCodes.h"
#include "cli/voCliVersion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

namespace vo::cli {
namespace {

// As many operands as a shell passes.
constexpr int kManyOperands = 1 << 20;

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
  AApp
    .add_option("--limit-rate", AOptions.LimitRate,
                "bandwidth limit in bytes per second (suffixes K, M, G; at most 255M)")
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
  auto someOperands = [&AOptions](CLI::App* ACommand, int AAtLeast, const char* AHelp) {
    ACommand->add_option("operands", AOptions.Operands, AHelp)->required()->expected(AAtLeast, kManyOperands);
  };
  auto verify = [&AOptions](CLI::App* ACommand) {
    ACommand->add_flag("--verify", AOptions.Verify,
                       "compare the server's checksum (HASH, else XSHA256...) or size with the local file's "
                       "afterwards; with -C also the part both hold before appending");
  };
  auto ascii = [&AOptions](CLI::App* ACommand) {
    ACommand->add_flag("--ascii", AOptions.Ascii,
                       "transfer as text (TYPE A); the bytes are kept as the server sends them (CRLF)");
  };
  auto* ls = AApp.add_subcommand("ls", "list a folder: names, or entries with -l");
  operands(ls, 1, "ftp://host/folder/");
  ls->add_flag("-l,--long", AOptions.Long, "type, rights, size, date and name of each entry");
  ls->add_flag("--json", AOptions.Json, "one JSON object per entry");

  auto* get = AApp.add_subcommand("get", "download files (into the current folder under their own names)");
  someOperands(get, 1, "ftp://host/path/file ...; the last component may be a pattern: *, ?, [...]");
  auto* output = get->add_option("-o,--output", AOptions.OutputFile, "write to FILE (- for stdout)");
  get->add_flag("-O,--remote-name", AOptions.RemoteName, "name the file after the remote one")->excludes(output);
  get->add_flag("-C,--continue", AOptions.Continue, "resume from the size of the local file");
  get->add_flag("--no-clobber", AOptions.NoClobber, "keep a local file that exists already (it is not downloaded)");
  ascii(get);
  verify(get);

  auto* cat = AApp.add_subcommand("cat", "write a remote file to stdout");
  operands(cat, 1, "ftp://host/path/file");
  ascii(cat);

  auto* put =
    AApp.add_subcommand("put", "upload files (- for stdin); a URL ending in / is a folder and keeps their names");
  someOperands(put, 2, "local files, then ftp://host/path (several files: ftp://host/folder/)");
  put->add_flag("-C,--continue", AOptions.Continue, "append what the remote file lacks");
  ascii(put);
  verify(put);

  auto* rm = AApp.add_subcommand("rm", "delete remote files");
  someOperands(rm, 1, "ftp://host/path ...; the last component may be a pattern: *, ?, [...]");
  for (const char* name : {"mkdir", "rmdir", "size"})
    operands(AApp.add_subcommand(name, std::string(name) == "size"    ? "print a remote file's size"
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
  mirror->add_flag("--verify", AOptions.Verify,
                   "compare each copy with the server's file by its checksum (HASH, else XSHA256...), else by "
                   "size; a download that differs is not kept");
  mirror->add_flag("--no-clobber", AOptions.NoClobber,
                   "keep target files that exist already (local ones, remote ones with --reverse)");
}

// A word where the command belongs that is none of them.
int UnknownCommand(const CLI::App& AApp)
{
  const std::vector<std::string> words = AApp.remaining();
  std::string commands;
  for (const CLI::App* command : AApp.get_subcommands([](const CLI::App*) { return true; }))
    commands += (commands.empty() ? "" : ", ") + command->get_name();
  std::fprintf(stderr, "voftp: unknown command \"%s\" (the commands: %s); see voftp --help\n",
               words.empty() ? "" : words.front().c_str(), commands.c_str());
  return static_cast<int>(TCliExit::ceUsage);
}

// "voftp help [COMMAND]".
int ShowHelp(const CLI::App& AApp, const std::string& ATopic)
{
  if (ATopic.empty()) {
    std::fputs(AApp.help().c_str(), stdout);
    return 0;
  }
  for (const CLI::App* command : AApp.get_subcommands([](const CLI::App*) { return true; }))
    if (command->get_name() == ATopic) {
      std::fputs(command->help().c_str(), stdout);
      return 0;
    }
  std::fprintf(stderr, "voftp: no command \"%s\"; voftp --help lists them\n", ATopic.c_str());
  return static_cast<int>(TCliExit::ceUsage);
}

// The config file's options, parsed on their own so that a wrong one is named as the
// file's; the values stay where the command line does not give them again.
std::optional<int> ParseConfigFile(CLI::App& AApp)
{
  const std::string path = ConfigFilePath();
  try {
    std::vector<std::string> words = ReadConfigFile(path);
    if (words.empty())
      return std::nullopt;
    std::reverse(words.begin(), words.end());
    AApp.parse(words);
  } catch (const ECliError& error) {
    std::fprintf(stderr, "voftp: %s\n", error.what());
    return static_cast<int>(error.Exit());
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "voftp: %s: %s (it may hold the options that go before the command)\n", path.c_str(),
                 error.what());
    return static_cast<int>(TCliExit::ceUsage);
  }
  return std::nullopt;
}

} // namespace

std::unique_ptr<CLI::App> NewArgumentTable(TCliOptions& AOptions)
{
  auto table = std::make_unique<CLI::App>(
    "voftp: FTP and FTPS from the command line. Data goes to stdout, messages to stderr.", "voftp");
  CLI::App& app = *table;
  app.fallthrough();
  // The config file's options come first: one given again on the command line wins.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // A missing command is checked after the parse, so that a wrong one can be named.
  app.require_subcommand(0, 1);
  app.footer("URLs: ftp://[user[:password]@]host[:port]/path, ftps:// for implicit TLS, ftpes:// for explicit TLS "
             "required; IPv6 hosts in brackets.\n\nDefault options: one long option a line in " +
             std::string("$XDG_CONFIG_HOME/voftp/config (else ~/.config/voftp/config), e.g. \"limit-rate = 1M\".\n\n") +
             ExitCodesText());
  app.add_flag("-q,--no-config", AOptions.NoConfig, "do not read the config file (only as the first argument)")
    ->group("Output");
  AddLoginOptions(app, AOptions);
  AddConnectionOptions(app, AOptions);
  AddTlsOptions(app, AOptions);
  AddProxyOptions(app, AOptions);
  AddOutputOptions(app, AOptions);
  app.set_version_flag("--version", VersionText, "print the versions of voftp, its library and OpenSSL, then exit");
  AddCommands(app, AOptions);
  app.add_subcommand("help", "show the help of a command, or of voftp")
    ->add_option("command", AOptions.HelpTopic, "the command (ls, get, put, ...)");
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
  const bool skipConfig =
    AArgc > 1 && (std::string_view(AArgv[1]) == "-q" || std::string_view(AArgv[1]) == "--no-config");
  if (!skipConfig)
    if (const std::optional<int> failed = ParseConfigFile(app))
      return failed;
  // CLI11 takes the words last first.
  std::vector<std::string> words(AArgv + 1, AArgv + AArgc);
  std::reverse(words.begin(), words.end());
  try {
    app.parse(words);
  } catch (const CLI::ParseError& error) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) && app.get_subcommands().empty())
      return UnknownCommand(app);
    const int status = app.exit(error);
    return status == 0 ? 0 : static_cast<int>(TCliExit::ceUsage);
  }
  if (AOptions.NoConfig && !skipConfig) {
    std::fputs("voftp: -q must be the first argument (the config file is read before the others)\n", stderr);
    return static_cast<int>(TCliExit::ceUsage);
  }
  if (app.get_subcommands().empty()) {
    std::fputs("voftp: a command is required (ls, get, put, ...); see voftp --help\n", stderr);
    return static_cast<int>(TCliExit::ceUsage);
  }
  AOptions.Command = app.get_subcommands().front()->get_name();
  if (AOptions.Command == "help")
    return ShowHelp(app, AOptions.HelpTopic);
  return std::nullopt;
}

} // namespace vo::cli
