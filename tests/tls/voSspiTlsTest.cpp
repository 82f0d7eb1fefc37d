/*
 * Runs the TLS client and server engines against each other in memory and checks what they return,
 * without a network connection. Most tests set flags or certificates on a pair, run its handshake,
 * then seal plaintext with one engine and open the resulting bytes with the other, comparing both
 * the text and the result code. Settings have to be in place before the handshake, and records
 * have to be opened in the order they were sealed. Trust in the test authority is set for the
 * whole process, so a test that changes it must set it again before it ends.
 */
#include "tls/voSspiTls.h"

#include "platform/voException.h"
#include "support/voTestCertificates.h"
#include "support/voTlsTestPeers.h"
#include "tls/voTlsContexts_p.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace vo {
namespace {

using test::RestOf;
using test::MemoryStreamOf;
using test::TEnginePair;
using test::TestCertificates;
using test::TOwnCertificate;

// The trust set-up runs once, before the first test of the suite, because client engines judge the
// server's chain during the handshake. Tests that need no trusted peer use plain TEST instead.
class TlsEngine : public testing::Test {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }

  // Gives both engines the same flags before any handshake, so a set with a single version fixes
  // the protocol: {tfUseTLS12} yields TLS 1.2 on both sides. The pair is built without a target
  // name, and its default matches the "localhost" certificate.
  static std::unique_ptr<TEnginePair> GoodPair(TvoTlsFlags AFlags = kDefaultTlsFlags)
  {
    const auto& certs = TestCertificates();
    auto pair = std::make_unique<TEnginePair>(certs.ServerChain, certs.ServerKey);
    pair->Client.SetTLSFlags(AFlags);
    pair->Server.SetTLSFlags(AFlags);
    return pair;
  }
};

// Covers how an error code turns into text, an exception or a result. An unknown code still fills
// the text although the function returns false: -77 is printed as 32-bit two's complement,
// 0x100000000 - 0x4D = 0xFFFFFFB3.
TEST(SspiErrors, FixedTextsLibraryTextsAndUnknownCodes)
{
  std::string text;
  EXPECT_TRUE(GetSspiErrorText(-5, text));
  EXPECT_EQ(text, "None of needed security package was found");
  EXPECT_TRUE(GetSspiErrorText(-11, text));
  EXPECT_EQ(text, "Error occured when authenticating server credentials");
  EXPECT_FALSE(GetSspiErrorText(-77, text));
  EXPECT_EQ(text, "The unknown error was occured: FFFFFFB3");

  try {
    // The first code has no text of its own, so the message comes from the second, -4, while
    // ErrorCode() keeps the first. A caller can thus report which step failed without losing the
    // cause.
    RaiseSspiError(-77, -4);
    FAIL();
  } catch (const EvoSSPIError& e) {
    EXPECT_EQ(e.ErrorCode(), -77);
    EXPECT_STREQ(e.what(), "AcquireCredentials failed");
  }
  // These three statuses are normal events in a session and come back as results; a real error
  // such as -12 throws instead.
  EXPECT_EQ(CheckSspiStatus(sec::SEC_I_CONTEXT_EXPIRED, -6), trPeerClosed);
  EXPECT_EQ(CheckSspiStatus(sec::SEC_I_COMPLETE_NEEDED, -6), trSendCloseToken);
  EXPECT_EQ(CheckSspiStatus(sec::SEC_E_INCOMPLETE_MESSAGE, -6), trIncompleteRecord);
  EXPECT_THROW(CheckSspiStatus(-12, -6), EvoSSPIError);
}

TEST(SspiEngine, PackageNameFromTheTableUnlessABlankOneIsGiven)
{
  TvoTlsClientSspi engine;
  EXPECT_EQ(engine.GetPackageName(), "Microsoft Unified Security Protocol Provider");
  // A name of nothing but spaces counts as not given, so the table's name stays in force. A name
  // with other characters is kept exactly, including the spaces around it.
  engine.SetSecurityPackage("   ");
  EXPECT_EQ(engine.GetPackageName(), "Microsoft Unified Security Protocol Provider");
  engine.SetSecurityPackage(" Custom ");
  EXPECT_EQ(engine.GetPackageName(), " Custom ");
  EXPECT_EQ(engine.TLSFlags(), kDefaultTlsFlags);
  EXPECT_TRUE(engine.UseSystemTLSFlags());
  EXPECT_FALSE(engine.TargetName().empty());
}

TEST_F(TlsEngine, HandshakeVerifiesTheServerAndCarriesDataBothWays)
{
  // The sizes are the per-record overhead with AES-GCM. TLS 1.2 puts a 5-byte record header and an
  // 8-byte explicit nonce in front (13) and a 16-byte tag behind. TLS 1.3 has no explicit nonce
  // (5) but encrypts one content type byte along with the data, so 16 + 1 = 17 follow.
  struct TCase {
    TvoTlsFlags Flags;
    const char* Protocol;
    uint32_t Header;
    uint32_t Trailer;
  } cases[] = {
    {{tfUseTLS12}, "TLSv1.2", 13, 16},
    {{tfUseTLS12, tfUseTLS13}, "TLSv1.3", 5, 17},
  };
  for (const auto& c : cases) {
    auto pair = GoodPair(c.Flags);
    EXPECT_THROW(pair->Client.GetStreamSizes(), EvoSSPIError); // no session yet
    pair->Handshake();
    EXPECT_TRUE(pair->Client.Verified()) << pair->Client.LastStatusText();
    EXPECT_EQ(pair->Client.LastStatus(), 0);
    EXPECT_EQ(pair->Client.LastStatusText(), "ok");
    ASSERT_NE(pair->Client.PeerCertificate(), nullptr);
    EXPECT_EQ(pair->Client.PeerCertificate()->SubjectName(), "localhost");
    EXPECT_TRUE(pair->Server.Verified());
    EXPECT_EQ(pair->Server.PeerCertificate(), nullptr); // no client certificate asked for
    EXPECT_EQ(pair->Client.ProtocolName(), c.Protocol);

    const auto sizes = pair->Client.GetStreamSizes();
    EXPECT_EQ(sizes.cbHeader, c.Header) << c.Protocol;
    EXPECT_EQ(sizes.cbTrailer, c.Trailer) << c.Protocol;
    EXPECT_EQ(sizes.cbMaximumMessage, 16384u);

    TvoTlsResult result;
    // The server's session tickets (TLS 1.3) arrive first, then its data.
    const std::string fromServer = pair->ToClient + TEnginePair::Seal(pair->Server, "hello client");
    // Each record is authenticated with an implicit sequence number, so bytes left over from the
    // handshake have to go in before data sealed after them; swapped, decryption would fail.
    EXPECT_EQ(TEnginePair::Open(pair->Client, fromServer, result), "hello client");
    EXPECT_EQ(result, trOk);

    // Larger than one record: several records back to back, each within the limits.
    std::string big(40000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
      big[i] = static_cast<char>(i * 7);
    const std::string records = TEnginePair::Seal(pair->Client, big);
    // 40000 bytes need three records: 16384 + 16384 + 7232. The bound allows 8 bytes less overhead
    // per record than the reported sizes: for TLS 1.2 it is 40000 + 3 * 29 - 24 = 40063.
    EXPECT_GE(records.size(), big.size() + 3 * (sizes.cbHeader + sizes.cbTrailer) - 3 * 8);
    EXPECT_EQ(TEnginePair::Open(pair->Server, records, result), big);
    EXPECT_EQ(result, trOk);
  }
}

// Position is part of the contract of Encrypt: it reads from the source's current position, so
// starting at 1 in "abc" with a count of 2 encrypts "bc".
TEST_F(TlsEngine, EncryptOfNothingLeavesBothStreamsAlone)
{
  auto pair = GoodPair();
  pair->Handshake();
  TMemoryStream source = MemoryStreamOf("abc");
  source.SetPosition(1);
  TMemoryStream destination = MemoryStreamOf("xy");
  destination.SetPosition(2);
  EXPECT_EQ(pair->Client.Encrypt(source, destination, 0), trOk);
  EXPECT_EQ(source.Position(), 1);
  EXPECT_EQ(destination.Size(), 2);

  // A real Encrypt leaves the source where it was and points at the new records.
  EXPECT_EQ(pair->Client.Encrypt(source, destination, 2), trOk);
  EXPECT_EQ(source.Position(), 1);
  // Position 2 is the old end of "xy", where the new records start, so RestOf hands over the
  // records without the bytes that were there before. The source did not move, so a caller that
  // encrypts in pieces must advance it itself.
  EXPECT_EQ(destination.Position(), 2);
  TvoTlsResult result;
  EXPECT_EQ(TEnginePair::Open(pair->Server, RestOf(destination), result), "bc");
}

// Once a record is encrypted its sequence number is used up. If the records the first destination
// refused were dropped, the peer would find a gap and reject whatever follows, so the engine has
// to keep them and put them ahead of the next ones.
TEST_F(TlsEngine, RecordsADestinationRefusedComeFirstNextTime)
{
  // A destination that is not a memory stream and takes nothing.
  class TRefusingStream : public TStream {
  public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    void SetSize(int64_t) override {}
  };
  auto pair = GoodPair();
  pair->Handshake();
  TMemoryStream first = MemoryStreamOf("first");
  TRefusingStream refusing;
  // A write that takes 0 bytes surfaces as EWriteError, yet the session stays usable: the
  // plaintext "first" is already encrypted and must not be passed in again.
  EXPECT_THROW(pair->Client.Encrypt(first, refusing, first.Size()), EWriteError);
  TMemoryStream second = MemoryStreamOf("second");
  TMemoryStream records;
  EXPECT_EQ(pair->Client.Encrypt(second, records, second.Size()), trOk);
  TvoTlsResult result;
  EXPECT_EQ(TEnginePair::Open(pair->Server, RestOf(records), result), "firstsecond");
  EXPECT_EQ(result, trOk);
}

TEST_F(TlsEngine, PartialRecordsAreKeptUntilTheRestArrives)
{
  auto pair = GoodPair();
  pair->Handshake();
  const std::string first = TEnginePair::Seal(pair->Server, "first");
  const std::string second = TEnginePair::Seal(pair->Server, "second");
  const std::string third = TEnginePair::Seal(pair->Server, "third");
  TvoTlsResult result;

  // Five bytes or fewer: nothing to decrypt yet.
  EXPECT_EQ(TEnginePair::Open(pair->Client, first.substr(0, 5), result), "");
  EXPECT_EQ(result, trIncompleteRecord);
  // The record arrives as bytes 0 to 4, 5 to 14 and 15 to the end. The engine joins the pieces
  // itself, so the caller passes new bytes and does not resend earlier ones.
  EXPECT_EQ(TEnginePair::Open(pair->Client, first.substr(5, 10), result), "");
  EXPECT_EQ(result, trIncompleteRecord);
  EXPECT_EQ(TEnginePair::Open(pair->Client, first.substr(15), result), "first");
  EXPECT_EQ(result, trOk);

  // Two whole records and half a third.
  const std::string batch = first.substr(0, 0) + second + third + TEnginePair::Seal(pair->Server, "fourth");
  // The cut falls 9 bytes into the record of "fourth", past its 5-byte header but before its end.
  const size_t cut = second.size() + third.size() + 9;
  EXPECT_EQ(TEnginePair::Open(pair->Client, batch.substr(0, cut), result), "secondthird");
  // trPartialRecord means that plaintext was delivered and the start of another record is held;
  // trIncompleteRecord, as above, means that nothing could be delivered yet.
  EXPECT_EQ(result, trPartialRecord);
  EXPECT_EQ(TEnginePair::Open(pair->Client, batch.substr(cut), result), "fourth");
  EXPECT_EQ(result, trOk);

  // The remainder comes back empty: every byte has been taken over.
  TMemoryStream input = MemoryStreamOf(third.substr(0, 4));
  TMemoryStream plain;
  // The same stream serves as input and as the place for the remainder, so its size of 0 shows
  // that the four bytes moved into the engine. They are fewer than a record header and are not
  // decrypted.
  EXPECT_EQ(pair->Client.Decrypt(input, plain, input), trIncompleteRecord);
  EXPECT_EQ(input.Size(), 0);
}

TEST_F(TlsEngine, SessionTicketsAloneLeaveNothingPending)
{
  auto pair = GoodPair({tfUseTLS13});
  // The server's tickets, sent after the handshake, went to the client with its last step
  // and wait there for the next Decrypt.
  EXPECT_EQ(pair->Handshake(), trDoneWithExtraData);
  TvoTlsResult result;
  // An empty input still makes the engine work through what it holds. Tickets carry no application
  // data, so the text is empty, but the result must be trOk and not trIncompleteRecord, or a
  // reader would wait for the rest of a record that is already complete.
  EXPECT_EQ(TEnginePair::Open(pair->Client, "", result), "");
  EXPECT_EQ(result, trOk);
  // In TLS 1.3 a session becomes resumable through a ticket, so this holds only because the
  // Decrypt above processed them.
  EXPECT_TRUE(pair->Client.Session().IsResumable());
}

TEST_F(TlsEngine, HandshakeBytesFollowedByApplicationDataInOneBuffer)
{
  auto pair = GoodPair({tfUseTLS12});
  // Run until the server has sent its last flight, then append its first record.
  TMemoryStream buffer;
  TvoCertificateList none(false);
  // The buffer works in both directions: received bytes go in and the token to send comes out. A
  // client starts with an empty one and gets its hello back.
  ASSERT_EQ(pair->Client.Negotiate(buffer, none, false), trSendToken);
  std::string toServer = RestOf(buffer);
  TvoTlsResult client = trSendToken;
  // The limit of six rounds turns a handshake that makes no progress into a failed assertion
  // instead of an endless loop.
  for (int round = 0; round < 6 && client != trDoneWithExtraData; ++round) {
    TMemoryStream serverBuffer = MemoryStreamOf(toServer);
    TvoTlsResult server = pair->Server.Negotiate(serverBuffer, none, false);
    // The server asks for its certificate without using up the client's bytes, so the same buffer
    // goes in again, now with the list.
    if (server == trNeedCertificate)
      server = pair->Server.Negotiate(serverBuffer, pair->ServerCertificate.List, true);
    std::string toClient = RestOf(serverBuffer);
    // trOk means the server has finished, so it can already encrypt. Its last flight and the first
    // record then reach the client in one piece, and the client must finish on the former and keep
    // the latter.
    if (server == trOk)
      toClient += TEnginePair::Seal(pair->Server, "220 ready");
    TMemoryStream clientBuffer = MemoryStreamOf(toClient);
    client = pair->Client.Negotiate(clientBuffer, none, false);
    toServer = RestOf(clientBuffer);
  }
  ASSERT_EQ(client, trDoneWithExtraData);
  EXPECT_TRUE(pair->Client.Verified());
  TvoTlsResult result;
  // The record was held by the engine during the handshake; opening nothing brings it out, with no
  // further bytes from the server.
  EXPECT_EQ(TEnginePair::Open(pair->Client, "", result), "220 ready");
  EXPECT_EQ(result, trOk);
}

TEST_F(TlsEngine, NegotiateWithNothingReceivedNeedsMoreData)
{
  // TLS 1.2, where the client answers the server's whole flight with a token of its own.
  auto pair = GoodPair({tfUseTLS12});
  TMemoryStream buffer;
  TvoCertificateList none(false);
  ASSERT_EQ(pair->Client.Negotiate(buffer, none, false), trSendToken);
  TMemoryStream empty;
  // After the hello has gone out, an empty buffer no longer starts anything; the engine must not
  // send a second hello.
  EXPECT_EQ(pair->Client.Negotiate(empty, none, false), trNeedMoreData);
  // Half a server flight is not enough either.
  TMemoryStream hello = MemoryStreamOf(RestOf(buffer));
  ASSERT_EQ(pair->Server.Negotiate(hello, pair->ServerCertificate.List, true), trSendToken);
  const std::string flight = RestOf(hello);
  TMemoryStream half = MemoryStreamOf(flight.substr(0, flight.size() / 2));
  EXPECT_EQ(pair->Client.Negotiate(half, none, false), trNeedMoreData);
  // The first half was taken over by the engine, so the next call gets just the second half.
  EXPECT_EQ(half.Size(), 0);
  TMemoryStream rest = MemoryStreamOf(flight.substr(flight.size() / 2));
  EXPECT_EQ(pair->Client.Negotiate(rest, none, false), trSendToken);
}

// Each row changes the certificate, the target name or the flags and gives the status expected. An
// ignore flag turns the matching failure into X509_V_OK, while a flag for another kind of failure
// leaves it standing, as "expired, wrong flag" shows. A target that is an IP address is matched as
// an address and has its own mismatch code.
TEST_F(TlsEngine, VerificationFailuresAndTheFlagsThatIgnoreThem)
{
  const auto& certs = TestCertificates();
  struct TCase {
    const char* Name;
    std::string Certificate;
    std::string Key;
    std::string Target;
    TvoCertificateVerifyFlags Flags;
    int Status;
  } cases[] = {
    {"good", certs.ServerCertificate, certs.ServerKey, "localhost", {}, X509_V_OK},
    {"good by address", certs.ServerCertificate, certs.ServerKey, "127.0.0.1", {}, X509_V_OK},
    {"wrong name", certs.ServerCertificate, certs.ServerKey, "ftp.example.com", {}, X509_V_ERR_HOSTNAME_MISMATCH},
    {"wrong address", certs.ServerCertificate, certs.ServerKey, "127.0.0.2", {}, X509_V_ERR_IP_ADDRESS_MISMATCH},
    {"wrong name ignored",
     certs.ServerCertificate,
     certs.ServerKey,
     "ftp.example.com",
     {cfIgnoreCommonNameInvalid},
     X509_V_OK},
    {"other host", certs.OtherHostCertificate, certs.OtherHostKey, "localhost", {}, X509_V_ERR_HOSTNAME_MISMATCH},
    {"expired", certs.ExpiredCertificate, certs.ExpiredKey, "localhost", {}, X509_V_ERR_CERT_HAS_EXPIRED},
    {"expired ignored", certs.ExpiredCertificate, certs.ExpiredKey, "localhost", {cfIgnoreDateInvalid}, X509_V_OK},
    {"expired, wrong flag",
     certs.ExpiredCertificate,
     certs.ExpiredKey,
     "localhost",
     {cfIgnoreUnknownAuthority},
     X509_V_ERR_CERT_HAS_EXPIRED},
    {"self-signed",
     certs.SelfSignedCertificate,
     certs.SelfSignedKey,
     "localhost",
     {},
     X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
    {"self-signed ignored",
     certs.SelfSignedCertificate,
     certs.SelfSignedKey,
     "localhost",
     {cfIgnoreUnknownAuthority},
     X509_V_OK},
    {"everything ignored",
     certs.ExpiredCertificate,
     certs.ExpiredKey,
     "elsewhere",
     {cfIgnoreChainPolicyErrors},
     X509_V_OK},
    {"revocation unknown", certs.ServerCertificate, certs.ServerKey, "localhost", {}, X509_V_ERR_UNABLE_TO_GET_CRL},
  };
  for (const auto& c : cases) {
    TEnginePair pair(c.Certificate, c.Key, c.Target);
    pair.Client.SetCertificateFlags(c.Flags);
    // This row has the same inputs as "good" and differs in the chain flags alone, which are
    // chosen by its name; renaming the row would drop the revocation check. The status arises
    // because no revocation list is available for the certificate.
    if (std::string(c.Name) == "revocation unknown")
      pair.Client.SetCertChainFlags({rfCheckEndOnly});
    // A failed verification does not throw: the handshake completes, and the caller has to look at
    // Verified() before using the session.
    pair.Handshake();
    EXPECT_EQ(pair.Client.LastStatus(), c.Status) << c.Name << ": " << pair.Client.LastStatusText();
    EXPECT_EQ(pair.Client.Verified(), c.Status == X509_V_OK) << c.Name;
    EXPECT_EQ(pair.Client.LastStatusText(), X509_verify_cert_error_string(c.Status)) << c.Name;
    // The certificate is kept even when it was rejected, so that a caller can show it.
    ASSERT_NE(pair.Client.PeerCertificate(), nullptr) << c.Name;
  }
}

// The roots are kept between handshakes, but a trust file edited in between must count.
TEST_F(TlsEngine, AnEditedTrustFileTakesEffectAtTheNextHandshake)
{
  const auto& certs = TestCertificates();
  auto contents = [](const std::string& APath) {
    std::ifstream file(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const std::string trustFile = certs.Folder + "/edited-trust.pem";
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before the next handshake reads it.
  std::ofstream(trustFile, std::ios::binary) << contents(certs.CaCertificate);
  setenv("SSL_CERT_FILE", trustFile.c_str(), 1);
  // Builds a new pair on each call, so that a changed answer can come from the trust file and not
  // from an earlier session.
  auto verifiedSelfSigned = [&] {
    TEnginePair pair(certs.SelfSignedCertificate, certs.SelfSignedKey);
    pair.Handshake();
    return pair.Client.Verified();
  };
  EXPECT_FALSE(verifiedSelfSigned());
  // Path and environment stay the same and just the contents grow, so roots remembered by path
  // alone would still give false here. With the self-signed certificate among the roots, its chain
  // verifies.
  std::ofstream(trustFile, std::ios::binary | std::ios::app) << contents(certs.SelfSignedCertificate);
  EXPECT_TRUE(verifiedSelfSigned());
  // The environment belongs to the whole process; later tests need the usual trust back before
  // this file disappears.
  test::TrustTestCertificateAuthority();
  std::remove(trustFile.c_str());
}

// A context is shared by clients with equal keys, and each acquisition hands out a reference that
// the caller has to free. Both the flags and the second member of the key tell contexts apart.
TEST(TlsClientContexts, OnePerSettingsForTheWholeProcess)
{
  const TvoTlsClientContextKey keys[] = {
    {kDefaultTlsFlags, false}, {kDefaultTlsFlags, true}, {{tfUseTLS12}, false}, {{tfUseTLS12, tfUseTLS13}, false}};
  SSL_CTX* first[std::size(keys)];
  for (size_t i = 0; i < std::size(keys); ++i)
    first[i] = AcquireClientTlsContext(keys[i]);
  // The references in first are held throughout the comparison, so two equal pointers mean one
  // shared context and not an address used again after a release.
  for (size_t i = 0; i < std::size(keys); ++i) {
    SSL_CTX* again = AcquireClientTlsContext(keys[i]);
    EXPECT_EQ(again, first[i]) << i;
    for (size_t k = 0; k < i; ++k)
      EXPECT_NE(first[k], first[i]) << k << " " << i;
    SSL_CTX_free(again);
  }
  for (SSL_CTX* context : first)
    SSL_CTX_free(context);
  // Released references leave the shared context usable for the next client.
  SSL_CTX* later = AcquireClientTlsContext(keys[0]);
  EXPECT_EQ(later, first[0]);
  // Equal pointers alone would not prove that the context is alive; creating a connection from it
  // uses it.
  SSL* connection = SSL_new(later);
  EXPECT_NE(connection, nullptr);
  SSL_free(connection);
  SSL_CTX_free(later);
}

// Clients on one shared context: the host name, the certificate asked for and the
// protocol settings of one never reach another, whatever the order of their handshakes.
TEST_F(TlsEngine, ClientsOnASharedContextKeepTheirOwnSettings)
{
  const auto& certs = TestCertificates();
  TOwnCertificate clientCertificate(certs.ClientCertificate, certs.ClientKey);
  // Rows 0, 1, 3 and 5 agree in flags and strength, as do rows 2 and 4, but they differ in target
  // or certificate request. A setting stored on the context instead of the connection would show
  // up in a neighbouring row.
  struct TCase {
    const char* Target;
    bool AskForCertificate;
    TvoTlsFlags Flags;
    bool Strong;
    bool Verified;
    const char* Protocol;
  } cases[] = {
    {"localhost", true, {tfUseTLS12, tfUseTLS13}, false, true, "TLSv1.3"},
    {"elsewhere", false, {tfUseTLS12, tfUseTLS13}, false, false, "TLSv1.3"},
    {"localhost", false, {tfUseTLS12}, true, true, "TLSv1.2"},
    {"localhost", true, {tfUseTLS12, tfUseTLS13}, false, true, "TLSv1.3"},
    {"elsewhere", true, {tfUseTLS12}, true, false, "TLSv1.2"},
    {"localhost", false, {tfUseTLS12, tfUseTLS13}, false, true, "TLSv1.3"},
  };
  // All connections live side by side; each is judged once every one has shaken hands.
  std::vector<std::unique_ptr<TEnginePair>> pairs;
  for (const auto& c : cases) {
    auto pair = std::make_unique<TEnginePair>(certs.ServerChain, certs.ServerKey, c.Target);
    // The server keeps its default flags, so the protocol expected in a row follows from the
    // client's flags.
    pair->Client.SetTLSFlags(c.Flags);
    pair->Client.SetUseStrongCryptoAlgorithms(c.Strong);
    pair->Server.SetRequireClientCertificate(c.AskForCertificate);
    // The certificate is on offer in every pair, so whether it is used depends on the server's
    // request alone. It is declared before the pairs and outlives them.
    pair->ClientCertificate = &clientCertificate;
    pair->Handshake();
    pairs.push_back(std::move(pair));
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    const TCase& c = cases[i];
    TEnginePair& pair = *pairs[i];
    EXPECT_EQ(pair.Client.Verified(), c.Verified) << i << ": " << pair.Client.LastStatusText();
    EXPECT_EQ(pair.ClientWasAsked, c.AskForCertificate) << i;
    EXPECT_EQ(pair.Server.PeerCertificate() != nullptr, c.AskForCertificate) << i;
    EXPECT_EQ(pair.Client.ProtocolName(), c.Protocol) << i;
    if (c.Strong) {
      // rfind with position 0 tests for a prefix. TLS 1.3 suite names do not contain the key
      // exchange, which is why the rows with Strong set use TLS 1.2.
      EXPECT_EQ(pair.Client.CipherName().rfind("ECDHE-", 0), 0u) << i << ": " << pair.Client.CipherName();
    }
    TvoTlsResult result;
    // Data flows on every connection, including those whose host name did not match, and shows
    // that the later handshakes left the earlier keys intact.
    EXPECT_EQ(TEnginePair::Open(pair.Server, TEnginePair::Seal(pair.Client, "still mine"), result), "still mine") << i;
  }
}

// Covers both answers to a server's request in both protocol versions, which carry client
// certificates in different parts of the handshake.
TEST_F(TlsEngine, ClientCertificateGivenWhenTheServerAsks)
{
  const auto& certs = TestCertificates();
  for (bool give : {true, false}) {
    for (TvoTlsFlags flags : {TvoTlsFlags{tfUseTLS12}, TvoTlsFlags{tfUseTLS13}}) {
      auto pair = GoodPair(flags);
      TOwnCertificate client(certs.ClientCertificate, certs.ClientKey);
      pair->ClientCertificate = give ? &client : nullptr;
      pair->Server.SetRequireClientCertificate(true);
      pair->Handshake();
      EXPECT_TRUE(pair->ClientWasAsked);
      EXPECT_TRUE(pair->Client.Verified());
      EXPECT_TRUE(pair->Server.Verified());
      if (give) {
        ASSERT_NE(pair->Server.PeerCertificate(), nullptr);
        EXPECT_EQ(pair->Server.PeerCertificate()->SubjectName(), "voftp test client");
      } else {
        // Without a certificate the handshake still completes and the server's Verified() is true,
        // so the peer certificate is what tells whether the client sent one.
        EXPECT_EQ(pair->Server.PeerCertificate(), nullptr);
      }
    }
  }
  // Not asked: the certificate is never used.
  auto pair = GoodPair();
  pair->Handshake();
  EXPECT_FALSE(pair->ClientWasAsked);
}

TEST_F(TlsEngine, ServerWithoutCertificateKeepsAskingForOne)
{
  TvoTlsClientSspi client;
  TMemoryStream buffer;
  TvoCertificateList none(false);
  ASSERT_EQ(client.Negotiate(buffer, none, false), trSendToken);
  const std::string hello = RestOf(buffer);
  TvoTlsServerSspi server;
  TMemoryStream input = MemoryStreamOf(hello);
  EXPECT_EQ(server.Negotiate(input, none, false), trNeedCertificate);
  // Saying that a certificate is supplied while the list is empty changes nothing: the server asks
  // again instead of failing, and a caller may retry with the same input.
  EXPECT_EQ(server.Negotiate(input, none, true), trNeedCertificate);
  EXPECT_EQ(RestOf(input), hello); // the client's bytes are still there for the retry

  // A certificate without its key cannot serve either.
  auto bare = LoadCertificateFromPem(TestCertificates().ServerChain, TestCertificates().ServerKey);
  TvoCertificateList onlyChain(false);
  // The list receives a raw pointer to a certificate that bare owns, so bare has to stay alive
  // while the list is in use.
  onlyChain.Add(bare.Chain[0].get());
  EXPECT_EQ(server.Negotiate(input, onlyChain, true), trNeedCertificate);
}

TEST_F(TlsEngine, CloseNotifyBothWays)
{
  for (bool clientCloses : {true, false}) {
    auto pair = GoodPair({tfUseTLS12, tfUseTLS13});
    pair->Handshake();
    // The cast gives both branches of the conditional a common base type, so that one body serves
    // either direction.
    TvoTlsSspi& closer = clientCloses ? static_cast<TvoTlsSspi&>(pair->Client) : pair->Server;
    TvoTlsSspi& other = clientCloses ? static_cast<TvoTlsSspi&>(pair->Server) : pair->Client;
    TMemoryStream token;
    ASSERT_EQ(closer.Shutdown(token), trSendCloseToken);
    // Shutdown ends the session on the closing side at once, without waiting for the peer's
    // answer, and the verification result goes with it.
    EXPECT_FALSE(closer.Verified());
    TvoTlsResult result;
    // When the server closes, the bytes it left after the handshake have to precede the close
    // token, since the client must open records in order.
    const std::string pending = clientCloses ? std::string() : pair->ToClient;
    EXPECT_EQ(TEnginePair::Open(other, pending + RestOf(token), result), "");
    EXPECT_EQ(result, trPeerClosed);
    // A second shutdown has no session left to close.
    TMemoryStream again;
    EXPECT_EQ(closer.Shutdown(again), trOk);
    EXPECT_EQ(again.Size(), 0);
  }
}

// The highest version both sides allow wins. Flags for SSL 2 and SSL 3 next to TLS 1.2 do not
// change the outcome, and sets without a common version make the handshake throw instead of
// falling back to a version that was not asked for.
TEST_F(TlsEngine, ProtocolFlagsSelectVersions)
{
  struct TCase {
    TvoTlsFlags Client;
    TvoTlsFlags Server;
    const char* Protocol; // nullptr: no common version
  } cases[] = {
    {kDefaultTlsFlags, kDefaultTlsFlags, "TLSv1.3"},
    {kDefaultTlsFlags, {tfUseTLS12}, "TLSv1.2"}, // a server without TLS 1.3 is still met
    {{tfUseTLS12}, kDefaultTlsFlags, "TLSv1.2"},
    {{tfUseSSL2, tfUseSSL3, tfUseTLS12}, kDefaultTlsFlags, "TLSv1.2"},
    {{tfUseTLS13}, {tfUseTLS12, tfUseTLS13}, "TLSv1.3"},
    {{}, {}, "TLSv1.3"}, // nothing we can speak asked for: the library's defaults
    {{tfUseTLS13}, {tfUseTLS12}, nullptr},
    {{tfUseTLS12}, {tfUseTLS13}, nullptr},
  };
  const auto& certs = TestCertificates();
  for (const auto& c : cases) {
    TEnginePair pair(certs.ServerChain, certs.ServerKey);
    pair.Client.SetTLSFlags(c.Client);
    pair.Server.SetTLSFlags(c.Server);
    if (!c.Protocol) {
      EXPECT_THROW(pair.Handshake(), EvoSSPIError);
      continue;
    }
    pair.Handshake();
    EXPECT_EQ(pair.Client.ProtocolName(), c.Protocol);
  }
}

// TLS 1.3 is left out of the flags because its suites are forward secret anyway and would hide the
// effect. The setting is made on the client alone, so its own offer must be what narrows the
// choice.
TEST_F(TlsEngine, StrongCryptographyAllowsOnlyForwardSecretAeadSuites)
{
  auto pair = GoodPair({tfUseTLS, tfUseTLS11, tfUseTLS12});
  pair->Client.SetUseStrongCryptoAlgorithms(true);
  pair->Handshake();
  const std::string cipher = pair->Client.CipherName();
  EXPECT_EQ(cipher.rfind("ECDHE-", 0), 0u) << cipher;
  EXPECT_TRUE(cipher.find("GCM") != std::string::npos || cipher.find("CHACHA20") != std::string::npos) << cipher;
}

TEST_F(TlsEngine, GarbageInsteadOfAHandshakeFailsClearly)
{
  const std::string garbage = "SSH-2.0-OpenSSH_9.2\r\n" + std::string(64, '\x01');
  {
    TvoTlsServerSspi server;
    // The certificate is supplied from the start, so the server goes on to parse the input instead
    // of stopping at trNeedCertificate.
    TOwnCertificate own(TestCertificates().ServerCertificate, TestCertificates().ServerKey);
    TMemoryStream input = MemoryStreamOf(garbage);
    try {
      server.Negotiate(input, own.List, true);
      FAIL() << "garbage accepted";
    } catch (const EvoSSPIError& e) {
      // A positive code with "SSL routines" in the text marks an error reported by OpenSSL, as
      // opposed to the engine's own negative codes, so the library's reason reaches the caller.
      EXPECT_GT(e.ErrorCode(), 0);
      EXPECT_NE(std::string(e.what()).find("SSL routines"), std::string::npos) << e.what();
    }
  }
  {
    TvoTlsClientSspi client;
    TMemoryStream buffer;
    TvoCertificateList none(false);
    ASSERT_EQ(client.Negotiate(buffer, none, false), trSendToken);
    // A server greeting in plain text, as from a port that does not speak TLS: its first byte,
    // '2', is no TLS record type, so the client must throw and not wait for more data.
    TMemoryStream input = MemoryStreamOf("220 Welcome to the FTP server\r\n");
    EXPECT_THROW(client.Negotiate(input, none, false), EvoSSPIError);
  }
  {
    // A corrupted record in the data phase.
    auto pair = GoodPair();
    pair->Handshake();
    std::string record = TEnginePair::Seal(pair->Server, "payload");
    // Flips one bit inside the 16-byte tag at the end of the record. The length in the header
    // stays right, so the record counts as complete and fails authentication instead of being held
    // as partial.
    record[record.size() - 3] ^= 0x40;
    TvoTlsResult result;
    EXPECT_THROW(TEnginePair::Open(pair->Client, record, result), EvoSSPIError);
  }
}

} // namespace
} // namespace vo
