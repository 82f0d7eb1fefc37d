#pragma once

#include "platform/voExport.h"

namespace vo VOFTP_EXPORT {

class TvoFtp;

/// One of the sessions an engine runs its work on, given by the front end so that it
/// keeps its own settings, trace and error context. Used only from the thread that
/// opened it.
class TvoSyncSession {
public:
  virtual ~TvoSyncSession() = default;

  virtual TvoFtp& Ftp() = 0;
  /// Connects and logs in; raises what the login raises.
  virtual void Open() = 0;
};

} // namespace VOFTP_EXPORT
