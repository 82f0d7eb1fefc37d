#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vo::cli {

/// How the control connection is protected.
enum class TCliTls { ctNone, ctExplicit, ctImplicit };

/// What the command line asked for, before anything is done with it.
struct TCliOptions {
  std::string Command;
  /// The command `help` was asked about (empty: voftp itself).
  std::string HelpTopic;
  /// -q: the config file is not read.
  bool NoConfig = false;
  /// The command's operands in order (URLs, local names, the new name of mv).
  std::vector<std::string> Operands;

  // Login
  std::string User;
  bool NetrcDefault = false;
  std::string NetrcFile;

  // Connection
  /// Empty: passive mode; "true": active mode announcing the local address; else the
  /// address to announce.
  std::string ActiveAddress;
  std::string PortRange;
  /// --epsv: EPSV and EPRT always; --no-epsv: PASV and PORT only; neither: the library's
  /// choice by address family.
  bool Epsv = false;
  bool NoEpsv = false;
  bool ExplicitTls = false;
  /// Explicit TLS when the server accepts AUTH TLS, plain FTP when it refuses it.
  bool TlsIfOffered = false;
  bool Insecure = false;
  std::string CaFile;
  std::string CaFolder;
  std::string TlsMin;
  std::string TlsMax;
  std::string Socks4;
  std::string Socks4a;
  std::string Socks5;
  std::string HttpProxy;
  std::string ProxyAuth = "any";
  std::string FtpProxy;
  std::string LimitRate;
  double TimeOutSeconds = 0;
  double MaxTimeSeconds = 0;
  std::optional<int32_t> BatchSize;
  std::string CharSet;

  // Output
  bool Verbose = false;
  bool Silent = false;
  bool Progress = false;
  bool NoProgress = false;
  bool Json = false;

  // Command flags
  bool Long = false;
  bool Continue = false;
  /// Transfers in ASCII (TYPE A) instead of binary.
  bool Ascii = false;
  /// get, put: compare the copies' checksums (or sizes) after the transfer.
  bool Verify = false;
  /// get: keep a local file that exists already.
  bool NoClobber = false;
  std::string OutputFile;
  bool RemoteName = false;
  bool Delete = false;
  bool Reverse = false;
  int32_t Parallel = 1;
};

} // namespace vo::cli
