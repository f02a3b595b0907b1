#include "tracker/player_view/player_screen.h"

#include <algorithm>
#include <cstdio>

#include "tracker/frame/scope_view.h"
#include "ui/keyboard.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

namespace key {
inline constexpr int g = 34;
inline constexpr int o = 24;
inline constexpr int v = 47;
inline constexpr int f5 = 63;
}  // namespace key

// Screen rows and columns of the view.
constexpr int labelColumn = 1;
constexpr int firstTrackRow = 16;  // track t on row 16 + t
constexpr int barColumn = 4;
constexpr int barCells = 21;  // columns 4-24: levels 63 and 64 both fill it
constexpr int instrumentColumn = 27;
constexpr int panningColumn = 40;
constexpr int headerRow = 31;
constexpr int firstPlayedRow = 32;
constexpr int playingRow = 40;
constexpr int lastPlayedRow = 48;
constexpr int rowsAround = 8;
constexpr int bottomRow = 49;
constexpr int cellWidth = 6;  // one track of a played row: note, octave, volume or effect
constexpr int volumeColumn = 45;
constexpr int barModeRow = 18;

constexpr int firstRhythmTrack = bassDrum;

}  // namespace

int PlayerScreen::trackCount() const { return std::clamp(song_.trackCount, 0, tracksPerPattern); }

int PlayerScreen::rightEdge() const { return barColumn + cellWidth * trackCount(); }

unsigned PlayerScreen::orderEntry(unsigned index) const {
  return index < orderCapacity ? song_.order.entries[index] : orderEmpty;
}

// ---------------------------------------------------------------------------
// The loop and its keys.

void PlayerScreen::run() {
  // A song of fewer tracks may have been loaded since the cursor was last moved.
  const int tracks = trackCount();
  if (tracks > 0 && sequencer_.state().selectedTrack >= tracks) {
    sequencer_.setSelectedTrack(static_cast<std::uint8_t>(tracks - 1));
  }
  startIfSilent();
  while (state_.running()) {
    int key = keys_.nextKey();
    if (!state_.running()) break;  // the close button may have ended it
    if (key == 0) {
      frame_.drawStatusPanel();
      display_.waitForFrameOrKey();
      continue;
    }
    keys_.handleGlobalKey(key);
    if (key != 0) handleKey(key);
  }
  if (sound_ != nullptr) sound_->update(false);
}

void PlayerScreen::startIfSilent() {
  const SequencerState& play = sequencer_.state();
  if (play.playMode.load() != playStopped) return;
  for (int t = 0; t < trackCount(); ++t) {
    // A note auditioned in an editor still shows: leave it to fade.
    if (play.trackInstrument[static_cast<std::size_t>(t)] != 0) return;
  }
  if (song_.order.entries[0] != orderEmpty) sequencer_.playSong(0, 0);
}

void PlayerScreen::handleKey(int key) {
  const SequencerState& play = sequencer_.state();
  const bool songPlay = play.playMode.load() == playSongMode;
  // Ctrl+'-' and Ctrl+'=' are the keypad's - and + for keyboards without one.
  if (const int twin = ui::scan::keypadTwin(key); twin != ui::scan::keypadStar && twin != 0 && keys_.ctrlHeld()) {
    key = twin;
  }
  if (key == key::o && keys_.ctrlHeld()) {
    if (sound_ != nullptr && sound_->available()) scopes_ = !scopes_;
    return;
  }
  switch (key) {
    case ui::scan::up:
    case ui::scan::left:
      moveTrackCursor(-1);
      break;
    case ui::scan::down:
    case ui::scan::right:
      moveTrackCursor(+1);
      break;
    case ui::scan::space:
      sequencer_.toggleMute(play.selectedTrack);
      moveTrackCursor(+1);
      break;
    case key::v:
      sequencer_.setBarMode(play.barMode == 0 ? 1 : 0);
      break;
    case key::g:
      if (songPlay) openPlayingPattern();
      break;
    case key::f5:
      if (play.playMode.load() == playStopped && song_.order.entries[0] != orderEmpty) sequencer_.playSong(0, 0);
      break;
    case ui::scan::keypadMinus:
      if (songPlay) skipOrderEntry(-1);
      break;
    case ui::scan::keypadPlus:
      if (songPlay) skipOrderEntry(+1);
      break;
    default:
      break;
  }
}

void PlayerScreen::moveTrackCursor(int step) {
  const int last = std::max(trackCount() - 1, 0);
  const int track = std::clamp(sequencer_.state().selectedTrack + step, 0, last);
  sequencer_.setSelectedTrack(static_cast<std::uint8_t>(track));
}

void PlayerScreen::skipOrderEntry(int step) {
  const int index = sequencer_.state().orderIndex;
  int target = 0;
  if (step < 0) {
    target = index > 0 ? index - 1 : 0;  // on entry 0 it starts again
  } else {
    target = index < song_.order.length - 1 ? index + 1 : 0;  // past the last entry: the first
  }
  sequencer_.jumpToOrder(target);
}

void PlayerScreen::openPlayingPattern() {
  const unsigned entry = orderEntry(sequencer_.state().orderIndex);
  // Only a damaged file holds entries that name no pattern; the editor gets none of them.
  if (!namesPattern(entry)) return;
  song_.patterns.currentPattern = static_cast<std::uint8_t>(entry);
  state_.switchTo(screenPatternEditor);
}

// ---------------------------------------------------------------------------
// The view.

void PlayerScreen::drawView() {
  screen_.setCursorShape(32, 0);
  drawOutlines();
  for (int t = 0; t < trackCount(); ++t) drawTrack(t);
  const SequencerState& play = sequencer_.state();
  if (sound_ != nullptr) sound_->update(scopes_);
  if (scopes_) {
    drawScopes(screen_, *sound_, song_, mutedTracks(play), 1, headerRow, 78, bottomRow);
    scopesDrawn_ = true;
  } else {
    // The played rows' room given back whole after the scopes.
    if (scopesDrawn_) screen_.fillRect(0, headerRow, 79, bottomRow, ' ', black, lightBlue);
    scopesDrawn_ = false;
    drawOutlines();
    drawPlayedRows();
  }
  screen_.printAt(volumeColumn, firstTrackRow, black, lightBlue, "Global Volume : %3d%%",
                  static_cast<int>(play.globalVolume));
  screen_.printAt(volumeColumn, barModeRow, black, lightBlue, "%-12s",
                  play.barMode == 0 ? "Volume bar" : "Velocity bar");
}

void PlayerScreen::drawOutlines() {
  const int x2 = rightEdge();
  const int y2 = firstTrackRow + trackCount();
  screen_.drawBevelFrame(3, 15, 25, y2, white, blue, true, false);
  screen_.drawBevelFrame(26, 15, 38, y2, white, blue, true, false);
  screen_.drawBevelFrame(39, 15, 43, y2, white, blue, true, false);

  // The played rows' frame is open at the top: the track headers take that row.
  const std::uint8_t dark = ui::attribute(blue, lightBlue);
  const std::uint8_t light = ui::attribute(white, lightBlue);
  screen_.putCell(3, headerRow, 192, dark);
  screen_.putCell(3, bottomRow, 197, dark);
  screen_.putCell(x2, headerRow, 194, dark);
  screen_.putCell(x2, bottomRow, 199, light);
  screen_.fillRect(4, bottomRow, x2 - 1, bottomRow, 198, white, lightBlue);
  screen_.fillRect(3, firstPlayedRow, 3, lastPlayedRow, 195, blue, lightBlue);
  screen_.fillRect(x2, firstPlayedRow, x2, lastPlayedRow, 196, white, lightBlue);
}

void PlayerScreen::drawTrack(int track) {
  const SequencerState& play = sequencer_.state();
  const auto i = static_cast<std::size_t>(track);
  const bool muted = play.trackMuted[i] != 0;
  const bool selected = track == play.selectedTrack;
  // A muted track that is not under the cursor vanishes into its background.
  const int colour = selected ? (muted ? darkGrey : white) : (muted ? lightBlue : black);
  const int headerColour = colour == lightBlue ? blue : colour;
  const int row = firstTrackRow + track;

  char label[12];
  if (song_.info.mode == modePercussion && track >= firstRhythmTrack) {
    std::snprintf(label, sizeof label, "%2s", percussionShortNames[static_cast<std::size_t>(track - firstRhythmTrack)]);
  } else {
    std::snprintf(label, sizeof label, "%02d", track + 1);
  }
  screen_.printAt(labelColumn, row, colour, lightBlue, "%s", label);

  const int x = barColumn + cellWidth * track;
  screen_.putCell(x, headerRow, 193, ui::attribute(blue, lightBlue));
  screen_.printAt(x + 1, headerRow, headerColour, blue, " %s ", label);
  screen_.putCell(x + 5, headerRow, 193, ui::attribute(blue, lightBlue));

  drawBar(track, row);
  drawInstrument(track, row);
}

void PlayerScreen::drawBar(int track, int row) {
  const SequencerState& play = sequencer_.state();
  const auto i = static_cast<std::size_t>(track);
  const int level = play.trackBar[i];
  const std::uint8_t attr = ui::attribute(play.trackMuted[i] != 0 ? darkGrey : lightGrey, black);
  // Volumes above 64 (a damaged file) still stop at the end of the bar area.
  const int full = std::min(level / 3, barCells);
  for (int n = 0; n < full; ++n) screen_.putCell(barColumn + n, row, ui::glyph::barFull, attr);
  if (full < barCells) {
    const int part = level % 3;  // glyph 1 a third, 2 two thirds
    screen_.putCell(barColumn + full, row, part == 0 ? ' ' : part, attr);
    for (int n = full + 1; n < barCells; ++n) screen_.putCell(barColumn + n, row, ' ', attr);
  }
}

void PlayerScreen::drawInstrument(int track, int row) {
  const SequencerState& play = sequencer_.state();
  const auto i = static_cast<std::size_t>(track);
  const int number = play.trackInstrument[i];
  if (!namesInstrument(static_cast<unsigned>(number))) {
    screen_.printAt(instrumentColumn, row, lightGrey, black, "%11s", "");
    screen_.printAt(panningColumn, row, lightGrey, black, "%3s", "");
    return;
  }
  const Instrument& slot = song_.instruments.slots[static_cast<std::size_t>(number - 1)];
  screen_.printAt(instrumentColumn, row, lightGrey, black, "%02d", number);
  if (play.trackHalved[i] != 0) {
    // Played with its first two operators of four.
    screen_.putCell(instrumentColumn + 2, row, ui::glyph::oneHalf, ui::attribute(yellow, black));
  } else {
    screen_.printAt(instrumentColumn + 2, row, play.trackBar[i] != 0 ? lightGrey : darkGrey, black, ":");
  }
  screen_.printAt(instrumentColumn + 3, row, slot.inUse != 0 ? lightGrey : darkGrey, black, "%-8.8s",
                  slot.name.data());
  // Left in the first cell, middle in the second, right (as any other value sounds) in the third.
  const int panning = play.trackPanning[i];
  const int marked = panning == 1 ? 0 : (panning == 0 ? 1 : 2);
  const std::uint8_t attr = ui::attribute(lightGrey, black);
  for (int n = 0; n < 3; ++n) screen_.putCell(panningColumn + n, row, n == marked ? ui::glyph::fullBlock : ' ', attr);
}

void PlayerScreen::drawPlayedRows() {
  const SequencerState& play = sequencer_.state();
  const int mode = play.playMode.load();
  // Taken once: the tick may move on while the rows are drawn.
  const int row = play.row;
  const unsigned orderIndex = play.orderIndex;
  const unsigned playedPattern = play.playedPattern;
  if (mode == playStopped || row >= rowsPerTrack) {
    blankPlayedRows(firstPlayedRow, lastPlayedRow);
  } else if (mode == playSongMode) {
    drawSongRows(orderIndex, row);
  } else {
    drawPatternRows(playedPattern, row);
  }
}

void PlayerScreen::drawSongRows(unsigned orderIndex, int row) {
  const unsigned pattern = orderEntry(orderIndex);
  if (!namesPattern(pattern)) return;
  drawPlayedRow(static_cast<int>(pattern), row, playingRow, blue);
  const int length = song_.order.length;
  for (int k = 0; k < rowsAround; ++k) {
    const int before = row - rowsAround + k;
    const int beforeRow = firstPlayedRow + k;
    if (before >= 0) {
      drawPlayedRow(static_cast<int>(pattern), before, beforeRow, black);
    } else if (orderIndex > 0) {
      // An entry that names no pattern leaves the screen row as it was.
      const unsigned previous = orderEntry(orderIndex - 1);
      if (namesPattern(previous)) drawPlayedRow(static_cast<int>(previous), before + rowsPerTrack, beforeRow, black);
    } else {
      blankPlayedRows(beforeRow, beforeRow);
    }

    const int after = row + 1 + k;
    const int afterRow = playingRow + 1 + k;
    const unsigned next = orderEntry(orderIndex + 1);
    if (after < rowsPerTrack) {
      drawPlayedRow(static_cast<int>(pattern), after, afterRow, black);
    } else if (static_cast<int>(orderIndex) < length - 1 && namesPattern(next)) {
      drawPlayedRow(static_cast<int>(next), after - rowsPerTrack, afterRow, black);
    } else {
      // The song ends here (or the entry was emptied since the length was counted).
      blankPlayedRows(afterRow, afterRow);
    }
  }
}

void PlayerScreen::drawPatternRows(unsigned pattern, int row) {
  if (!namesPattern(pattern)) return;
  const int p = static_cast<int>(pattern);
  drawPlayedRow(p, row, playingRow, blue);
  for (int k = 0; k < rowsAround; ++k) {
    const int before = row - rowsAround + k;
    drawPlayedRow(p, before < 0 ? before + rowsPerTrack : before, firstPlayedRow + k, black);
    drawPlayedRow(p, (row + 1 + k) % rowsPerTrack, playingRow + 1 + k, black);
  }
}

void PlayerScreen::blankPlayedRows(int firstRow, int lastRow) {
  screen_.fillRect(1, firstRow, 2, lastRow, ' ', black, lightBlue);
  screen_.fillRect(4, firstRow, rightEdge() - 1, lastRow, ' ', black, black);
}

void PlayerScreen::drawPlayedRow(int pattern, int patternRow, int screenRow, int background) {
  screen_.printAt(labelColumn, screenRow, black, lightBlue, "%02d", patternRow);
  for (int t = 0; t < trackCount(); ++t) {
    const int x = barColumn + cellWidth * t;
    const PatternCell& cell = song_.patterns.cell(pattern, t, patternRow);
    if (cell.note == noteKeyOff) {
      screen_.printAt(x, screenRow, lightGrey, background, "^^^");
    } else if (cell.note == noteNone) {
      screen_.printAt(x, screenRow, lightGrey, background, "==");
      screen_.printAt(x + 2, screenRow, lightGrey, background, "%c ", '=');
    } else {
      const int n = cell.note - 1;
      screen_.printAt(x, screenRow, lightGrey, background, "%2s", semitoneNames[static_cast<std::size_t>(n % 12)]);
      screen_.printAt(x + 2, screenRow, lightGrey, background, "%c ", '0' + n / 12);
    }
    // The instrument is left out: six cells per track.
    if (cell.effect != 0) {
      screen_.printAt(x + 3, screenRow, darkGrey, background, "%c%02X", cell.effect, cell.effectParam);
    } else if (cell.volume == volumeNone) {
      screen_.printAt(x + 3, screenRow, darkGrey, background, " ==");
    } else {
      screen_.printAt(x + 3, screenRow, darkGrey, background, " %02d", cell.volume);
    }
  }
}

}  // namespace ktr::tracker
