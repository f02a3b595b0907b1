#include "platform/end_signals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace ktr::platform {
namespace {

// The first signal's number; 0 before any.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onEndSignal(int number) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, number);
}

}  // namespace

void installEndSignals() {
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  // Restartable system calls resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
}

bool endSignalled() { return firstSignal.load() != 0; }

int endSignal() { return firstSignal.load(); }

int exitStatusAfter(int status) {
  const int number = endSignal();
  return number != 0 ? 128 + number : status;
}

}  // namespace ktr::platform
