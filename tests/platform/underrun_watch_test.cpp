// Requests of a device fed in time, late, or so late that it ran dry.
#include "platform/underrun_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ktr::platform {
namespace {

using std::chrono::nanoseconds;

constexpr int rate = 48000;
constexpr int buffer = 256;
constexpr double period = static_cast<double>(buffer) / rate;

// Request k of a device whose clock runs `ppm` slow against the system's, with a
// start-up burst of `burst` buffers taken at once, jitter as given, and the
// listed breaks (timeline shifted by `seconds` from request `at` on).
struct Break {
  int at;
  double seconds;
};

std::uint64_t underrunsOf(int requests, double ppm, int burst, double jitter, const std::vector<Break>& breaks,
                          const std::vector<Break>& lateOnly = {}) {
  UnderrunWatch watch(rate, buffer);
  double shift = 0;
  for (int k = 0; k < requests; ++k) {
    for (const Break& b : breaks) {
      if (b.at == k) shift += b.seconds;
    }
    double t = std::max(0, k - burst) * period * (1 + ppm * 1e-6) + shift;
    // A repeatable spread in [-jitter, +jitter].
    t += jitter * std::sin(k * 12.9898) ;
    for (const Break& late : lateOnly) {
      if (late.at == k) t += late.seconds;
    }
    watch.request(nanoseconds(static_cast<long long>(t * 1e9)) + std::chrono::seconds(100),
                  static_cast<std::uint64_t>(k) * buffer);
  }
  return watch.underruns();
}

TEST(UnderrunWatch, ADeviceFedInTimeNeverCounts) {
  const int tenMinutes = static_cast<int>(600 / period);
  // Exact, a card some 200 ppm slow or fast, a start-up burst, scheduling jitter of
  // a third of a buffer, and requests late by less than a buffer that catch up.
  EXPECT_EQ(underrunsOf(tenMinutes, 0, 0, 0, {}), 0u);
  EXPECT_EQ(underrunsOf(tenMinutes, 200, 3, period / 3, {}), 0u);
  EXPECT_EQ(underrunsOf(tenMinutes, -200, 3, period / 3, {}), 0u);
  EXPECT_EQ(underrunsOf(tenMinutes, 0, 0, 0, {}, {{1000, period * 0.9}, {5000, period * 0.5}}), 0u);
  // A server that takes the first buffer and starts playing 0.65 s later.
  EXPECT_EQ(underrunsOf(tenMinutes, 0, 0, 0, {{1, 0.65}}), 0u);
}

TEST(UnderrunWatch, EachBreakCountsOnce) {
  const int minute = static_cast<int>(60 / period);
  EXPECT_EQ(underrunsOf(minute, 0, 3, period / 4, {{2000, 0.050}}), 1u);
  // Breaks as a busy sound server makes them, of a quarter of a buffer; two within
  // a tenth of a second are heard as one.
  EXPECT_EQ(underrunsOf(minute, 100, 3, period / 10, {{2000, 0.300}, {2001, 0.300}, {9000, 0.0013}}), 2u);
  EXPECT_EQ(underrunsOf(minute, -100, 3, period / 10, {{1000, 0.0013}, {3000, 0.0026}, {6000, 0.0039}}), 3u);
  // A stalled program whose request comes late by a second, then carries on.
  EXPECT_EQ(underrunsOf(minute, 0, 0, 0, {{5000, 1.0}}), 1u);
}

}  // namespace
}  // namespace ktr::platform
