#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <string>
#include <vector>

namespace vo VOFTP_EXPORT {

/// An object whose settings can be copied from another of a compatible class.
class TPersistent : public TObject {
public:
  /// Copies ASource into this object; the base raises EConvertError "Cannot assign a X to a Y."
  /// unless ASource knows how to copy itself into this class (AssignTo).
  virtual void Assign(const TPersistent& ASource);
  /// The class name shown in errors ("TvoFirewallSettings").
  virtual std::string ClassName() const;

protected:
  virtual void AssignTo(TPersistent& ADest) const;
};

enum class TOperation { opInsert, opRemove };

/// A component: has an owner that frees it, owns components of its own, tells
/// registered components when it goes away, and knows whether it is being loaded from
/// stored settings. Not thread-safe.
///
/// A component created with an owner must be allocated with new (the owner deletes it),
/// unless something else destroys it first: a destroyed component removes itself from
/// its owner, so a std::unique_ptr member that owns it is fine too.
class TComponent : public TPersistent {
public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return FOwner; }
  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t AIndex) const { return FComponents.at(static_cast<size_t>(AIndex)); }

  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string AName) { FName = std::move(AName); }

  /// Asks AComponent to be told (Notification opRemove) when this component is destroyed,
  /// and this one when AComponent is destroyed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  /// True while the component's settings are being loaded (setters should not act yet).
  bool IsLoading() const noexcept { return FLoading; }
  void BeginLoading() noexcept { FLoading = true; }
  /// Ends loading and calls Loaded.
  void EndLoading();
  /// True once destruction has begun.
  bool IsDestroying() const noexcept { return FDestroying; }

protected:
  /// AComponent is being inserted into or removed from this one, or is going away.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);
  /// Called when loading ends.
  virtual void Loaded() {}

private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  std::string FName;
  bool FLoading = false;
  bool FDestroying = false;
};

} // namespace VOFTP_EXPORT
