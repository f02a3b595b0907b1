// The pattern editor on its own: its keys on the edit position and the cells, the
// block commands, the audition on the voices, and the view as cell dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden.h"
#include "testing/recording_voice_layer.h"
#include "tracker/pattern_editor.h"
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
  PatternEditor editor{screen, keyboard, display, line, frame, globalKeys, state, song, sequencer};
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

}  // namespace
}  // namespace ktr::tracker
