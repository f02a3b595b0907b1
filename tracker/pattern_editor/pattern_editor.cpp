#include "tracker/pattern_editor/pattern_editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "tracker/frame/note_keys.h"
#include "tracker/frame/scope_view.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;
inline constexpr int magenta = 5;
inline constexpr int cyan = 3;
inline constexpr int lightCyan = 11;

namespace key {
inline constexpr int q = 16, e = 18, o = 24, p = 25, a = 30, s = 31, f = 33, c = 46, v = 47;
inline constexpr int comma = 51;
inline constexpr int period = 52;
inline constexpr int f4 = 62;
}  // namespace key

constexpr int visibleTracks = 5;
constexpr int visibleRows = 32;
constexpr int lastRow = rowsPerTrack - 1;
constexpr int lastPattern = maxPatterns - 1;
constexpr int highestInstrument = 99;
constexpr int highestVolume = 64;
constexpr int headerRow = 16;
constexpr int firstScreenRow = 17;
constexpr int trackColumns = 14;
constexpr int firstCellColumn = 5;
constexpr int trackEdgeGlyph = 193;
constexpr int rowSeparatorGlyph = 207;

enum Field : std::uint8_t { fieldNote, fieldOctave, fieldInstrument, fieldVolume, fieldEffect, fieldParameter };
constexpr std::array<int, 6> fieldOffsets = {0, 2, 4, 7, 10, 11};

constexpr std::array<const char*, 12> semitoneNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                       "F#", "G-", "G#", "A-", "A#", "B-"};

int cellColumn(int k) { return k * trackColumns + firstCellColumn; }

int rowColour(int row) {
  if (row % 16 == 0) return blue;
  if (row % 4 == 0) return darkGrey;
  return black;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void PatternEditor::run() {
  PatternStore& patterns = song_.patterns;
  InstrumentBank& bank = song_.instruments;
  keepTracksInRange();
  patterns.currentInstrument = static_cast<std::uint8_t>(bank.currentSlot + 1);
  previousKey_ = 0;
  while (state_.running()) {
    if (patterns.currentInstrument != 0) bank.currentSlot = static_cast<std::uint8_t>(patterns.currentInstrument - 1);
    if (following_) followPlayback();
    releaseAuditions();
    int key = keys_.nextKey();
    if (!state_.running()) break;  // the close button may have ended it
    if (key == 0) {
      if (recountPending_) {
        updatePatternCount(song_);
        recountPending_ = false;
      }
      frame_.drawStatusPanel();
      display_.waitForFrameOrKey();
      continue;
    }
    keys_.handleGlobalKey(key);
    if (key == 0) continue;
    handledKey_ = key;
    handleKey(key);
    handledKey_ = 0;
  }
  releaseAuditions(true);
  if (sound_ != nullptr) sound_->update(false);
  updatePatternCount(song_);
}

void PatternEditor::releaseAuditions(bool all) {
  for (int track = 0; track < tracksPerPattern; ++track) {
    int& key = auditionKey_[static_cast<std::size_t>(track)];
    if (key == 0 || (!all && keyboard_.isKeyDown(key) != 0)) continue;
    key = 0;
    // A song started meanwhile owns the voice now.
    pc::InterruptLock lock(line_);
    if (sequencer_.state().playMode.load() == playStopped) sequencer_.trackKeyOff(track);
  }
}

CursorMark PatternEditor::saveCursor() const {
  const PatternStore& p = song_.patterns;
  return {p.currentPattern,  p.cursorRow,   p.topRow,           p.currentTrack,  p.firstVisibleTrack,
          p.cursorField,     p.cursorDigit, p.currentInstrument, p.currentVolume};
}

void PatternEditor::restoreCursor(const CursorMark& mark) {
  PatternStore& p = song_.patterns;
  const auto at = [&mark](std::size_t i, int limit) { return static_cast<std::uint8_t>(std::min<int>(mark[i], limit)); };
  p.currentPattern = at(0, lastPattern);
  p.cursorRow = at(1, lastRow);
  p.topRow = at(2, rowsPerTrack - visibleRows);
  p.currentTrack = at(3, tracksPerPattern - 1);
  p.firstVisibleTrack = at(4, tracksPerPattern - visibleTracks);
  p.cursorField = at(5, fieldParameter);
  p.cursorDigit = at(6, 1);
  p.currentInstrument = at(7, highestInstrument);
  p.currentVolume = static_cast<std::uint8_t>(mark[8]);
  // As the loop keeps them: the instrument editor's slot follows the current instrument.
  if (p.currentInstrument != 0) song_.instruments.currentSlot = static_cast<std::uint8_t>(p.currentInstrument - 1);
  keepTracksInRange();
}

void PatternEditor::keepTracksInRange() {
  PatternStore& patterns = song_.patterns;
  const int count = std::clamp(song_.trackCount, visibleTracks, tracksPerPattern);
  if (patterns.currentTrack >= count) patterns.currentTrack = static_cast<std::uint8_t>(count - 1);
  const int first = std::clamp<int>(patterns.firstVisibleTrack, patterns.currentTrack - (visibleTracks - 1),
                                    std::min<int>(patterns.currentTrack, count - visibleTracks));
  patterns.firstVisibleTrack = static_cast<std::uint8_t>(first);
}

void PatternEditor::handleKey(int key) {
  // The tick reads the cells this writes; it waits for the whole key.
  pc::InterruptLock lock(line_);
  // Without a keypad: Ctrl+'-' and Ctrl+'=' step patterns, Alt+'-' and Alt+'=' the
  // block's volumes, as the keypad's - and + do.
  const int twin = ui::scan::keypadTwin(key);
  const bool stepTwin = twin == ui::scan::keypadMinus || twin == ui::scan::keypadPlus;
  if (held(ui::scan::alt)) {
    handleAltKey(stepTwin ? twin : key);
  } else if (held(ui::scan::ctrl)) {
    if (stepTwin) {
      key = twin;
      handlePlainKey(key);
    } else {
      handleCtrlKey(key);
    }
  } else if ((!held(ui::scan::leftShift) && !held(ui::scan::rightShift)) || handleShiftKey(key)) {
    handlePlainKey(key);
  }
  previousKey_ = key;
}

void PatternEditor::handleAltKey(int key) {
  BlockCommand command;
  switch (key) {
    case key::c: command = BlockCommand::copy; break;
    case key::e: command = BlockCommand::erase; break;
    case key::o: command = BlockCommand::pasteOver; break;
    case key::p: command = BlockCommand::insert; break;
    case key::q: command = BlockCommand::transposeUp; break;
    case key::a: command = BlockCommand::transposeDown; break;
    case key::s: command = BlockCommand::setInstrument; break;
    case key::v: command = BlockCommand::setVolume; break;
    case ui::scan::keypadPlus: command = BlockCommand::volumeUp; break;
    case ui::scan::keypadMinus: command = BlockCommand::volumeDown; break;
    default: return;
  }
  blocks_.run(command, song_.patterns, song_.trackCount);
}

void PatternEditor::handleCtrlKey(int key) {
  std::uint8_t& instrument = song_.patterns.currentInstrument;
  if (key == ui::scan::up && instrument > 0) --instrument;
  if (key == ui::scan::down && instrument < highestInstrument) ++instrument;
  if (key == key::o && sound_ != nullptr && sound_->available()) scopes_ = !scopes_;
  if (key == key::f) {
    following_ = !following_;
    frame_.setNote(following_ ? "Follow playback on" : "Follow playback off");
  }
}

void PatternEditor::followPlayback() {
  // Pattern and row from one consistent reading: the tick may be between them.
  const SequencerState play = sequencer_.snapshot();
  int pattern = -1;
  const int mode = play.playMode.load();
  if (mode == playSongMode) {
    const unsigned index = play.orderIndex;
    if (index < orderCapacity) {
      pattern = song_.order.entries[index];
      // The status panel's Order field goes along with the pattern.
      if (pattern >= 0 && pattern <= lastPattern) song_.order.cursor = static_cast<std::uint16_t>(index);
    }
  } else if (mode == playPatternMode) {
    pattern = play.playedPattern;
  }
  const int row = play.row;
  if (pattern < 0 || pattern > lastPattern || row > lastRow) return;
  PatternStore& patterns = song_.patterns;
  if (patterns.currentPattern != pattern) recountPending_ = true;
  patterns.currentPattern = static_cast<std::uint8_t>(pattern);
  patterns.cursorRow = static_cast<std::uint8_t>(row);
  // The playing row near the middle of the page, the rows to come in sight below it.
  patterns.topRow = static_cast<std::uint8_t>(std::clamp(row - visibleRows / 2, 0, rowsPerTrack - visibleRows));
}

bool PatternEditor::handleShiftKey(int key) {
  std::uint8_t& instrument = song_.patterns.currentInstrument;
  switch (key) {
    // The instrument keys do only that: going on as '.' would empty the field.
    case key::comma:
      if (instrument > 0) --instrument;
      return false;
    case key::period:
      if (instrument < highestInstrument) ++instrument;
      return false;
    case ui::scan::tab:
      previousTrack();
      return false;
    default:
      return true;  // Shift+1 is a key off, Shift+Z a note: the plain key
  }
}

void PatternEditor::handlePlainKey(int key) {
  PatternStore& patterns = song_.patterns;
  switch (key) {
    case key::f4:
      blocks_.toggleMarking(patterns);
      return;
    case ui::scan::tab:
      nextTrack();
      return;
    case ui::scan::up:
      if (patterns.cursorRow > 0) {
        if (patterns.cursorRow == patterns.topRow) --patterns.topRow;
        --patterns.cursorRow;
      }
      return;
    case ui::scan::down:
      if (patterns.cursorRow < lastRow) {
        ++patterns.cursorRow;
        if (patterns.cursorRow >= patterns.topRow + visibleRows) ++patterns.topRow;
      }
      return;
    case ui::scan::pageUp:
      if (patterns.cursorRow == patterns.topRow) {
        patterns.topRow = 0;
        patterns.cursorRow = 0;
      } else {
        patterns.cursorRow = patterns.topRow;
      }
      return;
    case ui::scan::pageDown:
      if (patterns.cursorRow == patterns.topRow + visibleRows - 1) {
        patterns.cursorRow = lastRow;
        patterns.topRow = rowsPerTrack - visibleRows;
      } else {
        patterns.cursorRow = static_cast<std::uint8_t>(patterns.topRow + visibleRows - 1);
      }
      return;
    case ui::scan::left:
      moveLeft();
      return;
    case ui::scan::right:
      moveRight();
      return;
    case ui::scan::home:
      if (patterns.cursorField == fieldNote) previousTrack();
      patterns.cursorField = fieldNote;
      patterns.cursorDigit = 0;
      return;
    case ui::scan::end:
      if (patterns.cursorField == fieldParameter) nextTrack();
      patterns.cursorField = fieldParameter;
      patterns.cursorDigit = 1;
      return;
    case ui::scan::keypadMinus:
      stepPattern(-1);
      return;
    case ui::scan::keypadPlus:
      stepPattern(+1);
      return;
    case ui::scan::insert:
      insertCell();
      return;
    case ui::scan::del:
      deleteCell();
      return;
    default:
      break;
  }
  int c = ui::Keyboard::scanToChar(key, false);
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  if (c != 0) enterCharacter(static_cast<char>(c));
}

void PatternEditor::stepPattern(int delta) {
  PatternStore& patterns = song_.patterns;
  const int target = patterns.currentPattern + delta;
  if (target < 0 || target > lastPattern) return;
  const bool stepping = previousKey_ == ui::scan::keypadPlus || previousKey_ == ui::scan::keypadMinus;
  if (!stepping && patterns.currentPattern >= patterns.patternCount - 1) recountPending_ = true;
  patterns.currentPattern = static_cast<std::uint8_t>(target);
}

void PatternEditor::previousTrack() {
  PatternStore& patterns = song_.patterns;
  if (patterns.currentTrack > 0) --patterns.currentTrack;
  if (patterns.currentTrack < patterns.firstVisibleTrack) --patterns.firstVisibleTrack;
}

void PatternEditor::nextTrack() {
  PatternStore& patterns = song_.patterns;
  if (patterns.currentTrack < song_.trackCount - 1) ++patterns.currentTrack;
  if (patterns.currentTrack >= patterns.firstVisibleTrack + visibleTracks) ++patterns.firstVisibleTrack;
}

void PatternEditor::moveLeft() {
  PatternStore& patterns = song_.patterns;
  std::uint8_t& field = patterns.cursorField;
  std::uint8_t& digit = patterns.cursorDigit;
  if (blocks_.marking()) {
    previousTrack();
    return;
  }
  switch (field) {
    case fieldNote:
      if (patterns.currentTrack > 0) {
        previousTrack();
        field = fieldParameter;
        digit = 1;
      }
      return;
    case fieldOctave:
      field = fieldNote;
      return;
    case fieldInstrument:
      if (digit == 1) digit = 0;
      else field = fieldOctave;
      return;
    case fieldVolume:
    case fieldEffect:
      if (digit == 0) {
        digit = 1;
        --field;
      } else {
        --digit;
      }
      return;
    case fieldParameter:
      if (digit == 1) digit = 0;
      else field = fieldEffect;
      return;
    default:
      return;
  }
}

void PatternEditor::moveRight() {
  PatternStore& patterns = song_.patterns;
  std::uint8_t& field = patterns.cursorField;
  std::uint8_t& digit = patterns.cursorDigit;
  if (blocks_.marking()) {
    if (patterns.currentTrack < song_.trackCount - 1) nextTrack();
    return;
  }
  switch (field) {
    case fieldNote:
    case fieldOctave:
    case fieldEffect:
      ++field;
      return;
    case fieldInstrument:
    case fieldVolume:
      if (digit == 0) {
        digit = 1;
      } else {
        digit = 0;
        ++field;
      }
      return;
    case fieldParameter:
      if (digit == 0) {
        digit = 1;
      } else if (patterns.currentTrack < song_.trackCount - 1) {
        nextTrack();
        field = fieldNote;
        digit = 0;
      }
      return;
    default:
      return;
  }
}

void PatternEditor::cursorDown() {
  PatternStore& patterns = song_.patterns;
  if (patterns.cursorRow < lastRow) ++patterns.cursorRow;
  if (patterns.cursorRow == patterns.topRow + visibleRows) ++patterns.topRow;
}

void PatternEditor::stepDigit() {
  std::uint8_t& digit = song_.patterns.cursorDigit;
  if (digit == 0) {
    digit = 1;
  } else {
    digit = 0;
    cursorDown();
  }
}

PatternCell& PatternEditor::cursorCell() {
  PatternStore& patterns = song_.patterns;
  return patterns.cell(patterns.currentPattern, patterns.currentTrack, patterns.cursorRow);
}

void PatternEditor::insertCell() {
  PatternStore& patterns = song_.patterns;
  auto& rows = patterns.patterns[patterns.currentPattern].tracks[patterns.currentTrack].rows;
  std::copy_backward(rows.begin() + patterns.cursorRow, rows.end() - 1, rows.end());
  rows[patterns.cursorRow] = emptyCell;
}

void PatternEditor::deleteCell() {
  PatternStore& patterns = song_.patterns;
  auto& rows = patterns.patterns[patterns.currentPattern].tracks[patterns.currentTrack].rows;
  std::copy(rows.begin() + patterns.cursorRow + 1, rows.end(), rows.begin() + patterns.cursorRow);
  rows[lastRow] = emptyCell;
}

void PatternEditor::enterCharacter(char c) {
  PatternCell& cell = cursorCell();
  switch (song_.patterns.cursorField) {
    case fieldNote:
      enterNote(cell, c);
      return;
    case fieldOctave:
      enterOctave(cell, c);
      return;
    case fieldInstrument:
      enterDecimal(cell, c, false);
      return;
    case fieldVolume:
      enterDecimal(cell, c, true);
      return;
    case fieldEffect:
      if (c >= 'A' && c <= 'Z') {
        cell.effect = static_cast<std::uint8_t>(c);
        cursorDown();
      } else if (c == '.') {
        cell.effect = 0;
        cell.effectParam = 0;
        cursorDown();
      }
      return;
    case fieldParameter:
      enterParameter(cell, c);
      return;
    default:
      return;
  }
}

void PatternEditor::enterNote(PatternCell& cell, char c) {
  PatternStore& patterns = song_.patterns;
  if (c == '1') {
    cell = PatternCell{noteKeyOff, 0, volumeNone, 0, 0};
    cursorDown();
    return;
  }
  if (c == '.') {
    cell = emptyCell;
    cursorDown();
    return;
  }
  const int note = noteForKey(c, song_.info.baseOctave);
  if (note == 0) return;
  cell.note = static_cast<std::uint8_t>(note);
  if (patterns.currentInstrument != 0) cell.instrument = patterns.currentInstrument;
  if (patterns.currentVolume != volumeNone) cell.volume = patterns.currentVolume;
  hintAtAnEmptySlot(cell.instrument);
  auditionCursorCell();
  cursorDown();
}

void PatternEditor::hintAtAnEmptySlot(std::uint8_t instrument) {
  // A slot not in use plays silently: say so, and how to fill it.
  const bool empty = instrument >= 1 && instrument <= maxInstruments &&
                     song_.instruments.slots[static_cast<std::size_t>(instrument - 1)].inUse == 0;
  if (!empty) {
    if (instrument == emptySlotHinted_) emptySlotHinted_ = 0;
    return;
  }
  if (instrument == emptySlotHinted_) return;
  emptySlotHinted_ = instrument;
  char text[48];
  std::snprintf(text, sizeof text, "Instrument %02d empty: F3, Enter picks a sound", instrument);
  frame_.setNote(text);
}

void PatternEditor::enterOctave(PatternCell& cell, char c) {
  if (c < '0' || c > '7') return;
  // A key off has no octave: it stays a key off.
  if (cell.note != noteNone && cell.note != noteKeyOff) {
    cell.note = static_cast<std::uint8_t>((c - '0') * 12 + (cell.note - 1) % 12 + 1);
    auditionCursorCell();
  }
  cursorDown();
}

void PatternEditor::enterDecimal(PatternCell& cell, char c, bool volume) {
  PatternStore& patterns = song_.patterns;
  std::uint8_t& value = volume ? cell.volume : cell.instrument;
  std::uint8_t& current = volume ? patterns.currentVolume : patterns.currentInstrument;
  if (c == '.') {
    value = volume ? volumeNone : 0;
    current = value;
    patterns.cursorDigit = 0;
    cursorDown();
    return;
  }
  if (c < '0' || c > '9') return;
  const int old = volume && value == volumeNone ? 0 : value % 100;
  const int d = c - '0';
  int next = patterns.cursorDigit == 0 ? d * 10 + old % 10 : old / 10 * 10 + d;
  next = std::min(next, volume ? highestVolume : highestInstrument);
  value = static_cast<std::uint8_t>(next);
  current = value;
  stepDigit();
}

void PatternEditor::enterParameter(PatternCell& cell, char c) {
  if (c == '.') {
    cell.effectParam = 0;
    song_.patterns.cursorDigit = 0;
    cursorDown();
    return;
  }
  const int h = hexValue(c);
  if (h < 0) return;
  if (song_.patterns.cursorDigit == 0) {
    cell.effectParam = static_cast<std::uint8_t>(h << 4 | (cell.effectParam & 0x0F));
  } else {
    cell.effectParam = static_cast<std::uint8_t>((cell.effectParam & 0xF0) | h);
  }
  stepDigit();
}

void PatternEditor::auditionCursorCell() { auditionCell(song_.patterns.currentTrack, cursorCell()); }

void PatternEditor::auditionCell(int track, const PatternCell& cell) {
  if (cell.note == noteNone || cell.note > highestNote) return;
  int volume = cell.volume;
  if (volume == volumeNone && cell.instrument >= 1 && cell.instrument <= maxInstruments) {
    volume = song_.instruments.slots[static_cast<std::size_t>(cell.instrument - 1)].defaultVolume;
  }
  // One audition is one step for the tick: no row can come between its parts.
  pc::InterruptLock lock(line_);
  // Stopped, the note lasts while its key is held; with the song playing it rings
  // on as the song's own notes do.
  const bool stopped = sequencer_.state().playMode.load() == playStopped;
  auditionKey_[static_cast<std::size_t>(track)] = stopped ? handledKey_ : 0;
  sequencer_.trackKeyOff(track);
  sequencer_.trackSetInstrument(track, cell.instrument);
  sequencer_.trackSetVolume(track, volume);
  sequencer_.trackNoteOn(track, cell.note);
}

int PatternEditor::playingRow() const {
  const SequencerState& play = sequencer_.state();
  const int mode = play.playMode.load();
  const int current = song_.patterns.currentPattern;
  if (mode == playSongMode) {
    const unsigned index = play.orderIndex;
    if (index < orderCapacity && song_.order.entries[index] == current) return play.row;
  } else if (mode == playPatternMode) {
    if (play.playedPattern == current) return play.row;
  }
  return -1;
}

void PatternEditor::drawTrackHeader(int track, int x, const char* name, bool muted) {
  if (sound_ == nullptr || !sound_->listening()) {
    screen_.printAt(x, headerRow, muted ? black : white, blue, " %s ", name);
    return;
  }
  // The name's background is the meter: cyan as far as the level, the held peak a
  // brighter cell; a muted track greys out.
  char text[16];
  std::snprintf(text, sizeof text, " %-10.10s ", name);
  constexpr int cells = 12;
  const int lit = static_cast<int>(std::lround(sound_->level(track) * cells));
  const int peak = static_cast<int>(std::lround(sound_->peak(track) * cells)) - 1;
  for (int i = 0; i < cells; ++i) {
    int fg = white;
    int bg = i < lit ? cyan : blue;
    if (muted) {
      fg = black;
      bg = darkGrey;
    } else if (i == peak) {
      fg = black;
      bg = lightCyan;
    }
    screen_.putCell(x + i, headerRow, static_cast<unsigned char>(text[i]), ui::attribute(fg, bg));
  }
}

void PatternEditor::drawView() {
  const PatternStore& patterns = song_.patterns;
  const SequencerState& play = sequencer_.state();
  if (sound_ != nullptr) sound_->update(scopes_ || play.playMode.load() != 0);
  // Inside the pattern's outline, which the view below redraws whole.
  constexpr int scopeLeft = firstCellColumn, scopeRight = firstCellColumn + visibleTracks * trackColumns - 2;
  if (scopes_) {
    drawScopes(screen_, *sound_, song_, mutedTracks(play), scopeLeft, headerRow, scopeRight,
               firstScreenRow + visibleRows - 1);
    screen_.setCursorShape(32, 0);
    scopesDrawn_ = true;
    return;
  }
  if (scopesDrawn_) screen_.setCursorShape(0, 12);
  scopesDrawn_ = false;
  const int first = patterns.firstVisibleTrack;
  const std::uint8_t edge = ui::attribute(blue, lightBlue);
  for (int k = 0; k < visibleTracks; ++k) {
    const int track = first + k;
    const int x = cellColumn(k);
    char name[16];
    if (song_.info.mode == modePercussion && track >= bassDrum) {
      std::snprintf(name, sizeof name, "%s", percussionDisplayNames[static_cast<std::size_t>(track - bassDrum)]);
    } else {
      std::snprintf(name, sizeof name, "Channel %02d", track + 1);
    }
    const bool muted = play.trackMuted[static_cast<std::size_t>(track)] != 0;
    drawTrackHeader(track, x, name, muted);
    // A four-operator instrument that this track (or the chip) plays with two of them.
    if (play.trackHalved[static_cast<std::size_t>(track)] != 0) {
      screen_.putCell(x + 11, headerRow, ui::glyph::oneHalf, ui::attribute(yellow, blue));
    }
    screen_.putCell(x + 12, headerRow, trackEdgeGlyph, edge);
    if (k < visibleTracks - 1) screen_.putCell(x + 13, headerRow, trackEdgeGlyph, edge);
  }

  const int playing = playingRow();
  for (int r = 0; r < visibleRows; ++r) {
    const int row = patterns.topRow + r;
    const int y = firstScreenRow + r;
    const int colour = rowColour(row);
    screen_.printAt(2, y, row == playing ? white : black, lightBlue, "%02d", row);
    for (int k = 0; k < visibleTracks; ++k) {
      const int track = first + k;
      const int x = cellColumn(k);
      if (k >= 1) screen_.putCell(x - 1, y, rowSeparatorGlyph, ui::attribute(colour, lightBlue));
      const int bg = blocks_.highlights(patterns, track, row) ? magenta : colour;
      const PatternCell& cell = patterns.cell(patterns.currentPattern, track, row);
      if (cell.note == noteKeyOff) {
        screen_.printAt(x, y, lightGrey, bg, "^^^ ");
      } else if (cell.note == noteNone) {
        screen_.printAt(x, y, lightGrey, bg, "=== ");
      } else {
        screen_.printAt(x, y, lightGrey, bg, "%s%c ", semitoneNames[static_cast<std::size_t>((cell.note - 1) % 12)],
                        '0' + (cell.note - 1) / 12);
      }
      if (cell.instrument == 0) screen_.printAt(x + 4, y, lightGrey, bg, "== ");
      else screen_.printAt(x + 4, y, lightGrey, bg, "%02d ", cell.instrument);
      if (cell.volume == volumeNone) screen_.printAt(x + 7, y, lightGrey, bg, "== ");
      else screen_.printAt(x + 7, y, lightGrey, bg, "%02d ", cell.volume);
      screen_.printAt(x + 10, y, lightGrey, bg, "%c%02X", cell.effect == 0 ? '.' : cell.effect, cell.effectParam);
    }
  }

  const int field = std::min<int>(patterns.cursorField, fieldParameter);
  screen_.setCursorPos(cellColumn(patterns.currentTrack - first) + fieldOffsets[static_cast<std::size_t>(field)] +
                           patterns.cursorDigit,
                       patterns.cursorRow - patterns.topRow + firstScreenRow);
}

}  // namespace ktr::tracker
