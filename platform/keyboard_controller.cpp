/*
 * Moves bytes from the posting thread through a queue into the output buffer, then raises the
 * keyboard interrupt so the program's handler can read them. Command replies wait in a separate
 * queue that reads empty first. The delivery thread sleeps while no input is queued.
 */
#include "platform/keyboard_controller.h"

#include "pc/interrupts.h"

namespace ktr::platform {
namespace {
constexpr std::uint8_t setLedsCommand = 0xED;
constexpr std::uint8_t acknowledge = 0xFA;
}  // namespace

KeyboardController::~KeyboardController() { stop(); }

void KeyboardController::post(std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::uint8_t b : bytes) {
      if (input_.size() < bufferLimit) input_.push_back(b);
    }
  }
  wake_.notify_one();
}

bool KeyboardController::deliverOne() {
  std::function<void()> delivered;
  {
    pc::InterruptLock interruptsOff(interrupts_.line());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (input_.empty()) return false;
      output_ = input_.front();
      input_.pop_front();
      delivered = delivered_;
    }
    interrupts_.raise(pc::keyboardVector);
  }
  // Called from a copy with neither lock held, so the callback may call back into this class.
  if (delivered) delivered();
  return true;
}

void KeyboardController::deliverPending() {
  while (deliverOne()) {
  }
}

void KeyboardController::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> guard(mutex_);
    while (!stopping_) {
      // The queue is checked under the mutex that wait() releases, so a byte posted in between
      // cannot be missed. After any wake-up the loop tests both the flag and the queue afresh.
      if (input_.empty()) {
        wake_.wait(guard);
        continue;
      }
      guard.unlock();
      deliverPending();
      guard.lock();
    }
  });
}

void KeyboardController::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void KeyboardController::setDeliveredCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  delivered_ = std::move(callback);
}

std::uint8_t KeyboardController::read(std::uint16_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no reply queued, repeated reads return the same byte; reading does not clear the buffer.
  if (!responses_.empty()) {
    output_ = responses_.front();
    responses_.pop_front();
  }
  return output_;
}

void KeyboardController::write(std::uint16_t, std::uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tested before the command, so the byte after EDh is taken as a value even if it is EDh too.
  // Writing EDh, 02h leaves leds_ at 2 and queues two acknowledges.
  if (awaitingLedValue_) {
    leds_ = value & 0x07;
    awaitingLedValue_ = false;
  } else if (value == setLedsCommand) {
    awaitingLedValue_ = true;
  }
  // The keyboard acknowledges every byte it is sent.
  responses_.push_back(acknowledge);
}

std::uint8_t KeyboardController::leds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return leds_;
}

}  // namespace ktr::platform
