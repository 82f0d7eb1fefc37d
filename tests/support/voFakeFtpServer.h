#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo::test {

/// A scripted FTP server on loopback for replies that real servers will not give on demand.
///
/// The test writes a script before `Start`: the replies to send, where to read the client's
/// commands, and what to do on data connections. A thread of the server then plays the
/// script against one client, in order, and records every command line it read, so the test
/// can compare the exact commands afterwards. Every wait of the server is bounded by
/// `StepTimeOut`; a step that fails (time-out, client gone) is recorded in `Errors` and
/// ends the script. After the last step the server keeps the control connection open and
/// goes on recording commands without answering, until the client closes or `Stop`.
///
/// Passive data connections are accepted on a listener opened by the constructor
/// (`PassiveReply` and `ExtendedPassiveReply` announce it); active ones are made to the
/// address of the last PORT or EPRT command, which must be a loopback address.
///
/// The script is built and started on one thread; the query functions may be called from
/// any thread while the script runs.
class TFakeFtpServer {
public:
  /// Listens on 127.0.0.1, or on ::1 with AIpV6.
  explicit TFakeFtpServer(bool AIpV6 = false);
  ~TFakeFtpServer();
  TFakeFtpServer(const TFakeFtpServer&) = delete;
  TFakeFtpServer& operator=(const TFakeFtpServer&) = delete;

  /// The control port on Host().
  uint16_t Port() const noexcept { return FControlPort; }
  /// The passive data port on Host().
  uint16_t PassivePort() const noexcept { return FPassivePort; }
  /// "227 Entering Passive Mode (127,0,0,1,p1,p2)." for the passive listener.
  std::string PassiveReply() const;
  /// "229 Entering Extended Passive Mode (|||port|)" for the passive listener.
  std::string ExtendedPassiveReply() const;
  /// "127.0.0.1", or "::1" for a server on IPv6.
  std::string Host() const { return FIpV6 ? "::1" : "127.0.0.1"; }

  /// Milliseconds any single step may wait (default 5000).
  void SetStepTimeOut(int ATimeOutMs) noexcept { FStepTimeOut = ATimeOutMs; }

  // Script steps, played in the order they were added.
  /// Sends the bytes as they are on the control connection.
  TFakeFtpServer& Send(std::string ABytes);
  /// Sends the text followed by CR LF (a multi-line reply holds its own inner CR LFs).
  TFakeFtpServer& Reply(const std::string& AText);
  /// Reads one command line from the client and records it.
  TFakeFtpServer& Receive();
  /// Receive, then Reply(AText).
  TFakeFtpServer& Answer(const std::string& AText);
  /// Waits AMs milliseconds (to make the client read a reply in separate pieces).
  TFakeFtpServer& Pause(int AMs);
  /// Runs AAction on the server's thread at this point of the exchange (to change the
  /// client's disk while a command of it is in flight, say).
  TFakeFtpServer& Run(std::function<void()> AAction);
  /// Closes the control connection.
  TFakeFtpServer& CloseControl();
  /// Accepts the next control connection (the first one is accepted before any step).
  TFakeFtpServer& AcceptControl();
  /// Accepts a data connection on the passive listener.
  TFakeFtpServer& AcceptData();
  /// Connects a data connection to the address of the last PORT command.
  TFakeFtpServer& ConnectData();
  /// Sends bytes on the data connection; a client that closes it early is not an error.
  TFakeFtpServer& SendData(std::string ABytes);
  /// Reads the data connection until the client closes it and records what arrived.
  TFakeFtpServer& ReceiveData();
  /// Closes the data connection.
  TFakeFtpServer& CloseData();
  /// Waits (at most ATimeOutMs) until the client has sent something on the data
  /// connection, without reading it; nothing in time is an error.
  TFakeFtpServer& AwaitData(int ATimeOutMs);

  /// Starts playing the script.
  void Start();
  /// Ends the script and closes every connection; also done by the destructor.
  void Stop();

  /// Waits until the script has been played to its end (or failed); false on time-out.
  bool WaitUntilDone(int ATimeOutMs);
  /// Waits until at least ACount command lines have been recorded; false on time-out.
  bool WaitForCommands(size_t ACount, int ATimeOutMs);

  /// The command lines read so far, without their CR LF.
  std::vector<std::string> Commands() const;
  /// The bytes of every ReceiveData step, in order.
  std::vector<std::string> ReceivedData() const;
  /// What went wrong while playing the script (empty when all went as written).
  std::vector<std::string> Errors() const;
  /// Control connections accepted so far.
  int ControlConnectionCount() const;

private:
  using TStep = std::function<bool()>;

  TFakeFtpServer& AddStep(TStep AStep);
  void Run();
  void PlayScript();
  void RecordUntilClosed();
  bool AcceptInto(int AListener, int& AConnection, const char* AWhat);
  bool ReadCommand(bool AReportClose);
  bool SendAll(int AFd, const std::string& ABytes, bool AClosingIsError);
  bool WaitReady(int AFd, short AEvents, int ATimeOutMs);
  void RecordError(std::string AText);
  void CloseFd(int& AFd) noexcept;

  std::vector<TStep> FScript;
  std::thread FThread;
  int FStepTimeOut = 5000;
  bool FIpV6 = false;

  int FControlListener = -1;
  int FPassiveListener = -1;
  uint16_t FControlPort = 0;
  uint16_t FPassivePort = 0;
  int FControl = -1;
  int FData = -1;
  int FWake[2] = {-1, -1};
  std::string FControlBuffer;

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FCommands;
  std::vector<std::string> FReceivedData;
  std::vector<std::string> FErrors;
  int FControlConnections = 0;
  bool FDone = false;
  std::atomic<bool> FStopping{false};
};

} // namespace vo::test
