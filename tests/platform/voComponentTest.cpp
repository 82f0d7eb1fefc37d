/*
 * Checks how TComponent handles ownership, removal notices and the loading state, and how
 * TPersistent copies between classes. TWatcher overrides two protected hooks and turns what
 * arrives there into public fields the tests can read. A removal travels from the dying component
 * to whoever registered through FreeNotification, and the watcher then drops its pointer.
 */
#include "platform/voComponent.h"

#include "platform/voException.h"

#include <gtest/gtest.h>

#include <memory>

namespace vo {
namespace {

class TWatcher : public TComponent {
public:
  using TComponent::TComponent;
  TComponent* Watched = nullptr;
  int Removed = 0;
  int LoadedCalls = 0;

protected:
  // Comparing with Watched keeps removals of other components out of the count. Clearing the
  // pointer also means a repeated notice for the same object cannot count twice.
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == TOperation::opRemove && AComponent == Watched) {
      Watched = nullptr;
      ++Removed;
    }
  }
  void Loaded() override { ++LoadedCalls; }
};

TEST(Component, OwnerFreesWhatItOwnsAndForgetsWhatWentEarlier)
{
  auto owner = std::make_unique<TComponent>();
  auto* a = new TWatcher(owner.get());
  auto* b = new TWatcher(owner.get());
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(a->Owner(), owner.get());
  // Deleting b by hand must take it off the owner's list, or owner.reset() would delete it again.
  delete b;
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->Components(0), a);
  owner.reset(); // deletes a; the sanitizer run catches a leak or a double free
}

TEST(Component, FreeNotificationClearsReferences)
{
  TWatcher watcher;
  {
    TComponent other;
    watcher.Watched = &other;
    other.FreeNotification(&watcher);
  }
  EXPECT_EQ(watcher.Watched, nullptr);
  EXPECT_EQ(watcher.Removed, 1);

  // A removed notification is not sent, and the watcher going first leaves nothing dangling.
  TComponent other;
  watcher.Watched = &other;
  other.FreeNotification(&watcher);
  other.RemoveFreeNotification(&watcher);
  {
    // This one dies before other, so other has to forget it or would later notify a destroyed
    // object.
    TWatcher shortLived;
    other.FreeNotification(&shortLived);
  }
  EXPECT_EQ(watcher.Removed, 1);
}

TEST(Component, LoadingFlagAndLoaded)
{
  TWatcher watcher;
  EXPECT_FALSE(watcher.IsLoading());
  watcher.BeginLoading();
  EXPECT_TRUE(watcher.IsLoading());
  watcher.EndLoading();
  EXPECT_FALSE(watcher.IsLoading());
  EXPECT_EQ(watcher.LoadedCalls, 1);
}

class TSettingsA : public TPersistent {
public:
  int Value = 0;
  // A source of another class falls through to the base version, which throws EConvertError.
  void Assign(const TPersistent& ASource) override
  {
    if (const auto* source = dynamic_cast<const TSettingsA*>(&ASource)) {
      Value = source->Value;
      return;
    }
    TPersistent::Assign(ASource);
  }
};
class TSettingsB : public TPersistent {};

TEST(Persistent, AssignCopiesKnownClassesAndRefusesOthers)
{
  TSettingsA a, b;
  b.Value = 7;
  a.Assign(b);
  EXPECT_EQ(a.Value, 7);
  TSettingsB other;
  try {
    a.Assign(other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TSettingsB to a TSettingsA.");
  }
}

} // namespace
} // namespace vo
