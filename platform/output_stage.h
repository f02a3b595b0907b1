#pragma once
// The chip's stereo samples on their way out: the card's output capacitor (DcBlocker,
// optional) and the band-limited resampler to the output rate (none when the output
// runs at the chip's rate). Frames at the output rate go to a sink as soon as they
// can be made; finish() makes the last ones, as many as the chip's frames stand for.
//
// Concurrency: none inside; one thread uses an instance.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dc_blocker.h"
#include "platform/resampler.h"

namespace ktr::platform {

class OutputStage {
 public:
  static constexpr int chipRate = 49716;
  // Takes frames at the output rate; false stops the stage (a write error).
  using Sink = std::function<bool(const std::int16_t* interleaved, std::size_t frames)>;

  OutputStage(int outputRate, bool dcFilter, Sink sink);

  // Filters `interleaved` in place and hands on what it makes; false once the sink failed.
  bool write(std::int16_t* interleaved, std::size_t frames);
  // The output frames still owed, the last ones through the filter's tail.
  bool finish();

  std::uint64_t chipFrames() const { return chipFrames_; }

 private:
  bool drain(std::size_t frames);

  int rate_;
  Sink sink_;
  std::unique_ptr<Resampler> resampler_;
  std::unique_ptr<DcBlocker> dcBlocker_;
  std::array<std::int16_t, 2 * 2048> buffer_{};
  std::uint64_t chipFrames_ = 0;
  std::uint64_t made_ = 0;
};

}  // namespace ktr::platform
