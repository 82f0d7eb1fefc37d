#pragma once

#include "cli/voCliRunner.h"
#include "support/voFtpServers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vo::test {

/// A real FTP server for tests of the voftp program, with a scratch folder for the
/// program's local side.
class TCliServerFixture {
public:
  ~TCliServerFixture();

  /// Starts a server of AKind with ATls; false with AReason when it cannot run here
  /// (AMissing set) or failed to start (AReason set, AMissing clear).
  bool Start(TFtpServerKind AKind, TFtpServerTls ATls, std::string& AReason, bool& AMissing);

  /// Before Start: the TLS variants serve this certificate instead of the test server's.
  void UseCertificate(std::string ACertificate, std::string AKey)
  {
    FCertificate = std::move(ACertificate);
    FKey = std::move(AKey);
  }

  /// Before Start: ProFTPD loads mod_digest (checksums by HASH and the X-commands).
  void UseDigestModule() noexcept { FDigestModule = true; }

  TFtpServerProcess& Server() { return *FServer; }
  /// "ftp://user:password@127.0.0.1:port/" + APath (ftps:// for implicit TLS).
  std::string Url(const std::string& APath = "") const;
  /// The same URL without the login (for tests that give it another way).
  std::string UrlWithoutLogin(const std::string& APath = "") const;
  /// Writes a file into the served folder (folders made as needed), owned by the server's
  /// user so that the server may change it.
  void PutServerFile(const std::string& ARelative, const std::string& AContent) const;
  void MakeServerFolder(const std::string& ARelative) const;
  std::string ServerPath(const std::string& ARelative) const { return FServer->Root() + "/" + ARelative; }

  /// The local scratch folder (also HOME of the program, so no real netrc is read).
  const std::string& Local() const noexcept { return FLocal; }
  /// A setup that runs in Local, trusts the test CA and has HOME = Local.
  TCliRunSetup Setup() const;

  /// Checks that no output of ARun holds the login's password.
  void ExpectNoSecrets(const TCliRunResult& ARun) const;

private:
  void HandToServer(const std::string& APath) const;

  std::unique_ptr<TFtpServerProcess> FServer;
  TFtpServerTls FTls = TFtpServerTls::stNone;
  std::string FLocal;
  std::string FCertificate;
  std::string FKey;
  bool FDigestModule = false;
};

/// Tests of the program against each kind of server in turn, plain FTP, with the server
/// started before each test (a missing server is a skip with the reason, outside CI).
class TCliPlainServerTest : public testing::TestWithParam<TFtpServerKind> {
protected:
  void SetUp() override;

  TCliServerFixture FFixture;
};

/// Reproducible bytes of length ASize.
std::string Pattern(size_t ASize, uint32_t ASeed);
std::string ReadLocalFile(const std::string& APath);
void WriteLocalFile(const std::string& APath, const std::string& AContent);

/// A readable description of a run for failure messages.
std::string Describe(const TCliRunResult& ARun);

} // namespace vo::test
