#include "platform/underrun_watch.h"

#include <algorithm>

namespace ktr::platform {
namespace {

constexpr double decayPerSecond = 0.002;
constexpr double slackSeconds = 0.002;
// A sound server can take the first buffer and then wait a while before it plays
// (PulseAudio here took 0.65 s): the song starts late, but nothing breaks.
constexpr auto warmUp = std::chrono::seconds(1);
constexpr int warmUpRequests = 4;

}  // namespace

UnderrunWatch::UnderrunWatch(int rate, int bufferFrames)
    : rate_(static_cast<double>(rate)), threshold_(static_cast<double>(bufferFrames) / rate + slackSeconds) {}

void UnderrunWatch::request(std::chrono::nanoseconds now, std::uint64_t framesBefore) {
  if (!started_) {
    started_ = true;
    origin_ = now;
    originFrames_ = framesBefore;
    first_ = now;
    last_ = now;
    high_ = 0;
    return;
  }
  ++requests_;
  const double elapsed = std::chrono::duration<double>(now - origin_).count();
  const double lead = static_cast<double>(framesBefore - originFrames_) / rate_ - elapsed;
  const double sinceLast = std::max(0.0, std::chrono::duration<double>(now - last_).count());
  last_ = now;
  high_ = std::max(lead, high_ - decayPerSecond * sinceLast);
  if (lead < high_ - threshold_) {
    if (requests_ >= warmUpRequests && now - first_ >= warmUp) underruns_.fetch_add(1, std::memory_order_relaxed);
    // The device starts afresh with what it is handed from now on.
    origin_ = now;
    originFrames_ = framesBefore;
    high_ = 0;
  }
}

}  // namespace ktr::platform
