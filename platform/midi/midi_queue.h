#pragma once
// The queue between the MIDI system's threads and the program: a bounded ring of
// messages under a lock of its own (as the keyboard's queue is). When it is full the
// newest message is dropped, as a keyboard buffer drops the key that overflows it.
#include <array>
#include <cstddef>
#include <functional>
#include <mutex>

#include "pc/midi.h"

namespace ktr::platform {

class MidiQueue {
 public:
  static constexpr std::size_t capacity = 256;

  // Any thread. `wake` (may be empty) is called after each message, outside the lock.
  void push(const pc::MidiMessage& message);
  // Program thread.
  bool take(pc::MidiMessage& message);
  void setWake(std::function<void()> wake) { wake_ = std::move(wake); }
  std::size_t dropped() const;

 private:
  mutable std::mutex mutex_;
  std::array<pc::MidiMessage, capacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t dropped_ = 0;
  std::function<void()> wake_;  // set before any thread pushes
};

}  // namespace ktr::platform
