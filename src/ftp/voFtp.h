#pragma once

#include "client/voTcpCommandClient.h"
#include "ftp/voFtpFileInfo.h"
#include "ftp/voFtpFollowUp.h"
#include "ftp/voFtpPassiveAhead.h"
#include "ftp/voFtpToldSettings.h"
#include "ftp/voFtpUtils.h"
#include "platform/voExport.h"
#include "platform/voStringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo VOFTP_EXPORT {

class TStream;
class TMemoryStream;
class TvoHttpProxy;
class TvoFtpTransferState;

/// Stored value: the member's position, from 0.
enum class TvoFtpTransferMode { tmBlock, tmCompressed, tmStream, tmDeflate };
enum class TvoFtpTransferStructure { tsFile, tsRecord, tsPage };
enum class TvoFtpTransferType { ttAscii, ttBinary };
enum class TvoFtpFileNameEncoding { feAutoDetect, feUseUtf8, feUseCharSet };
/// The commands that set up data connections. dcAutomatic: PASV and PORT over IPv4,
/// EPSV and EPRT over IPv6 (PASV and PORT cannot carry an IPv6 address). dcExtended: EPSV
/// and EPRT always. dcClassic: PASV and PORT only. With EPSV and EPRT, a 500 or 502
/// answer makes the session use PASV and PORT from then on.
enum class TvoFtpDataConnectionCommands { dcAutomatic, dcExtended, dcClassic };
/// The checksums a server can be asked for, strongest first.
enum class TvoFtpChecksumAlgorithm { caSha256, caSha1, caMd5, caCrc32 };

/// A server's checksum of a file: the algorithm it used and the value in lower-case hex.
struct TvoFtpChecksum {
  TvoFtpChecksumAlgorithm Algorithm = TvoFtpChecksumAlgorithm::caSha256;
  std::string Value;
  /// The command that asked for it: "HASH", "XSHA256", "XSHA1", "XMD5" or "XCRC".
  std::string Command;
};

/// The FTP component's own checks; reply errors stay EvoTcpClientError.
class EvoFtpError : public EvoTcpClientError {
public:
  using EvoTcpClientError::EvoTcpClientError;
};

inline constexpr int32_t fteCustomProxyHandlerRequired = -200;
inline constexpr int32_t ftePassiveModeRequired = -201;
/// PASV and PORT were to set up a data connection of an IPv6 control connection.
inline constexpr int32_t fteIpV6NeedsExtendedCommands = -202;
/// The server does not offer the command (FEAT does not list it), or not for what was
/// asked (a checksum of a byte range).
inline constexpr int32_t fteCommandNotSupported = -203;
/// A reply that should carry a port, time or checksum does not hold one.
inline constexpr int32_t fteInvalidReply = -204;
/// A copy differs from the server's file (EvoFtpCopyDiffers).
inline constexpr int32_t fteCopyDiffers = -205;
/// A listing grew past MaxListingSize.
inline constexpr int32_t fteListingTooLarge = -210;
/// A listing line grew past kMaxListingLineLength.
inline constexpr int32_t fteListingLineTooLong = -211;

/// The FTP client: session and login (directly, through an FTP proxy with its login
/// scheme, a SOCKS firewall or a proxy component), directory and file commands, passive
/// and active data connections with resume, count limit, progress and abort, and listings
/// parsed into entries. Every operation blocks the calling thread while the connection
/// layer keeps its message loop running; only AbortTransfer may be called from a handler
/// that runs inside such a wait: any other operation started while one runs raises
/// EvoSocketError -8 and leaves the running one alone. Used from one thread.
class TvoFtp : public TvoTcpCommandClient {
public:
  explicit TvoFtp(TComponent* AOwner = nullptr);
  ~TvoFtp() override;

  bool PassiveMode() const noexcept { return FPassiveMode; }
  void SetPassiveMode(bool AValue);
  TvoFtpTransferMode TransferMode() const noexcept { return FTransferMode; }
  void SetTransferMode(TvoFtpTransferMode AValue);
  TvoFtpTransferStructure TransferStructure() const noexcept { return FTransferStructure; }
  void SetTransferStructure(TvoFtpTransferStructure AValue);
  TvoFtpTransferType TransferType() const noexcept { return FTransferType; }
  void SetTransferType(TvoFtpTransferType AValue);
  /// The FTP proxy of the control connection and the login; set by copying.
  TvoFtpProxySettings& ProxySettings() const noexcept { return *FProxySettings; }
  void SetProxySettings(const TvoFtpProxySettings& AValue);
  /// Data connections use TLS while TLS is on.
  bool DataProtection() const noexcept { return FDataProtection; }
  void SetDataProtection(bool AValue);
  /// Local port range for active-mode listening; used only when both are not 0.
  int32_t DataPortBegin() const noexcept { return FDataPortBegin; }
  void SetDataPortBegin(int32_t AValue);
  int32_t DataPortEnd() const noexcept { return FDataPortEnd; }
  void SetDataPortEnd(int32_t AValue);
  /// Address announced in PORT or EPRT; empty: the local address of the control
  /// connection. With EPRT a host name is resolved in the control connection's family.
  const std::string& DataHost() const noexcept { return FDataHost; }
  void SetDataHost(const std::string& AValue);
  TvoFtpFileNameEncoding FileNameEncoding() const noexcept { return FFileNameEncoding; }
  void SetFileNameEncoding(TvoFtpFileNameEncoding AValue);
  /// False (default): passive data connections go to the host of the control connection,
  /// whatever host the PASV reply names (only its port is used). True: to the announced
  /// host, corrected to the server's own address when it announces a private one. EPSV
  /// names no host: its data connections always go to the control connection's host.
  bool TrustPassiveHost() const noexcept { return FTrustPassiveHost; }
  void SetTrustPassiveHost(bool AValue);
  /// False (default): a protected active-mode data connection runs the TLS client role
  /// after the accept, as FTP servers expect. True: the TLS server role, with the
  /// certificate from OnGetCertificate.
  bool ActiveModeTlsServerRole() const noexcept { return FActiveModeTlsServerRole; }
  void SetActiveModeTlsServerRole(bool AValue);
  /// True (default): protected data connections offer the control connection's TLS
  /// session for resumption (servers such as vsftpd require it).
  bool ReuseTlsSession() const noexcept { return FReuseTlsSession; }
  void SetReuseTlsSession(bool AValue);
  /// dcAutomatic (default): see TvoFtpDataConnectionCommands.
  TvoFtpDataConnectionCommands DataConnectionCommands() const noexcept { return FDataConnectionCommands; }
  void SetDataConnectionCommands(TvoFtpDataConnectionCommands AValue);
  /// False (default): ListDirectory sends LIST. True: MLSD when FEAT lists MLST and the
  /// argument holds no wildcard, with the facts parsed into the entries.
  bool UseMlsd() const noexcept { return FUseMlsd; }
  void SetUseMlsd(bool AValue);
  /// False (default): every command waits for the reply to the one before. True: where it
  /// is known to be safe, a command goes before that reply has come, saving its round
  /// trip (see RetrieveFileAndModifiedUtc); the replies are still read in order. A server
  /// that answers a command sent that way with anything but success turns it off for the
  /// rest of the session, and the command is asked again in step.
  bool PipelineCommands() const noexcept { return FPipelineCommands; }
  void SetPipelineCommands(bool AValue) noexcept { FPipelineCommands = AValue; }
  /// The most bytes one listing (ListDirectory, ReadList) may have; a larger one fails with
  /// EvoFtpError fteListingTooLarge, which names the limit, and the session stays usable.
  /// 0 or less: no limit. Default 1 GiB, far above any real directory's listing. A line
  /// longer than kMaxListingLineLength fails the same way with fteListingLineTooLong.
  int64_t MaxListingSize() const noexcept { return FMaxListingSize; }
  void SetMaxListingSize(int64_t AValue);

  /// The feature lines of the last FEAT reply, trimmed.
  const TStringList& ServerFeatures() const noexcept { return FServerFeatures; }
  /// True while the server announces the UTF8 feature.
  bool Utf8Supported() const noexcept { return FUtf8Supported; }
  /// Where the current transfer starts in the caller's stream; after it, where it ended.
  int64_t RestartPosition() const noexcept;
  /// The data connection of the running transfer; nullptr between transfers.
  TvoTcpConnection* DataConnection() const noexcept;
  /// True while an operation runs (a transfer from its first command to its final
  /// reply, or an exchange); another one started then raises EvoSocketError -8.
  bool Busy() const noexcept;
  /// Server, with ":" and the port when it is not 21.
  std::string TargetHostAndPort();
  /// The HTTP proxy the component tunnels through with ptHttpConnect; nullptr until the
  /// first open with that proxy type and a proxy server, then kept (and answered by
  /// GetProxy) until the component goes.
  TvoHttpProxy* TunnelProxy() const noexcept { return FTunnelProxy.get(); }

  TvoNotifyEvent OnCustomFtpProxy;
  TvoDirectoryListingEvent OnDirectoryListing;
  /// With PipelineCommands in passive mode, asked when a download's data has ended whole:
  /// set AFollows when the session's next command is another transfer. The passive
  /// command of that transfer then goes at once, its answer comes with the download's
  /// final reply, and the next transfer connects without asking: a round trip less per
  /// file where the server sends its final reply late (vsftpd). The address is not used
  /// when another command comes first (other than TYPE, MODE, STRU, PBSZ, PROT, SIZE
  /// and MDTM) or after kPassiveAheadLifetime. Unset (default): never asked, nothing
  /// sent ahead.
  TvoFtpTransferFollowsEvent OnTransferFollows;

  /// "NOOP", accepting 200.
  void SendNoop();
  void ResetReplyScan();
  /// Consumes the next accepted reply line from ReplyScanIndex on, reading more when
  /// needed; another final line raises the reply error. Passed over on the way: 1xx lines
  /// (unless 1xx codes are accepted), a 225, and the late answers to an earlier ABOR.
  void WaitReplyFrom(const TvoResponseCodes& ACodes);

  void ChangeDirectory(const std::string& APath);
  void ChangeToParentDirectory();
  /// The quoted path of the PWD reply; empty when it holds none.
  std::string CurrentDirectory();
  /// ChangeDirectory(APath), then CurrentDirectory(): the folder the server reports once
  /// there. With PipelineCommands both go in one write (a round trip less); a refused CWD
  /// raises its reply error either way.
  std::string EnterDirectory(const std::string& APath);
  void CreateDirectory(const std::string& AName);
  void RemoveDirectory(const std::string& AName);
  void DeleteFile(const std::string& AName);
  void RenameFile(const std::string& AOldName, const std::string& ANewName);
  /// SIZE tells (550: missing); a server that does not know SIZE is asked with NLST.
  bool RemoteFileExists(const std::string& AName);

  /// Downloads AName into AStream from APosition on; ACount bytes at most, all when
  /// negative. With a count of 0 or more the transfer is aborted with ABOR once that many
  /// bytes have arrived.
  void RetrieveFile(const std::string& AName, TStream& AStream, int64_t APosition, int64_t ACount);
  /// Uploads AStream from APosition on (APPE when APosition > 0, else STOR);
  /// ACount bytes at most, all when negative.
  void StoreFile(TStream& AStream, const std::string& AName, int64_t APosition, int64_t ACount);
  /// The lines of a LIST (ADetailed) or NLST listing; an empty listing leaves AList alone.
  void ReadList(TStringList& AList, const std::string& APathMask, bool ADetailed);
  /// SIZE, after TYPE where the server was told another type or none yet in this
  /// session; -1 when the reply holds no number.
  int64_t RemoteFileSize(const std::string& AName);
  /// Ends the running transfer: sends ABOR and aborts the data connection. Meant for a
  /// handler running inside the transfer's wait; nothing when no transfer runs or when
  /// its data has been moved already and only the final reply is awaited. Called while
  /// the control connection waits for a reply (PASV, PORT, REST, the transfer command's
  /// first answer), the abort takes effect once that reply is in: before the transfer
  /// command no data connection is made and the command is not sent; after it, ABOR
  /// goes out then. Either way the transfer returns as any aborted transfer does.
  void AbortTransfer();
  /// LIST (or MLSD, see UseMlsd), then one OnDirectoryListing call per line with its parsed entry, made as the
  /// lines arrive (a two-line VMS entry comes once, its lines joined by a space), so the
  /// listing is never held whole. A handler may call AbortTransfer to end the listing;
  /// when the transfer fails midway, the lines before the failure have been reported.
  void ListDirectory(const std::string& APathMask);

  // Facts of single files; each raises EvoFtpError fteCommandNotSupported before sending
  // anything when FEAT does not list the command, and fteInvalidReply for a reply without
  // what was asked; a refusal is the reply error.
  /// "MLST APath" (after OPTS MLST, see MlstOptionsFor): the facts of one path.
  void RemoteFileInfo(const std::string& APath, TvoFtpFileInfo& AEntry);
  /// "MDTM AName": the file's modification time in UTC.
  TDateTime RemoteFileModifiedUtc(const std::string& AName);
  /// RetrieveFile, then "MDTM AName": the time in UTC of the file just fetched; none when
  /// the transfer was aborted, or the server lacks MDTM, refuses it for this file or
  /// answers without a time. With PipelineCommands the MDTM goes as soon as the data has
  /// ended, so that its answer comes with the transfer's final reply. A failed transfer
  /// fails as RetrieveFile does.
  std::optional<TDateTime> RetrieveFileAndModifiedUtc(const std::string& AName, TStream& AStream, int64_t APosition,
                                                      int64_t ACount);
  /// "MFMT time AName": sets the file's modification time (UTC, whole seconds).
  void SetRemoteFileModifiedUtc(const std::string& AName, TDateTime AUtc);
  /// The server's checksum of AName, of ACount bytes from AOffset on (the whole file with
  /// the defaults). HASH when FEAT lists it (SHA-256, else SHA-1, else MD5, else CRC32,
  /// chosen with OPTS HASH; a range with RANG), else the first of XSHA256, XSHA1, XMD5
  /// and XCRC that FEAT lists (whole files only: a range raises fteCommandNotSupported).
  TvoFtpChecksum RemoteFileChecksum(const std::string& AName, int64_t AOffset = 0, int64_t ACount = -1);

  /// The transfer engines: the command on the control connection, the data over a new
  /// data connection, then the final reply. The data connection is freed in every case.
  void ReceiveOverDataChannel(const std::string& ACommand, TStream& AStream, int64_t ACount, int64_t ATotalBytes);
  void SendOverDataChannel(const std::string& ACommand, TStream& AStream, int64_t ACount);

  TvoTcpClientConnection& GetConnection() override;
  TvoTcpProxy* GetProxy() override;
  int32_t GetDefaultPort() override;
  void OpenConnection(const std::string& AServer, int32_t APort) override;
  void CleanUp() override;
  void SendKeepAlive() override;
  void OpenSession() override;
  void CloseSession() override;
  /// Also forgets an address asked ahead that the command may have ended on the server.
  void DoSendCommand(const std::string& AText) override;
  int32_t GetResponseCode(const std::string& ALine) override;
  void ExchangeCommand(const std::string& ACommand, const TvoResponseCodes& ACodes) override;
  std::string GetCommandCharSet(const std::string& ACommand) override;
  std::string GetResponseCharSet(TMemoryStream& ABytes) override;
  /// Switching TLS on (outside form loading) turns PassiveMode and DataProtection on.
  void SetUseTLS(TvoClientTlsMode AValue) override;
  /// "AUTH TLS" (234), then the handshake on the control connection.
  void StartTls() override;
  /// Stream, SOCKS wrapper, time-outs, progress and local binding of a new passive data
  /// connection aimed at AHost:APort. The stream connects in the clear; TLS on a
  /// protected connection starts once the transfer command is out (StartDataProtection).
  virtual void PrepareDataConnection(TvoTcpConnection& AConnection, const std::string& AHost, int32_t APort,
                                     int64_t ATotalBytes);
  /// The same for an active-mode (listening) data connection.
  virtual void PrepareListeningDataConnection(TvoTcpConnection& AConnection, int64_t ATotalBytes);
  virtual void SetUtf8Supported(bool AValue);

  virtual void DoCustomFtpProxy();
  virtual void DoDirectoryListing(const TvoFtpFileInfo& AFileInfo, const std::string& ASource);

protected:
  /// With a proxy component, active mode raises EvoFtpError -201.
  void RequirePassiveForProxy();
  /// MODE, STRU and TYPE, and with TLS PBSZ and PROT, each only where it differs from
  /// what the server was last told in this session; all but PROT P through the silent
  /// exchange. A refused PROT P raises its reply error: no data may go in the clear.
  void SendTransferSettings();
  /// The remote size for OnProgress; 0 without a handler or when SIZE fails.
  int64_t SizeForProgress(const std::string& AName);
  void ReadFeatures();
  /// With AAnswered, the features of the FEAT reply at the start of ResponseLines; then
  /// whether they include UTF8.
  void StoreFeatures(bool AAnswered);
  /// PASV; the host and port to connect to.
  void EnterPassiveMode(std::string& AHost, int32_t& APort);
  /// The host and port of a PASV reply AReply (its lines), the host as PassiveHostFor
  /// says.
  void ReadPassiveReply(const std::string& AReply, std::string& AHost, int32_t& APort);
  /// Listens for the server's data connection and announces it (AnnounceDataPort).
  void ListenForData(TvoTcpConnection& AConnection);
  void SendPortCommand(const std::string& AHost, int32_t APort);
  /// EPSV or PASV as DataConnectionCommands choose; the host and port to connect to.
  void RequestPassiveAddress(std::string& AHost, int32_t& APort);
  /// EPRT or PORT as DataConnectionCommands choose, for a listener on AHost:APort.
  void AnnounceDataPort(const std::string& AHost, int32_t APort);
  /// With dcClassic over IPv6, raises EvoFtpError fteIpV6NeedsExtendedCommands.
  void RequireUsableDataCommands();
  /// REST with RestartPosition when it is above 0, except before APPE; true when sent.
  bool SendRestartIfNeeded(const std::string& ACommand);

private:
  /// Marks an operation as running (an exchange) for its life; one started meanwhile
  /// (from a handler that runs inside the first one's waits) raises EvoSocketError -8.
  class TOperationScope {
  public:
    explicit TOperationScope(TvoFtp& AFtp);
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

  private:
    /// AFtp; raises EvoSocketError -8 when it is busy.
    static TvoFtp& NotBusy(TvoFtp& AFtp);

    TExchangeScope FExchange;
    // The operation's time limit (OperationTimeOut) runs as long as the operation.
    TvoConnection::TOperationDeadline FDeadline;
  };

  /// Gives the component a running transfer for its life (the outermost scope only), so
  /// that an abort from a handler finds it in every stage; afterwards RestartPosition
  /// tells where it ended.
  class TTransferScope {
  public:
    TTransferScope(TvoFtp& AFtp, int64_t AStartPosition, int64_t ACount);
    ~TTransferScope();
    TTransferScope(const TTransferScope&) = delete;
    TTransferScope& operator=(const TTransferScope&) = delete;

  private:
    TvoFtp& FFtp;
    bool FOutermost;
  };

  // The operations behind the public ones, for use inside a running operation; the
  // transfers run on the transfer state made by their caller.
  int64_t QueryRemoteFileSize(const std::string& AName);
  TDateTime QueryModifiedUtc(const std::string& AName);
  void ReceiveList(TStringList& AList, const std::string& APathMask, bool ADetailed);
  void RunReceive(const std::string& ACommand, TStream& AStream, int64_t ATotalBytes);
  /// Once a download's data has ended whole: marks the follow-up command due, and sends
  /// it now when it goes pipelined.
  void SendAfterData();
  /// ACommands in one write, each traced as sent; the replies are the caller's to read.
  void SendPipelined(const std::vector<std::string>& ACommands);
  /// With PipelineCommands and no FTP proxy: USER, PASS and FEAT in one write, the
  /// replies read in order; false (nothing sent) otherwise.
  bool LoginPipelined();
  /// After a refused pipelined CWD: the answer to the PWD behind it, read and passed over.
  void PassPipelinedPwdReply() noexcept;
  // A passive address asked ahead (voFtpPassiveAhead.cpp).
  /// The passive command to send with the end of a download's data; empty when none.
  std::string PassiveAheadCommand();
  /// Passive mode, PipelineCommands in force and no FTP proxy: a passive command may go
  /// before its transfer asks for it.
  bool CanAskPassiveAhead();
  /// The passive command to go in one write with the transfer settings about to be sent
  /// (its transfer follows at once); empty when an address is ready or none may go.
  std::string PassiveCommandWithSettings();
  /// After the final reply of a download that sent one: its answer, kept when it names
  /// an address; a refusal turns pipelining off.
  void TakePassiveAhead();
  /// The address asked ahead, when it can still be used; it is used only once.
  bool TakeReadyPassiveAddress(std::string& AHost, int32_t& APort);
  /// After a refused final reply: the replies to what went with the end of the data
  /// (the passive command, the follow-up) are read and passed over.
  void PassPipelinedReplies(const EvoTcpClientError& AError) noexcept;
  /// The reply to a pipelined MDTM: the time, or none for any other reply.
  std::optional<TDateTime> TakePipelinedTime();
  /// A refusal or an answer out of step, as the reply reader raises it; not a broken
  /// connection, a time-out or a reply without what was asked.
  bool IsReplyError(const EvoTcpClientError& AError);
  /// With commands sent ahead: the next final reply alone answers (read when not in
  /// yet), taken whatever it says and refused unless in ACodes; the lines after it
  /// answer later commands.
  void WaitNextReply(const TvoResponseCodes& ACodes);
  /// The index of the first final reply line not taken yet; -1 when none has come.
  int32_t NextFinalReply();
  /// Takes the final reply a wait refused as answered, so that the next wait reads on.
  void PassRefusal();
  /// Forgets the reply lines a wait has taken, so that only those still to come remain.
  void DropAnsweredLines();
  /// MDTM in step: the time, or none when the server has none for the file.
  std::optional<TDateTime> AskModifiedUtc(const std::string& AName);
  void RunSend(const std::string& ACommand, TStream& AStream);
  /// Reads the data into AStream from the transfer's start on, at most its count.
  void ReceiveData(TvoTcpConnection& AData, TStream& AStream);
  void SendData(TvoTcpConnection& AData, TStream& AStream);
  /// After a failed data phase: where it ended, the data connection closed, the verdict
  /// read so that it is not taken for the next command's reply.
  void EndFailedDataPhase(TStream& AStream);
  /// The running transfer; only while one runs.
  TvoFtpTransferState& Transfer() const noexcept { return *FTransfer; }
  /// The line at or after the scan index (and AScanFrom) that answers a wait for ACodes:
  /// true (consumed) for an accepted one; false when more must be read; another final
  /// line raises.
  bool TakeReply(const TvoResponseCodes& ACodes, int32_t AScanFrom);
  /// Whether a final line with ACode is passed over by a wait for ACodes.
  bool PassesOver(int32_t ACode, const TvoResponseCodes& ACodes);
  /// No late reply can come any more (one that answers a later command came).
  void ForgetLateReplies() noexcept;
  /// A setting command sent only when AValue differs from what the server was last told.
  void SendSetting(const char* AName, const char* AValue, std::optional<std::string>& ATold);
  // Settings in one write (voFtpTransferSettings.cpp).
  /// A setting command and what the server was last told of it (nullptr: nothing kept).
  using TPendingSetting = std::pair<std::string, std::optional<std::string>*>;
  /// The settings that must go before the next transfer (OPTS MLST when due, MODE, STRU,
  /// TYPE, PBSZ), each only where the server was told otherwise or nothing yet.
  std::vector<TPendingSetting> PendingSettings();
  /// With PipelineCommands: those settings, PROT where it changes and the transfer's
  /// passive command in one write, their replies read in order; a refused setting is
  /// tried again next time, a refused PROT P raises its reply error.
  void SendSettingsPipelined();
  /// The replies to APending in order; false when one did not come (the session is out
  /// of step).
  bool TakeSettingReplies(const std::vector<TPendingSetting>& APending);
  /// The reply to a pipelined PROT ALevel; false when it did not come.
  bool TakeProtectionReply(const char* ALevel);
  /// After a refusal in front of it: the answer to the passive command sent with the
  /// settings, read and passed over.
  void PassPassiveReply() noexcept;
  /// TYPE as TransferType says unless the server was told it in this session, before a
  /// command whose answer depends on it (SIZE, RANG); a refusal raises its reply error.
  void TellTransferType();
  /// PROT P or PROT C as DataProtection says, when the server was told otherwise or
  /// nothing yet; it counts as told only once accepted.
  void SendProtectionLevel();

  /// Creates the tunnel proxy when needed and gives it the proxy settings' server, port
  /// and credentials.
  void PrepareTunnelProxy();
  void Login();
  /// USER and, on 331, PASS; false when the first step answered something else.
  void LoginUser(const std::string& AUser, const std::string& APassword, const TvoResponseCodes& AUserCodes,
                 const TvoResponseCodes& APasswordCodes);
  void LoginToProxy(bool AWithUserPassword);
  std::string PassiveHostFor(const std::string& AAnnounced);
  std::string CorrectPrivateAddress(const std::string& AAnnounced);
  // The data connection and the transfer command; false when an abort came before the
  // command was sent (nothing was sent then and no reply is due).
  bool OpenPassiveDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary,
                                 int64_t ATotalBytes);
  bool OpenActiveDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary, int64_t ATotalBytes);
  bool OpenDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary, int64_t ATotalBytes);
  /// REST when needed; false when an abort came before it or during its exchange (a
  /// position already set is taken back then).
  bool SendRestartUnlessAborted(const std::string& ACommand);
  /// The transfer command; the preliminary reply follows in the caller.
  void SendTransferCommand(const std::string& ACommand);
  /// Waits for the preliminary reply, then carries out an abort asked for meanwhile.
  void WaitPreliminaryReply(const TvoResponseCodes& APreliminary);
  /// Carries out an abort asked for while the control connection was in an exchange.
  void ActOnRequestedAbort();
  /// On a protected passive data connection that is open: the TLS stream in place of the
  /// one it connected through, and the handshake's first flight.
  void StartDataProtection(TvoTcpConnection& AConnection);
  /// The rest of the handshake StartDataProtection began, once the server has taken the
  /// transfer command.
  void FinishDataProtection(TvoTcpConnection& AConnection);
  /// ABOR and the data connection's abort.
  void AbortDataConnection();
  /// ABOR, after which two replies are due.
  void SendAbor();
  /// The final reply, and the answer to the ABOR when one was sent.
  void WaitFinalTransferReply();
  /// The two replies due after ABOR, in either order and with any of 225, 226, 426 and
  /// 451: the first is waited for, a second one already in is taken; one still on its
  /// way is passed over by the next wait.
  void WaitRepliesAfterAbor();
  void DrainFinalReply() noexcept;
  /// After ABOR: reads what the server still sends on the data connection until it
  /// closes it (8 MiB and 2 s of silence at most), so that the server is not left
  /// writing into a closed one.
  void DrainAbortedData();
  /// AVerb (LIST, NLST) with the trimmed APathMask, when not empty, over a data
  /// connection; each line decoded by the FileNameEncoding rule (a line that is UTF-8 is
  /// read as UTF-8 when the server speaks it) and handed to AOnLine as it arrives, within
  /// MaxListingSize.
  void ReceiveListing(const std::string& AVerb, const std::string& APathMask,
                      const std::function<void(std::string_view)>& AOnLine);
  // Data-connection commands and machine listings (voFtpDataCommands.cpp,
  // voFtpFileFacts.cpp).
  /// Forgets what the last session learnt (refused EPSV/EPRT, facts asked for).
  void ResetSessionExtensions() noexcept;
  bool ControlConnectionIsIpV6();
  /// The host the control connection reaches: the tunnel's target or the peer.
  std::string ControlHost();
  bool UsesExtendedDataCommands();
  /// EPSV; false when the server refuses it with 500 or 502.
  bool EnterExtendedPassiveMode(int32_t& APort);
  /// The port of an EPSV reply AReply (its lines); raises EvoFtpError fteInvalidReply
  /// when it names none.
  static int32_t ReadExtendedPassiveReply(const std::string& AReply);
  /// The FEAT line of the feature AName (its first word, case-insensitive); empty if none.
  std::string FeatureLine(std::string_view AName) const;
  void RequireFeature(std::string_view AName) const;
  /// The text of the last reply line after its code, trimmed.
  std::string LastReplyText();
  /// True when UseMlsd, the server offers MLST and APathMask is a plain path (no pattern,
  /// no LIST options).
  bool UsesMlsdFor(const std::string& APathMask) const;
  /// "OPTS MLST" once a session, when the server offers facts we use and sends others.
  void AskForUsedFacts(bool AWithTransferSettings);
  void ListMachineDirectory(const std::string& APath);
  TvoFtpChecksum ChecksumWithHash(const std::string& AName, int64_t AOffset, int64_t ACount);
  /// "RANG first last" for ACount bytes from AOffset (to the end when negative); the
  /// first and the last byte it named.
  void SendHashRange(const std::string& AName, int64_t AOffset, int64_t ACount, int64_t& AFirst, int64_t& ALast);
  TvoFtpChecksum ChecksumWithXCommand(const std::string& AName, int64_t AOffset, int64_t ACount);
  bool ProtectsData();
  /// Time-outs, flags, progress and local binding of a new data connection.
  void ConfigureDataConnection(TvoTcpConnection& AConnection, int64_t ATotalBytes);
  /// What a data connection needs before it connects anywhere, a proxy included: its
  /// waits, batch size, throttle, message dispatching and local interface.
  void ApplyConnectionLimits(TvoTcpConnection& AConnection);
  /// The stream of a new data connection: TLS when data is protected, else plain.
  std::unique_ptr<TvoNetworkStream> CreateDataStream(bool AAccepted);
  /// Ends a protected upload cleanly: close-notify, then what the server still sends.
  void FinishProtectedUpload(TvoTcpConnection& AConnection);

  bool FPassiveMode = false;
  TvoFtpTransferMode FTransferMode = TvoFtpTransferMode::tmStream;
  TvoFtpTransferStructure FTransferStructure = TvoFtpTransferStructure::tsFile;
  TvoFtpTransferType FTransferType = TvoFtpTransferType::ttBinary;
  std::unique_ptr<TvoTcpClientConnection> FControlConnection;
  std::unique_ptr<TvoFtpProxySettings> FProxySettings;
  std::unique_ptr<TvoHttpProxy> FTunnelProxy;
  /// Where the last transfer ended; the start of a transfer run by the engines directly.
  int64_t FRestartPosition = 0;
  int32_t FReplyScanIndex = 0;
  bool FDataProtection = false;
  int32_t FDataPortBegin = 0;
  int32_t FDataPortEnd = 0;
  TStringList FServerFeatures;
  std::string FDataHost;
  TvoFtpFileNameEncoding FFileNameEncoding = TvoFtpFileNameEncoding::feAutoDetect;
  bool FUtf8Supported = false;
  bool FTrustPassiveHost = false;
  bool FActiveModeTlsServerRole = false;
  bool FReuseTlsSession = true;
  int64_t FMaxListingSize = int64_t{1} << 30;
  /// The host the control connection was asked to reach through a tunnel (SOCKS or a
  /// proxy component); empty when it connected directly.
  std::string FTunnelTarget;
  /// The running transfer; nullptr between transfers.
  std::unique_ptr<TvoFtpTransferState> FTransfer;
  /// Answers to an ABOR of ours that may still arrive in front of a later reply.
  int32_t FOwedAbortReplies = 0;
  /// A refused transfer left a data connection to close: a server may still send a 226
  /// for it (pyftpdlib over TLS does) in front of the next reply.
  bool FOwedRefusalVerdict = false;
  /// What this session last told the server with MODE, STRU, TYPE, PBSZ and PROT.
  TvoFtpToldSettings FTold;
  TvoFtpDataConnectionCommands FDataConnectionCommands = TvoFtpDataConnectionCommands::dcAutomatic;
  bool FUseMlsd = false;
  bool FPipelineCommands = false;
  /// A command sent pipelined got an answer other than success in this session.
  bool FPipeliningFailed = false;
  /// The command to follow the running download, its reply read after the final one.
  TvoFtpFollowUp FFollowUp;
  /// The passive command sent with the end of the last download, or its answer.
  TvoFtpPassiveAhead FPassiveAhead;
  /// The server answered EPSV or EPRT with 500 or 502 in this session.
  bool FExtendedCommandsRefused = false;
  bool FMlstFactsAsked = false;
  /// OPTS MLST, to go with the next transfer's settings (pipelined); empty when none.
  std::string FFactsOptionsDue;
  /// The HASH algorithm chosen with OPTS HASH in this session; empty before.
  std::string FHashAlgorithm;
};

} // namespace VOFTP_EXPORT
