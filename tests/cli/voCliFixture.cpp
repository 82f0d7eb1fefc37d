#include "cli/voCliFixture.h"

#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "support/voTestProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace vo::test {

void TCliPlainServerTest::SetUp()
{
  std::string reason;
  bool missing = false;
  if (!FFixture.Start(GetParam(), TFtpServerTls::stNone, reason, missing)) {
    VO_REQUIRE_PEER(!missing, reason);
    FAIL() << reason;
  }
}

TCliServerFixture::~TCliServerFixture()
{
  if (FServer)
    FServer->Stop();
  RemoveTempFolder(FLocal);
}

bool TCliServerFixture::Start(TFtpServerKind AKind, TFtpServerTls ATls, std::string& AReason, bool& AMissing)
{
  FTls = ATls;
  FServer = NewFtpServer(AKind, AReason);
  AMissing = !FServer;
  if (!FServer)
    return false;
  FLocal = MakeTempFolder("voftp-cli-local", AReason);
  if (FLocal.empty())
    return false;
  if (!FCertificate.empty())
    FServer->SetCertificate(FCertificate, FKey);
  if (auto* proftpd = dynamic_cast<TProFtpdServer*>(FServer.get()); proftpd && FDigestModule)
    proftpd->LoadDigestModule();
  return FServer->Start(ATls, AReason);
}

std::string TCliServerFixture::UrlWithoutLogin(const std::string& APath) const
{
  const char* scheme = FTls == TFtpServerTls::stImplicit ? "ftps://" : "ftp://";
  return scheme + FServer->Host() + ":" + std::to_string(FServer->Port()) + "/" + APath;
}

std::string TCliServerFixture::Url(const std::string& APath) const
{
  const char* scheme = FTls == TFtpServerTls::stImplicit ? "ftps://" : "ftp://";
  return std::string(scheme) + FServer->UserName() + ":" + FServer->Password() + "@" + FServer->Host() + ":" +
         std::to_string(FServer->Port()) + "/" + APath;
}

void TCliServerFixture::HandToServer(const std::string& APath) const
{
  struct stat root {};
  if (stat(FServer->Root().c_str(), &root) == 0 && chown(APath.c_str(), root.st_uid, root.st_gid) != 0)
    ADD_FAILURE() << "cannot hand " << APath << " to the server's user";
}

void TCliServerFixture::MakeServerFolder(const std::string& ARelative) const
{
  std::filesystem::path path = FServer->Root();
  for (const auto& part : std::filesystem::path(ARelative)) {
    path /= part;
    std::filesystem::create_directory(path);
    HandToServer(path.string());
  }
}

void TCliServerFixture::PutServerFile(const std::string& ARelative, const std::string& AContent) const
{
  const std::filesystem::path relative(ARelative);
  if (relative.has_parent_path())
    MakeServerFolder(relative.parent_path().string());
  WriteLocalFile(ServerPath(ARelative), AContent);
  HandToServer(ServerPath(ARelative));
}

TCliRunSetup TCliServerFixture::Setup() const
{
  TCliRunSetup setup;
  setup.Folder = FLocal;
  setup.Environment = {
    {"SSL_CERT_FILE", TestCertificates().CaCertificate}, {"SSL_CERT_DIR", TestCertificates().Folder}, {"HOME", FLocal}};
  return setup;
}

void TCliServerFixture::ExpectNoSecrets(const TCliRunResult& ARun) const
{
  const std::string password = FServer->Password();
  EXPECT_EQ(ARun.Out.find(password), std::string::npos) << "password on stdout";
  EXPECT_EQ(ARun.Err.find(password), std::string::npos) << "password on stderr: " << ARun.Err;
}

std::string Pattern(size_t ASize, uint32_t ASeed)
{
  std::string bytes(ASize, '\0');
  std::mt19937 random(ASeed);
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

std::string ReadLocalFile(const std::string& APath)
{
  std::ifstream file(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteLocalFile(const std::string& APath, const std::string& AContent)
{
  std::ofstream file(APath, std::ios::binary | std::ios::trunc);
  file << AContent;
}

std::string Describe(const TCliRunResult& ARun)
{
  return "exit " + std::to_string(ARun.ExitCode) + (ARun.TimedOut ? " (timed out)" : "") +
         "\nstdout: " + ARun.Out.substr(0, 2000) + "\nstderr: " + ARun.Err.substr(0, 4000);
}

} // namespace vo::test
