#pragma once

// Drivers that run our TLS engines against each other in memory and against a peer on
// a plain blocking socket, for the engine tests.

#include "platform/voStream.h"
#include "support/voLoopbackSocket.h"
#include "tls/voCertificateStore.h"
#include "tls/voSspiTls.h"

#include <string>

namespace vo::test {

TMemoryStream MemoryStreamOf(const std::string& ABytes);
std::string RestOf(TMemoryStream& AStream);

/// The certificate of our own side for an engine: loaded bundle and a non-owning list.
struct TOwnCertificate {
  TvoCertificateBundle Bundle;
  TvoCertificateList List{false};
  TOwnCertificate() = default;
  TOwnCertificate(const std::string& ACertificateFile, const std::string& AKeyFile);
};

/// A client engine and a server engine whose bytes are carried in memory.
struct TEnginePair {
  TvoTlsClientSspi Client;
  TvoTlsServerSspi Server;
  TOwnCertificate ServerCertificate;
  TOwnCertificate* ClientCertificate = nullptr; // given when the server asks
  bool ClientWasAsked = false;
  std::string ToServer; // bytes in flight
  std::string ToClient;

  explicit TEnginePair(const std::string& ACertificateFile, const std::string& AKeyFile,
                       const std::string& ATargetName = "localhost");
  /// Runs both handshakes to their end (bounded); the client's last result.
  TvoTlsResult Handshake();
  /// Encrypts APlain on one side and returns the records.
  static std::string Seal(TvoTlsSspi& AEngine, const std::string& APlain);
  /// Decrypts ARecords on one side; AResult is the step result.
  static std::string Open(TvoTlsSspi& AEngine, const std::string& ARecords, TvoTlsResult& AResult);

private:
  TvoTlsResult ClientStep(const std::string& AInput);
};

/// Runs AEngine's server side of a handshake with the client on ASocket (bounded, with the
/// test server certificate); the last flight is left in AFinalToken, unsent.
bool ServerHandshake(TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, std::string& AFinalToken);

/// A client engine talking to a server through a blocking loopback socket.
struct TSocketClient {
  TvoTlsClientSspi Engine;
  TLoopbackSocket Socket;
  TOwnCertificate* Certificate = nullptr; // offered when the server asks
  bool WasAsked = false;

  /// Connects and runs the handshake; returns its last step result.
  TvoTlsResult Connect(uint16_t APort);
  void Send(const std::string& APlain);
  /// Reads and decrypts until the plain text contains AText or the peer closes (bounded);
  /// renegotiation and key-update answers are sent on the way. APeerClosed tells whether a
  /// close-notify arrived.
  std::string ReadUntil(const std::string& AText, bool* APeerClosed = nullptr, int* ARenegotiations = nullptr);
  /// One receive, decrypted; AEnded on time-out, end of stream or close-notify.
  std::string ReadOnce(bool& APeerClosed, bool& AEnded, int* ARenegotiations = nullptr);
  /// Sends the close-notify token.
  void Close();
};

} // namespace vo::test
