#pragma once

#include "client/voTcpClient.h"
#include "client/voTcpClientTls.h"
#include "platform/voExport.h"
#include "platform/voFormat.h"
#include "platform/voScopeGuard.h"
#include "platform/voStream.h"
#include "platform/voStringList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vo VOFTP_EXPORT {

/// Reply codes an exchange accepts, in order; a 0 entry ends the list early. The list
/// holding the single code 1 never raises: the wait goes on until a line reports code 1.
using TvoResponseCodes = std::vector<int32_t>;

// The numbers of the library-wide table in the README: no other code uses them.
/// A command holding CR or LF would smuggle a second command onto the line.
inline constexpr int32_t tceLineBreakInCommand = -141;
/// A reply line longer than kMaxReplyLineLength bytes.
inline constexpr int32_t tceReplyLineTooLong = -142;
/// A reply of more than kMaxReplyLines lines or kMaxReplySize bytes.
inline constexpr int32_t tceReplyTooLarge = -143;

/// Upper bounds of what one reply may hold, far above any real server's replies; they
/// keep a hostile server from filling memory with an endless line or endless lines.
inline constexpr int64_t kMaxReplyLineLength = int64_t{4} * 1024 * 1024;
inline constexpr int32_t kMaxReplyLines = 100000;
inline constexpr int64_t kMaxReplySize = int64_t{64} * 1024 * 1024;

/// The fixed text of one of the command client's own codes above; empty for any other.
std::string CommandClientCheckMessage(int32_t ACode);

using TvoTcpTextEvent = std::function<void(TObject* Sender, const std::string& AText)>;
using TvoTcpListEvent = std::function<void(TObject* Sender, TStringList& AList)>;
using TvoTcpResponseCodeEvent =
  std::function<void(TObject* Sender, const std::string& AResponse, int32_t& AResponseCode)>;

/// The client of a line-oriented request/reply protocol: sends command lines, collects
/// the reply lines, recognises the final line of a reply by its code (GetResponseCode) and
/// raises EvoTcpClientError (message: the trimmed reply text, code: the reply code) for a
/// final line whose code the caller does not accept. Derived protocols plug in through
/// OpenSession, CloseSession, GetResponseCode, ExchangeCommand and the character-set hooks.
/// Used from one thread.
class TvoTcpCommandClient : public TvoTcpClientTls {
public:
  explicit TvoTcpCommandClient(TComponent* AOwner = nullptr);
  ~TvoTcpCommandClient() override;

  /// Not used by this class; for the derived protocol's login.
  const std::string& UserName() const noexcept { return FUserName; }
  void SetUserName(const std::string& AValue);
  const std::string& Password() const noexcept { return FPassword; }
  void SetPassword(const std::string& AValue);
  const std::string& Authorization() const noexcept { return FAuthorization; }
  /// Character set of commands and replies; empty: bytes and characters are the same.
  const std::string& CharSet() const noexcept { return FCharSet; }
  void SetCharSet(const std::string& AValue);

  /// The lines of the reply waited for last.
  TStringList& ResponseLines() noexcept { return FResponseLines; }
  /// The code of the last final line seen while scanning ResponseLines; 0 before.
  int32_t LastResponseCode() const noexcept { return FLastResponseCode; }

  /// Sends ACommand and CR LF without waiting; not connected raises EvoSocketError -6, a
  /// command holding CR or LF raises EvoTcpClientError -141 before anything is sent.
  void SendCommand(const std::string& ACommand);
  /// ExchangeCommand marked as an exchange (a Close from inside it sends no goodbye); a
  /// server that has hung up fails it first (RaiseIfServerHungUp).
  void SendCommandCheck(const std::string& ACommand, const TvoResponseCodes& ACodes);
  template <typename... TArgs>
  void SendCommandCheckFmt(std::string_view AFormat, const TvoResponseCodes& ACodes, const TArgs&... AArgs)
  {
    SendCommandCheck(Format(AFormat, AArgs...), ACodes);
  }
  /// SendCommandCheck that ignores socket, reply and TLS errors (not the not-connected
  /// check that comes first).
  void SendSilentCommand(const std::string& ACommand, const TvoResponseCodes& ACodes);
  template <typename... TArgs>
  void SendSilentCommandFmt(std::string_view AFormat, const TvoResponseCodes& ACodes, const TArgs&... AArgs)
  {
    SendSilentCommand(Format(AFormat, AArgs...), ACodes);
  }
  /// Reads until a complete line at or after AStartIndex has an accepted code; returns its
  /// index. A final line with another code raises the reply error (not under the list {1}).
  /// An empty list returns -1 when no line came after AStartIndex.
  int32_t WaitForResponse(int32_t AStartIndex, const TvoResponseCodes& ACodes);
  /// The first line at or after AStartIndex whose code is accepted, or -1; every non-zero
  /// code seen goes to LastResponseCode.
  int32_t FindResponse(int32_t AStartIndex, const TvoResponseCodes& ACodes);
  /// Reads one batch of reply bytes and adds them as lines; true when the last line is
  /// still incomplete. A line above kMaxReplyLineLength raises EvoTcpClientError -142, a
  /// reply above kMaxReplyLines or kMaxReplySize -143 (both close the connection); a
  /// server that closed the connection raises EvoSocketError -13 (seClosedByServer) once
  /// the lines it sent and nobody saw yet are reported. A connection aborted (Abort of the
  /// connection, from a handler inside the wait or another thread) raises EvoSocketError
  /// seAborted at the next read and is closed.
  bool ReadResponseLines(bool AAppendToLast);
  static bool IsCodeInList(int32_t ACode, const TvoResponseCodes& ACodes);
  /// When the server has closed the connection already (a session it ended for being
  /// idle), reads what it said before, which is in ResponseLines afterwards, and raises
  /// the reply error of its last final line ("421 Timeout."), or EvoSocketError -13 when
  /// it said nothing readable; the connection is closed then. Nothing otherwise.
  void RaiseIfServerHungUp();

  TvoTcpTextEvent OnSendCommand;
  /// Every reply line read reaches it: an accepted reply with all of ResponseLines once it
  /// is in, a refused one just before its error is raised.
  TvoTcpListEvent OnReceiveResponse;
  TvoProgressEvent OnProgress;
  TvoTcpResponseCodeEvent OnGetResponseCode;

  /// The protocol's session start, right after the connect; nothing here.
  virtual void OpenSession();
  /// The protocol's goodbye, before the connection closes; nothing here.
  virtual void CloseSession();
  /// 0 for a line that is not a final reply line; here whatever OnGetResponseCode says.
  virtual int32_t GetResponseCode(const std::string& ALine);
  virtual void ExchangeCommand(const std::string& ACommand, const TvoResponseCodes& ACodes);
  virtual void SetAuthorization(const std::string& AValue);
  virtual std::string GetCommandCharSet(const std::string& ACommand);
  /// ABytes holds the received bytes, positioned at their start.
  virtual std::string GetResponseCharSet(TMemoryStream& ABytes);
  /// Collects a dot-terminated text block after a status line (the status line and the
  /// dot are removed, dot-stuffing undone).
  virtual void ReceiveTextBlock(int64_t ATotalBytes);
  /// Clears ResponseLines, waits for an accepted reply and reports it.
  virtual void WaitResponse(const TvoResponseCodes& ACodes);

  void InternalOpen() override;
  void CloseConnection(bool ANotifyPeer) override;
  void CleanUp() override;

  virtual void DoSendCommand(const std::string& AText);
  virtual void DoReceiveResponse(TStringList& AList);
  virtual void DoProgress(int64_t ABytesProceed, int64_t ATotalBytes);
  virtual void DoGetResponseCode(const std::string& ALine, int32_t& ACode);

protected:
  /// Sets InExchange for its life and restores the value it had.
  class TExchangeScope : TScopedValue<bool> {
  public:
    explicit TExchangeScope(TvoTcpCommandClient& AClient) noexcept : TScopedValue(AClient.InExchangeFlag(), true) {}
  };

  /// The reply error for the current ResponseLines and LastResponseCode; lines read since
  /// the last report are reported first.
  [[noreturn]] void RaiseReplyError();
  /// DoReceiveResponse with the whole of ResponseLines; its lines count as reported.
  void ReportResponseLines();
  void SetLastResponseCode(int32_t AValue) noexcept { FLastResponseCode = AValue; }
  /// Close that swallows what a destructor must not throw.
  void CloseQuietly() noexcept;

private:
  std::string FUserName;
  std::string FPassword;
  std::string FAuthorization;
  std::string FCharSet;
  /// Adds the received text to ResponseLines and checks the reply limits.
  void AddResponseText(const std::string& AText, bool AAppendToLast);
  /// Reports the lines read so far, closes the connection and raises EvoSocketError
  /// seAborted.
  [[noreturn]] void RaiseAbortedWait();
  /// Closes the connection and raises the limit error ACode.
  [[noreturn]] void RaiseReplyLimit(int32_t ACode);

  TStringList FResponseLines;
  int32_t FLastResponseCode = 0;
  /// Bytes received since ResponseLines was last found empty.
  int64_t FReplySize = 0;
  /// Lines were read that no DoReceiveResponse has seen yet.
  bool FLinesUnreported = false;
  /// The bytes of one read of reply lines; kept, with its memory, for the next read.
  TMemoryStream FReceived;
};

} // namespace VOFTP_EXPORT
