#pragma once
// Timers 1 and 2 with their flags, masks and the IRQ reset of register 4. They count
// in master-clock cycles of 14.31818 MHz: timer 1 steps every 4 samples (80.5 us),
// timer 2 every 16 (321.8 us), both from one free-running prescaler.
#include <cstdint>

namespace ktr::opl {

inline constexpr std::uint32_t masterClocksPerSample = 288;

class Timers {
 public:
  void reset();
  // Registers 0x02 (timer 1 preset), 0x03 (timer 2 preset) and 0x04 (control).
  void writePreset1(std::uint8_t value) { preset_[0] = value; }
  void writePreset2(std::uint8_t value) { preset_[1] = value; }
  void writeControl(std::uint8_t value);
  void advance(std::uint64_t masterClocks);

  // Status bits 7 (IRQ), 6 (timer 1 flag) and 5 (timer 2 flag).
  std::uint8_t statusBits() const;
  bool irq() const { return flag_[0] || flag_[1]; }
  // How many times timer 1 overflowed during the last advance (CSM keys on it).
  std::uint32_t timer1Overflows() const { return lastOverflows1_; }

 private:
  static constexpr std::uint32_t clocksPerStep[2] = {4 * masterClocksPerSample,
                                                      16 * masterClocksPerSample};
  std::uint32_t stepTimer(int timer, std::uint64_t steps);

  std::uint8_t preset_[2] = {0, 0};
  std::uint32_t count_[2] = {0, 0};
  bool running_[2] = {false, false};
  bool masked_[2] = {false, false};
  bool flag_[2] = {false, false};
  std::uint64_t clock_ = 0;
  std::uint32_t lastOverflows1_ = 0;
};

}  // namespace ktr::opl
