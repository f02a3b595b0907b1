#include "tracker/frame/track_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ktr::tracker {
namespace {

// One voice at full level on both outputs, summed.
constexpr double fullScale = 2 * 8191.0;
constexpr double spanDb = 36.0;
// The meter looks at the newest 20 ms.
constexpr std::size_t meterFrames = 1000;
constexpr double fallPerFrame = 0.04;

}  // namespace

double meterLevel(int peakSample) {
  if (peakSample <= 0) return 0;
  const double db = 20 * std::log10(peakSample / fullScale);
  return std::clamp(1 + db / spanDb, 0.0, 1.0);
}

void TrackSound::update(bool wanted) {
  wanted = wanted && taps_ != nullptr;
  if (!wanted) {
    if (on_) {
      pc::InterruptLock lock(line_);
      taps_->setListening(false);
    }
    on_ = false;
    level_.fill(0);
    peak_.fill(0);
    held_.fill(0);
    for (auto& s : samples_) s.clear();
    return;
  }
  copy_.resize(2 * windowFrames);
  {
    pc::InterruptLock lock(line_);
    if (!on_) taps_->setListening(true);
    on_ = true;
    for (int t = 0; t < trackCount; ++t) {
      const std::size_t n = taps_->copyRecent(t, copy_.data(), windowFrames);
      std::vector<int>& s = samples_[static_cast<std::size_t>(t)];
      // Young copies: the missing past is silence.
      s.assign(windowFrames - n, 0);
      for (std::size_t i = 0; i < n; ++i) s.push_back(copy_[2 * i] + copy_[2 * i + 1]);
    }
  }
  for (int t = 0; t < trackCount; ++t) {
    const auto i = static_cast<std::size_t>(t);
    const std::vector<int>& s = samples_[i];
    int top = 0;
    for (std::size_t k = s.size() - meterFrames; k < s.size(); ++k) top = std::max(top, std::abs(s[k]));
    level_[i] = meterLevel(top);
    if (level_[i] >= peak_[i]) {
      peak_[i] = level_[i];
      held_[i] = holdFrames;
    } else if (held_[i] > 0) {
      --held_[i];
    } else {
      peak_[i] = std::max(level_[i], peak_[i] - fallPerFrame);
    }
  }
}

}  // namespace ktr::tracker
