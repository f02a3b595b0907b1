/*
 * Converts interleaved 16-bit stereo between two fixed rates with a precomputed filter table. The
 * constructor builds one weight row per sub-sample phase and primes the history with silence; push
 * appends input, and pull steps through the output positions, blending two neighbouring rows for
 * each frame. Frames are numbered from the start of the stream, and historyStart_ maps those
 * numbers onto the vector, so trimming old input moves no position.
 */
#include "platform/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ktr::platform {
namespace {

constexpr int taps = 2 * Resampler::halfTaps;
constexpr double kaiserBeta = 8.0;

double besselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; k < 30; ++k) {
    // Each term is the one before times (x / 2k)². For x = 8 the terms grow until k = 4, where the
    // factor is 1, then shrink quickly.
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

Resampler::Resampler(int inputRate, int outputRate)
    : inputRate_(static_cast<std::uint64_t>(inputRate)), outputRate_(static_cast<std::uint64_t>(outputRate)) {
  // Cut-off a little under the lower Nyquist frequency, in cycles per input sample.
  const double cutoff = 0.5 * std::min(1.0, static_cast<double>(outputRate) / inputRate) * 0.9;
  // The extra row, for fraction 1, lets pull read row p0 + 1 even when p0 is 511.
  table_.resize(static_cast<std::size_t>((phases + 1) * taps));
  for (int phase = 0; phase <= phases; ++phase) {
    const double fraction = static_cast<double>(phase) / phases;
    double sum = 0;
    for (int t = 0; t < taps; ++t) {
      // Tap t weighs the input sample at offset (t - halfTaps + 1) from the output's
      // integer position; the output lies `fraction` past that position.
      const double x = (t - halfTaps + 1) - fraction;
      const double sinc = x == 0 ? 1.0 : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x) / (2 * cutoff);
      const double r = x / halfTaps;
      const double window = std::abs(r) >= 1 ? 0 : besselI0(kaiserBeta * std::sqrt(1 - r * r)) / besselI0(kaiserBeta);
      table_[static_cast<std::size_t>(phase * taps + t)] = static_cast<float>(sinc * window);
      sum += sinc * window;
    }
    // Scaling every row to a sum of 1 keeps a constant input at its level whatever the phase.
    for (int t = 0; t < taps; ++t) table_[static_cast<std::size_t>(phase * taps + t)] /= static_cast<float>(sum);
  }
  // Silence before the first input, so the first outputs have their past.
  history_.assign(2 * (halfTaps - 1), 0.0f);
  // The zeros count as input, so output 0 lies on frame 31, the first one pushed.
  inputFrames_ = halfTaps - 1;
}

std::uint64_t Resampler::inputIndexOf(std::uint64_t output) const {
  return halfTaps - 1 + output * inputRate_ / outputRate_;
}

void Resampler::push(const std::int16_t* interleaved, std::size_t frames) {
  for (std::size_t i = 0; i < 2 * frames; ++i) history_.push_back(interleaved[i]);
  inputFrames_ += frames;
}

std::size_t Resampler::available() const {
  // Output j needs input up to inputIndexOf(j) + halfTaps.
  if (inputFrames_ < halfTaps + static_cast<std::uint64_t>(halfTaps)) return 0;
  // Outputs j with floor(j × in / out) <= span, i.e. j × in < (span + 1) × out.
  const std::uint64_t span = inputFrames_ - 1 - halfTaps - (halfTaps - 1);
  // Rounded up, since this is the number of j below the limit. With 33 frames pushed inputFrames_
  // is 64 and span 0, so 49716 to 48000 Hz gives 1.
  const std::uint64_t count = ((span + 1) * outputRate_ + inputRate_ - 1) / inputRate_;
  return count > outputFrames_ ? static_cast<std::size_t>(count - outputFrames_) : 0;
}

std::size_t Resampler::inputNeededFor(std::size_t frames) const {
  // Expects frames >= 1, because the last wanted output is outputFrames_ + frames - 1.
  const std::uint64_t needed = inputIndexOf(outputFrames_ + frames - 1) + halfTaps + 1;
  return needed > inputFrames_ ? static_cast<std::size_t>(needed - inputFrames_) : 0;
}

std::size_t Resampler::pull(std::int16_t* interleaved, std::size_t frames) {
  frames = std::min(frames, available());
  for (std::size_t n = 0; n < frames; ++n, ++outputFrames_) {
    const std::uint64_t position = outputFrames_ * inputRate_;
    const std::uint64_t index = halfTaps - 1 + position / outputRate_;
    // At 49716 to 48000 Hz output 1 has remainder 1716, so phase is 18.304: row 18 blended 0.304
    // of the way to row 19.
    const double phase = static_cast<double>(position % outputRate_) / outputRate_ * phases;
    const int p0 = static_cast<int>(phase);
    const auto w = static_cast<float>(phase - p0);
    const float* row0 = &table_[static_cast<std::size_t>(p0 * taps)];
    const float* row1 = row0 + taps;
    const float* in = &history_[2 * static_cast<std::size_t>(index - (halfTaps - 1) - historyStart_)];
    float left = 0;
    float right = 0;
    for (int t = 0; t < taps; ++t) {
      const float weight = row0[t] + w * (row1[t] - row0[t]);
      left += weight * in[2 * t];
      right += weight * in[2 * t + 1];
    }
    // The filter's negative lobes can overshoot full scale, so clamp before narrowing.
    interleaved[2 * n] = static_cast<std::int16_t>(std::lround(std::clamp(left, -32768.0f, 32767.0f)));
    interleaved[2 * n + 1] = static_cast<std::int16_t>(std::lround(std::clamp(right, -32768.0f, 32767.0f)));
  }
  // Drop the input no later output needs.
  const std::uint64_t keepFrom = inputIndexOf(outputFrames_) - (halfTaps - 1);
  // Erasing moves all remaining samples, so wait until more than 4096 frames are spent.
  if (keepFrom > historyStart_ + 4096) {
    const auto drop = static_cast<std::ptrdiff_t>(2 * (keepFrom - historyStart_));
    history_.erase(history_.begin(), history_.begin() + drop);
    historyStart_ = keepFrom;
  }
  return frames;
}

}  // namespace ktr::platform
