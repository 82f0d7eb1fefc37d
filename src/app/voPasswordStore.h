#pragma once

#include <QString>

#include <functional>

class QObject;

namespace vo {

/// Where remembered passwords go: the desktop keyring, never a file of the client's own.
/// Calls answer through their callback, later or at once; a callback runs only while
/// AContext lives. Used from the GUI thread.
class TvoPasswordStore {
public:
  using TReadDone = std::function<void(const QString& APassword)>;
  /// AError is empty on success.
  using TWriteDone = std::function<void(const QString& AError)>;

  virtual ~TvoPasswordStore() = default;

  /// The password stored under AKey; an empty text when there is none or no keyring.
  virtual void Read(const QString& AKey, QObject* AContext, TReadDone ADone) = 0;
  /// Stores APassword under AKey; without a keyring nothing is stored and the error says so.
  virtual void Write(const QString& AKey, const QString& APassword, QObject* AContext, TWriteDone ADone) = 0;
  /// Forgets the password under AKey (nothing when there is none).
  virtual void Remove(const QString& AKey) = 0;
};

/// The desktop keyring through QtKeychain (Secret Service or KWallet), service
/// "voftp-client". Without a keyring nothing is stored: the insecure fallback to a plain
/// settings file stays off.
class TvoKeychainPasswordStore : public TvoPasswordStore {
public:
  void Read(const QString& AKey, QObject* AContext, TReadDone ADone) override;
  void Write(const QString& AKey, const QString& APassword, QObject* AContext, TWriteDone ADone) override;
  void Remove(const QString& AKey) override;
};

/// The store in use: the installed one, else the keyring.
TvoPasswordStore& PasswordStore();
/// Installs AStore (not owned); nullptr goes back to the keyring.
void SetPasswordStore(TvoPasswordStore* AStore) noexcept;

} // namespace vo
