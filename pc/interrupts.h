#pragma once
// Interrupts of the emulated PC.
//
// Concurrency: the tick source (audio callback, clock thread or offline renderer)
// calls the handler of vector 8 with the InterruptLine held, which is what
// "interrupts disabled" means here. The main loop holds the same line, through an
// InterruptLock, around each register write, track-level voice operation,
// toggleMute, setTimerDivisor and 0xC0 read-modify-write. The line is recursive so
// that code running inside the tick may take it again.
#include <cstdint>
#include <mutex>

namespace ktr::pc {

class InterruptLine {
 public:
  void disable() { mutex_.lock(); }
  void enable() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// "Interrupts off" for the lifetime of the guard.
class InterruptLock {
 public:
  explicit InterruptLock(InterruptLine& line) : line_(line) { line_.disable(); }
  ~InterruptLock() { line_.enable(); }
  InterruptLock(const InterruptLock&) = delete;
  InterruptLock& operator=(const InterruptLock&) = delete;

 private:
  InterruptLine& line_;
};

// An interrupt vector entry: a plain function and its context, so that saving and
// restoring a vector is a copy and calling it allocates nothing.
struct InterruptHandler {
  void (*function)(void* context) = nullptr;
  void* context = nullptr;

  void operator()() const {
    if (function != nullptr) function(context);
  }
  bool operator==(const InterruptHandler&) const = default;
};

inline constexpr int timerVector = 8;
inline constexpr int keyboardVector = 9;

// The extender's get-vector and set-vector services.
class InterruptVectors {
 public:
  virtual ~InterruptVectors() = default;
  virtual InterruptHandler getVector(int vector) = 0;
  virtual void setVector(int vector, InterruptHandler handler) = 0;
};

}  // namespace ktr::pc
