// Feeds arbitrary bytes to the FTP component as everything its server says, over a real
// loopback connection: the reading of reply lines in pieces (multi-line replies, lines
// cut anywhere, NUL bytes, lone CR or LF), reply codes, the character set of replies
// and FEAT, and the exchanges of a session (greeting, login, features, PWD, SIZE, NOOP,
// CWD, QUIT). The input is cut into pieces at every 0x1E and 0x1F byte: the first piece
// goes out once the client has connected; one after 0x1E when the client has sent its
// next command; one after 0x1F as soon as the client has read something or sent a
// command, so that a reply may arrive in several reads. After the last piece the server
// stops sending. Only the library's own errors may come out.
#include "../voLoopbackListener.h"
#include "ftp/voFtp.h"
#include "platform/voException.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxInput = 32768;
constexpr char kAfterCommand = '\x1e';
constexpr char kAfterRead = '\x1f';
// A harness wait that the input leaves without an answer ends at once: every piece is in
// the loopback socket before the client waits for it, so waiting would find nothing more.
constexpr int32_t kTimeOutMs = 0;
// The connect, which the loopback completes a moment later, is waited for.
constexpr int32_t kConnectTimeOutMs = 1000;

struct TPiece {
  std::string Bytes;
  /// Sent after a read of the client as well, not only after a command.
  bool AfterRead = false;
};

std::vector<TPiece> Pieces(const std::string& AInput)
{
  std::vector<TPiece> pieces(1);
  for (const char c : AInput) {
    if (c == kAfterCommand || c == kAfterRead)
      pieces.push_back({{}, c == kAfterRead});
    else
      pieces.back().Bytes += c;
  }
  return pieces;
}

/// The process's loopback listener, whose one connection of this input the harness serves
/// on the client's own thread, from the client's events.
class TScriptedServer {
public:
  explicit TScriptedServer(std::vector<TPiece> APieces) : FPieces(std::move(APieces))
  {
    FHandle = SharedLoopbackListener(FPort);
  }
  ~TScriptedServer()
  {
    // Closed only now, so that unread commands cannot reset the connection early.
    if (FPeer >= 0)
      ::close(FPeer);
  }
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  int32_t Port() const noexcept { return FPort; }

  /// The client has connected: accept it and send the first piece.
  void Accept()
  {
    if (FPeer < 0 && FNext == 0)
      FPeer = ::accept4(FHandle, nullptr, nullptr, SOCK_CLOEXEC);
    SendNextPiece();
  }

  void CommandSent() { SendNextPiece(); }
  void BytesRead()
  {
    if (FNext < FPieces.size() && FPieces[FNext].AfterRead)
      SendNextPiece();
  }

private:
  /// Sends the next piece; after the last one the server stops sending.
  void SendNextPiece()
  {
    if (FPeer < 0 || FNext >= FPieces.size())
      return;
    const std::string& piece = FPieces[FNext++].Bytes;
    if (!piece.empty() && ::send(FPeer, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) {
      // A client that has gone is part of what is tried.
    }
    if (FNext == FPieces.size())
      ::shutdown(FPeer, SHUT_WR);
  }

  std::vector<TPiece> FPieces;
  size_t FNext = 0;
  int FHandle = -1;
  int FPeer = -1;
  int32_t FPort = 0;
};

// Reports every batch of reply bytes the command client has read, before it decodes it.
class THarnessFtp : public vo::TvoFtp {
public:
  explicit THarnessFtp(TScriptedServer& AServer) : FServer(AServer) {}

  std::string GetResponseCharSet(vo::TMemoryStream& ABytes) override
  {
    FServer.BytesRead();
    return vo::TvoFtp::GetResponseCharSet(ABytes);
  }

private:
  TScriptedServer& FServer;
};

const char* const kCharSets[] = {"", "utf-8", "ISO-8859-1"};

template <typename TOperation>
void Try(TOperation AOperation)
{
  try {
    AOperation();
  } catch (const vo::Exception&) {
    // Refused replies, unreadable ones and the end of the server's words end here.
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize > kMaxInput)
    return 0;
  TScriptedServer server(Pieces(std::string(reinterpret_cast<const char*>(AData), ASize)));
  if (server.Port() == 0)
    return 0;
  THarnessFtp ftp(server);
  ftp.SetServer("127.0.0.1");
  ftp.SetPort(server.Port());
  ftp.SetTimeOut(kTimeOutMs);
  ftp.SetConnectTimeOut(kConnectTimeOutMs);
  ftp.SetUserName("user");
  ftp.SetPassword("password");
  ftp.SetCharSet(kCharSets[ASize % 3]);
  ftp.SetFileNameEncoding(ASize % 2 == 0 ? vo::TvoFtpFileNameEncoding::feAutoDetect
                                         : vo::TvoFtpFileNameEncoding::feUseUtf8);
  ftp.GetConnection().OnReady = [&](vo::TObject*) { server.Accept(); };
  ftp.OnSendCommand = [&](vo::TObject*, const std::string&) { server.CommandSent(); };
  Try([&] { ftp.Open(); });
  if (ftp.Active()) {
    Try([&] { ftp.CurrentDirectory(); });
    Try([&] { ftp.RemoteFileSize("file"); });
    Try([&] { ftp.SendNoop(); });
    Try([&] { ftp.ChangeDirectory("dir"); });
  }
  Try([&] { ftp.Close(); });
  return 0;
}
