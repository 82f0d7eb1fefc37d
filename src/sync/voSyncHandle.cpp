#include "sync/voSyncHandle.h"

#include <unistd.h>

namespace vo {

void TvoSyncHandle::Reset() noexcept
{
  if (FFd >= 0)
    close(FFd);
  FFd = -1;
}

} // namespace vo
