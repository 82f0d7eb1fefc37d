/*
 * Copies settings between objects and keeps the ownership and the mutual destruction notices of
 * components. Assign hands the work to the source's AssignTo, whose base version raises the error,
 * so a class joins in by overriding either side. Owner and child point at each other, as do two
 * components linked by FreeNotification. The destructor takes these relations apart in a fixed
 * order: first the notices, then the children, last its own owner.
 */
#include "platform/voComponent.h"

#include "platform/voException.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace vo {

void TPersistent::Assign(const TPersistent& ASource)
{
  ASource.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& ADest) const
{
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + ADest.ClassName() + ".");
}

std::string TPersistent::ClassName() const
{
  const char* mangled = typeid(*this).name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it is released with free.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

TComponent::TComponent(TComponent* AOwner)
{
  // This runs before the derived constructors, so the owner's Notification sees a bare TComponent.
  if (AOwner)
    AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
  FDestroying = true;
  // Tell everyone who asked; they may call RemoveFreeNotification while we iterate.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // The link is held on both sides; without this, other would later notify a destroyed object.
    auto& back = other->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, TOperation::opRemove);
  }
  while (!FComponents.empty()) {
    TComponent* child = FComponents.back();
    // Detaching first clears the child's FOwner, so its destructor does not call back into this
    // list.
    RemoveComponent(child);
    delete child;
  }
  if (FOwner)
    FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* AComponent)
{
  AComponent->FOwner = this;
  FComponents.push_back(AComponent);
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
  Notification(AComponent, TOperation::opRemove);
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent), FComponents.end());
  AComponent->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent)
{
  if (!AComponent || AComponent == this)
    return;
  auto add = [](std::vector<TComponent*>& AList, TComponent* AItem) {
    if (std::find(AList.begin(), AList.end(), AItem) == AList.end())
      AList.push_back(AItem);
  };
  add(FFreeNotifies, AComponent);
  add(AComponent->FFreeNotifies, this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
  if (!AComponent)
    return;
  auto drop = [](std::vector<TComponent*>& AList, TComponent* AItem) {
    AList.erase(std::remove(AList.begin(), AList.end(), AItem), AList.end());
  };
  drop(FFreeNotifies, AComponent);
  drop(AComponent->FFreeNotifies, this);
}

void TComponent::EndLoading()
{
  FLoading = false;
  Loaded();
}

void TComponent::Notification(TComponent* /*AComponent*/, TOperation /*AOperation*/) {}

} // namespace vo
