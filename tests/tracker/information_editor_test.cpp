// The information editor in the running program: the form's cells, the digit entry of
// speed, tempo and octave, the fixed-width text fields and the mode switch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "golden.h"
#include "hw/timer_control.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

// Works the song information form in a TrackerRig: keys go in as scan codes, and the tests compare
// the song's fields, the screen cells, the cursor and the timer's divisor. Tests begin with
// openWith(), which opens the editor and then sets up the song, and end with run(), which must
// return nullopt. The selected field, infoField, runs from 0 to 6 and shares one cursor column,
// infoCursor, with the other fields, so a test that jumps between fields may have to set both.
constexpr int f2 = 60, f6 = 64, f8 = 66, f12 = 88;
constexpr int slash = 53, keypadStar = 55;
// The digit row has scan codes 2 to 10 for 1 to 9, with 0 behind them at 11.
constexpr int digitKey(int d) { return d == 0 ? 11 : d + 1; }

// Returns the column first and the row second, the opposite order of rig.text().
std::pair<int, int> cursorPos(const TrackerRig& rig) {
  auto frame = std::make_unique<platform::VgaFrame>();
  rig.vga.snapshot(*frame);
  return {frame->cursorColumn, frame->cursorRow};
}

// Blanks the field before copying, so nothing of an older, longer text stays behind. The text goes
// in without its NUL and must not be longer than N - 1 characters.
template <std::size_t N>
void setText(std::array<char, N>& field, const char* text) {
  fillBlank(field);
  std::memcpy(field.data(), text, std::strlen(text));
}
// Leaves out the last element, which holds the closing NUL. The explicit length keeps any NUL
// inside the text, so a field that is not blank-padded differs from padded().
template <std::size_t N>
std::string textOf(const std::array<char, N>& field) {
  return std::string(field.data(), N - 1);
}
std::string padded(const char* text, std::size_t width) {
  std::string out(text);
  out.resize(width, ' ');
  return out;
}

// Starts the program, opens the editor and lets `setup` change the song (after
// Load Music has stored its directory on leaving).
void openWith(TrackerRig& rig, std::function<void(Song&)> setup) {
  rig.passLogo();
  rig.tap(f12);
  // setup is captured by value because the parameter is gone when openWith() returns, and the
  // callback must not depend on it.
  rig.check([&rig, setup] { setup(rig.song()); });
}

// The last divisor written to timer channel 0.
int lastDivisor(const TrackerRig& rig) {
  std::vector<int> bytes;
  for (const PortAccess& a : rig.bus.writes()) {
    if (a.port == pc::ports::pitChannel0) bytes.push_back(a.value);
  }
  if (bytes.size() < 2) return -1;
  return bytes[bytes.size() - 2] | bytes.back() << 8;
}

TEST(InformationEditor, FormMatchesTheGoldenDumps) {
  TrackerRig rig;
  openWith(rig, [](Song& song) {
    setText(song.info.name, "Northern Lights");
    setText(song.info.musicDirectory, "/home/user/music");
    setText(song.info.instrumentDirectory, "/home/user/banks");
    song.info.infoCursor = 3;
  });
  rig.check([&] {
    expectGolden("information_editor", rig.dump(15, 36));
    EXPECT_EQ(rig.cursorShape(), std::make_pair(0, 12));
    // Fields start at column 17, so infoCursor 3 puts the cursor at column 20. Row 18 is the song
    // name.
    EXPECT_EQ(cursorPos(rig), std::make_pair(20, 18));
  });
  // The mode field: selected in black on light grey, no cursor.
  rig.taps({ui::scan::down, ui::scan::down, ui::scan::down, ui::scan::down});
  rig.check([&] {
    expectGolden("information_editor_mode", rig.dump(18, 28));
    // Bit 5 of the VGA cursor start register, 0x20, turns the cursor off.
    EXPECT_EQ(rig.cursorShape().first & 0x20, 0x20);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(InformationEditor, FieldSelectionAndTheCursorRowOfEach) {
  TrackerRig rig;
  openWith(rig, [](Song&) {});
  // Indexed by field. The mode, field 4, is painted on row 28 but expects row 18, because the
  // cursor is hidden there and has no place of its own. The loop starts at field 1, so entry 0
  // just keeps the index aligned.
  const int rows[] = {18, 21, 22, 25, 18, 33, 34};
  // Up on the first field and, at the end, Down on the last one stay where they are; the selection
  // does not wrap round.
  rig.tap(ui::scan::up);
  rig.check([&] { EXPECT_EQ(rig.song().info.infoField, 0); });
  for (int field = 1; field <= 6; ++field) {
    rig.tap(ui::scan::down);
    // field is copied since the loop variable ends with the loop; rows lives until the test
    // returns and can be taken by reference.
    rig.check([&rig, field, &rows] {
      EXPECT_EQ(rig.song().info.infoField, field);
      EXPECT_EQ(cursorPos(rig).second, rows[field]);
    });
  }
  rig.tap(ui::scan::down);
  rig.check([&] {
    EXPECT_EQ(rig.song().info.infoField, 6);
    EXPECT_EQ(rig.attr(6, 34), 0x9F);  // "Instrument" white when selected
    EXPECT_EQ(rig.attr(11, 33), 0x90);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// One typed digit: the number before, the column the digit goes to, counted from the hundreds, and
// the number that must be stored afterwards.
struct NumberCase {
  const char* what;
  int field, column, before, digit;
  int want;
  int wantColumn;  // the cursor's column after the limit
};

TEST(InformationEditor, SpeedAndTempoDigitsWithTheirRanges) {
  // The digit replaces one place of the three-digit number, and the result is then limited to 1 to
  // 255 for speed and 50 to 255 for tempo. Speed 255 with 9 in column 1 becomes 295 and is stored
  // as 255; tempo 125 with 0 in column 0 becomes 025 and is stored as 50. The cursor moves right
  // but not past column 2.
  const NumberCase cases[] = {
      {"speed 6, column 0, 1", 1, 0, 6, 1, 106, 1},
      {"speed 6, column 1 is the tens", 1, 1, 6, 1, 16, 2},
      {"speed 1, column 2, 0 is stored as 1", 1, 2, 1, 0, 1, 2},
      {"speed 255, column 1, 9 is stored as 255", 1, 1, 255, 9, 255, 2},
      {"tempo 125, column 0, 0 is 25, stored as 50", 2, 0, 125, 0, 50, 1},
      {"tempo 125, column 0, 9 is 925, stored as 255", 2, 0, 125, 9, 255, 1},
      {"tempo 125, column 2, 7", 2, 2, 125, 7, 127, 2},
      {"tempo 125, column 1, 0", 2, 1, 125, 0, 105, 2},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    TrackerRig rig;
    openWith(rig, [&c](Song& song) {
      SongInfo& info = song.info;
      // Current and initial value start out equal, so an edit that misses one of them shows up.
      // With the song stopped, an edit has to change both.
      if (c.field == 1) info.speed = info.initialSpeed = static_cast<std::uint8_t>(c.before);
      if (c.field == 2) info.tempo = info.initialTempo = static_cast<std::uint8_t>(c.before);
      info.infoField = static_cast<std::uint8_t>(c.field);
      info.infoCursor = static_cast<std::uint8_t>(c.column);
    });
    rig.tap(digitKey(c.digit));
    rig.idle();
    rig.check([&rig, &c] {
      const SongInfo& info = rig.song().info;
      EXPECT_EQ(c.field == 1 ? info.speed : info.tempo, c.want);
      EXPECT_EQ(c.field == 1 ? info.initialSpeed : info.initialTempo, c.want);
      EXPECT_EQ(info.infoCursor, c.wantColumn);
      char shown[4];
      std::snprintf(shown, sizeof shown, "%03d", c.want);
      EXPECT_EQ(rig.text(c.field == 1 ? 21 : 22, 17, 3), shown);
      if (c.field == 2) {
        // A new tempo must reach the timer hardware as well as the song; speed has no divisor to
        // compare.
        EXPECT_EQ(lastDivisor(rig), static_cast<int>(tempoToDivisor(c.want)));
      }
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// Undo and redo of a speed or tempo: the field, the top panel and the timer show
// the song's value the step gave back, not the one undone; the screen-name row says
// which value went and which came.
TEST(InformationEditor, UndoneSpeedAndTempoShowAtOnce) {
  struct Case {
    const char* what;
    int field;
    int digit;
    int column;
    int undone;  // the value typed, then undone
  };
  const Case cases[] = {{"speed", 1, 2, 0, 206}, {"tempo", 2, 2, 0, 225}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackerRig rig;
    openWith(rig, [&c](Song& song) {
      song.info.infoField = static_cast<std::uint8_t>(c.field);
      song.info.infoCursor = static_cast<std::uint8_t>(c.column);
    });
    rig.tap(digitKey(c.digit));
    const auto shows = [&rig, &c](int value) {
      char text[4];
      std::snprintf(text, sizeof text, "%03d", value);
      EXPECT_EQ(rig.text(c.field == 1 ? 21 : 22, 17, 3), text) << "the field";
      EXPECT_EQ(rig.text(7, c.field == 1 ? 68 : 72, 3), text) << "the top panel";
      if (c.field == 2) {
        EXPECT_EQ(lastDivisor(rig), static_cast<int>(tempoToDivisor(value)));
      }
    };
    rig.check([&] { shows(c.undone); });
    rig.ctrl(44);  // Ctrl+Z
    rig.idle();
    rig.check([&] {
      shows(c.field == 1 ? 6 : 125);
      const std::string note = std::string(" Undone: ") + c.what + " " + std::to_string(c.undone) + " -> " +
                               (c.field == 1 ? "6" : "125") + " ";
      EXPECT_EQ(rig.text(14, 24, static_cast<int>(note.size())), note) << "what changed, from and to";
    });
    rig.ctrl(21);  // Ctrl+Y
    rig.idle();
    rig.check([&] { shows(c.undone); });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// While playing only the current value changes, so that stopping brings the song's
// own back; the timer follows the new tempo at once.
TEST(InformationEditor, WhilePlayingOnlyTheCurrentSpeedAndTempoChange) {
  TrackerRig rig;
  openWith(rig, [](Song& song) {
    song.info.infoField = 2;
    song.info.infoCursor = 0;
  });
  rig.tap(f6);
  // Replaces the hundreds of 125 and moves the cursor on to column 1.
  rig.tap(digitKey(2));  // tempo 225
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playPatternMode);
    EXPECT_EQ(rig.song().info.tempo, 225);
    EXPECT_EQ(rig.song().info.initialTempo, 125);
    EXPECT_EQ(lastDivisor(rig), static_cast<int>(tempoToDivisor(225)));
    EXPECT_EQ(rig.text(22, 17, 3), "225");
  });
  // Changing the field keeps the column, so the next digit lands in the tens of the speed: 006
  // becomes 016.
  rig.tap(ui::scan::up);
  rig.tap(digitKey(1));  // speed column 1: 016
  rig.check([&] {
    EXPECT_EQ(rig.song().info.speed, 16);
    EXPECT_EQ(rig.song().info.initialSpeed, 6);
  });
  // Stopping copies the initial values back, 125 and 6, and the timer must return to the divisor
  // of 125 too.
  rig.tap(f8);
  rig.check([&] {
    EXPECT_EQ(rig.song().info.tempo, 125);
    EXPECT_EQ(rig.song().info.speed, 6);
    EXPECT_EQ(lastDivisor(rig), static_cast<int>(tempoToDivisor(125)));
    EXPECT_EQ(rig.text(21, 17, 3), "006");
    EXPECT_EQ(rig.text(22, 17, 3), "125");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(InformationEditor, BaseOctaveTakesZeroToSix) {
  TrackerRig rig;
  openWith(rig, [](Song& song) { song.info.infoField = 3; });
  // A digit above 6 is refused and the octave stays at 4; it is not limited to 6 as a too large
  // speed or tempo would be. The field has one digit, so the cursor stays in column 0.
  const std::pair<int, int> steps[] = {{7, 4}, {8, 4}, {9, 4}, {2, 2}, {0, 0}, {6, 6}};
  for (auto [digit, want] : steps) {
    rig.tap(digitKey(digit));
    rig.check([&rig, digit, want] {
      EXPECT_EQ(rig.song().info.baseOctave, want) << digit;
      EXPECT_EQ(rig.text(25, 17, 1), std::to_string(want));
      EXPECT_EQ(rig.song().info.infoCursor, 0);
    });
  }
  EXPECT_EQ(rig.run(), std::nullopt);
}

// keys are typed in order with the cursor starting at column. before and want are written without
// their trailing blanks.
struct TextCase {
  const char* what;
  int field;
  const char* before;
  int column;
  std::vector<int> keys;  // 42 in the list holds Shift for the next key
  const char* want;
  int wantColumn;
};

TEST(InformationEditor, TextFieldsKeepTheirWidth) {
  using namespace ui::scan;
  const char* full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const TextCase cases[] = {
      {"typing inserts and moves right", 0, "ABC", 1, {45, 21}, "AxyBC", 3},
      {"Shift gives capitals and signs", 0, "", 0, {leftShift, 30, leftShift, 2}, "A!", 2},
      {"a full name pushes its last character out", 0, full, 0, {45}, "xABCDEFGHIJKLMNOPQRSTUVWXYZ012", 1},
      {"Space inserts a blank", 0, "AB", 1, {space}, "A B", 2},
      {"Backspace at column 0 does nothing", 0, "AB", 0, {backspace}, "AB", 0},
      {"Backspace deletes before the cursor", 0, "ABCD", 2, {backspace}, "ACD", 1},
      {"Delete deletes at the cursor", 0, "ABCD", 1, {del}, "ACD", 1},
      {"Delete at column 29 blanks the last character", 0, full, 29, {del}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012", 29},
      {"the cursor stops at the last column", 0, "", 28, {right, right, right}, "", 29},
      {"typing at the last column stays there", 0, "", 29, {45, 45}, "                             x", 29},
      {"Left stops at 0", 0, "", 1, {left, left}, "", 0},
      {"'/' is typed into the song name, keypad '*' has no character", 0, "", 0, {slash, keypadStar}, "/", 1},
      {"the music directory", 5, "/music", 6, {53 - 1, 45}, "/music.x", 8},
      {"the instrument directory", 6, "/banks", 0, {del}, "banks", 0},
      {"Home goes to the first column", 0, "ABC", 3, {home}, "ABC", 0},
      {"End goes behind the last character", 0, "AB D", 0, {end, 45}, "AB Dx", 5},
      {"End of a full name stays on its last column", 0, full, 0, {end}, full, 29},
      {"End in a directory", 5, "/music", 0, {end}, "/music", 6},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    TrackerRig rig;
    openWith(rig, [&c](Song& song) {
      SongInfo& info = song.info;
      info.infoField = static_cast<std::uint8_t>(c.field);
      info.infoCursor = static_cast<std::uint8_t>(c.column);
      if (c.field == 0) setText(info.name, c.before);
      if (c.field == 5) setText(info.musicDirectory, c.before);
      if (c.field == 6) setText(info.instrumentDirectory, c.before);
    });
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      if (c.keys[i] == leftShift) {
        rig.press(leftShift);
        rig.tap(c.keys[++i]);
        rig.release(leftShift);
      } else {
        rig.tap(c.keys[i]);
      }
    }
    rig.idle();
    rig.check([&rig, &c] {
      const SongInfo& info = rig.song().info;
      const int width = c.field == 0 ? 30 : 60;
      const std::string text = c.field == 0 ? textOf(info.name)
                               : c.field == 5 ? textOf(info.musicDirectory)
                                              : textOf(info.instrumentDirectory);
      EXPECT_EQ(text, padded(c.want, static_cast<std::size_t>(width)));
      EXPECT_EQ(info.infoCursor, c.wantColumn);
      const int row = c.field == 0 ? 18 : c.field == 5 ? 33 : 34;
      EXPECT_EQ(rig.text(row, 17, width), text);
      EXPECT_EQ(cursorPos(rig), std::make_pair(17 + c.wantColumn, row));
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// A directory stored as a path and its NUL (as Load Music leaves it) is edited as
// fixed-width text: a character typed behind the path shows and is kept.
TEST(InformationEditor, TypingBehindAStoredPath) {
  TrackerRig rig;
  openWith(rig, [](Song& song) {
    // Puts NULs and not blanks behind the path, unlike setText(). The path fills columns 0 to 5
    // and the cursor stands at 8, with two NULs between them.
    song.info.musicDirectory.fill('\0');
    std::memcpy(song.info.musicDirectory.data(), "/music", 6);
    song.info.infoField = 5;
    song.info.infoCursor = 8;
  });
  rig.tap(45);  // x
  rig.check([&] {
    // The NULs at 6 and 7 must have become blanks, or the text would end before the x. The element
    // at index 60 stays NUL as the end of the field.
    EXPECT_EQ(textOf(rig.song().info.musicDirectory), padded("/music  x", 60));
    EXPECT_EQ(rig.song().info.musicDirectory[60], '\0');
    EXPECT_EQ(rig.text(33, 17, 10), "/music  x ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// In the song name and the directories '/' is typed (on Linux it separates a path);
// keypad '*' has no character there. Elsewhere both stay the octave keys.
TEST(InformationEditor, OctaveKeysOutsideTheTextFields) {
  TrackerRig rig;
  openWith(rig, [](Song& song) {
    song.info.infoField = 5;
    setText(song.info.musicDirectory, "");
  });
  rig.taps({slash, slash, keypadStar});
  rig.check([&] {
    EXPECT_EQ(rig.song().info.baseOctave, 4);
    EXPECT_EQ(textOf(rig.song().info.musicDirectory), padded("//", 60));
    rig.song().info.infoField = 0;
    // The two slashes moved the shared cursor to column 2. Without this reset the next one would
    // not go to the start of the name.
    rig.song().info.infoCursor = 0;
  });
  rig.taps({keypadStar, keypadStar, slash});
  rig.check([&] {
    EXPECT_EQ(rig.song().info.baseOctave, 4);
    EXPECT_EQ(textOf(rig.song().info.name), padded("/", 30));
    rig.song().info.infoField = 1;
  });
  // Field 1 is the speed, which takes no text, so the keys change the octave again: 4 goes down
  // twice to 2 and up once to 3.
  rig.taps({slash, slash, keypadStar});
  rig.check([&] { EXPECT_EQ(rig.song().info.baseOctave, 3); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Space on the mode stops the song, moves the pattern editor to its start and changes
// the track count; the patterns keep tracks 9 and 10.
TEST(InformationEditor, ModeToggleStopsAndResetsThePositions) {
  TrackerRig rig;
  openWith(rig, [](Song& song) {
    song.info.mode = modePercussion;
    // The track count is stored apart from the mode, so it has to be derived again after the mode
    // is set directly.
    song.deriveTrackCount();
    song.info.infoField = 4;
    // F7 plays the song only if the current pattern is in the order list; otherwise it loops the
    // pattern. Entry 0 therefore names pattern 0.
    song.order.entries[0] = 0;
    updateOrderLength(song);
    // Track 10 lies outside the nine melodic tracks, so this note shows whether the switch leaves
    // hidden tracks alone.
    song.patterns.cell(0, 10, 5).note = 40;
    PatternStore& p = song.patterns;
    p.topRow = 8;
    p.cursorRow = 12;
    p.currentTrack = 7;
    p.firstVisibleTrack = 4;
  });
  rig.tap(65);  // F7: song play
  rig.check([&] {
    rig.timerInterrupt();
    // The selected track and the four editor positions above are set to values other than 0, so
    // that their reset can be seen.
    rig.sequencer().setSelectedTrack(3);
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playSongMode);
    EXPECT_EQ(rig.text(28, 17, 10), "Percussion");
  });
  rig.tap(ui::scan::space);
  rig.check([&] {
    const Song& song = rig.song();
    EXPECT_EQ(song.info.mode, modeMelodic);
    EXPECT_EQ(song.trackCount, 9);
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playStopped);
    EXPECT_EQ(rig.sequencer().state().selectedTrack, 0);
    const PatternStore& p = song.patterns;
    // Adds up the four positions to check them with one comparison.
    EXPECT_EQ(p.topRow + p.cursorRow + p.currentTrack + p.firstVisibleTrack, 0);
    EXPECT_EQ(p.cell(0, 10, 5).note, 40);
    EXPECT_EQ(rig.text(28, 17, 10), "  Melody  ");
  });
  rig.tap(ui::scan::space);
  rig.check([&] {
    EXPECT_EQ(rig.song().info.mode, modePercussion);
    EXPECT_EQ(rig.song().trackCount, 11);
    EXPECT_EQ(rig.text(28, 17, 10), "Percussion");
  });
  // Characters do nothing on the mode; Space on other fields doesn't toggle it.
  rig.taps({30, digitKey(1), ui::scan::up, ui::scan::space});
  rig.check([&] {
    EXPECT_EQ(rig.song().info.mode, modePercussion);
    EXPECT_EQ(rig.song().info.baseOctave, 4);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// New Song puts the form back on its first field and column.
TEST(InformationEditor, NewSongResetsFieldAndCursor) {
  TrackerRig rig;
  openWith(rig, [](Song& song) {
    song.info.infoField = 6;
    song.info.infoCursor = 40;
  });
  // Ctrl+N opens the New Song dialog; Left and Enter then pick the answer that carries it out.
  rig.ctrl(49);
  rig.taps({ui::scan::left, ui::scan::enter});
  rig.check([&] {
    EXPECT_EQ(rig.song().info.infoField, 0);
    // Column 17 and row 18 are the first character of the song name, so infoCursor went from 40
    // back to 0 as well.
    EXPECT_EQ(cursorPos(rig), std::make_pair(17, 18));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
