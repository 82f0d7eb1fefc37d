#include "app/voAboutBox.h"

#include "app/voAppSettings.h"
#include "platform/voVersion.h"
#include "tls/voOpenSslVersion.h"

#include <QMessageBox>

namespace vo {

QString AboutText()
{
  return QStringLiteral("voftp-client %1\nFTP and FTPS for the desktop.\n\nlibvoftp %2\n%3\nQt %4")
    .arg(QStringLiteral(VOFTP_VERSION), QString::fromLatin1(LibraryVersion()), QString::fromLatin1(OpenSslVersion()),
         QString::fromLatin1(qVersion()));
}

void ShowAboutBox(QWidget* AParent)
{
  QMessageBox::about(AParent, QStringLiteral("About %1").arg(AppTitle()), AboutText());
}

} // namespace vo
