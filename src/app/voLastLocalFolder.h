#pragma once

#include <QString>

namespace vo {

/// The folder the Save and Open dialogs start in: the one the user last chose a file in
/// (QSettings "LastLocalFolder"), else the home folder; a remembered folder that is gone
/// gives the home folder too.
QString LastLocalFolder();
/// Remembers AFolder for the next dialog, in this run and the next.
void RememberLocalFolder(const QString& AFolder);

} // namespace vo
