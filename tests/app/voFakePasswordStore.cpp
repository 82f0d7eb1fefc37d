/*
 * Read and Write answer through their callback before they return, from the map while Available is
 * true, otherwise with an empty password or an error text.
 */
#include "voFakePasswordStore.h"

namespace vo::test {

void TFakePasswordStore::Read(const QString& AKey, QObject*, TReadDone ADone)
{
  ADone(Available ? Passwords.value(AKey) : QString());
}

void TFakePasswordStore::Write(const QString& AKey, const QString& APassword, QObject*, TWriteDone ADone)
{
  if (!Available) {
    ADone(QStringLiteral("no keyring is available"));
    return;
  }
  Passwords[AKey] = APassword;
  ADone(QString());
}

void TFakePasswordStore::Remove(const QString& AKey)
{
  Passwords.remove(AKey);
}

} // namespace vo::test
