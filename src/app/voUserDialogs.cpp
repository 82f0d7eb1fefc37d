#include "app/voUserDialogs.h"

#include "app/voQtUserDialogs.h"

namespace vo {

namespace {
TvoUserDialogs* gInstalledDialogs = nullptr;
} // namespace

TvoUserDialogs& UserDialogs()
{
  if (gInstalledDialogs)
    return *gInstalledDialogs;
  static TvoQtUserDialogs realDialogs;
  return realDialogs;
}

void SetUserDialogs(TvoUserDialogs* ADialogs) noexcept
{
  gInstalledDialogs = ADialogs;
}

} // namespace vo
