#pragma once

#include "app/voOverwritePolicy.h"

#include <QFont>
#include <QString>

#include <optional>

namespace vo {

/// The client's own settings, read from QSettings (organization "voftp", application
/// "voftp-client"; on Linux ~/.config/voftp/voftp-client.conf).
/// Only the settings a user changes in the window are written (StoreQueueConnections,
/// StoreExistingFilesAction).
/// "Title": the window caption, "voftp client" when not set.
QString AppTitle();
/// "DefaultPassword": what the password box starts with; empty when not set.
QString DefaultPassword();
/// "SupportAddress": the web page the banner opens; empty when not set.
QString SupportAddress();

/// "QueueConnections": how many connections of its own the transfer queue runs transfers
/// on, 2 when not set; 0 moves them on the window's connection, one file after the other.
int QueueConnections();
void StoreQueueConnections(int ACount);
/// "ExistingFiles": what the queue does with a file whose target is there already:
/// "overwrite", "resume", "skip" or "rename"; anything else (and no setting) asks the user.
std::optional<TvoOverwriteAction> ExistingFilesAction();
void StoreExistingFilesAction(std::optional<TvoOverwriteAction> AAction);
/// Tahoma 8 pt where it is installed, else the nearest sans-serif face.
QFont ApplicationFont();

} // namespace vo
