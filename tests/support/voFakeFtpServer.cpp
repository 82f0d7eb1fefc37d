/*
 * Plays a scripted FTP conversation with one client over real loopback sockets. The builder
 * methods queue closures in FScript; Start launches a thread that accepts the control connection,
 * runs the closures in order until one returns false, and then goes on recording commands. Socket
 * waits go through WaitReady, which also polls a wake pipe so that Stop can interrupt them. The
 * sockets and FControlBuffer belong to the script thread while it runs. Recorded commands, data
 * and errors are shared with the querying threads under FLock, and FChanged wakes the waiting
 * ones.
 */
#include "support/voFakeFtpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vo::test {

namespace {

// A listener on 127.0.0.1, or on ::1 with AIpV6.
int OpenLoopbackListener(uint16_t& APort, bool AIpV6)
{
  const int fd = ::socket(AIpV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error(std::string("fake FTP server: socket: ") + std::strerror(errno));
  // Large enough for either family. The port stays 0, so bind lets the kernel pick a free one and
  // getsockname below reads it back.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (AIpV6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    length = sizeof(address);
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(address);
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if (::bind(fd, address, length) != 0 || ::listen(fd, 4) != 0 || ::getsockname(fd, address, &length) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw std::runtime_error(std::string("fake FTP server: listen: ") + std::strerror(error));
  }
  APort = ntohs(AIpV6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                      : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return fd;
}

void SetNonBlocking(int AFd)
{
  ::fcntl(AFd, F_SETFL, ::fcntl(AFd, F_GETFL) | O_NONBLOCK);
}

// The address of "PORT h1,h2,h3,h4,p1,p2", when it is a loopback address.
bool ParsePortCommand(const std::string& ACommand, sockaddr_in& AAddress)
{
  unsigned h[4], p[2];
  char tail = 0;
  // The trailing %c converts only when something follows the sixth number, which makes the count 7
  // and rejects the line. "PORT 127,0,0,1,4,210" gives 6 and port 4 * 256 + 210 = 1234.
  if (std::sscanf(ACommand.c_str(), "PORT %u,%u,%u,%u,%u,%u%c", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1], &tail) != 6)
    return false;
  // %u also accepts numbers that do not fit in a byte, such as 256, and these would spill into the
  // neighbouring fields of the address.
  for (unsigned byte : {h[0], h[1], h[2], h[3], p[0], p[1]})
    if (byte > 255)
      return false;
  if (h[0] != 127)
    return false;
  AAddress = {};
  AAddress.sin_family = AF_INET;
  AAddress.sin_addr.s_addr = htonl((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3]);
  AAddress.sin_port = htons(static_cast<uint16_t>(p[0] * 256 + p[1]));
  return true;
}

// The address of "EPRT |1|127.x.x.x|port|" or "EPRT |2|::1|port|".
bool ParseEprtCommand(const std::string& ACommand, sockaddr_storage& AAddress, socklen_t& ALength)
{
  char family = 0;
  char host[64] = {};
  unsigned port = 0;
  char tail = 0;
  if (std::sscanf(ACommand.c_str(), "EPRT |%c|%63[^|]|%u|%c", &family, host, &port, &tail) != 3 || port == 0 ||
      port > 65535)
    return false;
  AAddress = {};
  if (family == '2') {
    auto& address = reinterpret_cast<sockaddr_in6&>(AAddress);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    ALength = sizeof(address);
    return ::inet_pton(AF_INET6, host, &address.sin6_addr) == 1 && IN6_IS_ADDR_LOOPBACK(&address.sin6_addr);
  }
  auto& address = reinterpret_cast<sockaddr_in&>(AAddress);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  ALength = sizeof(address);
  return family == '1' && ::inet_pton(AF_INET, host, &address.sin_addr) == 1 &&
         (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

// The data address of the last PORT or EPRT command.
bool ParseDataAddress(const std::string& ACommand, sockaddr_storage& AAddress, socklen_t& ALength)
{
  // Anything that is not EPRT goes to the PORT parser, which also turns down the empty string that
  // ConnectData passes when no such command was recorded.
  if (ACommand.rfind("EPRT ", 0) == 0)
    return ParseEprtCommand(ACommand, AAddress, ALength);
  sockaddr_in address{};
  if (!ParsePortCommand(ACommand, address))
    return false;
  std::memcpy(&AAddress, &address, sizeof(address));
  ALength = sizeof(address);
  return true;
}

} // namespace

// Both listeners are open before any thread exists, so the ports can be put into replies while the
// script is written, and a client may connect before Start: the kernel queues it. Throws
// std::runtime_error when a socket or the pipe cannot be made.
TFakeFtpServer::TFakeFtpServer(bool AIpV6) : FIpV6(AIpV6)
{
  if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("fake FTP server: pipe: ") + std::strerror(errno));
  FControlListener = OpenLoopbackListener(FControlPort, AIpV6);
  FPassiveListener = OpenLoopbackListener(FPassivePort, AIpV6);
}

TFakeFtpServer::~TFakeFtpServer()
{
  // The thread polls the listeners and the pipe, so it has to be joined before they are closed.
  Stop();
  CloseFd(FControlListener);
  CloseFd(FPassiveListener);
  CloseFd(FWake[0]);
  CloseFd(FWake[1]);
}

std::string TFakeFtpServer::PassiveReply() const
{
  // The port travels as two decimal bytes: 50000 becomes "195,80", since 195 * 256 + 80 = 50000.
  return "227 Entering Passive Mode (127,0,0,1," + std::to_string(FPassivePort / 256) + "," +
         std::to_string(FPassivePort % 256) + ").";
}

std::string TFakeFtpServer::ExtendedPassiveReply() const
{
  return "229 Entering Extended Passive Mode (|||" + std::to_string(FPassivePort) + "|)";
}

TFakeFtpServer& TFakeFtpServer::AddStep(TStep AStep)
{
  // The script thread reads FScript without a lock, so the vector must not change while that
  // thread exists.
  if (FThread.joinable())
    throw std::logic_error("fake FTP server: the script cannot change once started");
  FScript.push_back(std::move(AStep));
  return *this;
}

TFakeFtpServer& TFakeFtpServer::Send(std::string ABytes)
{
  return AddStep([this, bytes = std::move(ABytes)] { return SendAll(FControl, bytes, true); });
}

TFakeFtpServer& TFakeFtpServer::Reply(const std::string& AText)
{
  return Send(AText + "\r\n");
}

TFakeFtpServer& TFakeFtpServer::Receive()
{
  return AddStep([this] { return ReadCommand(true); });
}

TFakeFtpServer& TFakeFtpServer::Answer(const std::string& AText)
{
  return Receive().Reply(AText);
}

TFakeFtpServer& TFakeFtpServer::Run(std::function<void()> AAction)
{
  // AAction must not throw: an exception leaving the thread's function would terminate the whole
  // test program.
  return AddStep([AAction = std::move(AAction)] {
    AAction();
    return true;
  });
}

TFakeFtpServer& TFakeFtpServer::Pause(int AMs)
{
  return AddStep([this, AMs] {
    // Waiting on the wake pipe lets Stop cut a pause short.
    pollfd wake{FWake[0], POLLIN, 0};
    ::poll(&wake, 1, AMs);
    // False after Stop, which ends the script here instead of running the next step.
    return !FStopping;
  });
}

TFakeFtpServer& TFakeFtpServer::CloseControl()
{
  return AddStep([this] {
    CloseFd(FControl);
    // Bytes left from the closed connection must not be taken for the start of a command on the
    // next one.
    FControlBuffer.clear();
    return true;
  });
}

TFakeFtpServer& TFakeFtpServer::AcceptControl()
{
  return AddStep([this] {
    CloseFd(FControl);
    FControlBuffer.clear();
    return AcceptInto(FControlListener, FControl, "control");
  });
}

TFakeFtpServer& TFakeFtpServer::AcceptData()
{
  return AddStep([this] {
    CloseFd(FData);
    return AcceptInto(FPassiveListener, FData, "passive data");
  });
}

TFakeFtpServer& TFakeFtpServer::ConnectData()
{
  return AddStep([this] {
    CloseFd(FData);
    std::string port;
    {
      // The lock covers only the search for the newest address command; connecting can take as
      // long as the step time-out and must not block the query functions.
      std::lock_guard<std::mutex> lock(FLock);
      for (auto it = FCommands.rbegin(); it != FCommands.rend() && port.empty(); ++it)
        if (it->rfind("PORT ", 0) == 0 || it->rfind("EPRT ", 0) == 0)
          port = *it;
    }
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    if (!ParseDataAddress(port, address, addressLength)) {
      RecordError("no PORT or EPRT command with a loopback address to connect to (last: \"" + port + "\")");
      return false;
    }
    FData = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A non-blocking connect returns at once with EINPROGRESS, so the waiting happens in
    // WaitReady, where it is bounded and Stop can interrupt it.
    SetNonBlocking(FData);
    if (::connect(FData, reinterpret_cast<sockaddr*>(&address), addressLength) != 0 && errno != EINPROGRESS) {
      RecordError(std::string("active data connect failed: ") + std::strerror(errno));
      return false;
    }
    if (!WaitReady(FData, POLLOUT, FStepTimeOut)) {
      RecordError("timed out connecting the active data connection");
      return false;
    }
    // The socket becomes ready when the connect fails as well as when it succeeds; SO_ERROR tells
    // which.
    int error = 0;
    socklen_t length = sizeof(error);
    ::getsockopt(FData, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      RecordError(std::string("active data connect failed: ") + std::strerror(error));
      return false;
    }
    return true;
  });
}

TFakeFtpServer& TFakeFtpServer::SendData(std::string ABytes)
{
  return AddStep([this, bytes = std::move(ABytes)] { return SendAll(FData, bytes, false); });
}

TFakeFtpServer& TFakeFtpServer::ReceiveData()
{
  return AddStep([this] {
    std::string received;
    char buffer[65536];
    for (;;) {
      // The time-out applies to each wait for more bytes, not to the whole transfer. FStepTimeOut
      // is read when the step runs, not when it is added.
      if (!WaitReady(FData, POLLIN, FStepTimeOut)) {
        RecordError("timed out reading the data connection (" + std::to_string(received.size()) + " bytes so far)");
        return false;
      }
      const ssize_t n = ::recv(FData, buffer, sizeof(buffer), 0);
      if (n > 0) {
        received.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR))
        continue;
      break; // closed by the client (or reset)
    }
    // Stored in one piece after the end of the stream, so each entry is one finished step; a step
    // that times out leaves only an error.
    std::lock_guard<std::mutex> lock(FLock);
    FReceivedData.push_back(std::move(received));
    FChanged.notify_all();
    return true;
  });
}

TFakeFtpServer& TFakeFtpServer::CloseData()
{
  return AddStep([this] {
    CloseFd(FData);
    return true;
  });
}

TFakeFtpServer& TFakeFtpServer::AwaitData(int ATimeOutMs)
{
  return AddStep([this, ATimeOutMs] {
    if (WaitReady(FData, POLLIN, ATimeOutMs))
      return true;
    RecordError("nothing arrived on the data connection within " + std::to_string(ATimeOutMs) + " ms");
    return false;
  });
}

void TFakeFtpServer::Start()
{
  if (FThread.joinable())
    throw std::logic_error("fake FTP server: already started");
  FThread = std::thread([this] { Run(); });
}

void TFakeFtpServer::Stop()
{
  if (!FThread.joinable())
    return;
  // The flag is set before the byte is written, so a woken thread sees it. Nothing reads the byte,
  // so the pipe stays readable and later waits also return at once.
  FStopping = true;
  const char wake = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake[1], &wake, 1);
  FThread.join();
  // Closed only after the join, because the thread uses both descriptors without a lock.
  CloseFd(FControl);
  CloseFd(FData);
}

void TFakeFtpServer::Run()
{
  PlayScript();
  {
    // Set whether the script succeeded or failed, so WaitUntilDone says nothing about success;
    // Errors does. Commands may still grow afterwards.
    std::lock_guard<std::mutex> lock(FLock);
    FDone = true;
    FChanged.notify_all();
  }
  RecordUntilClosed();
}

void TFakeFtpServer::PlayScript()
{
  if (!AcceptInto(FControlListener, FControl, "control"))
    return;
  for (size_t i = 0; i < FScript.size(); ++i) {
    if (FStopping || !FScript[i]()) {
      // When the second of five steps fails, i is 1 and the text reads "before step 3 of 5". A
      // failing last step skips nothing, so only its own error is recorded.
      if (i + 1 < FScript.size())
        RecordError("script stopped before step " + std::to_string(i + 2) + " of " + std::to_string(FScript.size()));
      return;
    }
  }
}

void TFakeFtpServer::RecordUntilClosed()
{
  while (!FStopping && FControl >= 0 && ReadCommand(false)) {
  }
}

bool TFakeFtpServer::AcceptInto(int AListener, int& AConnection, const char* AWhat)
{
  if (!WaitReady(AListener, POLLIN, FStepTimeOut)) {
    RecordError(std::string("timed out waiting for the ") + AWhat + " connection");
    return false;
  }
  AConnection = ::accept4(AListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (AConnection < 0) {
    RecordError(std::string("accepting the ") + AWhat + " connection failed: " + std::strerror(errno));
    return false;
  }
  // Each Send goes out at once, so a reply written in pieces arrives in pieces.
  const int one = 1;
  ::setsockopt(AConnection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  // Comparing addresses tells the control connection from a data connection, so only the former is
  // counted.
  if (&AConnection == &FControl) {
    std::lock_guard<std::mutex> lock(FLock);
    ++FControlConnections;
  }
  return true;
}

bool TFakeFtpServer::ReadCommand(bool AReportClose)
{
  for (;;) {
    // The buffer is searched before the socket is read, so two commands that arrive in one packet
    // are returned by two calls.
    const size_t end = FControlBuffer.find('\n');
    if (end != std::string::npos) {
      std::string line = FControlBuffer.substr(0, end);
      FControlBuffer.erase(0, end + 1);
      // A badly ended line is still recorded as a command, beside the error. RecordError takes
      // FLock itself, so it has to be called before the lock below.
      if (line.empty() || line.back() != '\r')
        RecordError("command line not ended by CR LF: \"" + line + "\"");
      else
        line.pop_back();
      std::lock_guard<std::mutex> lock(FLock);
      FCommands.push_back(std::move(line));
      FChanged.notify_all();
      return true;
    }
    // Within the script the wait is bounded and a silent client is an error; after the script
    // (AReportClose false) it lasts until a command, a close or Stop.
    if (!WaitReady(FControl, POLLIN, AReportClose ? FStepTimeOut : -1)) {
      if (AReportClose && !FStopping)
        RecordError("timed out waiting for a command");
      return false;
    }
    char buffer[4096];
    const ssize_t n = ::recv(FControl, buffer, sizeof(buffer), 0);
    if (n > 0) {
      FControlBuffer.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (AReportClose)
      RecordError("the client closed the control connection while a command was expected");
    // Sets FControl to -1, which also makes later control steps fail at once in WaitReady.
    CloseFd(FControl);
    return false;
  }
}

bool TFakeFtpServer::SendAll(int AFd, const std::string& ABytes, bool AClosingIsError)
{
  size_t sent = 0;
  while (sent < ABytes.size()) {
    if (!WaitReady(AFd, POLLOUT, FStepTimeOut)) {
      RecordError("timed out sending (" + std::to_string(sent) + " of " + std::to_string(ABytes.size()) +
                  " bytes sent)");
      return false;
    }
    // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error return instead of a SIGPIPE that would kill the test.
    const ssize_t n = ::send(AFd, ABytes.data() + sent, ABytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (AClosingIsError) {
      RecordError(std::string("sending failed: ") + std::strerror(errno));
      return false;
    }
    return true; // the client closed the data connection early, as an aborting client does
  }
  return true;
}

// Waits for AEvents on AFd (or for the peer closing it), bounded by ATimeOutMs (-1: until
// Stop); false on time-out, on Stop and for a closed descriptor.
bool TFakeFtpServer::WaitReady(int AFd, short AEvents, int ATimeOutMs)
{
  // poll ignores negative descriptors, so without this check a missing connection would cost the
  // full time-out.
  if (AFd < 0)
    return false;
  pollfd fds[2] = {{AFd, AEvents, 0}, {FWake[0], POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, ATimeOutMs);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0 || FStopping || (fds[1].revents & POLLIN))
      return false;
    // Hang-up and error conditions count as ready too; the following recv or send finds out which
    // it is.
    return fds[0].revents != 0;
  }
}

void TFakeFtpServer::RecordError(std::string AText)
{
  // FLock is not recursive, so callers must not hold it.
  std::lock_guard<std::mutex> lock(FLock);
  FErrors.push_back(std::move(AText));
  FChanged.notify_all();
}

void TFakeFtpServer::CloseFd(int& AFd) noexcept
{
  if (AFd >= 0)
    ::close(AFd);
  AFd = -1;
}

bool TFakeFtpServer::WaitUntilDone(int ATimeOutMs)
{
  std::unique_lock<std::mutex> lock(FLock);
  // The predicate is tested before waiting and after each wake-up, so a script that has already
  // ended returns true at once and unrelated notifications do not end the wait.
  return FChanged.wait_for(lock, std::chrono::milliseconds(ATimeOutMs), [this] { return FDone; });
}

bool TFakeFtpServer::WaitForCommands(size_t ACount, int ATimeOutMs)
{
  std::unique_lock<std::mutex> lock(FLock);
  return FChanged.wait_for(lock, std::chrono::milliseconds(ATimeOutMs), [&] { return FCommands.size() >= ACount; });
}

std::vector<std::string> TFakeFtpServer::Commands() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return FCommands;
}

std::vector<std::string> TFakeFtpServer::ReceivedData() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return FReceivedData;
}

std::vector<std::string> TFakeFtpServer::Errors() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return FErrors;
}

int TFakeFtpServer::ControlConnectionCount() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return FControlConnections;
}

} // namespace vo::test
