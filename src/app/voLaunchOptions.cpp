/*
 * Collects login presets from the environment first and the arguments second, so that a later
 * value overwrites an earlier one field by field. Ports and TLS modes from both sources pass
 * through the same checks. A value that fails leaves its field as it was and adds a line to
 * Warnings, and parsing goes on with the next argument.
 */
#include "app/voLaunchOptions.h"

#include <QUrl>

namespace vo {

namespace {

// An empty result means an unknown word, which differs from -1, the valid choice of no TLS.
std::optional<int> TlsModeOf(const QString& AText)
{
  const QString mode = AText.trimmed().toLower();
  if (mode == QLatin1String("none") || mode == QLatin1String("off"))
    return -1;
  if (mode == QLatin1String("auto") || mode == QLatin1String("automatic"))
    return 0;
  if (mode == QLatin1String("explicit"))
    return 1;
  if (mode == QLatin1String("implicit"))
    return 2;
  return std::nullopt;
}

void SetPort(TvoLaunchOptions& AOptions, const QString& AText)
{
  bool ok = false;
  const int port = AText.toInt(&ok);
  // "0", "65536" and "21x" are all refused, and a port set earlier then stays.
  if (ok && port > 0 && port < 65536)
    AOptions.Port = port;
  else
    AOptions.Warnings << QStringLiteral("'%1' is no port number").arg(AText);
}

void SetTls(TvoLaunchOptions& AOptions, const QString& AText)
{
  if (const auto mode = TlsModeOf(AText))
    AOptions.Tls = *mode;
  else
    AOptions.Warnings << QStringLiteral("'%1' is no TLS mode (none, auto, explicit, implicit)").arg(AText);
}

void ApplyAddress(TvoLaunchOptions& AOptions, const QString& AText)
{
  const QUrl url(AText, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // The address is checked before a field is touched, so a bad one changes nothing but Warnings.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("ftp") && scheme != QLatin1String("ftps"))) {
    AOptions.Warnings << QStringLiteral("'%1' is no ftp:// or ftps:// address").arg(AText);
    return;
  }
  AOptions.Host = url.host();
  // ftps:// is TLS from the first byte (port 990); ftp:// leaves the TLS choice alone.
  const bool implicitTls = scheme == QLatin1String("ftps");
  AOptions.Port = url.port(implicitTls ? 990 : 21);
  if (implicitTls)
    AOptions.Tls = 2;
  if (!url.userName().isEmpty())
    AOptions.User = url.userName();
  if (!url.password().isEmpty())
    AOptions.Warnings << QStringLiteral("the password in the address is ignored: give it in VOFTP_PASSWORD or type it");
  // A bare "/" counts as no start folder and keeps one given earlier.
  if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
    AOptions.StartDir = url.path();
}

void ApplyEnvironment(TvoLaunchOptions& AOptions, const QProcessEnvironment& AEnvironment)
{
  // An unset variable reads as empty, so the tests below treat unset and empty alike.
  const auto value = [&AEnvironment](const char* AName) { return AEnvironment.value(QLatin1String(AName)); };
  if (!value("VOFTP_HOST").isEmpty())
    AOptions.Host = value("VOFTP_HOST");
  if (!value("VOFTP_PORT").isEmpty())
    SetPort(AOptions, value("VOFTP_PORT"));
  if (!value("VOFTP_USER").isEmpty())
    AOptions.User = value("VOFTP_USER");
  // Here presence counts instead: a variable that is set but empty gives an empty password, not a
  // missing one.
  if (AEnvironment.contains(QStringLiteral("VOFTP_PASSWORD")))
    AOptions.Password = value("VOFTP_PASSWORD");
  if (!value("VOFTP_START_DIR").isEmpty())
    AOptions.StartDir = value("VOFTP_START_DIR");
  if (!value("VOFTP_TLS").isEmpty())
    SetTls(AOptions, value("VOFTP_TLS"));
  // Brings "ab:cd" to "ABCD", the ungrouped upper-case form that stored fingerprints have too.
  AOptions.TrustedFingerprint = value("VOFTP_TRUSTED_CERTIFICATE").remove(QLatin1Char(':')).toUpper();
}

} // namespace

// AArguments must not hold the program's name, since reading starts at index 0 and would report it
// as unknown.
TvoLaunchOptions ParseLaunchOptions(const QStringList& AArguments, const QProcessEnvironment& AEnvironment)
{
  TvoLaunchOptions options;
  ApplyEnvironment(options, AEnvironment);
  for (qsizetype i = 0; i < AArguments.size(); ++i) {
    const QString& argument = AArguments[i];
    // An option in last place has no value and ends up as an unknown argument.
    const bool hasValue = i + 1 < AArguments.size();
    if (argument == QLatin1String("--host") && hasValue)
      options.Host = AArguments[++i];
    else if (argument == QLatin1String("--port") && hasValue)
      SetPort(options, AArguments[++i]);
    else if (argument == QLatin1String("--user") && hasValue)
      options.User = AArguments[++i];
    else if (argument == QLatin1String("--start-dir") && hasValue)
      options.StartDir = AArguments[++i];
    else if (argument == QLatin1String("--tls") && hasValue)
      SetTls(options, AArguments[++i]);
    else if (argument.contains(QLatin1String("://")))
      ApplyAddress(options, argument);
    else
      options.Warnings << QStringLiteral("unknown argument '%1'").arg(argument);
  }
  return options;
}

} // namespace vo
