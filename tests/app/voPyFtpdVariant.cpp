/*
 * Runs a pyftpdlib server from an embedded Python script: Start writes the script below the
 * server's folder and gives Launch a callback that fills in the command line. The settings reach
 * Python only as positional arguments, so the list built in Start and the unpacking at the top of
 * the script must change together.
 */
#include "voPyFtpdVariant.h"

#include <fstream>

namespace vo::test {

namespace {

// The unpacking needs exactly thirteen values, or Python raises before a server exists. The limit
// takes effect only in mode "none", the separate data certificate only in the TLS branch. range()
// leaves out its end, hence the + 1: 5000 to 5009 gives ten ports.
const char* const kScript = R"PY(
import sys
from OpenSSL import SSL
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler, ThrottledDTPHandler, TLS_DTPHandler
from pyftpdlib.servers import FTPServer

host, port, root, user, password, mode, cert, key, pasv_first, pasv_last, limit, data_cert, data_key = sys.argv[1:14]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")

if mode == "none":
    class Handler(FTPHandler):
        pass
    if int(limit) > 0:
        class Dtp(ThrottledDTPHandler):
            write_limit = int(limit)
        Handler.dtp_handler = Dtp
else:
    class Handler(TLS_FTPHandler):
        certfile = cert
        keyfile = key
        tls_control_required = True
        tls_data_required = True
    if data_cert != "-":
        data_context = SSL.Context(SSL.TLS_METHOD)
        data_context.use_certificate_chain_file(data_cert)
        data_context.use_privatekey_file(data_key)

        class Dtp(TLS_DTPHandler):
            def secure_connection(self, ssl_context):
                super().secure_connection(data_context)
        Handler.dtp_handler = Dtp

Handler.authorizer = authorizer
Handler.passive_ports = range(int(pasv_first), int(pasv_last) + 1)
Handler.permit_foreign_addresses = False
server = FTPServer((host, int(port)), Handler)
server.serve_forever()
)PY";

} // namespace

bool TPyFtpdVariantServer::Start(TFtpServerTls ATls, std::string& AError)
{
  // The script treats every mode but "none" as explicit TLS, so an implicit request has to be
  // turned down here.
  if (ATls == TFtpServerTls::stImplicit) {
    AError = "the variant server speaks plain FTP or explicit TLS";
    return false;
  }
  if (!PrepareFolders("voftp-pyftpd-variant-", static_cast<uid_t>(-1), static_cast<gid_t>(-1), AError))
    return false;
  const std::string script = FFolder + "/server.py";
  {
    // The enclosing block closes the stream, so the script is flushed to disk before Launch runs
    // Python on it.
    std::ofstream file(script, std::ios::binary | std::ios::trunc);
    file << kScript;
    if (!file) {
      AError = "cannot write the pyftpdlib script";
      return false;
    }
  }
  const bool otherData = !FDataCertificate.empty();
  const char* mode = ATls == TFtpServerTls::stNone ? "none" : "explicit";
  return Launch(
    [&](std::vector<std::string>& AArguments, std::string&) {
      // Python sees the script path as argv[0], so FHost is argv[1]. The "-" placeholders keep the
      // count at thirteen when no data certificate is set.
      AArguments = {TPyFtpdServer::InterpreterPath(),
                    script,
                    FHost,
                    std::to_string(FPort),
                    FRoot,
                    UserName(),
                    Password(),
                    mode,
                    CertificateFile(),
                    KeyFile(),
                    std::to_string(FirstPassivePort()),
                    std::to_string(LastPassivePort()),
                    std::to_string(FDownloadLimit),
                    otherData ? FDataCertificate : "-",
                    otherData ? FDataKey : "-"};
      return true;
    },
    AError);
}

} // namespace vo::test
