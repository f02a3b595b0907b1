#include "opl/chip.h"

#include "opl/core.h"
#include "opl/timers.h"

namespace ktr::opl {

struct Chip::State {
  explicit State(ChipModel m) : model(m), core(m == ChipModel::opl3) {}
  ChipModel model;
  FmCore core;
  Timers timers;
  // Bus time not yet worth a whole master clock, in units of 1e-9 clock.
  std::uint64_t nanosecondResidue = 0;
};

namespace {
constexpr std::uint64_t masterClockHz = 14318180;
constexpr std::uint64_t nanosecondsPerSecond = 1000000000;
}  // namespace

Chip::Chip(ChipModel model) : state_(new State(model)) {}
Chip::~Chip() { delete state_; }

ChipModel Chip::model() const { return state_->model; }

void Chip::copyStateFrom(const Chip& other) {
  if (other.state_->model == state_->model) *state_ = *other.state_;
}

void Chip::reset() {
  state_->core.reset();
  state_->timers.reset();
  state_->nanosecondResidue = 0;
}

void Chip::writeRegister(std::uint16_t reg, std::uint8_t value) {
  reg &= 0x1FF;
  if (reg >= 0x100 && state_->model == ChipModel::opl2) return;
  switch (reg) {
    case 0x002:
      state_->timers.writePreset1(value);
      return;
    case 0x003:
      state_->timers.writePreset2(value);
      return;
    case 0x004:
      state_->timers.writeControl(value);
      return;
    default:
      state_->core.write(reg, value);
  }
}

std::uint8_t Chip::readStatus() const {
  std::uint8_t status = state_->timers.statusBits();
  // The YM3812 reads bits 2-1 as set; the YMF262 as clear.
  if (state_->model == ChipModel::opl2) status |= 0x06;
  return status;
}

bool Chip::irqAsserted() const { return state_->timers.irq(); }

void Chip::advanceTime(std::uint32_t nanoseconds) {
  const std::uint64_t scaled = static_cast<std::uint64_t>(nanoseconds) * masterClockHz + state_->nanosecondResidue;
  state_->nanosecondResidue = scaled % nanosecondsPerSecond;
  advanceClocks(scaled / nanosecondsPerSecond);
}

void Chip::advanceClocks(std::uint64_t clocks) {
  state_->timers.advance(clocks);
  if (state_->core.csmEnabled() && state_->timers.timer1Overflows() > 0) state_->core.csmKey();
}

void Chip::generate(std::int16_t* interleaved, std::size_t frames) {
  if (!state_->core.csmEnabled()) {
    state_->core.generate(interleaved, frames);
    state_->timers.advance(static_cast<std::uint64_t>(frames) * masterClocksPerSample);
  } else {
    // Speech mode keys the channels on timer 1, so the timer must keep pace per sample.
    for (std::size_t f = 0; f < frames; ++f) {
      state_->core.generate(interleaved + 2 * f, 1);
      advanceClocks(masterClocksPerSample);
    }
  }
  // The YM3812 has one output, sent to its DAC as a float of 10-bit mantissa and
  // 3-bit exponent: both sides carry output A at that precision.
  if (state_->model == ChipModel::opl2) {
    for (std::size_t f = 0; f < frames; ++f) {
      const std::int16_t v = dacFloat(interleaved[2 * f]);
      interleaved[2 * f] = interleaved[2 * f + 1] = v;
    }
  }
}

void Chip::setAudibleOperators(std::uint64_t mask) { state_->core.setAudibleOperators(mask); }

bool Chip::setCorePath(CorePath path) {
  if (!corePathAvailable(path)) return false;
  state_->core.setPath(path);
  return true;
}

CorePath Chip::corePath() const { return state_->core.path(); }

std::int16_t dacFloat(std::int16_t sample) {
  int exponent = 0;
  while (exponent < 7 && (sample >> exponent) >= 512) ++exponent;
  while (exponent < 7 && (sample >> exponent) < -512) ++exponent;
  return static_cast<std::int16_t>((sample >> exponent) * (1 << exponent));
}

}  // namespace ktr::opl
