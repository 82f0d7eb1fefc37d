/*
 * Runs the NTLM and Negotiate client against a real GSSAPI acceptor in the same process, with no
 * network between them. The client's answer is decoded by TokenOf and given to the acceptor, whose
 * reply goes back as a Base64 challenge line until the acceptor completes or fails. The client
 * keeps one context per requester address between these calls, so the steps of a handshake must
 * use the same address. Further tests cover the split of user names, the choice among offered
 * schemes, and the errors raised when a security package is missing or unknown.
 */
#include "http/voSspiAuth.h"

#include "http/voHttpAuth.h"
#include "http/voUriUtils.h"
#include "platform/voStream.h"
#include "support/voGssAcceptor.h"
#include "text/voEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vo {
namespace {

using test::TGssNtlmAcceptor;

// The unsigned literal exceeds the int32_t range, so the cast turns it into a negative number.
// ErrorCode() is compared as a signed value in these tests.
constexpr int32_t SEC_E_SECPKG_NOT_FOUND = static_cast<int32_t>(0x80090305u);

std::string Base64(const TBytes& ABytes)
{
  return TvoEncoder::EncodeString(std::string(ABytes.begin(), ABytes.end()), TvoEncodeMethod::cmBase64);
}

/// The token of an answer "Scheme <base64>".
TBytes TokenOf(const std::string& AAnswer, std::string_view AScheme)
{
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test. The token then begins one character after the scheme, behind the blank.
  EXPECT_EQ(AAnswer.rfind(std::string(AScheme) + " ", 0), 0u) << AAnswer;
  TvoEncoder decoder;
  TMemoryStream stream;
  decoder.DecodeString(AAnswer.substr(AScheme.size() + 1), stream);
  return stream.Bytes();
}

TStringList OneChallenge(const std::string& ALine)
{
  TStringList lines;
  lines.Add(ALine);
  return lines;
}

TvoUrlParser ConnectUrl()
{
  TvoUrlParser url;
  url.ParseUrl("http://ftp.example.com:21");
  return url;
}

TEST(AuthIdentityTest, SplitsDomainAndUser)
{
  // A backslash takes precedence over a slash: "a/b\c" gives the domain "a/b" and the user "c".
  // Without either separator the domain is empty.
  struct {
    const char* Text;
    const char* Domain;
    const char* User;
  } const cases[] = {
    {"DOM\\alice", "DOM", "alice"}, {"DOM/alice", "DOM", "alice"}, {"a/b\\c", "a/b", "c"},
    {"alice", "", "alice"},         {"\\alice", "", "alice"},      {"", "", ""},
  };
  for (const auto& c : cases) {
    TvoAuthIdentity identity(c.Text, "pw");
    EXPECT_EQ(identity.Domain(), c.Domain) << c.Text;
    EXPECT_EQ(identity.User(), c.User) << c.Text;
  }
  TvoAuthIdentity identity("DOM\\alice", "secret");
  // This is a reference to the identity's own record, not a copy, so the checks after
  // ClearIdentity see the cleared fields through it. Take any text out of the record before
  // clearing.
  const TvoAuthIdentity::TRecord& record = identity.GetIdentity();
  EXPECT_EQ(std::string(record.User), "alice");
  EXPECT_EQ(record.UserLength, 5u);
  EXPECT_EQ(std::string(record.Domain, record.DomainLength), "DOM");
  EXPECT_EQ(record.PasswordLength, 6u);
  EXPECT_EQ(record.Flags, 1u);
  identity.ClearIdentity();
  EXPECT_EQ(record.User, nullptr);
  EXPECT_EQ(record.PasswordLength, 0u);
  TvoAuthIdentity noPassword("u", "");
  // An empty password is passed on as a null pointer, not as a pointer to an empty string.
  EXPECT_EQ(noPassword.GetIdentity().Password, nullptr);
}

// Gives each test a fresh acceptor that knows one account, and the two-step handshake as a helper.
// Tests that need to interleave or break the steps call Authenticate and Accept themselves.
class NtlmExchangeTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Without the mechanism a developer's machine only skips these tests, but a build with CI set
    // to "true" fails, so that the coverage cannot vanish unnoticed. Both ways leave SetUp early,
    // and GoogleTest then does not run the test body, so FAcceptor is not used while null.
    if (!TGssNtlmAcceptor::IsNtlmAvailable()) {
      if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")
        FAIL() << "GSSAPI has no NTLMSSP mechanism: install gss-ntlmssp";
      GTEST_SKIP() << "GSSAPI has no NTLMSSP mechanism (package gss-ntlmssp)";
    }
    FAcceptor = std::make_unique<TGssNtlmAcceptor>("TESTDOM:alice:secret\n");
  }

  /// Runs the handshake of ARequester against AAcceptor through AScheme; returns the step
  /// at which the acceptor ended.
  TGssNtlmAcceptor::TStep Exchange(TvoHttpNtlmAuthorization& AScheme, TGssNtlmAcceptor& AAcceptor,
                                   const void* ARequester, std::string_view APassword)
  {
    const TvoUrlParser url = ConnectUrl();
    // A bare "NTLM" challenge carries no token and therefore begins a handshake. The client
    // answers with its first message, to which the acceptor must reply with a challenge.
    AScheme.Authenticate(url, "CONNECT", "TESTDOM\\alice", APassword, OneChallenge("NTLM"), ARequester);
    EXPECT_TRUE(AScheme.StartNewConnection()) << "a first token may go on a new connection";
    TBytes challenge;
    EXPECT_EQ(AAcceptor.Accept(TokenOf(AScheme.AuthValue(), "NTLM"), challenge), TGssNtlmAcceptor::TStep::stContinue)
      << AAcceptor.LastError();

    // The acceptor's challenge goes back with the same requester address, by which the scheme
    // finds the context begun above. With another address this would be a token without a
    // handshake.
    AScheme.Authenticate(url, "CONNECT", "TESTDOM\\alice", APassword, OneChallenge("NTLM " + Base64(challenge)),
                         ARequester);
    EXPECT_FALSE(AScheme.StartNewConnection()) << "the answer to a challenge must stay on its connection";
    TBytes nothing;
    return AAcceptor.Accept(TokenOf(AScheme.AuthValue(), "NTLM"), nothing);
  }

  std::unique_ptr<TGssNtlmAcceptor> FAcceptor;
};

TEST_F(NtlmExchangeTest, RightPasswordIsAccepted)
{
  TvoHttpNtlmAuthorization ntlm;
  // Only the address of this variable matters: it is passed as const void* and identifies the
  // requester. It must stay the same for the whole handshake.
  int requester = 0;
  EXPECT_EQ(Exchange(ntlm, *FAcceptor, &requester, "secret"), TGssNtlmAcceptor::TStep::stComplete)
    << FAcceptor->LastError();
  EXPECT_EQ(FAcceptor->SourceName(), "TESTDOM\\alice");
  EXPECT_EQ(ntlm.ContextCount(), 0) << "a finished handshake drops its context";
}

TEST_F(NtlmExchangeTest, WrongPasswordIsRefused)
{
  TvoHttpNtlmAuthorization ntlm;
  int requester = 0;
  // The client cannot notice a wrong password itself. Its first token is still answered with
  // stContinue inside Exchange, and the refusal comes from the acceptor's second step.
  EXPECT_EQ(Exchange(ntlm, *FAcceptor, &requester, "wrong"), TGssNtlmAcceptor::TStep::stFailed);
  EXPECT_EQ(FAcceptor->SourceName(), "");
}

TEST_F(NtlmExchangeTest, EachRequesterHasItsOwnHandshake)
{
  // Each acceptor follows a single handshake, so two interleaved clients need two of them, while
  // both share one scheme object.
  TGssNtlmAcceptor secondAcceptor("TESTDOM:alice:secret\n");
  TvoHttpNtlmAuthorization ntlm;
  const TvoUrlParser url = ConnectUrl();
  int first = 0;
  int second = 0;
  TBytes firstChallenge;
  TBytes secondChallenge;
  ntlm.Authenticate(url, "CONNECT", "TESTDOM\\alice", "secret", OneChallenge("NTLM"), &first);
  // AuthValue holds just the latest answer, so the first requester's token has to be taken out
  // before Authenticate runs for the second.
  ASSERT_EQ(FAcceptor->Accept(TokenOf(ntlm.AuthValue(), "NTLM"), firstChallenge), TGssNtlmAcceptor::TStep::stContinue);
  ntlm.Authenticate(url, "CONNECT", "TESTDOM\\alice", "secret", OneChallenge("NTLM"), &second);
  ASSERT_EQ(secondAcceptor.Accept(TokenOf(ntlm.AuthValue(), "NTLM"), secondChallenge),
            TGssNtlmAcceptor::TStep::stContinue);
  EXPECT_EQ(ntlm.ContextCount(), 2);

  TBytes nothing;
  // The second handshake is finished first on purpose. If contexts were matched by age and not by
  // requester, this challenge would meet the wrong context.
  ntlm.Authenticate(url, "CONNECT", "TESTDOM\\alice", "secret", OneChallenge("NTLM " + Base64(secondChallenge)),
                    &second);
  EXPECT_EQ(secondAcceptor.Accept(TokenOf(ntlm.AuthValue(), "NTLM"), nothing), TGssNtlmAcceptor::TStep::stComplete)
    << secondAcceptor.LastError();
  ntlm.Authenticate(url, "CONNECT", "TESTDOM\\alice", "secret", OneChallenge("NTLM " + Base64(firstChallenge)), &first);
  EXPECT_EQ(FAcceptor->Accept(TokenOf(ntlm.AuthValue(), "NTLM"), nothing), TGssNtlmAcceptor::TStep::stComplete)
    << FAcceptor->LastError();
  EXPECT_EQ(ntlm.ContextCount(), 0);
}

TEST_F(NtlmExchangeTest, RegistryAnswersNtlmBeforeDigestAndBasic)
{
  // NTLM is offered last, so picking it shows that the registry goes by its own ranking and not by
  // the order of the challenges.
  TStringList challenges;
  challenges.Add("Basic realm=\"proxy\"");
  challenges.Add("Digest realm=\"proxy\", nonce=\"n\"");
  challenges.Add("NTLM");
  std::string answer;
  bool startNewConnection = false;
  int requester = 0;
  ASSERT_TRUE(TvoHttpAuthorization::Authorize(ConnectUrl(), "CONNECT", "TESTDOM\\alice", "secret", challenges,
                                              &requester, answer, startNewConnection));
  EXPECT_TRUE(startNewConnection);
  TBytes challenge;
  // The token's bytes are not compared with a fixed text; the acceptor asking for the next step is
  // the proof that it is a valid first message.
  EXPECT_EQ(FAcceptor->Accept(TokenOf(answer, "NTLM"), challenge), TGssNtlmAcceptor::TStep::stContinue);
}

TEST_F(NtlmExchangeTest, AnAllowedSchemeIsAnsweredWhereSeveralAreOffered)
{
  using S = TvoAuthorizationScheme;
  // The challenge list is the same for each case and starts with Negotiate. Where only NTLM and
  // Basic are allowed, Negotiate must be passed over and NTLM chosen ahead of Basic.
  struct {
    TvoAuthorizationSchemes Allowed;
    const char* Scheme;
  } const cases[] = {
    {{S::asNtlm}, "NTLM"},
    {{S::asNegotiate}, "Negotiate"},
    {{S::asNtlm, S::asBasic}, "NTLM"},
  };
  TStringList challenges;
  challenges.Add("Negotiate");
  challenges.Add("NTLM");
  challenges.Add("Digest realm=\"proxy\", nonce=\"n\"");
  challenges.Add("Basic realm=\"proxy\"");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scheme);
    // The acceptor has to match the scheme: Negotiate wraps its tokens in SPNEGO, which the second
    // argument switches on.
    TGssNtlmAcceptor acceptor("TESTDOM:alice:secret\n", std::string_view(c.Scheme) == "Negotiate");
    std::string answer;
    bool startNewConnection = false;
    int requester = 0;
    ASSERT_TRUE(TvoHttpAuthorization::Authorize(ConnectUrl(), "CONNECT", "TESTDOM\\alice", "secret", challenges,
                                                &requester, c.Allowed, answer, startNewConnection));
    EXPECT_TRUE(startNewConnection);
    TBytes reply;
    EXPECT_EQ(acceptor.Accept(TokenOf(answer, c.Scheme), reply), TGssNtlmAcceptor::TStep::stContinue)
      << acceptor.LastError();
  }
}

TEST_F(NtlmExchangeTest, BadTokensFailClearly)
{
  TvoHttpNtlmAuthorization ntlm;
  int requester = 0;
  const TvoUrlParser url = ConnectUrl();
  // A token before any handshake began.
  EXPECT_THROW(ntlm.Authenticate(url, "CONNECT", "TESTDOM\\alice", "secret", OneChallenge("NTLM AAAA"), &requester),
               EvoSSPIError);
  EXPECT_EQ(ntlm.ContextCount(), 0);
  // A token that is no NTLM message, in the middle of a handshake.
  ntlm.Authenticate(url, "CONNECT", "TESTDOM\\alice", "secret", OneChallenge("NTLM"), &requester);
  // EXPECT_THROW would check only the type; catching the error by hand lets its code and message
  // be examined too.
  try {
    ntlm.Authenticate(url, "CONNECT", "TESTDOM\\alice", "secret", OneChallenge("NTLM bm90IG50bG0="), &requester);
    ADD_FAILURE() << "a garbage token was accepted";
  } catch (const EvoSSPIError& error) {
    EXPECT_LT(error.ErrorCode(), 0) << error.what();
    EXPECT_NE(std::string(error.what()).find("NTLM authentication failed"), std::string::npos) << error.what();
  }
  EXPECT_EQ(ntlm.ContextCount(), 0) << "a failed handshake leaves no context behind";
  // A line that does not begin with the scheme gives no answer.
  ntlm.Authenticate(url, "CONNECT", "u", "p", OneChallenge("Basic realm=\"ntlm\""), &requester);
  // The realm contains "ntlm", so a search through the whole line would have matched. The empty
  // value also shows that the token of the earlier handshake is not left over.
  EXPECT_EQ(ntlm.AuthValue(), "");
  EXPECT_EQ(ntlm.ContextCount(), 0);
}

TEST_F(NtlmExchangeTest, NegotiateIsPreferredAndRunsNtlmInsideSpnego)
{
  TGssNtlmAcceptor spnego("TESTDOM:alice:secret\n", true);
  TvoHttpNtlmAuthorization negotiate;
  const TvoUrlParser url = ConnectUrl();
  int requester = 0;
  // Negotiate stands last and is still preferred to NTLM within the same scheme object.
  TStringList challenges;
  challenges.Add("Basic realm=\"proxy\"");
  challenges.Add("NTLM");
  challenges.Add("Negotiate");
  TGssNtlmAcceptor::TStep step = TGssNtlmAcceptor::TStep::stContinue;
  // The number of rounds is left to SPNEGO, with three as the limit. If the acceptor still wants
  // more by then, step remains stContinue and the check after the loop fails.
  for (int round = 0; round < 3 && step == TGssNtlmAcceptor::TStep::stContinue; ++round) {
    // The user is given as "alice@TESTDOM" here, yet the acceptor must report the same account as
    // for the "TESTDOM\alice" form.
    negotiate.Authenticate(url, "CONNECT", "alice@TESTDOM", "secret", challenges, &requester);
    EXPECT_EQ(negotiate.StartNewConnection(), round == 0);
    TBytes reply;
    step = spnego.Accept(TokenOf(negotiate.AuthValue(), "Negotiate"), reply);
    // From the second round on, only the acceptor's reply is offered, as a server in mid-handshake
    // would do. The bare challenges would begin a new handshake.
    challenges.Clear();
    challenges.Add("Negotiate " + Base64(reply));
  }
  EXPECT_EQ(step, TGssNtlmAcceptor::TStep::stComplete) << spnego.LastError();
  EXPECT_EQ(spnego.SourceName(), "TESTDOM\\alice");
}

/// Runs AStep in a fresh process (GSSAPI reads its configuration once per process) and
/// expects it to exit with code 0.
#define EXPECT_IN_FRESH_PROCESS(AStep, AMessagePattern)                                                                \
  do {                                                                                                                 \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                                    \
    EXPECT_EXIT(AStep, ::testing::ExitedWithCode(0), AMessagePattern);                                                 \
  } while (false)

/// Writes an empty file, named for this process, in the temporary folder; returns its path.
std::string EmptyFile(const char* AName)
{
  const std::string path = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + AName)).string();
  // The braces make this a temporary that creates the file and closes it at once. With parentheses
  // the line would declare a variable called path.
  std::ofstream{path};
  return path;
}

/// Runs the first step of APackage's handshake, removes AScratchFile and exits: 0 for an
/// EvoSSPIError with AExpectedCode (any code when 0), else non-zero.
[[noreturn]] void ExitWithSspiError(const char* APackage, const char* AUser, int32_t AExpectedCode,
                                    const std::string& AScratchFile)
{
  // The exit code tells the outcomes apart: 2 remains when no error was raised, 3 means an error
  // with another code, and 0 is the expected error.
  int exitCode = 2;
  try {
    TvoNtAuthClientSspi context;
    TMemoryStream token;
    std::unique_ptr<TvoAuthIdentity> identity;
    // An empty user name leaves the pointer null, so GenerateToken runs without an explicit
    // identity.
    if (*AUser != '\0')
      identity = std::make_unique<TvoAuthIdentity>(AUser, "secret");
    context.GenerateToken(APackage, token, identity.get(), "HTTP/ftp.example.com");
    std::fprintf(stderr, "no error\n");
  } catch (const EvoSSPIError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    exitCode = AExpectedCode == 0 || error.ErrorCode() == AExpectedCode ? 0 : 3;
  }
  // The file is removed here because its name contains the id of this child process, which the
  // parent test does not know, and because _Exit runs no destructors that could do it.
  std::filesystem::remove(AScratchFile);
  std::_Exit(exitCode);
}

TEST(NtAuthSspiTest, MissingNtlmMechanismIsAClearError)
{
  // The empty file becomes GSSAPI's list of mechanisms, which hides NTLM even where it is
  // installed. The variable must be set before the first GSSAPI call of the process, hence the
  // fresh one.
  EXPECT_IN_FRESH_PROCESS(
    {
      const std::string config = EmptyFile("voftp-no-mechanisms.conf");
      setenv("GSS_MECH_CONFIG", config.c_str(), 1);
      ExitWithSspiError("NTLM", "TESTDOM\\alice", SEC_E_SECPKG_NOT_FOUND, config);
    },
    "The NTLM security package is not installed .*gss-ntlmssp");
}

TEST(NtAuthSspiTest, NegotiateWithoutKerberosRealmIsAClearError)
{
  // An empty Kerberos configuration, a ticket cache that does not exist and no NTLM user file
  // leave Negotiate nothing to log on with. The expected code 0 accepts any error code, so the
  // message pattern carries the check.
  EXPECT_IN_FRESH_PROCESS(
    {
      const std::string config = EmptyFile("voftp-empty-krb5.conf");
      setenv("KRB5_CONFIG", config.c_str(), 1);
      setenv("KRB5CCNAME", "FILE:/nonexistent/voftp-no-cache", 1);
      unsetenv("NTLM_USER_FILE");
      ExitWithSspiError("Negotiate", "", 0, config);
    },
    "Negotiate authentication failed");
}

TEST(NtAuthSspiTest, UnknownPackageIsAClearError)
{
  TvoNtAuthClientSspi context;
  TMemoryStream token;
  try {
    context.GenerateToken("Kerberos", token, nullptr, "HTTP/h");
    ADD_FAILURE() << "no error";
  } catch (const EvoSSPIError& error) {
    // The code is the same as for a missing NTLM package; only the message tells an unknown name
    // from one that is not installed.
    EXPECT_EQ(error.ErrorCode(), SEC_E_SECPKG_NOT_FOUND);
    EXPECT_STREQ(error.what(), "The security package \"Kerberos\" is not supported");
  }
  // The failed call must leave the object as empty as it was before.
  EXPECT_FALSE(context.HasCredentials());
  EXPECT_FALSE(context.HasContext());
}

} // namespace
} // namespace vo
