/*
 * Closes an open data connection and hands out a pending abort once, clearing the flag as it does.
 */
#include "ftp/voFtpTransferState.h"

namespace vo {

void TvoFtpTransferState::CloseDataConnection()
{
  if (FDataConnection && FDataConnection->Active())
    FDataConnection->Close(true);
}

bool TvoFtpTransferState::TakeAbortRequest() noexcept
{
  const bool requested = FAbortRequested;
  FAbortRequested = false;
  return requested;
}

} // namespace vo
