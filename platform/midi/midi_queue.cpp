#include "platform/midi/midi_queue.h"

namespace ktr::platform {

void MidiQueue::push(const pc::MidiMessage& message) {
  {
    std::lock_guard lock(mutex_);
    if (count_ == capacity) {
      ++dropped_;
      return;
    }
    ring_[(head_ + count_) % capacity] = message;
    ++count_;
  }
  if (wake_) wake_();
}

bool MidiQueue::take(pc::MidiMessage& message) {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return false;
  message = ring_[head_];
  head_ = (head_ + 1) % capacity;
  --count_;
  return true;
}

std::size_t MidiQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace ktr::platform
