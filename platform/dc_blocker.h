#pragma once
// The coupling capacitor of a sound card's output: a first-order high-pass at
// `cornerHz` on each channel of the chip's stereo samples, so the output carries
// no DC (the emulated chip's rectified waveforms otherwise leave several per cent
// of full scale on it). Zeros in from the start give exact zeros out, and once the
// input falls silent the output decays to exact zeros.
//
// Concurrency: none inside; one thread uses an instance.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ktr::platform {

class DcBlocker {
 public:
  static constexpr double cornerHz = 5.0;

  explicit DcBlocker(int sampleRate);

  // Filters `frames` interleaved stereo frames in place.
  void process(std::int16_t* interleaved, std::size_t frames);

 private:
  double pole_;
  std::array<double, 2> lastIn_{};
  std::array<double, 2> lastOut_{};
};

}  // namespace ktr::platform
