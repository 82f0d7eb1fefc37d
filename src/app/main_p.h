#pragma once

// What the window's units share: text conversions and the way every user action runs.

#include "app/main.h"
#include "client/voTcpClient.h"
#include "ftp/voFtp.h"
#include "net/voSocketUtils.h"
#include "platform/voScopeGuard.h"

#include <QString>

#include <string>

namespace vo {

inline QString ToQt(const std::string& AText)
{
  return QString::fromStdString(AText);
}

inline std::string ToStd(const QString& AText)
{
  return AText.toStdString();
}

template <typename TAction>
void TMainForm::Handle(TAction AAction)
{
  // Whether this runs inside the wait of another action (a click dispatched by it), or of
  // the component's keep-alive.
  const bool actionBelow = FOperationRunning || FFtp->InExchange();
  try {
    AAction();
  } catch (const std::exception& error) {
    ReportError(error, actionBelow);
  }
  if (!actionBelow) {
    UpdateSitesMenu();
    NoticeDroppedConnection();
  }
  if (!actionBelow && FClosing)
    FinishClosing();
}

template <typename TAction>
void TMainForm::HandleOperation(TAction AAction)
{
  Handle([this, &AAction] {
    if (FOperationRunning)
      RaiseSocketCheck(seBusy);
    const auto running = ScopedValue(FOperationRunning, true);
    UpdateSitesMenu();
    AAction();
  });
}

template <typename TTransfer>
void TMainForm::RunTransfer(TTransfer ATransfer)
{
  FTransferAborted = false;
  const auto transfer = ScopedValue(FTransferRunning, true);
  ATransfer();
}

} // namespace vo
