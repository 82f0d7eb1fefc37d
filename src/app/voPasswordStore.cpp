/*
 * Keeps passwords in the desktop keyring through QtKeychain jobs, which answer later through their
 * finished signal. Read and Write get a job from NewJob, connect the signal and only then start
 * it; Remove starts one without listening. PasswordStore picks the store that callers use.
 */
#include "app/voPasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QObject>

namespace vo {

namespace {

const QString kService = QStringLiteral("voftp-client");

template <typename TJob>
TJob* NewJob(const QString& AKey)
{
  auto* job = new TJob(kService);
  // The job deletes itself once it has finished, so nobody owns the pointer and it must not be
  // kept beyond the finished handler.
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(AKey);
  return job;
}

TvoPasswordStore* gInstalledStore = nullptr;

// QtKeychain's own texts name D-Bus services and interfaces; the user needs to know what
// is missing.
QString PlainKeyringError(QKeychain::Error ACode)
{
  switch (ACode) {
  case QKeychain::AccessDeniedByUser:
    return QStringLiteral("the keyring was not unlocked");
  case QKeychain::AccessDenied:
    return QStringLiteral("the keyring refused access");
  case QKeychain::NoBackendAvailable:
  case QKeychain::NotImplemented:
    return QStringLiteral("no desktop keyring is running");
  default:
    return QStringLiteral("the desktop keyring could not be reached (is GNOME Keyring or KWallet running?)");
  }
}

} // namespace

void TvoKeychainPasswordStore::Read(const QString& AKey, QObject* AContext, TReadDone ADone)
{
  auto* job = NewJob<QKeychain::ReadPasswordJob>(AKey);
  QObject::connect(job, &QKeychain::Job::finished, AContext, [job, ADone](QKeychain::Job*) {
    // Every error becomes an empty text, so the caller cannot tell a missing password from a
    // locked keyring.
    ADone(job->error() == QKeychain::NoError ? job->textData() : QString());
  });
  job->start();
}

void TvoKeychainPasswordStore::Write(const QString& AKey, const QString& APassword, QObject* AContext, TWriteDone ADone)
{
  auto* job = NewJob<QKeychain::WritePasswordJob>(AKey);
  job->setTextData(APassword);
  QObject::connect(job, &QKeychain::Job::finished, AContext, [job, ADone](QKeychain::Job*) {
    // An empty text means success here, so PlainKeyringError must return words for every code,
    // unknown ones included.
    ADone(job->error() == QKeychain::NoError ? QString() : PlainKeyringError(job->error()));
  });
  job->start();
}

void TvoKeychainPasswordStore::Remove(const QString& AKey)
{
  NewJob<QKeychain::DeletePasswordJob>(AKey)->start();
}

TvoPasswordStore& PasswordStore()
{
  if (gInstalledStore)
    return *gInstalledStore;
  // Built on the first call that finds no installed store, then kept until the program ends.
  static TvoKeychainPasswordStore keychain;
  return keychain;
}

void SetPasswordStore(TvoPasswordStore* AStore) noexcept
{
  gInstalledStore = AStore;
}

} // namespace vo
