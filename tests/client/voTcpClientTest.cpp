/*
 * Drives TvoTcpClient over real loopback sockets and checks its settings, events, connections,
 * SOCKS and proxy routes, and keep-alive ticks. In the tests that carry data, a scripted peer
 * plays the server, the client is pointed at it, and both ends' views are compared. What a peer
 * script stores is read only after Join, and a script that receives until close ends only once the
 * client has closed. The keep-alive tests also pump the calling thread's message loop, through
 * which the ticks arrive.
 */
#include "client/voTcpClient.h"

#include "net/voNetTestUtils.h"
#include "platform/voException.h"
#include "platform/voMessageLoop.h"
#include "platform/voSocketApi.h"
#include "platform/voStream.h"
#include "platform/voSystemError.h"
#include "platform/voTickCount.h"
#include "support/voLoopbackPeer.h"
#include "support/voSocksPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace vo {
namespace {

using test::Bytes;
using test::net::ExpectSocketError;
using test::net::StreamOf;
using test::TLoopbackPeer;
using test::TPeerSocket;
using test::TScriptedSocksPeer;

// Differs from the client's default of 60000, so the proxy test can tell a forwarded timeout from
// an untouched one.
constexpr int32_t kTimeOut = 5000;

// Runs the thread's messages until ADone holds or ATimeOutMs pass; returns ADone().
bool PumpUntil(const std::function<bool()>& ADone, uint32_t ATimeOutMs)
{
  TMessageLoop& loop = CurrentMessageLoop();
  const uint32_t start = GetTickCount();
  // Measures elapsed ticks instead of comparing with a computed end time. The short wait between
  // passes lets ADone be checked again even when no message arrives.
  while (!ADone() && TicksSince(start) < ATimeOutMs) {
    loop.Wait(nullptr, 0, 10, true);
    loop.ProcessMessages();
  }
  // Evaluated once more after the loop, so a condition met in the last pass still counts. ADone is
  // therefore called repeatedly and must not change what it tests.
  return ADone();
}

// Counts the events of a client.
struct TEventLog {
  int Changed = 0;
  int Opened = 0;
  int Closed = 0;

  // The handlers keep a pointer to this log and a reference to the client. Tests declare the log
  // before the client, so the client is destroyed first and cannot call into a dead log.
  void Attach(TvoTcpClient& AClient)
  {
    AClient.OnChanged = [this, &AClient](TObject* ASender) {
      EXPECT_EQ(ASender, &AClient);
      ++Changed;
    };
    AClient.OnOpen = [this, &AClient](TObject* ASender) {
      EXPECT_EQ(ASender, &AClient);
      ++Opened;
    };
    AClient.OnClose = [this, &AClient](TObject* ASender) {
      EXPECT_EQ(ASender, &AClient);
      ++Closed;
    };
  }
};

// Goes through the ordinary setters, so calling it after TEventLog::Attach can raise Changed.
// Tests that count changes set their values themselves.
void AimAt(TvoTcpClient& AClient, const TLoopbackPeer& APeer)
{
  AClient.SetServer(APeer.Address());
  AClient.SetPort(APeer.Port());
  AClient.SetTimeOut(kTimeOut);
}

// ---- Settings ----

TEST(TcpClient, DefaultSettings)
{
  // The SetCurrent entries of the setter test below repeat these defaults and expect no event. A
  // default changed here has to be changed there too.
  TvoTcpClient client;
  EXPECT_EQ(client.Server(), "");
  EXPECT_EQ(client.Port(), 0);
  EXPECT_EQ(client.LocalBinding(), "");
  EXPECT_EQ(client.BatchSize(), 8192);
  EXPECT_EQ(client.TimeOut(), 60000);
  EXPECT_EQ(client.BitsPerSec(), 0);
  EXPECT_FALSE(client.UseIpV6());
  EXPECT_EQ(client.KeepAlive(), 0);
  EXPECT_EQ(client.ConnectTimeOut(), 0);
  EXPECT_FALSE(client.DisableGuiProcessing());
  EXPECT_EQ(client.Proxy(), nullptr);
  EXPECT_FALSE(client.Active());
  EXPECT_FALSE(client.InExchange());
  const TvoFirewallSettings& firewall = client.FirewallSettings();
  EXPECT_EQ(firewall.FirewallType(), TvoFirewallType::ftSocks4);
  EXPECT_EQ(firewall.UserName(), "");
  EXPECT_EQ(firewall.Password(), "");
  EXPECT_EQ(firewall.Server(), "");
  EXPECT_EQ(firewall.Port(), 1080);
  EXPECT_TRUE(firewall.NeedResolveIP());
}

// A client's own stream, and a proxy component for the tests.

// A stream whose class shows that the client's own stream was installed on the tunnel.
class TMarkedStream : public TvoNetworkStream {};

class TMarkedClient : public TvoTcpClient {
public:
  // TTestProxy puts a plain TvoNetworkStream on the connection. Finding this class there after
  // Open shows that the client replaced the stream with its own once the tunnel stood.
  std::unique_ptr<TvoNetworkStream> CreateNetworkStream() override { return std::make_unique<TMarkedStream>(); }
};

// "Tunnels" by connecting straight to a loopback peer and remembers what it was asked.
class TTestProxy : public TvoTcpProxy {
public:
  using TvoTcpProxy::TvoTcpProxy;

  void OpenTunnel(const std::string& AHost, int32_t APort) override { OpenTunnelFor(nullptr, AHost, APort); }
  TvoTcpClientConnection& OpenTunnelFor(TvoTcpClientConnection* AConnection, const std::string& AHost,
                                        int32_t APort) override
  {
    // The requested target is only recorded. The socket goes to the proxy's own Server and Port,
    // so a test can ask for a host such as ftp.example.com without that name being looked up here.
    RequestedHost = AHost;
    RequestedPort = APort;
    // Null, as passed by OpenTunnel, selects the proxy's own connection; otherwise the caller's
    // connection is opened and returned.
    TvoTcpClientConnection& connection = AConnection ? *AConnection : GetConnection();
    connection.SetNetworkStream(std::make_unique<TvoNetworkStream>());
    connection.Open(Server(), Port());
    return connection;
  }

  std::string RequestedHost;
  int32_t RequestedPort = 0;
};

// SetCurrent passes the value a new client already has and must stay silent; SetNew passes a
// different one and must fire exactly one event.
struct TSetterCase {
  const char* Name;
  std::function<void(TvoTcpClient&)> SetCurrent;
  std::function<void(TvoTcpClient&)> SetNew;
};

TEST(TcpClient, SettersFireOnChangedOnlyForAChangedValue)
{
  // Outlives the clients made in the loop below, one of which is given its address.
  TTestProxy proxy;
  const std::vector<TSetterCase> cases = {
    {"Server", [](TvoTcpClient& c) { c.SetServer(""); }, [](TvoTcpClient& c) { c.SetServer("ftp.example.com"); }},
    {"Port", [](TvoTcpClient& c) { c.SetPort(0); }, [](TvoTcpClient& c) { c.SetPort(21); }},
    {"LocalBinding", [](TvoTcpClient& c) { c.SetLocalBinding(""); },
     [](TvoTcpClient& c) { c.SetLocalBinding("127.0.0.1"); }},
    {"BatchSize", [](TvoTcpClient& c) { c.SetBatchSize(8192); }, [](TvoTcpClient& c) { c.SetBatchSize(4096); }},
    {"TimeOut", [](TvoTcpClient& c) { c.SetTimeOut(60000); }, [](TvoTcpClient& c) { c.SetTimeOut(1000); }},
    {"BitsPerSec", [](TvoTcpClient& c) { c.SetBitsPerSec(0); }, [](TvoTcpClient& c) { c.SetBitsPerSec(8000); }},
    {"UseIpV6", [](TvoTcpClient& c) { c.SetUseIpV6(false); }, [](TvoTcpClient& c) { c.SetUseIpV6(true); }},
    {"KeepAlive", [](TvoTcpClient& c) { c.SetKeepAlive(0); }, [](TvoTcpClient& c) { c.SetKeepAlive(30000); }},
    {"ConnectTimeOut", [](TvoTcpClient& c) { c.SetConnectTimeOut(0); },
     [](TvoTcpClient& c) { c.SetConnectTimeOut(2000); }},
    {"DisableGuiProcessing", [](TvoTcpClient& c) { c.SetDisableGuiProcessing(false); },
     [](TvoTcpClient& c) { c.SetDisableGuiProcessing(true); }},
    {"Proxy", [](TvoTcpClient& c) { c.SetProxy(nullptr); }, [&proxy](TvoTcpClient& c) { c.SetProxy(&proxy); }},
  };
  // A fresh client and log for each setter keep the count at 0 and the defaults in force. For
  // Port, setting 0 leaves Changed at 0, then setting 21 makes it 1.
  for (const TSetterCase& setter : cases) {
    TEventLog events;
    TvoTcpClient client;
    events.Attach(client);
    setter.SetCurrent(client);
    EXPECT_EQ(events.Changed, 0) << setter.Name;
    setter.SetNew(client);
    EXPECT_EQ(events.Changed, 1) << setter.Name;
  }
}

TEST(TcpClient, FirewallSettingsAreCopiedWithoutOnChanged)
{
  TvoFirewallSettings settings;
  settings.SetFirewallType(TvoFirewallType::ftSocks5);
  settings.SetUserName("alice");
  settings.SetPassword("secret");
  settings.SetServer("socks.example.com");
  settings.SetPort(1081);
  settings.SetNeedResolveIP(false);

  TEventLog events;
  TvoTcpClient client;
  events.Attach(client);
  client.SetFirewallSettings(settings);
  // Altered after the hand-over: the client must still report socks.example.com, which shows that
  // it holds a copy and not a reference.
  settings.SetServer("changed.example.com");
  EXPECT_EQ(events.Changed, 0);
  const TvoFirewallSettings& copy = client.FirewallSettings();
  EXPECT_EQ(copy.FirewallType(), TvoFirewallType::ftSocks5);
  EXPECT_EQ(copy.UserName(), "alice");
  EXPECT_EQ(copy.Password(), "secret");
  EXPECT_EQ(copy.Server(), "socks.example.com");
  EXPECT_EQ(copy.Port(), 1081);
  EXPECT_FALSE(copy.NeedResolveIP());

  // Assigning from an object of an unrelated class must raise an error instead of being silently
  // ignored.
  TvoTcpClient foreign;
  EXPECT_THROW(client.FirewallSettings().Assign(foreign), EConvertError);
}

// ---- Open and Close ----

TEST(TcpClient, OpenAndCloseFireTheirEventsOnce)
{
  std::string received;
  TLoopbackPeer peer([&](TPeerSocket& ASocket) { received = ASocket.ReceiveUntilClose(); });
  TEventLog events;
  TvoTcpClient client;
  AimAt(client, peer);
  events.Attach(client);

  // Closing a client that was never opened does nothing and fires no event.
  client.Close();
  EXPECT_EQ(events.Closed, 0);
  client.Open();
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(events.Opened, 1);
  client.CheckConnected();
  // Open on an active client keeps the existing connection, so Opened stays at 1.
  client.Open();
  EXPECT_EQ(events.Opened, 1);
  client.GetConnection().WriteData(StreamOf("data").get());
  client.Close();
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(events.Closed, 1);
  client.Close();
  EXPECT_EQ(events.Closed, 1);
  // The peer's script returns only when it sees the close, so Join must follow client.Close(). It
  // must also precede the look at received, which the script assigns as its last step.
  peer.Join();
  EXPECT_EQ(received, "data");
}

TEST(TcpClient, PeerClosingEndsTheConnectionWithoutOnClose)
{
  TLoopbackPeer peer([](TPeerSocket& ASocket) { ASocket.SendAll("bye"); });
  TEventLog events;
  TvoTcpClient client;
  AimAt(client, peer);
  events.Attach(client);
  client.Open();
  std::string data;
  // One read may bring only part of the data, or just the end of the stream. Reading goes on until
  // the client notices the close and turns inactive, with ten attempts as the limit so a failure
  // cannot loop forever.
  for (int attempt = 0; attempt < 10 && client.Active(); ++attempt) {
    TMemoryStream chunk;
    client.GetConnection().ReadData(&chunk);
    data += chunk.DataString();
  }
  EXPECT_EQ(data, "bye");
  EXPECT_FALSE(client.Active());
  // OnClose belongs to an explicit Close. A connection that ends because a read met the peer's
  // close is reported through Active and CheckConnected instead.
  EXPECT_EQ(events.Closed, 0);
  ExpectSocketError([&] { client.CheckConnected(); }, seNotActive, "The connection to the server is not active");

  // The next Open connects again.
  TLoopbackPeer second([](TPeerSocket& ASocket) { ASocket.ReceiveUntilClose(); });
  AimAt(client, second);
  client.Open();
  EXPECT_TRUE(client.Active());
  // One for the first Open and one for the reconnect; the client object and its handlers are
  // reused.
  EXPECT_EQ(events.Opened, 2);
  client.Close();
}

TEST(TcpClient, BatchSizeZeroFailsBeforeAnyNetworkActivity)
{
  std::atomic<bool> connected{false};
  TLoopbackPeer peer([&](TPeerSocket&) { connected = true; }, false, 300);
  TEventLog events;
  TvoTcpClient client;
  AimAt(client, peer);
  // The firewall settings name the same peer, so a connection attempt by either route, direct or
  // through the firewall, would set connected.
  client.FirewallSettings().SetServer(peer.Address());
  client.FirewallSettings().SetPort(peer.Port());
  events.Attach(client);
  client.SetBatchSize(0);
  ExpectSocketError([&] { client.Open(); }, seInvalidBatchSize, "Invalid Batch Size");
  // Nobody is expected to connect, yet Join has to return. Only then is it certain that the flag
  // will no longer change.
  peer.Join();
  EXPECT_FALSE(connected);
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(events.Opened, 0);
}

TEST(TcpClient, FailedOpenReleasesTheConnection)
{
  TEventLog events;
  TvoTcpClient client;
  client.SetServer("127.0.0.1");
  // Nothing listens on this port, so the connect is refused at once instead of running into the
  // timeout.
  client.SetPort(test::UnusedLoopbackPort());
  client.SetTimeOut(kTimeOut);
  events.Attach(client);
  ExpectSocketError([&] { client.Open(); }, wsa::WSAECONNREFUSED);
  EXPECT_FALSE(client.Active());
  // Checks the socket itself, since an inactive client could still be holding an open handle.
  EXPECT_EQ(client.GetConnection().Socket().Handle(), kInvalidSocket);
  EXPECT_FALSE(client.InExchange());
  EXPECT_EQ(events.Opened, 0);
  EXPECT_EQ(events.Closed, 0);
}

TEST(TcpClient, RefusedTunnelReleasesTheConnection)
{
  // Each step gives the number of bytes to await and the reply to send. The 3-byte SOCKS5 greeting
  // is answered with 5, 0 (no authentication). The connect request for an IPv4 target has 4 + 4 +
  // 2 = 10 bytes and is answered with reply code 2, a refusal.
  TScriptedSocksPeer firewall({{3, {Bytes({5, 0})}}, {10, {Bytes({5, 2, 0, 1, 0, 0, 0, 0, 0, 0})}}},
                              TScriptedSocksPeer::TAfterSteps::asHangUp);
  TvoTcpClient client;
  client.SetServer("10.1.2.3");
  client.SetPort(21);
  client.SetTimeOut(kTimeOut);
  client.FirewallSettings().SetFirewallType(TvoFirewallType::ftSocks5);
  client.FirewallSettings().SetServer(firewall.Address());
  client.FirewallSettings().SetPort(firewall.Port());
  // The reply code from the firewall, 2, becomes the error code of the exception.
  ExpectSocketError([&] { client.Open(); }, 2, "SOCKS error: connection not allowed by ruleset");
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(client.GetConnection().Socket().Handle(), kInvalidSocket);
}

// ---- SOCKS streams made from the firewall settings ----

class TSocksClient : public TvoTcpClient {
public:
  using TvoTcpClient::CreateSocksStream;
};

TEST(TcpClient, CreateSocksStreamFollowsTheFirewallSettings)
{
  struct TCase {
    TvoFirewallType Type;
    bool NeedResolveIP;
    const char* Target;
  };
  // With NeedResolveIP true the name is passed on for the firewall to resolve; with false the
  // client looks up localhost itself and the target becomes 127.0.0.1. SOCKS5 is covered both
  // ways.
  const TCase cases[] = {{TvoFirewallType::ftSocks4, true, "localhost"},
                         {TvoFirewallType::ftSocks5, true, "localhost"},
                         {TvoFirewallType::ftSocks4a, false, "127.0.0.1"},
                         {TvoFirewallType::ftSocks5, false, "127.0.0.1"}};
  for (const TCase& testCase : cases) {
    TSocksClient client;
    TvoFirewallSettings& firewall = client.FirewallSettings();
    firewall.SetFirewallType(testCase.Type);
    firewall.SetNeedResolveIP(testCase.NeedResolveIP);
    firewall.SetUserName("alice");
    firewall.SetPassword("secret");
    auto stream = client.CreateSocksStream(std::make_unique<TvoNetworkStream>(), "localhost", 2121);
    switch (testCase.Type) {
    case TvoFirewallType::ftSocks4:
      // typeid demands the exact class, where a dynamic_cast would also accept a class derived
      // from it.
      EXPECT_EQ(typeid(*stream), typeid(TvoSocks4NetworkStream));
      break;
    case TvoFirewallType::ftSocks4a:
      EXPECT_EQ(typeid(*stream), typeid(TvoSocks4aNetworkStream));
      break;
    case TvoFirewallType::ftSocks5:
      EXPECT_EQ(typeid(*stream), typeid(TvoSocks5NetworkStream));
      break;
    }
    EXPECT_EQ(stream->TargetServer(), testCase.Target);
    EXPECT_EQ(stream->TargetPort(), 2121);
    EXPECT_EQ(stream->UserName(), "alice");
    EXPECT_EQ(stream->Password(), "secret");
  }
}

TEST(TcpClient, UnsupportedFirewallTypeFailsBeforeConnecting)
{
  std::atomic<bool> connected{false};
  TLoopbackPeer firewall([&](TPeerSocket&) { connected = true; }, false, 300);
  TvoTcpClient client;
  client.SetServer("10.1.2.3");
  client.SetPort(21);
  // A value outside the named types, to reach the error path. The firewall peer is real, so
  // connecting before the type check would be noticed.
  client.FirewallSettings().SetFirewallType(static_cast<TvoFirewallType>(7));
  client.FirewallSettings().SetServer(firewall.Address());
  client.FirewallSettings().SetPort(firewall.Port());
  try {
    client.Open();
    ADD_FAILURE() << "an unknown firewall type was accepted";
  } catch (const EvoTcpClientError& error) {
    EXPECT_EQ(error.ErrorCode(), -101);
    EXPECT_EQ(error.Message(), "Unsupported firewall type");
  }
  firewall.Join();
  EXPECT_FALSE(connected);
  EXPECT_FALSE(client.Active());
}

TEST(TcpClient, FirewallResolvesTheTargetUnlessToldOtherwise)
{
  // The name reaches the firewall as text: the client never looked it up.
  const std::string name = "localhost";
  TScriptedSocksPeer byName({{3, {Bytes({5, 0})}}, {5 + name.size() + 2, {Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 21})}}},
                            TScriptedSocksPeer::TAfterSteps::asRecord);
  // Looked up here: the address goes to the firewall.
  TScriptedSocksPeer byAddress({{3, {Bytes({5, 0})}}, {10, {Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 21})}}},
                               TScriptedSocksPeer::TAfterSteps::asRecord);
  for (TScriptedSocksPeer* firewall : {&byName, &byAddress}) {
    TvoTcpClient client;
    client.SetServer(name);
    client.SetPort(21);
    client.SetTimeOut(kTimeOut);
    TvoFirewallSettings& settings = client.FirewallSettings();
    settings.SetFirewallType(TvoFirewallType::ftSocks5);
    settings.SetServer(firewall->Address());
    settings.SetPort(firewall->Port());
    settings.SetNeedResolveIP(firewall == &byName);
    client.Open();
    EXPECT_TRUE(client.Active());
    client.Close();
  }
  // Request 0 is the greeting, request 1 the connect. Address type 3 announces a name, 9 is its
  // length, and the port follows high byte first, so 21 is sent as 0, 21.
  EXPECT_EQ(byName.Requests()[1], Bytes({5, 1, 0, 3, 9}) + name + Bytes({0, 21}));
  // Address type 1 is followed by the four bytes of the IPv4 address, without a length byte.
  EXPECT_EQ(byAddress.Requests()[1], Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 21}));
}

TEST(TcpClient, ProxyCarriesTheConnectionAndItsSettings)
{
  std::string received;
  TLoopbackPeer peer([&](TPeerSocket& ASocket) { received = ASocket.ReceiveUntilClose(); });
  // Held by a unique_ptr so the test can destroy the proxy while the client still exists.
  auto proxy = std::make_unique<TTestProxy>();
  proxy->SetServer(peer.Address());
  proxy->SetPort(peer.Port());
  TEventLog events;
  TMarkedClient client;
  events.Attach(client);
  client.SetServer("ftp.example.com");
  client.SetPort(2121);
  client.SetProxy(proxy.get());
  // One event each for SetServer, SetPort and SetProxy. The timeout and batch size are set after
  // this check to keep the count at three.
  EXPECT_EQ(events.Changed, 3);
  EXPECT_EQ(&client.GetConnection(), &proxy->GetConnection());

  // While a proxy is set, both settings land on the proxy, whose connection the client now shares.
  client.SetTimeOut(kTimeOut);
  client.SetBatchSize(4096);
  EXPECT_EQ(proxy->TimeOut(), kTimeOut);
  EXPECT_EQ(proxy->BatchSize(), 4096);

  client.Open();
  EXPECT_EQ(proxy->RequestedHost, "ftp.example.com");
  EXPECT_EQ(proxy->RequestedPort, 2121);
  EXPECT_TRUE(client.Active());
  EXPECT_TRUE(proxy->Active());
  EXPECT_NE(dynamic_cast<TMarkedStream*>(&proxy->GetConnection().NetworkStream()), nullptr);
  client.GetConnection().WriteData(StreamOf("through").get());
  client.Close();
  EXPECT_FALSE(proxy->Active());
  peer.Join();
  EXPECT_EQ(received, "through");

  // The client forgets a proxy that goes away and is back on its own connection.
  proxy.reset();
  EXPECT_EQ(client.Proxy(), nullptr);
  // The 5000 went to the proxy's connection, so the client's own connection still has its default.
  EXPECT_EQ(client.TimeOut(), 60000);
}

// ---- Keep-alive ----

// Counts keep-alive ticks; can send "NOOP" and run an exchange like a command client.
class TKeepAliveClient : public TvoTcpClient {
public:
  void SendKeepAlive() override
  {
    // Counted before the possible throw, so failing ticks are visible to the tests as well.
    ++Ticks;
    if (FailKeepAlive)
      throw EvoSocketError("keep-alive failed", 10054);
    if (SendNoop)
      GetConnection().WriteData(StreamOf("NOOP").get());
  }

  // Sends ACommand and waits for AReply, as one exchange.
  std::string Exchange(const std::string& ACommand, size_t AReplySize)
  {
    // Set before the command goes out, so a tick arriving while ReadData waits finds the exchange
    // already running and sends nothing in between.
    SetInExchange(true);
    GetConnection().WriteData(StreamOf(ACommand).get());
    std::string reply;
    // A reply may arrive in pieces. The loop stops at AReplySize bytes, after ten reads or when
    // the connection ends, so the result can be shorter than asked for.
    for (int attempt = 0; attempt < 10 && reply.size() < AReplySize && Active(); ++attempt) {
      TMemoryStream chunk;
      GetConnection().ReadData(&chunk);
      reply += chunk.DataString();
    }
    SetInExchange(false);
    return reply;
  }

  int Ticks = 0;
  bool FailKeepAlive = false;
  bool SendNoop = false;
};

// Short enough for several ticks in a brief test; the other waits are multiples of it, 10 * 20 =
// 200 ms.
constexpr int32_t kKeepAliveMs = 20;

TEST(TcpClient, KeepAliveTicksThroughTheMessageLoopAndStopsWithClose)
{
  TLoopbackPeer peer([](TPeerSocket& ASocket) { ASocket.ReceiveUntilClose(); });
  TKeepAliveClient client;
  AimAt(client, peer);
  client.SetKeepAlive(kKeepAliveMs);
  client.Open();
  // Three ticks rather than one show that the timer repeats.
  EXPECT_TRUE(PumpUntil([&] { return client.Ticks >= 3; }, 5000));
  client.Close();
  const int ticks = client.Ticks;
  // The condition never holds, so this pumps for the full 200 ms, about ten periods. A timer
  // surviving Close would raise Ticks in that time.
  PumpUntil([] { return false; }, 10 * kKeepAliveMs);
  EXPECT_EQ(client.Ticks, ticks);
}

TEST(TcpClient, FailingKeepAliveKeepsTheTimerRunning)
{
  TLoopbackPeer peer([](TPeerSocket& ASocket) { ASocket.ReceiveUntilClose(); });
  TKeepAliveClient client;
  AimAt(client, peer);
  client.FailKeepAlive = true;
  client.SetKeepAlive(kKeepAliveMs);
  client.Open();
  // Each tick throws, so reaching three shows that the exception neither stops the timer nor
  // escapes from the message loop, and the client stays connected.
  EXPECT_TRUE(PumpUntil([&] { return client.Ticks >= 3; }, 5000));
  EXPECT_TRUE(client.Active());
}

TEST(TcpClient, KeepAliveIsSkippedDuringAnExchange)
{
  std::string received;
  TLoopbackPeer peer([&](TPeerSocket& ASocket) {
    // Takes just the command. Bytes sent after it are picked up by ReceiveUntilClose below, so a
    // NOOP sent during the exchange would still show in received.
    received = ASocket.ReceiveExactly(4);
    // Long enough for several ticks to arrive inside the client's wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * kKeepAliveMs));
    ASocket.SendAll("PONG");
    received += ASocket.ReceiveUntilClose();
  });
  TKeepAliveClient client;
  AimAt(client, peer);
  client.SendNoop = true;
  client.SetKeepAlive(kKeepAliveMs);
  client.Open();
  EXPECT_EQ(client.Exchange("PING", 4), "PONG");
  // No messages are processed between the end of the exchange and this check, so a nonzero count
  // could only come from inside the exchange.
  EXPECT_EQ(client.Ticks, 0);
  // The timer kept running: the next tick outside the exchange sends its NOOP.
  EXPECT_TRUE(PumpUntil([&] { return client.Ticks >= 1; }, 5000));
  client.Close();
  peer.Join();
  std::string expected = "PING";
  // More than one tick may have run before Close, so the expected text follows the count: two
  // ticks give PINGNOOPNOOP.
  for (int tick = 0; tick < client.Ticks; ++tick)
    expected += "NOOP";
  EXPECT_EQ(received, expected);
}

} // namespace
} // namespace vo
