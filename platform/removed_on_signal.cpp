/*
 * Keeps a fixed table of 64 path slots whose files are unlinked when SIGINT, SIGTERM or SIGHUP
 * ends the process. RemoveOnSignal installs the handlers once, on its first call, then claims a
 * free slot. ForgetOnSignal frees the slot holding a path. A slot's atomic state goes from kFree
 * through kChanging to kHeld, and only the thread that won the compare-exchange writes the path.
 * The handler reads only kHeld slots, so it never sees a half-written path and needs no lock or
 * allocation.
 */
#include "platform/removed_on_signal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// A place of the list; the handler reads only the places marked kHeld.
enum : int { kFree, kChanging, kHeld };
struct Place {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<Place, 64> g_places;

// The raised signal stays blocked while its handler runs. Once the handler returns, the now
// default action ends the process with that signal's usual status.
void RemoveAndEnd(int signal) {
  for (Place& place : g_places)
    if (place.state.load(std::memory_order_acquire) == kHeld) unlink(place.path);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

void InstallHandlers() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0)
      continue;  // ignored, or handled by someone else
    struct sigaction removal {};
    removal.sa_handler = RemoveAndEnd;
    sigemptyset(&removal.sa_mask);
    for (const int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&removal.sa_mask, other);
    sigaction(signal, &removal, nullptr);
  }
}

}  // namespace

void RemoveOnSignal(const std::string& path) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (Place& place : g_places) {
    int expected = kFree;
    if (!place.state.compare_exchange_strong(expected, kChanging, std::memory_order_acquire)) continue;
    std::memcpy(place.path, path.c_str(), path.size() + 1);
    place.state.store(kHeld, std::memory_order_release);
    return;
  }
}

void ForgetOnSignal(const std::string& path) {
  if (path.empty()) return;
  for (Place& place : g_places) {
    int expected = kHeld;
    // A path registered twice holds two slots, and each call frees only the first match.
    if (!place.state.compare_exchange_strong(expected, kChanging, std::memory_order_acquire)) continue;
    if (path == place.path) {
      place.state.store(kFree, std::memory_order_release);
      return;
    }
    place.state.store(kHeld, std::memory_order_release);
  }
}
