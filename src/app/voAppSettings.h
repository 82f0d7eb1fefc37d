#pragma once

#include <QFont>
#include <QString>

namespace vo {

/// The client's own settings, read from QSettings (organization "voftp", application
/// "voftp-client"; on Linux ~/.config/voftp/voftp-client.conf). Nothing is written.
/// "Title": the window caption, "voftp client" when not set.
QString AppTitle();
/// "DefaultPassword": what the password box starts with; empty when not set.
QString DefaultPassword();
/// "SupportAddress": the web page the banner opens; empty when not set.
QString SupportAddress();

/// Tahoma 8 pt where it is installed, else the nearest sans-serif face.
QFont ApplicationFont();

} // namespace vo
