#include "cli/voCliSession.h"

#include "cli/voCliSettings.h"
#include "client/voHttpProxy.h"
#include "ftp/voFtp.h"
#include "ftp/voFtpCommandMask.h"
#include "net/voSocketUtils.h"
#include "tls/voCertificate.h"
#include "tls/voSspiTls.h"
#include "tls/voTlsStream.h"
#include "tls/voVerifyStatus.h"

#include <fmt/format.h>

#include <cctype>

namespace vo::cli {
namespace {

std::string VerbOf(const std::string& ALine)
{
  // Without a blank, find answers npos and the whole line is the verb; "retr a.txt" gives "RETR".
  std::string verb = ALine.substr(0, ALine.find(' '));
  for (char& c : verb)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return verb;
}

} // namespace

TCliSession::TCliSession(const TCliOptions& AOptions, const TCliUrl& AUrl, const TCliCredentials& ALogin,
                         TCliConsole& AConsole)
  : FConsole(AConsole), FTlsIfOffered(AOptions.TlsIfOffered && !AUrl.ImplicitTls && !AUrl.ExplicitTls),
    FPassive(AOptions.ActiveAddress.empty()), FRoute(ProxyRoute(AOptions)), FMaxTimeSeconds(AOptions.MaxTimeSeconds),
    FFtp(std::make_unique<TvoFtp>()), FInterrupt([this] { FFtp->AbortTransfer(); })
{
  ApplyConnectionOptions(AOptions, AUrl, *FFtp, FHttpProxy);
  // Machine listings give exact names, times and hidden entries where the server has them.
  FFtp->SetUseMlsd(true);
  // On a real link every command is a round trip: the login, the settings and what
  // follows a download go without waiting where the library knows it to be safe.
  FFtp->SetPipelineCommands(true);
  FFtp->SetUserName(ALogin.User);
  FFtp->SetPassword(ALogin.Password);
  HookEvents();
}

TCliSession::~TCliSession()
{
  Close();
}

void TCliSession::HookEvents()
{
  FFtp->OnSendCommand = [this](TObject*, const std::string& ALine) {
    const std::string line = ALine.substr(0, ALine.find_last_not_of("\r\n") + 1);
    FLastVerb = VerbOf(line);
    FTracedReply.clear();
    TraceTls();
    FConsole.Trace("> " + MaskFtpCommandSecrets(line));
  };
  FFtp->OnReceiveResponse = [this](TObject*, TStringList& ALines) {
    FGreeted = true;
    TraceReply(ALines);
  };
  FFtp->OnVerifyServer = [this](TObject*, TvoCertificate* ACertificate, const std::string& AStatusText,
                                int32_t AStatusCode, bool& AVerified) {
    FCertificateRejected = !AVerified;
    FCertificateProblem = AStatusText;
    FCertificateNameMismatch = IsNameMismatchStatus(AStatusCode);
    FCertificateSubject = ACertificate ? ACertificate->SubjectName() : std::string();
    if (ACertificate)
      FConsole.Trace("* certificate: subject " + ACertificate->SubjectName() + ", issuer " +
                     ACertificate->IssuerName() + ": " +
                     (AVerified ? "verified" : "not verified (" + AStatusText + ")"));
  };
}

void TCliSession::TraceTls()
{
  if (FTlsTraced || !FConsole.Verbose() || !FFtp->GetConnection().HasNetworkStream())
    return;
  auto* stream = dynamic_cast<TvoTlsNetworkStream*>(&FFtp->GetConnection().NetworkStream());
  TvoTlsSspi* engine = stream ? stream->Engine() : nullptr;
  if (!engine || engine->ProtocolName().empty())
    return;
  FTlsTraced = true;
  FConsole.Trace("* TLS: " + engine->ProtocolName() + ", " + engine->CipherName());
}

void TCliSession::TraceReply(const TStringList& ALines)
{
  // A transfer reports its reply lines again with the final line added: show only lines
  // not shown yet.
  size_t shown = 0;
  // Counts how many leading lines match what was traced. With "150 ..." traced and "150 ...", "226
  // ..." reported, shown is 1 and only the second is printed.
  while (shown < FTracedReply.size() && static_cast<int32_t>(shown) < ALines.Count() &&
         FTracedReply[shown] == ALines[static_cast<int32_t>(shown)])
    ++shown;
  // A mismatch before the end of the traced lines means a different reply, so all of it is shown.
  if (shown < FTracedReply.size())
    shown = 0;
  FTracedReply.resize(shown);
  for (int32_t i = static_cast<int32_t>(shown); i < ALines.Count(); ++i) {
    FTracedReply.push_back(ALines[i]);
    FConsole.Trace("< " + ALines[i]);
  }
}

void TCliSession::Open()
{
  if (!FRoute.empty())
    FConsole.Trace("* through " + FRoute);
  try {
    FFtp->Open();
  } catch (const EvoTcpClientError& error) {
    // Only a reply to AUTH itself means "no TLS here"; the failed open closed the session.
    if (!FTlsIfOffered || FLastVerb != "AUTH" || error.ErrorCode() < 400)
      throw;
    FConsole.Warning("the server refused TLS (" + error.Message() + "); going on without it");
    FFtp->SetUseTLS(ctNone);
    FFtp->SetDataProtection(false);
    FFtp->SetPassiveMode(FPassive);
    FFtp->Open();
  }
  CheckInterrupt();
}

void TCliSession::Close() noexcept
{
  try {
    FFtp->Close();
  } catch (const Exception&) {
    // The session is over either way.
  }
}

void TCliSession::BeginProgress(const std::string& AName, int64_t ADone)
{
  FProgressOffset = ADone;
  FProgressStarted = false;
  FConsole.StartProgress(AName, ADone, 0);
  if (!FConsole.ProgressShown())
    return;
  // The library calls a copy of the handler for each event: what must last from one event
  // to the next lives in the session, not in the handler.
  FFtp->OnProgress = [this, AName](TObject*, int64_t AProceed, int64_t ATotal) {
    if (!FProgressStarted) {
      FProgressStarted = true;
      FConsole.StartProgress(AName, FProgressOffset, ATotal);
    }
    // The data connection counts from the restart position on.
    FConsole.UpdateProgress(AProceed);
  };
}

void TCliSession::EndProgress()
{
  // Unhooked so that a later transfer does not draw into a finished bar under the old name.
  FFtp->OnProgress = nullptr;
  FConsole.FinishProgress();
}

void TCliSession::CheckInterrupt()
{
  // Polls a request noted elsewhere, so a long operation notices it only where this is called.
  if (TCliInterrupt::Requested())
    throw ECliError(TCliExit::ceInterrupted, "interrupted");
}

TCliErrorContext TCliSession::ErrorContext() const
{
  return {FLastVerb, FCertificateRejected, TCliInterrupt::Requested(), !FRoute.empty(), FGreeted};
}

std::string TCliSession::ServerName() const
{
  return FFtp->Server() + ":" + std::to_string(FFtp->Port());
}

std::string TCliSession::Describe(const std::exception& AError) const
{
  if (FCertificateRejected && FCertificateNameMismatch)
    return "the server's certificate was not accepted: " + FCertificateProblem + ": it is made out for " +
           FCertificateSubject + ", not for " + FFtp->Server() +
           " (connect with a name it holds, or skip the check with --insecure)";
  if (FCertificateRejected)
    return "the server's certificate was not accepted: " + FCertificateProblem +
           " (trust its issuer with --cacert or --capath, or skip the check with --insecure)";
  const auto* socket = dynamic_cast<const EvoSocketError*>(&AError);
  if (!socket)
    return AError.what();
  const TCliExit exit = ClassifyError(AError, ErrorContext());
  // What waited in vain: the proxy until the server greets through it.
  const std::string peer = !FRoute.empty() && !FGreeted ? FRoute : ServerName();
  if (socket->ErrorCode() == seTimeout)
    return fmt::format("{} did not answer within {:g} s (--timeout): {}", peer, FFtp->TimeOut() / 1000.0,
                       AError.what());
  if (socket->ErrorCode() == 10060 && FMaxTimeSeconds > 0)
    return fmt::format("the operation did not finish within {:g} s (--max-time); the server is {}", FMaxTimeSeconds,
                       ServerName());
  if (exit == TCliExit::ceProxy && !FGreeted && !dynamic_cast<const EvoTcpClientError*>(&AError))
    return "cannot reach the server through " + FRoute + ": " + AError.what();
  return AError.what();
}

} // namespace vo::cli
