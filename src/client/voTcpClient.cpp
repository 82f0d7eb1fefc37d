/*
 * Opens, configures, keeps alive and closes one outgoing TCP connection for a client component.
 * Open goes through InternalOpen to OpenConnection, which picks a proxy tunnel, a SOCKS stream or
 * a direct connect, then starts the timer and fires OnOpen; an exception in these steps passes
 * through AbandonOpen. Settings kept in the connection, opening and closing act on whatever
 * GetConnection returns, so assigning a proxy redirects them. The keep-alive tick shares
 * FInExchange with the operations, which keeps it out of a running exchange.
 */
#include "client/voTcpClient.h"

#include "net/voIpAddress.h"
#include "platform/voScopeGuard.h"
#include "text/voUtils.h"

#include <exception>

namespace vo {

namespace {

// SetTimer, KillTimer and the window's message handler must agree on this id, or ticks would be
// ignored or the timer left running.
constexpr uint64_t kKeepAliveTimer = 1;

} // namespace

TvoTcpClient::TvoTcpClient(TComponent* AOwner)
  : TComponent(AOwner), FFirewallSettings(std::make_unique<TvoFirewallSettings>())
{
  // The first of these setters makes the own connection, because no proxy can be assigned yet.
  SetBatchSize(8192);
  SetTimeOut(60000);
  SetUseIpV6(false);
  SetBitsPerSec(0);
  // A virtual call in a constructor reaches this class's version, so the port is 0 here; a derived
  // class with another default has to set it in its own constructor.
  FPort = GetDefaultPort();
}

TvoTcpClient::~TvoTcpClient()
{
  // Only this level's close runs here: derived levels have closed their own already.
  try {
    Close();
  } catch (const Exception&) {
    // The connection is released with its owner below whatever happened.
  }
  CleanUp();
  // The window's handler captures this, so the window must go before the object does.
  DeallocateWindow(FKeepAliveWindow);
}

void TvoTcpClient::Open()
{
  if (Active())
    return;
  // Lives until Open returns, so the OnOpen handler and the cleanup after a failure fall under it
  // too.
  TvoConnection::TOperationDeadline deadline(GetConnection());
  try {
    InternalOpen();
    StartKeepAliveTimer();
    // Inside the try on purpose: an exception from an OnOpen handler also closes the connection.
    DoOpen();
  } catch (...) {
    AbandonOpen();
    throw;
  }
}

void TvoTcpClient::AbandonOpen()
{
  // Marked as an exchange, so that a derived close sends no goodbye on a half-open link.
  const auto mark = ScopedValue(FInExchange, true);
  try {
    StopKeepAliveTimer();
    CloseConnection(false);
  } catch (const EvoSocketError&) {
    // The error that made the open fail is the one the caller needs.
  }
}

void TvoTcpClient::Close()
{
  // The goodbye is an operation of its own: a server that keeps answering with
  // preliminary lines must not hold it for longer than any other.
  TvoConnection::TOperationDeadline deadline(GetConnection(), true);
  StopKeepAliveTimer();
  // Read before closing, since afterwards the answer would be lost; a second Close therefore fires
  // no OnClose.
  const bool wasActive = Active();
  CloseConnection(true);
  if (wasActive)
    DoClose();
}

bool TvoTcpClient::Active()
{
  return GetConnection().Active();
}

void TvoTcpClient::CheckConnected()
{
  if (!Active())
    RaiseSocketCheck(seNotActive);
}

void TvoTcpClient::SetServer(const std::string& AValue)
{
  // Assigning the value already held fires nothing. A new one is read by the next InternalOpen and
  // leaves an open connection alone.
  if (StoreIfChanged(FServer, AValue))
    DoChanged();
}

void TvoTcpClient::SetPort(int32_t AValue)
{
  if (StoreIfChanged(FPort, AValue))
    DoChanged();
}

std::string TvoTcpClient::LocalBinding()
{
  return GetConnection().LocalBinding();
}

void TvoTcpClient::SetLocalBinding(const std::string& AValue)
{
  TvoTcpClientConnection& connection = GetConnection();
  if (connection.LocalBinding() == AValue)
    return;
  connection.SetLocalBinding(AValue);
  DoChanged();
}

int32_t TvoTcpClient::GetBatchSize()
{
  return GetConnection().BatchSize();
}

// Zero and negative sizes are passed on without complaint; InternalOpen rejects them at the next
// open.
void TvoTcpClient::SetBatchSize(int32_t AValue)
{
  TvoTcpClientConnection& connection = GetConnection();
  if (connection.BatchSize() == AValue)
    return;
  connection.SetBatchSize(AValue);
  DoChanged();
}

int32_t TvoTcpClient::TimeOut()
{
  return GetConnection().TimeOut();
}

void TvoTcpClient::SetTimeOut(int32_t AValue)
{
  TvoTcpClientConnection& connection = GetConnection();
  if (connection.TimeOut() == AValue)
    return;
  connection.SetTimeOut(AValue);
  DoChanged();
}

int32_t TvoTcpClient::OperationTimeOut()
{
  return GetConnection().OperationTimeOut();
}

void TvoTcpClient::SetOperationTimeOut(int32_t AValue)
{
  TvoTcpClientConnection& connection = GetConnection();
  if (connection.OperationTimeOut() == AValue)
    return;
  connection.SetOperationTimeOut(AValue);
  DoChanged();
}

int32_t TvoTcpClient::BitsPerSec()
{
  return GetConnection().BitsPerSec();
}

void TvoTcpClient::SetBitsPerSec(int32_t AValue)
{
  TvoTcpClientConnection& connection = GetConnection();
  if (connection.BitsPerSec() == AValue)
    return;
  connection.SetBitsPerSec(AValue);
  DoChanged();
}

bool TvoTcpClient::UseIpV6()
{
  return GetConnection().UseIpV6();
}

void TvoTcpClient::SetUseIpV6(bool AValue)
{
  TvoTcpClientConnection& connection = GetConnection();
  if (connection.UseIpV6() == AValue)
    return;
  connection.SetUseIpV6(AValue);
  DoChanged();
}

// A running timer keeps its old period until it is armed again. Going from 30000 to 10000, the
// pending tick still comes after 30000 ms and KeepAliveTick then re-arms with 10000. Going from 0
// to a positive value starts nothing until the next open.
void TvoTcpClient::SetKeepAlive(int32_t AValue)
{
  if (StoreIfChanged(FKeepAlive, AValue))
    DoChanged();
}

int32_t TvoTcpClient::ConnectTimeOut()
{
  return GetConnection().ConnectTimeOut();
}

void TvoTcpClient::SetConnectTimeOut(int32_t AValue)
{
  TvoTcpClientConnection& connection = GetConnection();
  if (connection.ConnectTimeOut() == AValue)
    return;
  connection.SetConnectTimeOut(AValue);
  DoChanged();
}

bool TvoTcpClient::DisableGuiProcessing()
{
  return GetConnection().DisableGuiProcessing();
}

void TvoTcpClient::SetDisableGuiProcessing(bool AValue)
{
  TvoTcpClientConnection& connection = GetConnection();
  if (connection.DisableGuiProcessing() == AValue)
    return;
  connection.SetDisableGuiProcessing(AValue);
  DoChanged();
}

void TvoTcpClient::SetFirewallSettings(const TvoFirewallSettings& AValue)
{
  FFirewallSettings->Assign(AValue);
}

// Settings held in the connection are not carried over. With TimeOut 30000 in the own connection,
// assigning a proxy makes TimeOut() report the proxy's value, and clearing the proxy brings 30000
// back.
void TvoTcpClient::SetProxy(TvoTcpProxy* AValue)
{
  if (FProxy == AValue)
    return;
  if (FProxy)
    FProxy->RemoveFreeNotification(this);
  FProxy = AValue;
  if (FProxy)
    FProxy->FreeNotification(this);
  DoChanged();
}

void TvoTcpClient::Notification(TComponent* AComponent, TOperation AOperation)
{
  TComponent::Notification(AComponent, AOperation);
  // The proxy is being destroyed, so the pointer is just dropped, without calling into it or
  // firing OnChanged. GetConnection falls back to the own connection from here on.
  if (AOperation == TOperation::opRemove && AComponent != nullptr && AComponent == FProxy)
    FProxy = nullptr;
}

std::unique_ptr<TvoNetworkStream> TvoTcpClient::CreateNetworkStream()
{
  return std::make_unique<TvoNetworkStream>();
}

// Looked up afresh at each call, so don't hold the reference across a change of Proxy.
TvoTcpClientConnection& TvoTcpClient::GetConnection()
{
  if (FProxy)
    return FProxy->GetConnection();
  if (!FConnection)
    FConnection = std::make_unique<TvoTcpClientConnection>();
  return *FConnection;
}

TvoTcpProxy* TvoTcpClient::GetProxy()
{
  return FProxy;
}

int32_t TvoTcpClient::GetDefaultPort()
{
  return 0;
}

void TvoTcpClient::OpenConnection(const std::string& AServer, int32_t APort)
{
  if (TvoTcpProxy* proxy = GetProxy()) {
    // The host name goes to the proxy unresolved, and this client's FirewallSettings are not
    // consulted on this path.
    proxy->OpenTunnel(AServer, APort);
    TvoTcpClientConnection& tunnel = GetConnection();
    // The tunnel is already connected, so the client's own stream is put on it and resumed instead
    // of calling Open.
    tunnel.SetNetworkStream(CreateNetworkStream());
    tunnel.ResumeSession();
    return;
  }
  TvoTcpClientConnection& connection = GetConnection();
  connection.SetNetworkStream(nullptr);
  std::unique_ptr<TvoNetworkStream> stream = CreateNetworkStream();
  if (!FFirewallSettings->Server().empty()) {
    // The connection is opened to the firewall's address and port, while the real target, say port
    // 21, is known just to the SOCKS stream. That stream must be in place before Open.
    connection.SetNetworkStream(CreateSocksStream(std::move(stream), AServer, APort));
    const std::string firewall = ResolveHost(FFirewallSettings->Server(), UseIpV6());
    connection.Open(firewall, FFirewallSettings->Port());
  } else {
    connection.SetNetworkStream(std::move(stream));
    connection.Open(ResolveHost(AServer, UseIpV6()), APort);
  }
}

std::unique_ptr<TvoSocksNetworkStream> TvoTcpClient::CreateSocksStream(std::unique_ptr<TvoNetworkStream> AInnerStream,
                                                                       const std::string& AHost, int32_t APort)
{
  std::unique_ptr<TvoSocksNetworkStream> socks;
  switch (FFirewallSettings->FirewallType()) {
  case TvoFirewallType::ftSocks4:
    socks = std::make_unique<TvoSocks4NetworkStream>(std::move(AInnerStream));
    break;
  case TvoFirewallType::ftSocks5:
    socks = std::make_unique<TvoSocks5NetworkStream>(std::move(AInnerStream));
    break;
  case TvoFirewallType::ftSocks4a:
    socks = std::make_unique<TvoSocks4aNetworkStream>(std::move(AInnerStream));
    break;
  default:
    throw EvoTcpClientError("Unsupported firewall type", tceUnsupportedFirewallType);
  }
  socks->SetTargetPort(APort);
  socks->SetUserName(FFirewallSettings->UserName());
  socks->SetPassword(FFirewallSettings->Password());
  // With NeedResolveIP the name is left for the firewall to look up, which suits names unknown to
  // the local resolver.
  socks->SetTargetServer(FFirewallSettings->NeedResolveIP() ? AHost : ResolveHost(AHost, UseIpV6()));
  return socks;
}

void TvoTcpClient::InternalOpen()
{
  if (GetBatchSize() <= 0)
    RaiseSocketCheck(seInvalidBatchSize);
  OpenConnection(FServer, FPort);
}

// With a proxy assigned this closes the proxy's connection, as the tunnel runs on it.
void TvoTcpClient::CloseConnection(bool ANotifyPeer)
{
  TvoTcpClientConnection& connection = GetConnection();
  connection.Abort();
  connection.Close(ANotifyPeer);
}

void TvoTcpClient::CleanUp() {}

void TvoTcpClient::SendKeepAlive() {}

void TvoTcpClient::DoChanged()
{
  // Calls a copy, so a handler may replace or clear OnChanged while it runs; DoOpen and DoClose do
  // the same.
  if (const TvoNotifyEvent handler = OnChanged)
    handler(this);
}

void TvoTcpClient::DoOpen()
{
  if (const TvoNotifyEvent handler = OnOpen)
    handler(this);
}

void TvoTcpClient::DoClose()
{
  if (const TvoNotifyEvent handler = OnClose)
    handler(this);
}

void TvoTcpClient::StartKeepAliveTimer()
{
  std::lock_guard lock(FKeepAliveLock);
  if (FKeepAlive <= 0)
    return;
  if (!FKeepAliveWindow)
    FKeepAliveWindow = AllocateWindow([this](TMessage& AMessage) {
      if (AMessage.Msg == WM_TIMER && AMessage.WParam == kKeepAliveTimer)
        KeepAliveTick();
    });
  // Setting a timer under an id in use replaces it, so a repeated start merely begins the period
  // again.
  FKeepAliveWindow->SetTimer(kKeepAliveTimer, static_cast<uint32_t>(FKeepAlive));
  FKeepAliveRunning = true;
}

void TvoTcpClient::StopKeepAliveTimer()
{
  std::lock_guard lock(FKeepAliveLock);
  // Makes stopping harmless when no timer was started; the window is kept for the next start.
  if (!FKeepAliveWindow || !FKeepAliveRunning)
    return;
  FKeepAliveWindow->KillTimer(kKeepAliveTimer);
  FKeepAliveRunning = false;
}

void TvoTcpClient::KeepAliveTick()
{
  // A tick dispatched inside the wait of a running exchange would put its own command
  // into the middle of that exchange: skip it, the next tick comes anyway.
  if (FInExchange)
    return;
  // SendKeepAlive may dispatch messages while it waits, and a live timer could then nest a second
  // tick. The period thus counts from its end: at 30000 ms, a command taking 2000 puts ticks 32000
  // apart. The lock is not held meanwhile, so SendKeepAlive may itself stop the timer without
  // deadlock.
  StopKeepAliveTimer();
  try {
    SendKeepAlive();
  } catch (const std::exception&) {
    // A failed keep-alive is not the user's business; the next one tries again.
  }
  StartKeepAliveTimer();
}

} // namespace vo
