/*
 * Latches termination signals in one flag that the program polls.
 */
#include "platform/end_signals.h"

#include <atomic>
#include <csignal>

namespace ktr::platform {
namespace {

std::atomic<bool> signalled{false};
// A handler may interrupt any instruction, so the flag must not depend on a lock.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onEndSignal(int) { signalled.store(true); }

}  // namespace

void installEndSignals() {
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  // Restartable system calls resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
}

bool endSignalled() { return signalled.load(); }

}  // namespace ktr::platform
