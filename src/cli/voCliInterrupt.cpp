/*
 * Turns SIGINT and SIGTERM into ordinary calls on the message loops of the threads that
 * registered. A detached thread waits for the signals, sets gRequested and posts the registered
 * ids. Each id is looked up again when its loop gets to it. gLock guards the registry and the id
 * counter.
 */
#include "cli/voCliInterrupt.h"

#include "platform/voMessageLoop.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vo::cli {
namespace {

struct TRegistered {
  TMessageLoop* Loop;
  TCliInterrupt::TCallback Callback;
};

std::atomic<bool> gRequested{false};
std::mutex gLock;
std::map<uint64_t, TRegistered> gRegistered;
uint64_t gNextId = 1;

// Runs on the registering thread's loop; a registration gone meanwhile (its thread
// left the operation) is skipped, so no call reaches an object that is gone.
void RunIfRegistered(uint64_t AId)
{
  TCliInterrupt::TCallback callback;
  {
    std::lock_guard lock(gLock);
    const auto found = gRegistered.find(AId);
    if (found == gRegistered.end())
      return;
    // The callback is copied and run after the lock is released, so it may itself create or end a
    // registration without deadlock.
    callback = found->second.Callback;
  }
  callback();
}

void PostAll()
{
  std::lock_guard lock(gLock);
  for (auto& [id, entry] : gRegistered)
    entry.Loop->Post([id = id] { RunIfRegistered(id); });
}

void WaitForSignals(sigset_t ASignals)
{
  for (;;) {
    int signal = 0;
    if (sigwait(&ASignals, &signal) != 0)
      continue;
    // The exchange returns the previous value: false for the first signal, true for the second,
    // which ends the process without any cleanup.
    if (gRequested.exchange(true))
      _exit(130);
    PostAll();
  }
}

} // namespace

void TCliInterrupt::Install()
{
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit the mask of their creator, which is why this has to precede them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WaitForSignals, signals).detach();
}

bool TCliInterrupt::Requested() noexcept
{
  return gRequested.load();
}

TCliInterrupt::TRegistration::TRegistration(TCallback ACallback)
{
  TMessageLoop& loop = CurrentMessageLoop();
  std::lock_guard lock(gLock);
  FId = gNextId++;
  gRegistered.emplace(FId, TRegistered{&loop, std::move(ACallback)});
  // The flag is set before PostAll takes the lock, so an interrupt during registration is seen
  // here or there. It can be seen in both, so a callback has to bear running twice.
  if (gRequested.load())
    loop.Post([id = FId] { RunIfRegistered(id); });
}

TCliInterrupt::TRegistration::~TRegistration()
{
  std::lock_guard lock(gLock);
  gRegistered.erase(FId);
}

} // namespace vo::cli
