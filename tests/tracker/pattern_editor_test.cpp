// The pattern editor on its own: its keys on the edit position and the cells, the
// block commands, the audition on the voices, and the view as cell dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden.h"
#include "testing/recording_voice_layer.h"
#include "tracker/pattern_editor/pattern_editor.h"
#include "tracker_rig.h"

namespace ktr::tracker {
namespace {

using testing::RecordingVoiceLayer;

namespace key {
constexpr int one = 2, three = 4, seven = 8, eight = 9, nine = 10, four = 5;
constexpr int q = 16, e = 18, i = 23, o = 24, p = 25, a = 30, s = 31, f = 33, g = 34, z = 44, c = 46, v = 47;
constexpr int comma = 51, period = 52, f4 = 62, f2 = 60, f3 = 61;
}  // namespace key

class NoCommands final : public UtilityCommands {
 public:
  void confirmExit() override {}
  void calculatePlayTime() override {}
  bool quickSave() override { return true; }
  void dosShell() override {}
  void newSongDialog() override {}
  void showHelp() override {}
};

struct NullVectors final : pc::InterruptVectors {
  pc::InterruptHandler getVector(int) override { return {}; }
  void setVector(int, pc::InterruptHandler) override {}
};

struct EditorRig {
  explicit EditorRig(std::uint8_t mode = modeMelodic) {
    NoNewSongHooks hooks;
    newSong(song, hooks);
    song.info.mode = mode;
    song.deriveTrackCount();
    updateOrderLength(song);
    screen.enterTextMode();
    state.screenId = screenPatternEditor;
    views.set(screenPatternEditor, editor);
  }

  void setKey(int code, bool down) {
    bus.scriptReads(pc::ports::keyboardData, {static_cast<std::uint8_t>(down ? code : code | 0x80)});
    keyboard.handleInterrupt();
  }
  // One key as the editor gets it after the global table, with a modifier held.
  void key(int code, int modifier = 0) {
    if (modifier != 0) setKey(modifier, true);
    editor.handleKey(code);
    if (modifier != 0) setKey(modifier, false);
    keyboard.flushKeys();
  }
  void keys(std::initializer_list<int> codes, int modifier = 0) {
    for (int code : codes) key(code, modifier);
  }
  // Queued for the screen loop, which takes it at its next pass.
  void queue(int code) {
    setKey(code, true);
    setKey(code, false);
  }

  PatternStore& at() { return song.patterns; }
  PatternCell& cell(int track, int row) { return song.patterns.cell(song.patterns.currentPattern, track, row); }
  std::string view(int first, int last) const {
    std::string out;
    char hex[3];
    for (int row = first; row <= last; ++row) {
      std::string chars, codes, attrs;
      for (int column = 0; column < ui::screenColumns; ++column) {
        const auto c = vga.cell(column, row);
        chars += c.character >= 32 && c.character < 127 ? static_cast<char>(c.character) : '.';
        std::snprintf(hex, sizeof hex, "%02X", c.character);
        codes += hex;
        std::snprintf(hex, sizeof hex, "%02X", c.attribute);
        attrs += hex;
      }
      out += std::to_string(row) + " " + chars + "\n   " + codes + "\n   " + attrs + "\n";
    }
    return out;
  }
  std::pair<int, int> cursorPos() const {
    auto snapshot = std::make_unique<platform::VgaFrame>();
    vga.snapshot(*snapshot);
    return {snapshot->cursorColumn, snapshot->cursorRow};
  }

  testing::RecordingBus bus;
  pc::InterruptLine line;
  NullVectors vectors;
  ui::Keyboard keyboard{bus, vectors, line};
  platform::VgaModel vga;
  testing::FakeDos dos;
  ui::TextScreen screen{vga, dos, line};
  testing::ScriptedDisplay display;
  AppState state;
  Song song;
  RecordingVoiceLayer voices;
  testing::RecordingTimer timer;
  Sequencer sequencer{TrackerSongSource(song), voices, timer, line};
  ScreenViews views;
  Frame frame{screen, song, sequencer, state, views};
  NoCommands commands;
  GlobalKeys globalKeys{keyboard, display, state, song, sequencer, commands};
  PatternEditor editor{ScreenContext{screen, keyboard, display, line, frame, globalKeys, state, song, sequencer}};
};

struct Position {
  int track, field, digit;
  bool operator==(const Position&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Position& p) {
  return out << "track " << p.track << " field " << p.field << " digit " << p.digit;
}
Position positionOf(const PatternStore& at) { return {at.currentTrack, at.cursorField, at.cursorDigit}; }

TEST(PatternEditorCursor, RightStepsThroughEveryFieldAndLeftRetracesIt) {
  EditorRig rig;
  const std::vector<Position> path = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 2, 1}, {0, 3, 0}, {0, 3, 1},
                                      {0, 4, 0}, {0, 5, 0}, {0, 5, 1}, {1, 0, 0}};
  for (std::size_t n = 1; n < path.size(); ++n) {
    rig.key(ui::scan::right);
    EXPECT_EQ(positionOf(rig.at()), path[n]) << "right " << n;
  }
  for (std::size_t n = path.size() - 1; n-- > 0;) {
    rig.key(ui::scan::left);
    EXPECT_EQ(positionOf(rig.at()), path[n]) << "left back to " << n;
  }
  rig.key(ui::scan::left);  // track 0, note field: nowhere to go
  EXPECT_EQ(positionOf(rig.at()), (Position{0, 0, 0}));
}

TEST(PatternEditorCursor, TrackKeysScrollAndStopAtTheEdges) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    Position from;
    int first;
    bool marking;
    int key, modifier;
    Position to;
    int firstAfter;
  };
  const int shift = ui::scan::leftShift;
  const Case cases[] = {
      {"Tab scrolls right", modeMelodic, {4, 2, 1}, 0, false, ui::scan::tab, 0, {5, 2, 1}, 1},
      {"Tab on the last melodic track", modeMelodic, {8, 0, 0}, 4, false, ui::scan::tab, 0, {8, 0, 0}, 4},
      {"Tab to a percussion track", modePercussion, {8, 0, 0}, 4, false, ui::scan::tab, 0, {9, 0, 0}, 5},
      {"Shift+Tab scrolls left", modeMelodic, {3, 4, 0}, 3, false, ui::scan::tab, shift, {2, 4, 0}, 2},
      {"Shift+Tab on track 0", modeMelodic, {0, 0, 0}, 0, false, ui::scan::tab, shift, {0, 0, 0}, 0},
      {"Home in the note field goes a track left", modeMelodic, {2, 0, 0}, 2, false, ui::scan::home, 0, {1, 0, 0}, 1},
      {"Home elsewhere goes to the note field", modeMelodic, {2, 3, 1}, 0, false, ui::scan::home, 0, {2, 0, 0}, 0},
      {"End in the parameter goes a track right", modeMelodic, {4, 5, 1}, 0, false, ui::scan::end, 0, {5, 5, 1}, 1},
      {"End on the last track stays", modeMelodic, {8, 5, 0}, 4, false, ui::scan::end, 0, {8, 5, 1}, 4},
      {"End elsewhere goes to the parameter", modeMelodic, {1, 1, 0}, 0, false, ui::scan::end, 0, {1, 5, 1}, 0},
      {"marking: Right moves a whole track", modeMelodic, {4, 2, 1}, 0, true, ui::scan::right, 0, {5, 2, 1}, 1},
      {"marking: Left moves a whole track", modeMelodic, {1, 3, 0}, 1, true, ui::scan::left, 0, {0, 3, 0}, 0},
      {"marking: Right on the last track", modeMelodic, {8, 0, 0}, 4, true, ui::scan::right, 0, {8, 0, 0}, 4},
      {"Right from the last parameter digit of the last track", modeMelodic, {8, 5, 1}, 4, false, ui::scan::right, 0,
       {8, 5, 1}, 4},
      {"Left from the note field scrolls left", modeMelodic, {3, 0, 0}, 3, false, ui::scan::left, 0, {2, 5, 1}, 2},
  };
  for (const Case& c : cases) {
    EditorRig rig(c.mode);
    PatternStore& at = rig.at();
    at.currentTrack = static_cast<std::uint8_t>(c.from.track);
    at.cursorField = static_cast<std::uint8_t>(c.from.field);
    at.cursorDigit = static_cast<std::uint8_t>(c.from.digit);
    at.firstVisibleTrack = static_cast<std::uint8_t>(c.first);
    if (c.marking) rig.key(key::f4);
    rig.key(c.key, c.modifier);
    EXPECT_EQ(positionOf(at), c.to) << c.what;
    EXPECT_EQ(at.firstVisibleTrack, c.firstAfter) << c.what;
  }
}

TEST(PatternEditorCursor, RowKeysKeepTheCursorOnThePage) {
  struct Case {
    const char* what;
    int row, top, key;
    int rowAfter, topAfter;
  };
  const Case cases[] = {
      {"Up at row 0", 0, 0, ui::scan::up, 0, 0},
      {"Up at the top of the page scrolls", 10, 10, ui::scan::up, 9, 9},
      {"Up inside the page", 12, 10, ui::scan::up, 11, 10},
      {"Down at the bottom of the page scrolls", 41, 10, ui::scan::down, 42, 11},
      {"Down at row 63", 63, 32, ui::scan::down, 63, 32},
      {"PgUp inside the page goes to its top", 20, 10, ui::scan::pageUp, 10, 10},
      {"PgUp at the top goes to row 0", 10, 10, ui::scan::pageUp, 0, 0},
      {"PgDn inside the page goes to its last row", 20, 10, ui::scan::pageDown, 41, 10},
      {"PgDn on the last row goes to row 63", 41, 10, ui::scan::pageDown, 63, 32},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    rig.at().cursorRow = static_cast<std::uint8_t>(c.row);
    rig.at().topRow = static_cast<std::uint8_t>(c.top);
    rig.key(c.key);
    EXPECT_EQ(rig.at().cursorRow, c.rowAfter) << c.what;
    EXPECT_EQ(rig.at().topRow, c.topAfter) << c.what;
  }
}

constexpr PatternCell cellOf(int note, int instrument, int volume, int effect = 0, int param = 0) {
  return PatternCell{static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(instrument),
                     static_cast<std::uint8_t>(volume), static_cast<std::uint8_t>(effect),
                     static_cast<std::uint8_t>(param)};
}

TEST(PatternEditorEntry, KeysByFieldWriteTheCellAndStepTheCursor) {
  struct Case {
    const char* what;
    int field, digit, row;
    PatternCell before;
    int key;
    PatternCell after;
    int rowAfter, digitAfter;
    int instrument = 1, volume = volumeNone, octave = 4;
    int instrumentAfter = -1, volumeAfter = -1;  // -1: unchanged
  };
  const PatternCell empty = emptyCell;
  const Case cases[] = {
      {"Z plays C of the base octave with the current instrument", 0, 0, 5, cellOf(0, 7, 30, 'A', 3), key::z,
       cellOf(49, 1, 30, 'A', 3), 6, 0},
      {"with no instrument and no volume only the note", 0, 0, 5, cellOf(0, 7, 30), key::z, cellOf(49, 7, 30), 6, 0,
       0, volumeNone},
      {"the current volume is written too", 0, 0, 5, empty, key::e, cellOf(4 * 12 + 17, 1, 20), 6, 0, 1, 20},
      {"a note on row 63 stays on row 63", 0, 0, 63, empty, key::z, cellOf(49, 1, volumeNone), 63, 0},
      {"octave 6: Q is C-7", 0, 0, 5, empty, key::q, cellOf(85, 1, volumeNone), 6, 0, 1, volumeNone, 6},
      {"octave 6: I plays nothing", 0, 0, 5, empty, key::i, empty, 5, 0, 1, volumeNone, 6},
      {"1 is a key off that clears the cell", 0, 0, 5, cellOf(49, 7, 30, 'A', 3), key::one,
       cellOf(noteKeyOff, 0, volumeNone), 6, 0},
      {"Shift+1 is a key off too", 0, 0, 5, empty, key::one, cellOf(noteKeyOff, 0, volumeNone), 6, 0},
      {"'.' empties the cell", 0, 0, 5, cellOf(49, 7, 30, 'A', 3), key::period, empty, 6, 0},
      {"a letter that is no note key", 0, 0, 5, empty, key::a, empty, 5, 0},
      {"octave 3 keeps the semitone", 1, 0, 5, cellOf(50, 2, 9), key::three, cellOf(38, 2, 9), 6, 0},
      {"octave 8 does nothing", 1, 0, 5, cellOf(50, 2, 9), key::eight, cellOf(50, 2, 9), 5, 0},
      {"an octave on no note only moves down", 1, 0, 5, empty, key::three, empty, 6, 0},
      {"an octave on a key off leaves the key off", 1, 0, 5, cellOf(noteKeyOff, 0, volumeNone), key::three,
       cellOf(noteKeyOff, 0, volumeNone), 6, 0},
      {"instrument tens stay on the row", 2, 0, 5, cellOf(0, 12, volumeNone), key::four, cellOf(0, 42, volumeNone), 5,
       1, 1, volumeNone, 4, 42},
      {"instrument units move down", 2, 1, 5, cellOf(0, 12, volumeNone), key::seven, cellOf(0, 17, volumeNone), 6, 0,
       1, volumeNone, 4, 17},
      {"'.' clears the instrument", 2, 1, 5, cellOf(49, 12, volumeNone), key::period, cellOf(49, 0, volumeNone), 6, 0,
       1, volumeNone, 4, 0},
      {"volume tens 9 on no volume is 64", 3, 0, 5, empty, key::nine, cellOf(0, 0, 64), 5, 1, 1, volumeNone, 4, -1,
       64},
      {"volume units 9 on 64 stays 64", 3, 1, 5, cellOf(0, 0, 64), key::nine, cellOf(0, 0, 64), 6, 0, 1, volumeNone,
       4, -1, 64},
      {"volume units on 30", 3, 1, 5, cellOf(0, 0, 30), key::seven, cellOf(0, 0, 37), 6, 0, 1, volumeNone, 4, -1, 37},
      {"'.' clears the volume", 3, 0, 5, cellOf(0, 0, 30), key::period, empty, 6, 0, 1, 40, 4, -1, volumeNone},
      {"an effect letter", 4, 0, 5, cellOf(0, 0, volumeNone, 0, 0x21), key::a, cellOf(0, 0, volumeNone, 'A', 0x21), 6,
       0},
      {"a digit is no effect", 4, 0, 5, empty, key::three, empty, 5, 0},
      {"'.' clears effect and parameter", 4, 0, 5, cellOf(0, 0, volumeNone, 'A', 0x21), key::period, empty, 6, 0},
      {"high hex digit", 5, 0, 5, cellOf(0, 0, volumeNone, 'B', 0x12), key::f, cellOf(0, 0, volumeNone, 'B', 0xF2), 5,
       1},
      {"low hex digit", 5, 1, 5, cellOf(0, 0, volumeNone, 'B', 0x12), key::c, cellOf(0, 0, volumeNone, 'B', 0x1C), 6,
       0},
      {"G is no hex digit", 5, 1, 5, cellOf(0, 0, volumeNone, 'B', 0x12), key::g, cellOf(0, 0, volumeNone, 'B', 0x12),
       5, 1},
      {"'.' clears the parameter", 5, 1, 5, cellOf(0, 0, volumeNone, 'B', 0x12), key::period,
       cellOf(0, 0, volumeNone, 'B', 0), 6, 0},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    PatternStore& at = rig.at();
    at.currentTrack = 2;
    at.cursorRow = static_cast<std::uint8_t>(c.row);
    at.topRow = 32;
    at.cursorField = static_cast<std::uint8_t>(c.field);
    at.cursorDigit = static_cast<std::uint8_t>(c.digit);
    at.currentInstrument = static_cast<std::uint8_t>(c.instrument);
    at.currentVolume = static_cast<std::uint8_t>(c.volume);
    rig.song.info.baseOctave = static_cast<std::uint8_t>(c.octave);
    rig.cell(2, c.row) = c.before;
    const bool shifted = std::string(c.what).starts_with("Shift");
    rig.key(c.key, shifted ? ui::scan::rightShift : 0);
    const PatternCell& got = rig.cell(2, c.row);
    EXPECT_EQ(got, c.after) << c.what << ": " << int(got.note) << " " << int(got.instrument) << " "
                            << int(got.volume) << " " << int(got.effect) << " " << int(got.effectParam);
    EXPECT_EQ(at.cursorRow, c.rowAfter) << c.what;
    EXPECT_EQ(at.cursorDigit, c.digitAfter) << c.what;
    EXPECT_EQ(at.currentInstrument, c.instrumentAfter < 0 ? c.instrument : c.instrumentAfter) << c.what;
    EXPECT_EQ(at.currentVolume, c.volumeAfter < 0 ? c.volume : c.volumeAfter) << c.what;
    for (int row = 0; row < rowsPerTrack; ++row) {
      if (row != c.row) {
        EXPECT_EQ(rig.cell(2, row), emptyCell) << c.what << " row " << row;
      }
    }
  }
}

TEST(PatternEditorEntry, NotesSoundOnTheCursorTrack) {
  struct Case {
    const char* what;
    PatternCell before;
    int instrument, volume, key, field;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the cell's volume", emptyCell, 2, 40, key::z, 0,
       {"off 3", "pan 3 48", "load 3", "level 3 103", "bend 3 8192", "on 3 60"}},
      {"the instrument's own volume", emptyCell, 2, volumeNone, key::z, 0,
       {"off 3", "pan 3 48", "load 3", "level 3 113", "bend 3 8192", "on 3 60"}},
      {"no instrument: no load and no level", emptyCell, 0, volumeNone, key::z, 0, {"off 3", "bend 3 8192", "on 3 60"}},
      {"a new octave", cellOf(49, 0, volumeNone), 0, volumeNone, key::three, 1, {"off 3", "bend 3 8192", "on 3 48"}},
      {"a key off sounds nothing", emptyCell, 2, 40, key::one, 0, {}},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    rig.song.instruments.slots[1].defaultVolume = 50;
    rig.song.instruments.slots[1].inUse = 1;
    rig.at().currentTrack = 3;
    rig.at().cursorField = static_cast<std::uint8_t>(c.field);
    rig.at().currentInstrument = static_cast<std::uint8_t>(c.instrument);
    rig.at().currentVolume = static_cast<std::uint8_t>(c.volume);
    rig.cell(3, 0) = c.before;
    rig.voices.take();
    rig.key(c.key);
    EXPECT_EQ(rig.voices.take(), c.calls) << c.what;
  }
}

TEST(PatternEditorEntry, InsertAndDeleteShiftTheCurrentTrackOnly) {
  struct Case {
    const char* what;
    int row, key;
    std::vector<int> notesAfter;  // rows 0-5 and 62-63 of track 1
  };
  const Case cases[] = {
      {"Ins opens a gap", 2, ui::scan::insert, {1, 2, 0, 3, 4, 5, 62, 63}},
      {"Del closes up", 2, ui::scan::del, {1, 2, 4, 5, 6, 7, 64, 0}},
      {"Ins on row 63 empties it", 63, ui::scan::insert, {1, 2, 3, 4, 5, 6, 63, 0}},
      {"Del on row 63 empties it", 63, ui::scan::del, {1, 2, 3, 4, 5, 6, 63, 0}},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    for (int row = 0; row < rowsPerTrack; ++row) {
      rig.cell(1, row) = cellOf(row + 1, 1, 10);
      rig.cell(2, row) = cellOf(row + 1, 1, 10);
    }
    rig.at().currentTrack = 1;
    rig.at().cursorRow = static_cast<std::uint8_t>(c.row);
    rig.at().topRow = 32;
    rig.key(c.key);
    std::vector<int> notes;
    for (int row : {0, 1, 2, 3, 4, 5, 62, 63}) notes.push_back(rig.cell(1, row).note);
    EXPECT_EQ(notes, c.notesAfter) << c.what;
    EXPECT_EQ(rig.cell(1, c.key == ui::scan::insert ? c.row : 63) == emptyCell, true) << c.what;
    EXPECT_EQ(rig.cell(2, 63).note, 64) << c.what;  // the next track is untouched
  }
}

TEST(PatternEditorKeys, ModifierKeysChangeTheInstrumentAndNothingElse) {
  struct Case {
    const char* what;
    int key, modifier, instrument, instrumentAfter;
  };
  const int ctrl = ui::scan::ctrl, shift = ui::scan::leftShift, alt = ui::scan::alt;
  const Case cases[] = {
      {"Ctrl+Up", ui::scan::up, ctrl, 5, 4},       {"Ctrl+Up at 0", ui::scan::up, ctrl, 0, 0},
      {"Ctrl+Down", ui::scan::down, ctrl, 5, 6},   {"Ctrl+Down at 99", ui::scan::down, ctrl, 99, 99},
      {"Shift+,", key::comma, shift, 5, 4},        {"Shift+, at 0", key::comma, shift, 0, 0},
      {"Shift+.", key::period, shift, 5, 6},       {"Shift+. at 99", key::period, shift, 99, 99},
      {"Ctrl+Z", key::z, ctrl, 5, 5},              {"Alt+Z", key::z, alt, 5, 5},
      {"Alt+Down", ui::scan::down, alt, 5, 5},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    rig.at().currentInstrument = static_cast<std::uint8_t>(c.instrument);
    rig.at().cursorRow = 5;
    rig.cell(0, 5) = cellOf(49, 3, 20);
    rig.key(c.key, c.modifier);
    EXPECT_EQ(rig.at().currentInstrument, c.instrumentAfter) << c.what;
    // The cell under the cursor and the row stay as they were: Shift+'.' is no '.'.
    EXPECT_EQ(rig.cell(0, 5), cellOf(49, 3, 20)) << c.what;
    EXPECT_EQ(rig.at().cursorRow, 5) << c.what;
  }
}

// --- Blocks. ---

// Track t row r of the fixture holds note t * 10 + r + 1 (a distinct value per cell).
void fillFixture(EditorRig& rig, int tracks = tracksPerPattern) {
  for (int t = 0; t < tracks; ++t) {
    for (int row = 0; row < rowsPerTrack; ++row) rig.cell(t, row) = cellOf(t * 10 + row % 10 + 1, t + 1, row);
  }
}

bool sameCells(const Pattern& a, const Pattern& b) {
  for (int t = 0; t < tracksPerPattern; ++t) {
    if (a.tracks[static_cast<std::size_t>(t)].rows != b.tracks[static_cast<std::size_t>(t)].rows) return false;
  }
  return true;
}

void markBlock(EditorRig& rig, int fromTrack, int fromRow, int toTrack, int toRow) {
  PatternStore& at = rig.at();
  at.currentTrack = static_cast<std::uint8_t>(fromTrack);
  at.cursorRow = static_cast<std::uint8_t>(fromRow);
  if (!rig.editor.blocks().marking()) rig.key(key::f4);
  at.currentTrack = static_cast<std::uint8_t>(toTrack);
  at.cursorRow = static_cast<std::uint8_t>(toRow);
}

void putCursor(EditorRig& rig, int track, int row) {
  rig.at().currentTrack = static_cast<std::uint8_t>(track);
  rig.at().cursorRow = static_cast<std::uint8_t>(row);
}

TEST(PatternEditorBlocks, CopyAndPasteOverOrInsertAtTheCursor) {
  const int alt = ui::scan::alt;
  EditorRig rig(modePercussion);
  fillFixture(rig);
  const Pattern original = rig.at().patterns[0];
  markBlock(rig, 3, 12, 2, 10);  // bottom right to top left: tracks 2-3, rows 10-12
  rig.key(key::c, alt);
  EXPECT_FALSE(rig.editor.blocks().marking());
  EXPECT_EQ(rig.editor.blocks().blockWidth(), 2);
  EXPECT_EQ(rig.editor.blocks().blockHeight(), 3);
  EXPECT_EQ(rig.at().patterns[0].tracks[2].rows, original.tracks[2].rows);  // copying changes nothing

  putCursor(rig, 5, 40);
  rig.key(key::o, alt);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(rig.cell(5 + i, 40 + j), original.tracks[2 + i].rows[10 + j]);
  }
  EXPECT_EQ(rig.cell(5, 39), original.tracks[5].rows[39]);
  EXPECT_EQ(rig.cell(5, 43), original.tracks[5].rows[43]);
  EXPECT_EQ(rig.cell(7, 40), original.tracks[7].rows[40]);

  // Insert: the tracks under the paste move down by the block's height first.
  putCursor(rig, 0, 60);
  rig.key(key::p, alt);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(rig.cell(0, 60 + j), original.tracks[2].rows[10 + j]);
  EXPECT_EQ(rig.cell(0, 63), original.tracks[0].rows[60]);
  EXPECT_EQ(rig.cell(1, 63), original.tracks[1].rows[60]);
  EXPECT_EQ(rig.cell(0, 59), original.tracks[0].rows[59]);
  EXPECT_EQ(rig.cell(2, 60), original.tracks[2].rows[60]);  // beside the block: untouched

  // At the bottom edge the paste is cut at row 63.
  putCursor(rig, 8, 62);
  rig.key(key::o, alt);
  EXPECT_EQ(rig.cell(8, 62), original.tracks[2].rows[10]);
  EXPECT_EQ(rig.cell(8, 63), original.tracks[2].rows[11]);
  EXPECT_EQ(rig.cell(8, 0), original.tracks[8].rows[0]);
}

TEST(PatternEditorBlocks, EachCommandRunsOnlyInItsMarkingState) {
  const int alt = ui::scan::alt;
  EditorRig rig;
  fillFixture(rig);
  const Pattern original = rig.at().patterns[0];
  // Nothing copied yet: the pastes do nothing, nor do the marked-block commands without marking.
  putCursor(rig, 1, 1);
  rig.keys({key::o, key::p, key::c, key::e, key::q, key::a, key::s, key::v, ui::scan::keypadPlus,
            ui::scan::keypadMinus},
           alt);
  EXPECT_TRUE(sameCells(rig.at().patterns[0], original));
  EXPECT_EQ(rig.editor.blocks().blockWidth(), 0);
  EXPECT_EQ(rig.at().currentPattern, 0);  // Alt+keypad keys are no pattern steps

  markBlock(rig, 0, 0, 0, 1);
  rig.key(key::c, alt);
  markBlock(rig, 0, 0, 1, 1);
  rig.keys({key::o, key::p}, alt);  // marking: no paste
  EXPECT_TRUE(sameCells(rig.at().patterns[0], original));
  rig.key(key::q, alt);  // a transpose leaves marking on
  EXPECT_TRUE(rig.editor.blocks().marking());
  rig.key(key::e, alt);  // an erase ends it
  EXPECT_FALSE(rig.editor.blocks().marking());
}

TEST(PatternEditorBlocks, PasteCoversWhatWasCopiedAndStaysInTheTracksInUse) {
  const int alt = ui::scan::alt;
  EditorRig rig;  // melodic: tracks 0-8
  fillFixture(rig);
  const Pattern original = rig.at().patterns[0];
  markBlock(rig, 0, 0, 2, 1);  // 3 tracks, 2 rows
  rig.key(key::c, alt);
  markBlock(rig, 0, 20, 4, 30);  // a larger block transposed after the copy
  rig.key(key::q, alt);
  rig.key(key::f4);
  EXPECT_EQ(rig.editor.blocks().blockWidth(), 5);
  const Pattern beforePaste = rig.at().patterns[0];

  putCursor(rig, 7, 40);
  rig.key(key::o, alt);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(rig.cell(7, 40 + j), original.tracks[0].rows[j]);
    EXPECT_EQ(rig.cell(8, 40 + j), original.tracks[1].rows[j]);
  }
  EXPECT_EQ(rig.cell(7, 42), beforePaste.tracks[7].rows[42]);  // no stale clipboard rows below
  // The hidden tracks 9 and 10 keep what they hold.
  EXPECT_EQ(rig.at().patterns[0].tracks[9].rows, original.tracks[9].rows);
  EXPECT_EQ(rig.at().patterns[0].tracks[10].rows, original.tracks[10].rows);
}

TEST(PatternEditorBlocks, CommandsOnTheMarkedCells) {
  struct Case {
    const char* what;
    int key;
    std::vector<PatternCell> before, after;
    int instrument = 9, volume = 33;
  };
  const PatternCell off = cellOf(noteKeyOff, 0, volumeNone);
  const PatternCell empty = emptyCell;
  const Case cases[] = {
      {"transpose up stops at 96",
       key::q,
       {cellOf(1, 1, 1), cellOf(95, 0, 0), cellOf(96, 0, 0), off, empty},
       {cellOf(2, 1, 1), cellOf(96, 0, 0), cellOf(96, 0, 0), off, empty}},
      {"transpose down stops at 1",
       key::a,
       {cellOf(1, 1, 1), cellOf(2, 0, 0), cellOf(96, 0, 0), off, empty},
       {cellOf(1, 1, 1), cellOf(1, 0, 0), cellOf(95, 0, 0), off, empty}},
      {"set instrument on notes and instruments, not on key offs or empty cells",
       key::s,
       {cellOf(5, 0, volumeNone), cellOf(0, 3, volumeNone), off, empty, cellOf(0, 0, 20)},
       {cellOf(5, 9, volumeNone), cellOf(0, 9, volumeNone), off, empty, cellOf(0, 0, 20)}},
      {"set volume on notes and volumes",
       key::v,
       {cellOf(5, 0, volumeNone), cellOf(0, 3, volumeNone), off, empty, cellOf(0, 0, 20)},
       {cellOf(5, 0, 33), cellOf(0, 3, volumeNone), off, empty, cellOf(0, 0, 33)}},
      {"set volume to none",
       key::v,
       {cellOf(5, 0, 12), cellOf(0, 0, 20)},
       {cellOf(5, 0, volumeNone), empty},
       9,
       volumeNone},
      {"volume up stops at 64",
       ui::scan::keypadPlus,
       {cellOf(0, 0, 0), cellOf(0, 0, 63), cellOf(0, 0, 64), empty},
       {cellOf(0, 0, 1), cellOf(0, 0, 64), cellOf(0, 0, 64), empty}},
      {"volume down stops at 0",
       ui::scan::keypadMinus,
       {cellOf(0, 0, 0), cellOf(0, 0, 1), cellOf(0, 0, 64), empty},
       {cellOf(0, 0, 0), cellOf(0, 0, 0), cellOf(0, 0, 63), empty}},
      {"volume up with the main block's =",
       ui::scan::equals,
       {cellOf(0, 0, 0), cellOf(0, 0, 64)},
       {cellOf(0, 0, 1), cellOf(0, 0, 64)}},
      {"volume down with the main block's -",
       ui::scan::minus,
       {cellOf(0, 0, 0), cellOf(0, 0, 64)},
       {cellOf(0, 0, 0), cellOf(0, 0, 63)}},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    const int rows = static_cast<int>(c.before.size());
    for (int row = 0; row < rows; ++row) {
      rig.cell(4, 10 + row) = c.before[static_cast<std::size_t>(row)];
      rig.cell(4, 30 + row) = c.before[static_cast<std::size_t>(row)];  // outside the block
    }
    rig.at().currentInstrument = static_cast<std::uint8_t>(c.instrument);
    rig.at().currentVolume = static_cast<std::uint8_t>(c.volume);
    markBlock(rig, 4, 10 + rows - 1, 4, 10);
    rig.key(c.key, ui::scan::alt);
    for (int row = 0; row < rows; ++row) {
      EXPECT_EQ(rig.cell(4, 10 + row), c.after[static_cast<std::size_t>(row)]) << c.what << " row " << row;
      EXPECT_EQ(rig.cell(4, 30 + row), c.before[static_cast<std::size_t>(row)]) << c.what << " row " << row;
    }
    EXPECT_TRUE(rig.editor.blocks().marking()) << c.what;
  }
}

TEST(PatternEditorBlocks, EraseClosesEachTrackUpOverTheBlock) {
  EditorRig rig;
  fillFixture(rig);
  const Pattern original = rig.at().patterns[0];
  markBlock(rig, 1, 10, 2, 13);  // 4 rows of tracks 1-2
  rig.key(key::e, ui::scan::alt);
  for (int t : {1, 2}) {
    EXPECT_EQ(rig.cell(t, 9), original.tracks[static_cast<std::size_t>(t)].rows[9]);
    for (int row = 10; row < 60; ++row) {
      EXPECT_EQ(rig.cell(t, row), original.tracks[static_cast<std::size_t>(t)].rows[static_cast<std::size_t>(row + 4)]);
    }
    for (int row = 60; row < 64; ++row) EXPECT_EQ(rig.cell(t, row), emptyCell);
  }
  EXPECT_EQ(rig.at().patterns[0].tracks[3].rows, original.tracks[3].rows);

  markBlock(rig, 4, 63, 4, 0);  // the whole track
  rig.key(key::e, ui::scan::alt);
  for (int row = 0; row < 64; ++row) EXPECT_EQ(rig.cell(4, row), emptyCell);
  EXPECT_EQ(rig.editor.blocks().blockHeight(), 64);
}

// --- The screen loop. ---

TEST(PatternEditorLoop, TheInstrumentChoiceAndThePatternCountFollowTheEditor) {
  EditorRig rig;
  rig.song.instruments.currentSlot = 6;
  rig.song.patterns.cell(4, 0, 0) = cellOf(0, 0, 0);  // pattern 4 is used, the count is not updated yet
  auto step = [&](testing::Step s) { rig.display.steps.push_back(std::move(s)); };
  step([&] {
    EXPECT_EQ(rig.at().currentInstrument, 7);  // entering takes the instrument editor's slot
    rig.setKey(ui::scan::ctrl, true);
    rig.queue(ui::scan::down);
  });
  step([&] {
    rig.setKey(ui::scan::ctrl, false);
    EXPECT_EQ(rig.at().currentInstrument, 8);
    EXPECT_EQ(rig.song.instruments.currentSlot, 7);
    rig.queue(ui::scan::keypadPlus);  // from the last counted pattern: recounted when idle
  });
  step([&] {
    EXPECT_EQ(rig.at().currentPattern, 1);
    EXPECT_EQ(rig.at().patternCount, 5);
    rig.at().patternCount = 1;
    rig.queue(ui::scan::keypadPlus);  // a second step in a row marks nothing
  });
  step([&] {
    EXPECT_EQ(rig.at().currentPattern, 2);
    EXPECT_EQ(rig.at().patternCount, 1);
    rig.at().cursorField = 2;
    rig.queue(key::period);  // no instrument: the slot stays where it was
  });
  step([&] {
    EXPECT_EQ(rig.at().currentInstrument, 0);
    EXPECT_EQ(rig.song.instruments.currentSlot, 7);
    rig.queue(key::f2);  // its own screen key reaches the editor and does nothing there
  });
  step([&] {
    EXPECT_EQ(rig.state.leaveScreen, 0);
    rig.queue(key::f3);
  });
  rig.editor.run();  // F3 ends it
  EXPECT_EQ(rig.state.screenId, screenInstrumentEditor);
  EXPECT_EQ(rig.at().patternCount, 5);  // leaving recounts
  EXPECT_TRUE(rig.display.steps.empty());
}

TEST(PatternEditorLoop, PatternKeysStopAtTheFirstAndLastPattern) {
  EditorRig rig;
  rig.key(ui::scan::keypadMinus);
  EXPECT_EQ(rig.at().currentPattern, 0);
  rig.at().currentPattern = 99;
  rig.key(ui::scan::keypadPlus);
  EXPECT_EQ(rig.at().currentPattern, 99);
  rig.key(ui::scan::keypadMinus, ui::scan::leftShift);  // Shift goes on as the plain key
  EXPECT_EQ(rig.at().currentPattern, 98);
}

TEST(PatternEditorLoop, CtrlWithMinusAndEqualsStepsPatternsLikeTheKeypad) {
  EditorRig rig;
  rig.at().currentPattern = 5;
  rig.key(ui::scan::equals, ui::scan::ctrl);
  EXPECT_EQ(rig.at().currentPattern, 6);
  rig.keys({ui::scan::minus, ui::scan::minus}, ui::scan::ctrl);
  EXPECT_EQ(rig.at().currentPattern, 4);
  rig.at().currentPattern = 99;
  rig.key(ui::scan::equals, ui::scan::ctrl);
  EXPECT_EQ(rig.at().currentPattern, 99);
}

// --- The view. ---

TEST(PatternEditorView, PercussionTracksWithABlockAMutedTrackAndThePlayingRow) {
  EditorRig rig(modePercussion);
  PatternStore& at = rig.at();
  rig.cell(6, 0) = cellOf(49, 1, 64, 'A', 0x0F);
  rig.cell(7, 1) = cellOf(noteKeyOff, 0, volumeNone);
  rig.cell(8, 2) = cellOf(96, 99, 0, 'Z', 0xFF);
  rig.cell(10, 3) = cellOf(0, 12, volumeNone);
  rig.cell(9, 6) = cellOf(14, 0, volumeNone);  // C#-1 inside the block
  at.firstVisibleTrack = 6;
  markBlock(rig, 9, 7, 8, 5);
  at.cursorField = 3;
  at.cursorDigit = 1;
  rig.sequencer.toggleMute(7);
  rig.sequencer.playPattern(0, 3);
  {
    pc::InterruptLock lock(rig.line);
    rig.sequencer.sequencerTick();
  }
  ASSERT_EQ(rig.sequencer.state().row, 3);
  rig.editor.drawView();
  testing::expectGolden("pattern_view_percussion", rig.view(16, 48));
  EXPECT_EQ(rig.cursorPos(), std::make_pair(2 * 14 + 5 + 7 + 1, 5 + 17));

  // Marked the other way round, the same cells are highlighted.
  EditorRig other(modePercussion);
  other.at().firstVisibleTrack = 6;
  markBlock(other, 8, 5, 9, 7);
  other.editor.drawView();
  for (int row = 17; row <= 48; ++row) {
    for (int column = 5; column < 74; ++column) {
      const bool magenta = (rig.vga.cell(column, row).attribute >> 4) == 5;
      ASSERT_EQ((other.vga.cell(column, row).attribute >> 4) == 5, magenta) << column << "," << row;
    }
  }
}

TEST(PatternEditorView, LowerHalfOfAMelodicPatternWhileTheSongPlaysIt) {
  EditorRig rig;
  PatternStore& at = rig.at();
  rig.song.order.entries[0] = 3;
  rig.song.order.entries[1] = 2;
  updateOrderLength(rig.song);
  at.currentPattern = 2;
  at.firstVisibleTrack = 4;
  at.currentTrack = 8;
  at.topRow = 32;
  at.cursorRow = 63;
  at.cursorField = 5;
  rig.cell(8, 63) = cellOf(37, 5, 40, 'C', 0x20);
  rig.sequencer.playSong(1, 40);
  {
    pc::InterruptLock lock(rig.line);
    rig.sequencer.sequencerTick();
  }
  ASSERT_EQ(rig.sequencer.state().orderIndex, 1);
  rig.editor.drawView();
  testing::expectGolden("pattern_view_melodic_lower", rig.view(16, 48));
  EXPECT_EQ(rig.cursorPos(), std::make_pair(4 * 14 + 5 + 11, 63 - 32 + 17));

  // The entry being played holds another pattern: no row is lit.
  at.currentPattern = 3;
  rig.editor.drawView();
  EXPECT_EQ(rig.vga.cell(2, 40 - 32 + 17).attribute, 0x90);
}

TEST(PatternEditorLoop, MarkingAndClipboardOutliveLeavingTheScreen) {
  EditorRig rig;
  rig.cell(0, 0) = cellOf(49, 1, 20);
  rig.key(key::f4);
  rig.key(key::c, ui::scan::alt);  // the clipboard holds row 0 of track 0
  rig.key(key::f4);
  rig.display.steps.push_back([&] { rig.queue(key::f3); });
  rig.editor.run();
  rig.state.switchTo(screenPatternEditor);
  rig.state.leaveScreen = 0;
  rig.display.steps.push_back([&] {
    EXPECT_TRUE(rig.editor.blocks().marking());
    EXPECT_EQ(rig.vga.cell(5, 17).attribute >> 4, 5);  // drawn marked at the first idle pass
    rig.queue(key::f4);
  });
  rig.display.steps.push_back([&] {
    rig.at().cursorRow = 9;
    rig.setKey(ui::scan::alt, true);
    rig.queue(key::o);
  });
  rig.display.steps.push_back([&] {
    rig.setKey(ui::scan::alt, false);
    rig.queue(key::f3);
  });
  rig.editor.run();
  EXPECT_EQ(rig.cell(0, 9), cellOf(49, 1, 20));
}

// The whole program: F2 opens the editor, a typed note shows in the view and the panel.
TEST(PatternEditorProgram, ANoteTypedAfterF2ShowsAtOnce) {
  testing::TrackerRig rig;
  rig.passLogo();
  rig.tap(key::f2);
  rig.taps({key::z, ui::scan::tab, key::one});
  rig.check([&] {
    EXPECT_EQ(rig.text(17, 5, 27), "C-4 01 == .00.=== == == .00");
    EXPECT_EQ(rig.text(18, 5, 27), "=== == == .00.^^^ == == .00");
    EXPECT_EQ(rig.text(10, 11, 2), "02");  // the cursor went down twice
    EXPECT_EQ(rig.text(6, 68, 2), "01");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A note typed with an empty instrument slot is silent: the screen-name row says so
// and how to fill the slot, once; a slot in use gets no hint.
TEST(PatternEditorProgram, ANoteOnAnEmptySlotSaysHowToPickASound) {
  testing::TrackerRig rig;
  const std::string hint = " Instrument 01 empty: F3, Enter picks a sound ";
  const auto hinted = [&rig] { return rig.text(14, 24, 46).find("empty") != std::string::npos; };
  rig.passLogo();
  rig.check([&] { rig.song().instruments.slots[0].inUse = 1; });
  rig.tap(key::f2);
  rig.tap(key::q);
  rig.check([&] { EXPECT_FALSE(hinted()) << "a slot in use"; });
  rig.check([&] { rig.song().instruments.slots[0].inUse = 0; });
  rig.tap(key::q);
  rig.check([&] { EXPECT_EQ(rig.text(14, 24, static_cast<int>(hint.size())), hint); });
  rig.tap(key::e);
  rig.check([&] { EXPECT_FALSE(hinted()) << "once"; });
  // Undo says what it took back and where.
  rig.ctrl(44);
  rig.check([&] {
    EXPECT_EQ(rig.text(14, 24, 45), " Undone: note E-5, pattern 00 row 02 track 1 ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A note auditioned while the song is stopped sounds while its key is held, and
// letting go releases it, however long its instrument sustains; typed while the song
// plays it rings on as before.
TEST(PatternEditorProgram, AnAuditionedNoteLastsWhileItsKeyIsHeld) {
  testing::TrackerRig rig;
  constexpr int f6 = 64, f8 = 66;
  const auto keyedOn = [&rig] { return (rig.driver.shadow(0xB0) & 0x20) != 0; };
  rig.passLogo();
  rig.check([&] {
    Instrument& organ = rig.song().instruments.slots[0];
    organ.inUse = 1;
    organ.defaultVolume = 64;
    for (OperatorParams& op : organ.operators) {
      op.attackRate = 15;
      op.sustainingSound = 1;
    }
  });
  rig.tap(key::f2);
  rig.press(key::q);
  rig.idle(3);
  rig.check([&] { EXPECT_TRUE(keyedOn()) << "held"; });
  rig.release(key::q);
  rig.idle(2);
  rig.check([&] { EXPECT_FALSE(keyedOn()) << "let go"; });
  rig.tap(ui::scan::up);
  rig.tap(f6);  // playing (the tick is not run: no row plays)
  rig.press(key::e);
  rig.release(key::e);
  rig.idle(2);
  rig.check([&] { EXPECT_TRUE(keyedOn()) << "typed while playing: it rings on"; });
  rig.tap(f8);
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Follow mode: the view goes with the playing pattern and row, into the next order
// entry (the panel's Order with it); typing still writes under the cursor; off, the cursor stays where it is put.
TEST(PatternEditorProgram, FollowModeKeepsThePlayingRowInSightAndTypingEditsThere) {
  testing::TrackerRig rig;
  constexpr int f7 = 65, f8 = 66, keypadPlus = 78;
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    song.order.entries[0] = 3;
    song.order.entries[1] = 5;
    updateOrderLength(song);
    song.info.initialSpeed = 1;
    song.patterns.currentPattern = 3;
  });
  rig.tap(key::f2);
  rig.ctrl(key::f);
  rig.check([&] { EXPECT_EQ(rig.text(14, 24, 20), " Follow playback on "); });
  rig.tap(f7);  // the song from entry 0, row 0
  int row = -1;
  rig.check([&] {
    const SequencerState& play = rig.sequencer().state();
    for (int tick = 0; tick < 1000 && !(play.orderIndex == 1 && play.row == 40); ++tick) rig.timerInterrupt();
    row = play.row;
    ASSERT_EQ(row, 40);
  });
  rig.idle();
  rig.check([&] {
    const PatternStore& at = rig.song().patterns;
    EXPECT_EQ(at.currentPattern, 5);
    EXPECT_EQ(at.cursorRow, 40);
    EXPECT_EQ(at.topRow, 24);
    EXPECT_EQ(rig.text(9, 11, 2), "05");
    EXPECT_EQ(rig.text(8, 11, 3), "001") << "the status panel's Order goes along";
    EXPECT_EQ(rig.attr(2, 40 - 24 + 17) & 0x0F, 15);  // the playing row's number lit, in sight
  });
  rig.tap(key::q);
  rig.check([&] {
    EXPECT_EQ(rig.song().patterns.cell(5, 0, 40).note, 5 * 12 + 1);
    // Data entry stepped down, but the tick has not: the cursor is back on the playing row.
    EXPECT_EQ(rig.song().patterns.cursorRow, 40);
  });
  rig.ctrl(key::f);
  rig.check([&] { EXPECT_EQ(rig.text(14, 24, 21), " Follow playback off "); });
  rig.tap(keypadPlus);
  rig.check([&] { EXPECT_EQ(rig.song().patterns.currentPattern, 6); });
  rig.tap(f8);
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::tracker
