#include "platform/output_stage.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ktr::platform {

OutputStage::OutputStage(int outputRate, bool dcFilter, Sink sink) : rate_(outputRate), sink_(std::move(sink)) {
  if (outputRate != chipRate) resampler_ = std::make_unique<Resampler>(chipRate, outputRate);
  if (dcFilter) dcBlocker_ = std::make_unique<DcBlocker>(chipRate);
}

bool OutputStage::write(std::int16_t* interleaved, std::size_t frames) {
  chipFrames_ += frames;
  if (dcBlocker_) dcBlocker_->process(interleaved, frames);
  if (!resampler_) return sink_(interleaved, frames);
  resampler_->push(interleaved, frames);
  return drain(resampler_->available());
}

bool OutputStage::finish() {
  if (!resampler_) return true;
  const std::uint64_t wanted = chipFrames_ * static_cast<std::uint64_t>(rate_) / chipRate;
  const std::vector<std::int16_t> zeros(4 * Resampler::halfTaps, 0);
  while (made_ < wanted) {
    if (resampler_->available() == 0) resampler_->push(zeros.data(), zeros.size() / 2);
    if (!drain(static_cast<std::size_t>(std::min<std::uint64_t>(resampler_->available(), wanted - made_)))) {
      return false;
    }
  }
  return true;
}

bool OutputStage::drain(std::size_t frames) {
  while (frames > 0) {
    const std::size_t got = resampler_->pull(buffer_.data(), std::min(frames, buffer_.size() / 2));
    if (got == 0) break;
    if (!sink_(buffer_.data(), got)) return false;
    made_ += got;
    frames -= got;
  }
  return true;
}

}  // namespace ktr::platform
