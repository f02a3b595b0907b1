/*
 * Runs a one-pole recursive filter over each channel, carrying the last input and output from one
 * call to the next so that block boundaries leave no step.
 */
#include "platform/dc_blocker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ktr::platform {

DcBlocker::DcBlocker(int sampleRate)
    : pole_(std::exp(-2.0 * std::numbers::pi * cornerHz / static_cast<double>(sampleRate))) {}

void DcBlocker::process(std::int16_t* interleaved, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < 2; ++c) {
      std::int16_t& sample = interleaved[2 * f + c];
      const double in = sample;
      // A constant input contributes nothing here, so the previous output just shrinks by pole_
      // each frame.
      double out = pole_ * (lastOut_[c] + in - lastIn_[c]);
      // Below the smallest normal step the decay would only creep on in denormals.
      if (std::abs(out) < 1e-6) out = 0.0;
      lastIn_[c] = in;
      lastOut_[c] = out;
      // A swing from -32768 to 32767 can give nearly twice full scale, hence the clamp.
      sample = static_cast<std::int16_t>(std::clamp(std::lround(out), -32768L, 32767L));
    }
  }
}

}  // namespace ktr::platform
