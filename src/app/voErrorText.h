#pragma once

#include <QString>

#include <exception>

namespace vo {

/// What the window knows about the server an error came from.
struct TvoErrorContext {
  QString Host;
  int Port = 0;
  bool UseTls = false;
  /// The last command sent before the error, as the log shows it.
  QString LastCommand;
  /// Whether the control connection is still up after the error.
  bool SessionOpen = false;
  /// Whether the user declined a certificate that did not verify just before.
  bool CertificateDeclined = false;
};

/// The error box's text for AError: in plain words what happened and what to try, then a
/// blank line and "Details: " with the error's own (technical) message. Errors that are
/// plain already (a port that is no number, a reply the user must read) keep their text
/// as it is, under a short explanation where one helps.
QString PlainErrorText(const std::exception& AError, const TvoErrorContext& AContext);

} // namespace vo
