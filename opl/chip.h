#pragma once
// The FM chip: a YM3812 (OPL2) or YMF262 (OPL3). It knows registers, operators,
// its status byte, its two timers and samples; nothing of cards, ports or songs.
//
// The host owns time: generate() produces samples at the chip's own rate and
// advances the timers by the same span; advanceTime() advances the timers alone
// (bus accesses between samples).
//
// Concurrency: none inside. The owner serialises every call.
#include <cstddef>
#include <cstdint>

namespace ktr::opl {

enum class ChipModel { opl2, opl3 };

// How the chip computes its operators: one at a time (the plain reference), or the
// channels side by side in the vector unit's lanes, four (SSE2, also the WebAssembly
// build's SIMD) or eight (AVX2). Every path gives the same samples.
enum class CorePath { scalar, sse2, avx2 };
// Whether this build and this processor can run the path.
bool corePathAvailable(CorePath path);
// The fastest available path, what a new chip uses.
CorePath fastestCorePath();
const char* corePathName(CorePath path);

// 14.31818 MHz master clock / 288 per sample.
inline constexpr int chipSampleRate = 49716;

class Chip {
 public:
  explicit Chip(ChipModel model);
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  ChipModel model() const;
  void reset();

  // Registers 0x000-0x0FF are the first set, 0x100-0x1FF the second (OPL3 only;
  // an OPL2 ignores them).
  void writeRegister(std::uint16_t reg, std::uint8_t value);
  std::uint8_t readStatus() const;
  // The /IRQ pin: asserted while status bit 7 is set.
  bool irqAsserted() const;

  void advanceTime(std::uint32_t nanoseconds);

  // Interleaved stereo: left = output A, right = output B (the OPL2 is mono: A on
  // both, at the precision of its DAC, see dacFloat).
  void generate(std::int16_t* interleaved, std::size_t frames);

  // A listening tap, not a register: only the operators whose bit is set (first set
  // 0-17 in slot order, second 18-35) reach the outputs, everything else runs as
  // before. All by default; kept across reset().
  void setAudibleOperators(std::uint64_t mask);

  // Becomes what `other` is now: registers, envelopes, phases, timers and the
  // listening mask, so that both make the same samples from here on. Same model only.
  void copyStateFrom(const Chip& other);

  // False, and nothing changed, for a path that is not available. Kept across reset().
  bool setCorePath(CorePath path);
  CorePath corePath() const;

 private:
  void advanceClocks(std::uint64_t masterClocks);
  struct State;
  State* state_;
};

// The YM3812's output word: the sample as a 10-bit signed mantissa shifted by a 3-bit
// exponent, the low bits below the mantissa dropped.
std::int16_t dacFloat(std::int16_t sample);

}  // namespace ktr::opl
