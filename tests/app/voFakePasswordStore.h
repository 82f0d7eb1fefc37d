#pragma once

#include "app/voPasswordStore.h"

#include <QMap>
#include <QString>

namespace vo::test {

/// A keyring in memory that answers at once, or (Available false) a desktop without a
/// keyring; installed for its life (then the store before it again), so that no test
/// touches the real keyring.
class TFakePasswordStore : public TvoPasswordStore {
public:
  TFakePasswordStore() : FPrevious(&PasswordStore()) { SetPasswordStore(this); }
  ~TFakePasswordStore() override { SetPasswordStore(FPrevious); }
  TFakePasswordStore(const TFakePasswordStore&) = delete;
  TFakePasswordStore& operator=(const TFakePasswordStore&) = delete;

  void Read(const QString& AKey, QObject* AContext, TReadDone ADone) override;
  void Write(const QString& AKey, const QString& APassword, QObject* AContext, TWriteDone ADone) override;
  void Remove(const QString& AKey) override;

  bool Available = true;
  QMap<QString, QString> Passwords;

private:
  TvoPasswordStore* FPrevious;
};

} // namespace vo::test
