#include "tracker/instrument_editor/envelope_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "hw/envelope_times.h"

namespace ktr::tracker {
namespace {

constexpr int black = 0, lightGrey = 7, white = 15, blue = 1, lightBlue = 9;
constexpr int yellow = 14, lightGreen = 10, lightCyan = 11, lightRed = 12;
constexpr int plotTop = EnvelopePicture::top + 2;
constexpr int plotRows = 12;
constexpr int plotLeft = EnvelopePicture::left + 1;
constexpr int plotColumns = EnvelopePicture::right - EnvelopePicture::left - 1;
constexpr int halfRows = 2 * plotRows;
constexpr int silent = 511;
constexpr int lowerHalf = 220, fullBlock = 219;

const char* const noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

void formatTime(char (&out)[12], double ms) {
  if (std::isinf(ms)) {
    std::snprintf(out, sizeof out, "%9s", "never");
  } else if (ms < 1000) {
    std::snprintf(out, sizeof out, "%6.1f ms", ms);
  } else {
    std::snprintf(out, sizeof out, "%6.2f s ", ms / 1000);
  }
}

// A stage's share of the width: long stages get more, but a short one stays seen.
double widthWeight(double ms) { return std::isinf(ms) ? 8 : std::log2(2 + ms); }

}  // namespace

void EnvelopePicture::draw(ui::TextScreen& screen, const Song& song) {
  if (!shown_) {
    // Once turned off, the room is given back as it was.
    if (drawn_) screen.fillRect(left, top, right, bottom, ' ', black, lightBlue);
    drawn_ = false;
    return;
  }
  drawn_ = true;
  const InstrumentBank& bank = song.instruments;
  const Instrument& instrument = bank.slots[std::min<std::size_t>(bank.currentSlot, maxInstruments - 1)];
  const int side = instrument.hasTwoOperators() ? bank.operatorSide : 0;
  const OperatorParams& op = instrument.operators[static_cast<std::size_t>(side & 1)];
  const int note = note_ != 0 ? note_ : std::clamp(song.info.baseOctave * 12 + 1, 1, 96);
  const oplmap::EnvelopeTimes t = oplmap::envelopeTimes(op, oplmap::notePitch(note));

  // Named as the column titles name the operators.
  screen.printAt(left + 1, top, black, lightBlue, "%-9s Envelope %s%d  ", side == 0 ? "Carrier" : "Modulator",
                 noteNames[(note - 1) % 12], (note - 1) / 12);
  screen.drawBevelFrame(left, top + 1, right, plotTop + plotRows, white, blue, true, false);

  // Width of each stage: attack, decay, sustain (a fixed stretch), release.
  const bool holds = op.sustainingSound != 0;
  const std::array<double, 4> weights = {widthWeight(t.attackMs), widthWeight(t.decayMs), 4.0,
                                         widthWeight(t.releaseMs)};
  double total = 0;
  for (double w : weights) total += w;
  std::array<int, 4> widths{};
  int used = 0;
  for (std::size_t s = 0; s < 4; ++s) {
    widths[s] = std::max(1, static_cast<int>(std::lround(weights[s] / total * plotColumns)));
    used += widths[s];
  }
  widths[2] += plotColumns - used;  // the sustain takes up the rounding
  if (widths[2] < 1) {
    widths[3] += widths[2] - 1;
    widths[2] = 1;
  }

  // The level (0 loudest .. 511 silent) at the middle of each column.
  std::vector<int> level(plotColumns, silent);
  std::vector<int> colour(plotColumns, lightGrey);
  int x = 0;
  // Attack: the chip's steps fall by a share of the level, so the rise is steep late.
  std::vector<int> attack{silent};
  for (int l = silent; l > 0;) {
    l += (~l) >> 3;
    attack.push_back(l);
  }
  for (int i = 0; i < widths[0]; ++i, ++x) {
    const double f = (i + 0.5) / widths[0];
    level[x] = std::isinf(t.attackMs) ? silent : t.attackMs == 0 ? 0 : attack[static_cast<std::size_t>(f * (attack.size() - 1))];
    colour[x] = yellow;
  }
  // Without an attack the note never sounds, whatever follows.
  const bool mute = std::isinf(t.attackMs);
  const int start = mute ? silent : 0;
  const int sustain = mute ? silent : std::isinf(t.decayMs) ? start : t.sustainLevel;
  for (int i = 0; i < widths[1]; ++i, ++x) {
    const double f = (i + 0.5) / widths[1];
    level[x] = static_cast<int>(start + f * (sustain - start));
    colour[x] = lightGreen;
  }
  // Without a held sustain the level goes on falling at the release rate.
  const double fade = std::isinf(t.releaseMs) ? 0 : (silent - sustain) * std::min(1.0, 400.0 / std::max(t.releaseMs, 1e-9));
  for (int i = 0; i < widths[2]; ++i, ++x) {
    const double f = (i + 0.5) / widths[2];
    level[x] = holds ? sustain : std::min(silent, static_cast<int>(sustain + f * fade));
    colour[x] = lightCyan;
  }
  const int releaseFrom = holds ? sustain : std::min(silent, static_cast<int>(sustain + fade));
  for (int i = 0; i < widths[3]; ++i, ++x) {
    const double f = (i + 0.5) / widths[3];
    level[x] = std::isinf(t.releaseMs) ? releaseFrom : static_cast<int>(releaseFrom + f * (silent - releaseFrom));
    colour[x] = lightRed;
  }

  // Columns of half blocks, as high as the level is loud (in dB, as the chip counts).
  for (int c = 0; c < plotColumns; ++c) {
    const int height = static_cast<int>(std::lround((silent - level[c]) * halfRows / double(silent)));
    for (int r = 0; r < plotRows; ++r) {
      const int fromBottom = 2 * (plotRows - 1 - r);
      int ch = ' ';
      if (height >= fromBottom + 2) {
        ch = fullBlock;
      } else if (height == fromBottom + 1) {
        ch = lowerHalf;
      }
      screen.putCell(plotLeft + c, plotTop + r, ch, static_cast<std::uint8_t>(colour[c]));
    }
  }

  char text[12];
  const int textRow = plotTop + plotRows + 1;
  const auto line = [&](int row, const char* label, const char* value, const char* tail) {
    screen.printAt(left + 1, row, black, lightBlue, "%-8s", label);
    screen.printAt(left + 9, row, lightGrey, black, "%-9s", value);
    screen.printAt(left + 18, row, black, lightBlue, "%-7s", tail);
  };
  char rate[8];
  formatTime(text, t.attackMs);
  std::snprintf(rate, sizeof rate, " r%02d", t.attackRate);
  line(textRow, "Attack", text, rate);
  formatTime(text, t.decayMs);
  std::snprintf(rate, sizeof rate, " r%02d", t.decayRate);
  line(textRow + 1, "Decay", text, rate);
  std::snprintf(text, sizeof text, "%5.1f dB", -t.sustainLevel * 0.1875);
  line(textRow + 2, "Sustain", text, holds ? " held" : " fades");
  formatTime(text, t.releaseMs);
  std::snprintf(rate, sizeof rate, " r%02d", t.releaseRate);
  line(textRow + 3, "Release", text, rate);
}

}  // namespace ktr::tracker
