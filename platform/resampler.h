#pragma once
// A band-limited resampler for the chip's stereo output (49716 Hz) to a device rate:
// a Kaiser-windowed sinc of 64 taps, read from a table of 512 phases with linear
// interpolation between them. Positions are exact fractions (input rate / output
// rate), so the output clock never drifts against the chip. Its delay is half the
// filter, 32 chip samples (~0.6 ms).
//
// Concurrency: none inside; one audio thread uses it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ktr::platform {

class Resampler {
 public:
  static constexpr int halfTaps = 32;
  static constexpr int phases = 512;

  Resampler(int inputRate, int outputRate);

  void push(const std::int16_t* interleaved, std::size_t frames);
  // Output frames that the input pushed so far can make.
  std::size_t available() const;
  // Makes up to `frames` output frames; returns how many were made.
  std::size_t pull(std::int16_t* interleaved, std::size_t frames);
  // Input frames still needed before `frames` output frames are available.
  std::size_t inputNeededFor(std::size_t frames) const;

 private:
  std::uint64_t inputIndexOf(std::uint64_t output) const;

  std::uint64_t inputRate_;
  std::uint64_t outputRate_;
  std::vector<float> table_;        // (phases + 1) rows of 2 × halfTaps weights
  std::vector<float> history_;      // interleaved stereo input
  std::uint64_t historyStart_ = 0;  // input frame index of history_[0]
  std::uint64_t inputFrames_ = 0;   // pushed, counting the leading zeros
  std::uint64_t outputFrames_ = 0;  // made
};

}  // namespace ktr::platform
