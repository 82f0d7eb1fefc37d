#pragma once

#include "client/voFirewallUtils.h"
#include "net/voConnection.h"
#include "net/voSocketUtils.h"
#include "net/voSocks.h"
#include "platform/voComponent.h"
#include "platform/voExport.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vo VOFTP_EXPORT {

class TvoHiddenWindow;
class TvoTcpProxy;

/// A protocol-level failure of a client component (a rejected reply, an unsupported
/// setting); same message and code rules as EvoSocketError.
class EvoTcpClientError : public EvoSocketError {
public:
  using EvoSocketError::EvoSocketError;
};

inline constexpr int32_t tceUnsupportedFirewallType = -101;

/// The component every client derives from: one outgoing connection to Server:Port,
/// directly, through a SOCKS firewall (FirewallSettings) or through a proxy component
/// (Proxy), with an optional keep-alive timer on the thread's message loop. Used from one
/// thread (the one whose message loop runs the keep-alive timer).
///
/// The settings marked "in the connection" live in GetConnection(); with Proxy assigned
/// that is the proxy's connection, so they then act on it. Every setter that changes a
/// value fires OnChanged.
class TvoTcpClient : public TComponent {
public:
  explicit TvoTcpClient(TComponent* AOwner = nullptr);
  ~TvoTcpClient() override;

  /// Connects (and, in derived classes, opens the session); nothing when Active. A
  /// failure closes the connection before the error reaches the caller.
  void Open();
  /// Stops the keep-alive timer, ends the session and releases the connection; fires
  /// OnClose when the client was Active. Runs within OperationTimeOut as an operation;
  /// right after an operation that ran out of it, within the second after the limit.
  void Close();
  bool Active();
  /// Raises EvoSocketError "The connection to the server is not active" (-6) when not
  /// Active.
  void CheckConnected();

  const std::string& Server() const noexcept { return FServer; }
  void SetServer(const std::string& AValue);
  int32_t Port() const noexcept { return FPort; }
  void SetPort(int32_t AValue);
  /// Local address to bind before connecting; in the connection.
  std::string LocalBinding();
  void SetLocalBinding(const std::string& AValue);
  /// Chunk size of every receive and send; in the connection.
  int32_t BatchSize() { return GetBatchSize(); }
  /// Milliseconds without network activity before "Timeout error occured"; in the
  /// connection.
  int32_t TimeOut();
  void SetTimeOut(int32_t AValue);
  /// Milliseconds one operation (Open, a transfer, a command) may take as a whole, all its
  /// waits and those of its data connections together; 0 (default) = no limit. Past it the
  /// operation fails with EvoSocketError 10060 (see TvoConnection::OperationTimeOut); in
  /// the connection.
  int32_t OperationTimeOut();
  void SetOperationTimeOut(int32_t AValue);
  /// Bandwidth limit, 0 = none; in the connection.
  int32_t BitsPerSec();
  void SetBitsPerSec(int32_t AValue);
  /// Prefer IPv6 addresses when resolving; in the connection.
  bool UseIpV6();
  void SetUseIpV6(bool AValue);
  /// Interval of the keep-alive timer in ms; 0 or less = none. Takes effect at the next
  /// start of the timer.
  int32_t KeepAlive() const noexcept { return FKeepAlive; }
  void SetKeepAlive(int32_t AValue);
  /// Milliseconds for the connect itself; 0 = TimeOut; in the connection.
  int32_t ConnectTimeOut();
  void SetConnectTimeOut(int32_t AValue);
  /// Do not dispatch messages while waiting; in the connection.
  bool DisableGuiProcessing();
  void SetDisableGuiProcessing(bool AValue);
  /// The SOCKS firewall; set by copying (fires nothing).
  TvoFirewallSettings& FirewallSettings() const noexcept { return *FFirewallSettings; }
  void SetFirewallSettings(const TvoFirewallSettings& AValue);
  /// The proxy component to tunnel through (not owned; forgotten when it is destroyed).
  TvoTcpProxy* Proxy() const noexcept { return FProxy; }
  void SetProxy(TvoTcpProxy* AValue);

  /// True while a command exchange runs, or while a failed open is cleaned up.
  bool InExchange() const noexcept { return FInExchange; }

  TvoNotifyEvent OnChanged;
  TvoNotifyEvent OnOpen;
  TvoNotifyEvent OnClose;

  virtual int32_t GetBatchSize();
  virtual void SetBatchSize(int32_t AValue);
  /// The stream the connection uses to the server: a plain network stream here.
  virtual std::unique_ptr<TvoNetworkStream> CreateNetworkStream();
  /// The proxy's connection when Proxy is assigned, else the own one (made on first use).
  virtual TvoTcpClientConnection& GetConnection();
  virtual TvoTcpProxy* GetProxy();
  virtual int32_t GetDefaultPort();
  /// Connects GetConnection to AServer:APort: through the proxy's tunnel, through the
  /// SOCKS firewall, or directly.
  virtual void OpenConnection(const std::string& AServer, int32_t APort);
  /// BatchSize below 1 raises "Invalid Batch Size" (-4) before any network activity;
  /// then OpenConnection(Server, Port).
  virtual void InternalOpen();
  /// Aborts and closes the connection (ANotifyPeer: let the stream say goodbye).
  virtual void CloseConnection(bool ANotifyPeer);
  /// Called by the destructor before the owned objects go.
  virtual void CleanUp();
  /// Called by the keep-alive timer; nothing here.
  virtual void SendKeepAlive();

  virtual void DoChanged();
  virtual void DoOpen();
  virtual void DoClose();

protected:
  /// AInnerStream wrapped in the SOCKS stream of FirewallSettings.FirewallType, aimed at
  /// AHost:APort (AHost resolved here unless NeedResolveIP). An unknown type raises
  /// EvoTcpClientError "Unsupported firewall type" (-101).
  std::unique_ptr<TvoSocksNetworkStream> CreateSocksStream(std::unique_ptr<TvoNetworkStream> AInnerStream,
                                                           const std::string& AHost, int32_t APort);
  void StartKeepAliveTimer();
  void StopKeepAliveTimer();
  void SetInExchange(bool AValue) noexcept { FInExchange = AValue; }
  bool& InExchangeFlag() noexcept { return FInExchange; }

  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  void AbandonOpen();
  void KeepAliveTick();

  std::string FServer;
  int32_t FPort = 0;
  int32_t FKeepAlive = 0;
  std::unique_ptr<TvoFirewallSettings> FFirewallSettings;
  TvoTcpProxy* FProxy = nullptr;
  std::unique_ptr<TvoTcpClientConnection> FConnection;
  bool FInExchange = false;
  std::unique_ptr<TvoHiddenWindow> FKeepAliveWindow;
  bool FKeepAliveRunning = false;
  std::mutex FKeepAliveLock;
};

/// A component that tunnels another client's connection through a proxy server.
class TvoTcpProxy : public TvoTcpClient {
public:
  using TvoTcpClient::TvoTcpClient;

  /// Connects this component's own connection (the one GetConnection returns) through
  /// the proxy to AHost:APort.
  virtual void OpenTunnel(const std::string& AHost, int32_t APort) = 0;
  /// The same on AConnection (nullptr: the own connection); returns the connection that
  /// now carries the tunnel.
  virtual TvoTcpClientConnection& OpenTunnelFor(TvoTcpClientConnection* AConnection, const std::string& AHost,
                                                int32_t APort) = 0;
};

} // namespace VOFTP_EXPORT
