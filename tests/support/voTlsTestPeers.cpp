/*
 * Drives TLS engines through handshakes and application data, either engine against engine in
 * memory or one engine over a loopback socket. Bytes received go into a memory stream rewound to
 * its start; Negotiate takes its input from that stream and leaves its output in the same one,
 * where RestOf picks it up. When a step returns trNeedCertificate, the same buffer goes through
 * Negotiate a second time with a certificate list and true. The socket client encrypts and
 * decrypts with the static helpers of the engine pair, and its handshake has to finish before it
 * sends or reads text. Many failures are reported to GoogleTest on the spot, so callers need a
 * running test.
 */
#include "support/voTlsTestPeers.h"

#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

namespace vo::test {

TMemoryStream MemoryStreamOf(const std::string& ABytes)
{
  TMemoryStream stream;
  stream.WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  // Engines and RestOf both work from the current position, so the stream must not stay at the end
  // of what was just written.
  stream.SetPosition(0);
  return stream;
}

std::string RestOf(TMemoryStream& AStream)
{
  // Copies without moving the position: a second call returns the same bytes again.
  const int64_t position = AStream.Position();
  return std::string(reinterpret_cast<const char*>(AStream.Memory()) + position,
                     static_cast<size_t>(AStream.Size() - position));
}

bool ServerHandshake(TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, std::string& AFinalToken)
{
  TOwnCertificate own(TestCertificates().ServerChain, TestCertificates().ServerKey);
  for (int round = 0; round < 20; ++round) {
    const std::string received = ASocket.ReceiveSome(10000);
    if (received.empty())
      return false;
    TMemoryStream buffer = MemoryStreamOf(received);
    // The certificate goes in with the first call, whereas TEnginePair::Handshake waits for
    // trNeedCertificate.
    const TvoTlsResult result = AEngine.Negotiate(buffer, own.List, true);
    if (result == trSendToken)
      ASocket.SendAll(RestOf(buffer));
    if (result == trOk || result == trDoneWithExtraData) {
      AFinalToken = RestOf(buffer);
      return true;
    }
  }
  return false;
}

TOwnCertificate::TOwnCertificate(const std::string& ACertificateFile, const std::string& AKeyFile)
  : Bundle(LoadCertificateFromPem(ACertificateFile, AKeyFile))
{
  // The list borrows pointers that Bundle owns, so Bundle must stay unchanged while List is in
  // use. The own certificate goes first, then its chain.
  List.Add(Bundle.Certificate.get());
  for (auto& certificate : Bundle.Chain)
    List.Add(certificate.get());
}

TEnginePair::TEnginePair(const std::string& ACertificateFile, const std::string& AKeyFile,
                         const std::string& ATargetName)
  : ServerCertificate(ACertificateFile, AKeyFile)
{
  Client.SetTargetName(ATargetName);
}

TvoTlsResult TEnginePair::ClientStep(const std::string& AInput)
{
  TMemoryStream buffer = MemoryStreamOf(AInput);
  TvoCertificateList none(false);
  TvoTlsResult result = Client.Negotiate(buffer, none, false);
  if (result == trNeedCertificate) {
    ClientWasAsked = true;
    // Without a client certificate the empty list is the answer, so the handshake goes on and the
    // server decides.
    result = Client.Negotiate(buffer, ClientCertificate ? ClientCertificate->List : none, true);
  }
  if (result == trSendToken || result == trOk || result == trDoneWithExtraData)
    ToServer += RestOf(buffer);
  return result;
}

TvoTlsResult TEnginePair::Handshake()
{
  // Empty input makes the client produce its first flight.
  TvoTlsResult client = ClientStep("");
  bool serverDone = false;
  for (int round = 0; round < 20; ++round) {
    if (!ToServer.empty()) {
      TMemoryStream buffer = MemoryStreamOf(ToServer);
      ToServer.clear();
      TvoCertificateList none(false);
      TvoTlsResult server = Server.Negotiate(buffer, none, false);
      if (server == trNeedCertificate)
        server = Server.Negotiate(buffer, ServerCertificate.List, true);
      // Failure results pass on their bytes too, so the client gets to see what the server
      // answered.
      if (server != trNeedMoreData)
        ToClient += RestOf(buffer);
      serverDone = server == trOk || server == trDoneWithExtraData;
    }
    if (!ToClient.empty()) {
      // ToClient is emptied before the step, so the step needs its own copy of the input.
      const std::string input = ToClient;
      ToClient.clear();
      client = ClientStep(input);
    }
    const bool clientDone = client == trOk || client == trDoneWithExtraData;
    // A client that has just finished may have queued its last flight; another round must hand
    // that to the server first.
    if (clientDone && serverDone && ToServer.empty())
      return client;
  }
  ADD_FAILURE() << "handshake did not finish";
  return client;
}

std::string TEnginePair::Seal(TvoTlsSspi& AEngine, const std::string& APlain)
{
  TMemoryStream source = MemoryStreamOf(APlain);
  TMemoryStream records;
  EXPECT_EQ(AEngine.Encrypt(source, records, static_cast<int64_t>(APlain.size())), trOk);
  return records.DataString();
}

std::string TEnginePair::Open(TvoTlsSspi& AEngine, const std::string& ARecords, TvoTlsResult& AResult)
{
  TMemoryStream buffer = MemoryStreamOf(ARecords);
  TMemoryStream plain;
  AResult = AEngine.Decrypt(buffer, plain, buffer);
  return plain.DataString();
}

TvoTlsResult TSocketClient::Connect(uint16_t APort)
{
  if (!Socket.Connect(APort)) {
    ADD_FAILURE() << "cannot connect to port " << APort;
    return trNoProgress;
  }
  TMemoryStream buffer;
  TvoCertificateList none(false);
  TvoTlsResult result = Engine.Negotiate(buffer, none, false);
  for (int round = 0; round < 50; ++round) {
    if (result == trSendToken || result == trOk || result == trDoneWithExtraData) {
      EXPECT_TRUE(Socket.SendAll(RestOf(buffer)));
      // The last flight is sent before returning, since the server may still wait for it.
      if (result != trSendToken)
        return result;
    }
    bool closed = false;
    const std::string received = Socket.ReceiveSome(10000, &closed);
    if (received.empty()) {
      ADD_FAILURE() << (closed ? "server closed during the handshake" : "handshake timed out");
      return trNoProgress;
    }
    buffer = MemoryStreamOf(received);
    result = Engine.Negotiate(buffer, none, false);
    if (result == trNeedCertificate) {
      WasAsked = true;
      result = Engine.Negotiate(buffer, Certificate ? Certificate->List : none, true);
    }
  }
  ADD_FAILURE() << "handshake did not finish";
  return result;
}

void TSocketClient::Send(const std::string& APlain)
{
  EXPECT_TRUE(Socket.SendAll(TEnginePair::Seal(Engine, APlain)));
}

std::string TSocketClient::ReadOnce(bool& APeerClosed, bool& AEnded, int* ARenegotiations)
{
  bool closed = false;
  const std::string received = Socket.ReceiveSome(10000, &closed);
  // A time-out or a bare end of stream sets only AEnded; APeerClosed is kept for a close-notify.
  if (received.empty()) {
    AEnded = true;
    return {};
  }
  TvoTlsResult result;
  std::string plain = TEnginePair::Open(Engine, received, result);
  if (result == trRenegotiate) {
    if (ARenegotiations)
      ++*ARenegotiations;
    TMemoryStream buffer;
    TvoCertificateList none(false);
    const TvoTlsResult answer = Engine.Negotiate(buffer, none, false);
    EXPECT_TRUE(answer == trOk || answer == trDoneWithExtraData) << int(answer);
    Socket.SendAll(RestOf(buffer));
    // The engine still holds records that came with the handshake message; empty input decrypts
    // them. This also replaces result, so a close-notify among them is noticed below.
    if (answer == trDoneWithExtraData)
      plain += TEnginePair::Open(Engine, "", result);
  }
  if (result == trPeerClosed) {
    APeerClosed = true;
    AEnded = true;
  }
  return plain;
}

std::string TSocketClient::ReadUntil(const std::string& AText, bool* APeerClosed, int* ARenegotiations)
{
  std::string plain;
  bool closed = false;
  bool ended = false;
  // The search covers all text so far, so AText may arrive split over several reads. An empty
  // AText matches at once and nothing is read.
  for (int round = 0; round < 200 && !ended && plain.find(AText) == std::string::npos; ++round)
    plain += ReadOnce(closed, ended, ARenegotiations);
  if (APeerClosed)
    *APeerClosed = closed;
  return plain;
}

void TSocketClient::Close()
{
  TMemoryStream buffer;
  if (Engine.Shutdown(buffer) == trSendCloseToken)
    Socket.SendAll(buffer.DataString());
}

} // namespace vo::test
