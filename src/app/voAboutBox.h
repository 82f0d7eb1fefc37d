#pragma once

#include <QString>

class QWidget;

namespace vo {

/// What the About box says: the client's version, then those of the library, OpenSSL and
/// Qt that run.
QString AboutText();

/// Shows AboutText in a modal box over AParent (the window opens it on F1 while no action
/// waits below it).
void ShowAboutBox(QWidget* AParent);

} // namespace vo
