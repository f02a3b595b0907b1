#include "tracker/frame/scope_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ktr::tracker {
namespace {

using namespace ui::colour;
constexpr int green = 2, lightGreen = 10;
constexpr int scopesPerRow = 4;
constexpr int upperHalf = 223, lowerHalf = 220, fullBlock = 219;
// Below this peak a track counts as silent: a flat line, not magnified noise.
constexpr int quietest = 16;

}  // namespace

std::size_t scopeTrigger(const std::vector<int>& samples, std::size_t span) {
  if (samples.size() <= span) return 0;
  const std::size_t latest = samples.size() - span;
  for (std::size_t i = latest; i > 0; --i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) return i;
  }
  return latest;
}

unsigned mutedTracks(const SequencerState& play) {
  unsigned mask = 0;
  for (std::size_t t = 0; t < play.trackMuted.size(); ++t) mask |= play.trackMuted[t] != 0 ? 1u << t : 0u;
  return mask;
}

void drawScopes(ui::TextScreen& screen, const TrackSound& sound, const Song& song, unsigned muted, int x1, int y1,
                int x2, int y2) {
  const int tracks = std::clamp(static_cast<int>(song.trackCount), 0, TrackSound::trackCount);
  const int rows = std::max(1, (tracks + scopesPerRow - 1) / scopesPerRow);
  const int width = (x2 - x1 + 1) / scopesPerRow;
  const int height = (y2 - y1 + 1) / rows;
  screen.fillRect(x1, y1, x2, y2, ' ', black, lightBlue);
  for (int t = 0; t < tracks; ++t) {
    const int left = x1 + (t % scopesPerRow) * width;
    const int top = y1 + (t / scopesPerRow) * height;
    const int plotWidth = width - 1;
    const int plotRows = height - 1;
    const bool isMuted = (muted >> t & 1u) != 0;
    const std::vector<int>& s = sound.samples(t);
    int peak = 0;
    for (int v : s) peak = std::max(peak, std::abs(v));

    char label[32];
    const char* name = nullptr;
    char channel[16];
    if (song.info.mode == modePercussion && t >= bassDrum) {
      name = percussionDisplayNames[static_cast<std::size_t>(t - bassDrum)];
    } else {
      std::snprintf(channel, sizeof channel, "Channel %02d", t + 1);
      name = channel;
    }
    char tail[16];
    if (isMuted) {
      std::snprintf(tail, sizeof tail, " muted");
    } else if (peak < quietest) {
      std::snprintf(tail, sizeof tail, "    --");
    } else {
      std::snprintf(tail, sizeof tail, "%4.0fdB", 20 * std::log10(peak / (2 * 8191.0)));
    }
    const int nameWidth = std::max(0, plotWidth - 6);
    std::snprintf(label, sizeof label, "%-*.*s%s", nameWidth, nameWidth, name, tail);
    screen.printAt(left, top, isMuted ? darkGrey : black, lightBlue, "%-*.*s", plotWidth, plotWidth, label);

    // Half-row steps from the bottom: 0 .. 2 * plotRows - 1, the middle for zero.
    const int steps = 2 * plotRows;
    const double scale = peak < quietest ? 0 : (steps / 2 - 0.5) / peak;
    const std::size_t start = scopeTrigger(s, scopeSpanFrames);
    const int colour = isMuted ? darkGrey : peak < quietest ? green : lightGreen;
    for (int c = 0; c < plotWidth; ++c) {
      const std::size_t from = start + static_cast<std::size_t>(c) * scopeSpanFrames / static_cast<std::size_t>(plotWidth);
      const std::size_t to = std::min(s.size(), start + static_cast<std::size_t>(c + 1) * scopeSpanFrames /
                                                            static_cast<std::size_t>(plotWidth));
      int lo = 0, hi = 0;
      if (from < to) {
        lo = *std::min_element(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to));
        hi = *std::max_element(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to));
      }
      const auto step = [&](int v) {
        return std::clamp(static_cast<int>(std::lround(steps / 2.0 - 0.5 + v * scale)), 0, steps - 1);
      };
      const int bottom = step(lo), topStep = step(hi);
      for (int r = 0; r < plotRows; ++r) {
        const int lower = 2 * (plotRows - 1 - r);  // this cell's lower half-step
        const bool lowerOn = lower >= bottom && lower <= topStep;
        const bool upperOn = lower + 1 >= bottom && lower + 1 <= topStep;
        const int ch = lowerOn && upperOn ? fullBlock : lowerOn ? lowerHalf : upperOn ? upperHalf : ' ';
        screen.putCell(left + c, top + 1 + r, ch, ui::attribute(colour, black));
      }
    }
  }
}

}  // namespace ktr::tracker
