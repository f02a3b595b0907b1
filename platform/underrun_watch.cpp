#include "platform/underrun_watch.h"

#include <algorithm>

namespace ktr::platform {
namespace {

constexpr double decayPerSecond = 0.002;
// What scheduling alone moves a request by: half a millisecond and a tenth of a
// buffer (a busy PulseAudio breaks the sound for 1.3 ms at a time).
constexpr double slackSeconds = 0.0005;
constexpr double slackBuffers = 0.1;
constexpr auto confirm = std::chrono::milliseconds(100);
// PulseAudio here took the first buffer and played it 0.65 s later.
constexpr auto warmUp = std::chrono::seconds(1);
constexpr int warmUpRequests = 4;

}  // namespace

UnderrunWatch::UnderrunWatch(int rate, int bufferFrames)
    : rate_(static_cast<double>(rate)),
      threshold_(slackSeconds + slackBuffers * static_cast<double>(bufferFrames) / rate) {}

void UnderrunWatch::request(std::chrono::nanoseconds now, std::uint64_t framesBefore) {
  if (!started_) {
    started_ = true;
    first_ = now;
    last_ = now;
    firstFrames_ = framesBefore;
    return;
  }
  ++requests_;
  const double lead = static_cast<double>(framesBefore - firstFrames_) / rate_ -
                      std::chrono::duration<double>(now - first_).count();
  const double sinceLast = std::max(0.0, std::chrono::duration<double>(now - last_).count());
  last_ = now;
  const bool warm = requests_ >= warmUpRequests && now - first_ >= warmUp;
  if (!warm) {
    // Whatever the start did, the timeline is what it is now.
    high_ = lead;
    return;
  }
  high_ = std::max(lead, high_ - decayPerSecond * sinceLast);
  if (lead >= high_ - threshold_) {
    below_ = false;  // late, but caught up
    return;
  }
  if (!below_) {
    below_ = true;
    belowSince_ = now;
    belowHigh_ = lead;
    return;
  }
  belowHigh_ = std::max(belowHigh_, lead);
  if (now - belowSince_ >= confirm) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
    high_ = belowHigh_;
    below_ = false;
  }
}

}  // namespace ktr::platform
