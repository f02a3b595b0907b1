// The player screen in the running program: starting, the keys, the bars, the
// instruments and the rows passing by.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "golden.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int f5 = 63, f6 = 64, f8 = 66, keyG = 34, keyV = 47;

// The song's mode and order list; every row of pattern p holds volume p on track 0, so
// that a played row shows which pattern it comes from.
void makeSong(Song& song, std::uint8_t mode, std::initializer_list<int> order) {
  song.info.mode = mode;
  song.deriveTrackCount();
  std::size_t i = 0;
  for (int entry : order) song.order.entries[i++] = static_cast<std::uint8_t>(entry);
  updateOrderLength(song);
  for (int p = 0; p < 10; ++p) {
    for (int row = 0; row < rowsPerTrack; ++row) {
      song.patterns.cell(p, 0, row) = PatternCell{noteNone, 0, static_cast<std::uint8_t>(p), 0, 0};
    }
  }
}

void nameSlot(Song& song, int slot, const char* name, std::uint8_t panning, bool inUse) {
  Instrument& instrument = song.instruments.slots[static_cast<std::size_t>(slot)];
  std::memset(instrument.name.data(), ' ', 8);
  std::memcpy(instrument.name.data(), name, std::strlen(name));
  instrument.defaultPanning = panning;
  instrument.inUse = inUse ? 1 : 0;
}

// From the first row step on: song play at (entry, row).
void playAt(TrackerRig& rig, int entry, int row) {
  rig.sequencer().playSong(entry, row);
  rig.timerInterrupt();
}

// Screen rows 32-48 as "label/pattern" ("  /  " for a blank row).
std::vector<std::string> playedRows(const TrackerRig& rig) {
  std::vector<std::string> rows;
  for (int y = 32; y <= 48; ++y) rows.push_back(rig.text(y, 1, 2) + "/" + rig.text(y, 8, 2));
  return rows;
}
std::string shown(int row, int pattern) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d", row, pattern);
  return text;
}
const std::string blankRow = "  /  ";
// `count` rows of `pattern` from `first`, wrapping at 64.
std::vector<std::string> run(int first, int count, int pattern) {
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) rows.push_back(shown((first + i) % 64, pattern));
  return rows;
}
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> rows;
  for (const auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// Columns 4-24 of a bar: '#' full, '1' a third, '2' two thirds, ' ' blank.
std::string bar(const TrackerRig& rig, int row) {
  std::string out;
  for (int x = 4; x <= 24; ++x) {
    const int c = rig.code(x, row);
    out += c == 3 ? '#' : c == 1 ? '1' : c == 2 ? '2' : c == ' ' ? ' ' : '?';
  }
  return out;
}

TEST(PlayerScreen, OpeningStartsTheSongOnlyWhenNothingPlaysOrSounds) {
  struct Case {
    const char* what;
    std::initializer_list<int> order;
    std::uint8_t mode;
    std::function<void(TrackerRig&)> before;
    int expectedMode;
  };
  const Case cases[] = {
      {"empty order list", {}, modePercussion, nullptr, playStopped},
      {"order list", {2, 1}, modePercussion, nullptr, playSongMode},
      {"a note auditioned on track 3 still shows", {2, 1}, modePercussion,
       [](TrackerRig& rig) {
         rig.sequencer().trackSetInstrument(3, 1);
         rig.sequencer().trackSetVolume(3, 50);
       },
       playStopped},
      {"an instrument left on track 10, unplayed in melody mode", {2, 1}, modeMelodic,
       [](TrackerRig& rig) { rig.sequencer().trackSetInstrument(10, 1); }, playSongMode},
      {"a pattern playing", {2, 1}, modePercussion, [](TrackerRig& rig) { rig.sequencer().playPattern(4, 7); },
       playPatternMode},
  };
  for (const Case& c : cases) {
    TrackerRig rig;
    rig.passLogo();
    rig.check([&] {
      makeSong(rig.song(), c.mode, c.order);
      if (c.before) c.before(rig);
    });
    rig.tap(f5);
    rig.check([&] {
      const SequencerState& play = rig.sequencer().state();
      EXPECT_EQ(play.playMode.load(), c.expectedMode) << c.what;
      rig.timerInterrupt();
    });
    rig.check([&] {
      const SequencerState& play = rig.sequencer().state();
      if (c.expectedMode == playSongMode) {
        EXPECT_EQ(play.orderIndex, 0) << c.what;
        EXPECT_EQ(play.row, 0) << c.what;
      }
      if (c.expectedMode == playPatternMode) {
        EXPECT_EQ(play.playedPattern, 4) << c.what;
      }
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// F5 on the player starts the song only when it is stopped and the order list is not empty.
TEST(PlayerScreen, F5StartsTheStoppedSong) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    makeSong(rig.song(), modePercussion, {});
    rig.sequencer().trackSetInstrument(0, 1);  // an audition: the screen does not start
  });
  rig.tap(f5);
  rig.tap(f5);  // the order list is empty
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playStopped);
    makeSong(rig.song(), modePercussion, {3, 1});
  });
  rig.tap(f6);  // a pattern plays: F5 leaves it
  rig.tap(f5);
  rig.check([&] { EXPECT_EQ(rig.sequencer().state().playMode.load(), playPatternMode); });
  rig.tap(f8);
  rig.tap(f5);
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playSongMode);
    rig.timerInterrupt();
  });
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().orderIndex, 0);
    EXPECT_EQ(rig.sequencer().state().row, 0);
    EXPECT_EQ(rig.text(40, 1, 2), "00");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(PlayerScreen, TrackCursorAndMute) {
  using namespace ui::scan;
  struct Step {
    int key;
    int selected;
    unsigned mutedMask;  // bit t: track t muted
  };
  const Step steps[] = {
      {up, 0, 0},          {down, 1, 0},        {right, 2, 0},        {left, 1, 0},
      {space, 2, 0b10},    {space, 3, 0b110},   {up, 2, 0b110},       {space, 3, 0b10},
      {down, 4, 0b10},     {down, 5, 0b10},     {down, 6, 0b10},      {down, 7, 0b10},
      {down, 8, 0b10},     {down, 9, 0b10},     {down, 10, 0b10},     {right, 10, 0b10},
      // Space on the last track mutes it and keeps the cursor there.
      {space, 10, 0x402},  {space, 10, 0x002},
  };
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { makeSong(rig.song(), modePercussion, {}); });
  rig.tap(f5);
  for (const Step& s : steps) {
    rig.tap(s.key);
    rig.check([&rig, s] {
      const SequencerState& play = rig.sequencer().state();
      EXPECT_EQ(play.selectedTrack, s.selected) << "key " << s.key;
      unsigned muted = 0;
      for (int t = 0; t < 11; ++t) muted |= play.trackMuted[static_cast<std::size_t>(t)] != 0 ? 1u << t : 0u;
      EXPECT_EQ(muted, s.mutedMask) << "key " << s.key << " to track " << s.selected;
    });
  }
  // Mute flags outlive a stop and a new start.
  rig.tap(f8);
  rig.tap(f6);
  rig.check([&] { EXPECT_EQ(rig.sequencer().state().trackMuted[1], 1); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A cursor left on track 10 by a percussion song is brought back inside a melody song.
TEST(PlayerScreen, CursorStaysOnTheSongsTracks) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    makeSong(rig.song(), modeMelodic, {});
    rig.sequencer().setSelectedTrack(10);
  });
  rig.tap(f5);
  rig.tap(ui::scan::space);
  rig.check([&] {
    const SequencerState& play = rig.sequencer().state();
    EXPECT_EQ(play.trackMuted[8], 1);
    EXPECT_EQ(play.trackMuted[10], 0);
    EXPECT_EQ(play.selectedTrack, 8);
    EXPECT_EQ(rig.attr(1, 24), 0x98);  // track 9 selected and muted
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(PlayerScreen, TrackLabelsAndColours) {
  const char* const labels[] = {"01", "02", "03", "04", "05", "06", "BD", "SD", "TO", "CY", "HH"};
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { makeSong(rig.song(), modePercussion, {}); });
  rig.tap(f5);
  rig.check([&] {
    for (int t = 0; t < 11; ++t) {
      EXPECT_EQ(rig.text(16 + t, 1, 2), labels[t]);
      EXPECT_EQ(rig.text(31, 5 + 6 * t, 4), std::string(" ") + labels[t] + " ");
      EXPECT_EQ(rig.code(4 + 6 * t, 31), 193);
      EXPECT_EQ(rig.code(9 + 6 * t, 31), 193);
    }
    EXPECT_EQ(rig.code(70, 31), 194);
  });
  // Label attribute at (1, row) and header attribute on row 31, for tracks 0 and 1.
  struct Look {
    int key;
    int label0, header0, label1, header1;
  };
  const Look looks[] = {
      {0, 0x9F, 0x1F, 0x90, 0x10},                // cursor on track 0
      {ui::scan::space, 0x99, 0x11, 0x9F, 0x1F},  // track 0 muted, cursor on 1: track 0 hidden
      {ui::scan::up, 0x98, 0x18, 0x90, 0x10},     // cursor back on the muted track
  };
  for (const Look& l : looks) {
    if (l.key != 0) rig.tap(l.key);
    rig.check([&rig, l] {
      EXPECT_EQ(rig.attr(1, 16), l.label0) << l.key;
      EXPECT_EQ(rig.attr(5, 31), l.header0) << l.key;
      EXPECT_EQ(rig.attr(1, 17), l.label1) << l.key;
      EXPECT_EQ(rig.attr(11, 31), l.header1) << l.key;
    });
  }
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(PlayerScreen, KeypadMinusAndPlusSkipOrderEntries) {
  struct Case {
    int from;
    int key;
    int to;
  };
  const Case cases[] = {
      {0, ui::scan::keypadMinus, 0},  // restarts entry 0
      {1, ui::scan::keypadMinus, 0}, {2, ui::scan::keypadMinus, 1}, {0, ui::scan::keypadPlus, 1},
      {1, ui::scan::keypadPlus, 2},  {2, ui::scan::keypadPlus, 0},  // the last entry: back to the first
  };
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { makeSong(rig.song(), modePercussion, {5, 6, 7}); });
  rig.tap(f5);
  for (const Case& c : cases) {
    for (bool twin : {false, true}) {
      rig.check([&rig, c] { playAt(rig, c.from, 20); });
      // Ctrl with the main block's '-' and '=' for keyboards without a keypad.
      if (twin) {
        rig.ctrl(c.key == ui::scan::keypadMinus ? ui::scan::minus : ui::scan::equals);
      } else {
        rig.tap(c.key);
      }
      rig.check([&rig, c, twin] {
        const SequencerState& play = rig.sequencer().state();
        EXPECT_EQ(play.orderIndex, c.to) << c.from << " key " << c.key << " twin " << twin;
        EXPECT_EQ(play.row, 0);
        rig.timerInterrupt();
      });
      rig.check([&rig, c] {
        EXPECT_EQ(rig.sequencer().state().orderIndex, c.to);
        EXPECT_EQ(rig.sequencer().state().row, 0);
        EXPECT_EQ(playedRows(rig)[8], shown(0, 5 + c.to));
      });
    }
  }
  // Only in song play: a pattern playing keeps its place.
  rig.check([&] {
    rig.sequencer().playPattern(3, 30);
    rig.timerInterrupt();
  });
  rig.taps({ui::scan::keypadMinus, ui::scan::keypadPlus});
  rig.check([&] {
    const SequencerState& play = rig.sequencer().state();
    EXPECT_EQ(play.playMode.load(), playPatternMode);
    EXPECT_EQ(play.row, 30);
    EXPECT_EQ(play.playedPattern, 3);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(PlayerScreen, GOpensThePlayingPatternOnlyInSongPlay) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    makeSong(rig.song(), modePercussion, {5, 7});
    rig.song().patterns.currentPattern = 2;
  });
  rig.tap(f5);
  rig.tap(f6);  // pattern play: G does nothing
  rig.tap(keyG);
  rig.check([&] {
    EXPECT_EQ(rig.text(14, 2, 8), " Player ");
    EXPECT_EQ(rig.song().patterns.currentPattern, 2);
  });
  rig.tap(f8);
  rig.tap(keyG);  // stopped: nothing either
  rig.check([&] {
    EXPECT_EQ(rig.text(14, 2, 8), " Player ");
    playAt(rig, 1, 0);
  });
  rig.tap(keyG);
  rig.check([&] {
    EXPECT_EQ(rig.text(14, 2, 16), " Pattern Editor ");
    EXPECT_EQ(rig.song().patterns.currentPattern, 7);
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playSongMode);  // the song plays on
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// V: "Volume bar" falls one step per refresh also while playing; "Velocity bar" holds.
TEST(PlayerScreen, VSwitchesBetweenFallingAndHoldingBars) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { makeSong(rig.song(), modePercussion, {}); });
  rig.tap(f5);
  rig.tap(f6);
  rig.tap(keyV);
  rig.check([&] {
    EXPECT_EQ(rig.text(18, 45, 12), "Velocity bar");
    EXPECT_EQ(rig.sequencer().state().barMode, 1);
    rig.sequencer().trackSetVolume(0, 40);
  });
  rig.idle(3);
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().trackBar[0], 40);
    EXPECT_EQ(bar(rig, 16), "#############1       ");
  });
  rig.tap(keyV);
  rig.check([&] {
    EXPECT_EQ(rig.text(18, 45, 12), "Volume bar  ");
    EXPECT_EQ(rig.sequencer().state().barMode, 0);
    EXPECT_EQ(rig.sequencer().state().trackBar[0], 39);
  });
  rig.idle(2);
  rig.check([&] { EXPECT_EQ(rig.sequencer().state().trackBar[0], 36); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(PlayerScreen, BarsInThirdsOfACell) {
  struct Case {
    int level;
    const char* cells;
  };
  const Case cases[] = {
      {0, "                     "},  {1, "1                    "},  {2, "2                    "},
      {3, "#                    "},  {7, "##1                  "},  {8, "##2                  "},
      {62, "####################2"}, {63, "#####################"}, {64, "#####################"},
      {65, "#####################"}, {200, "#####################"},  // only a damaged file goes past 64
  };
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { makeSong(rig.song(), modePercussion, {}); });
  rig.tap(f5);
  rig.tap(f6);
  rig.tap(keyV);  // bars hold while playing
  rig.check([&] {
    for (int t = 0; t < 11; ++t) rig.sequencer().trackSetVolume(t, cases[t].level);
  });
  rig.check([&] {
    for (int t = 0; t < 11; ++t) {
      EXPECT_EQ(bar(rig, 16 + t), cases[t].cells) << "level " << cases[t].level;
      EXPECT_EQ(rig.attr(4, 16 + t), 0x07);
      EXPECT_EQ(rig.code(25, 16 + t), 196) << "the frame stays";
    }
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(PlayerScreen, InstrumentNameAndPanning) {
  struct Case {
    int slot;
    const char* name;
    std::uint8_t panning;
    bool inUse;
    int volume;
    const char* text;  // columns 27-37
    int colonAttr, nameAttr;
    const char* pan;  // columns 40-42, 'X' the block
  };
  const Case cases[] = {
      {0, "Kick", 0, true, 40, "01:Kick    ", 0x07, 0x07, " X "},
      {1, "Snare", 1, false, 40, "02:Snare   ", 0x07, 0x08, "X  "},
      {2, "Bass", 2, true, 0, "03:Bass    ", 0x08, 0x07, "  X"},
      {3, "Odd", 7, true, 20, "04:Odd     ", 0x07, 0x07, "  X"},  // sounds right, shown right
  };
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    makeSong(rig.song(), modePercussion, {});
    for (const Case& c : cases) nameSlot(rig.song(), c.slot, c.name, c.panning, c.inUse);
  });
  rig.tap(f5);
  rig.tap(f6);
  rig.tap(keyV);
  rig.check([&] {
    for (int t = 0; t < 4; ++t) {
      rig.sequencer().trackSetInstrument(t, cases[t].slot + 1);
      rig.sequencer().trackSetVolume(t, cases[t].volume);
    }
  });
  rig.check([&] {
    for (int t = 0; t < 4; ++t) {
      const Case& c = cases[t];
      const int row = 16 + t;
      EXPECT_EQ(rig.text(row, 27, 11), c.text);
      EXPECT_EQ(rig.attr(27, row), 0x07);
      EXPECT_EQ(rig.attr(29, row), c.colonAttr) << c.name;
      EXPECT_EQ(rig.attr(30, row), c.nameAttr) << c.name;
      std::string pan;
      for (int x = 40; x <= 42; ++x) pan += rig.code(x, row) == 219 ? 'X' : rig.code(x, row) == ' ' ? ' ' : '?';
      EXPECT_EQ(pan, c.pan) << c.name;
    }
    // No instrument: blanks.
    EXPECT_EQ(rig.text(20, 27, 11), std::string(11, ' '));
    EXPECT_EQ(rig.text(20, 40, 3), "   ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(PlayerScreen, RowsAroundThePlayedRow) {
  struct Case {
    const char* what;
    std::function<void(TrackerRig&)> position;
    std::vector<std::string> rows;  // screen rows 32-48
  };
  const std::vector<std::string> blanks5(5, blankRow);
  const Case cases[] = {
      {"row 3 of the first entry", [](TrackerRig& r) { playAt(r, 0, 3); },
       join({blanks5, run(0, 3, 1), run(3, 9, 1)})},
      {"row 2 of the second entry: the first entry's last rows before it",
       [](TrackerRig& r) { playAt(r, 1, 2); }, join({run(58, 6, 1), run(0, 11, 2)})},
      {"row 60 of the first entry: the second entry's first rows after it",
       [](TrackerRig& r) { playAt(r, 0, 60); }, join({run(52, 12, 1), run(0, 5, 2)})},
      {"row 60 of the last entry: nothing after the song's end", [](TrackerRig& r) { playAt(r, 2, 60); },
       join({run(52, 12, 3), blanks5})},
      {"pattern play at row 62 wraps forwards", [](TrackerRig& r) {
         r.sequencer().playPattern(4, 62);
         r.timerInterrupt();
       },
       run(54, 17, 4)},
      {"pattern play at row 3 wraps backwards", [](TrackerRig& r) {
         r.sequencer().playPattern(4, 3);
         r.timerInterrupt();
       },
       run(59, 17, 4)},
      {"stopped", [](TrackerRig& r) { r.sequencer().stopPlayback(); }, std::vector<std::string>(17, blankRow)},
  };
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { makeSong(rig.song(), modePercussion, {1, 2, 3}); });
  rig.tap(f5);
  for (const Case& c : cases) {
    rig.check([&rig, &c] { c.position(rig); });
    rig.check([&rig, &c] {
      EXPECT_EQ(playedRows(rig), c.rows) << c.what;
      // Blank rows are black from column 4 to the frame at column 70.
      for (int y = 32; y <= 48; ++y) {
        if (playedRows(rig)[static_cast<std::size_t>(y - 32)] != blankRow) continue;
        EXPECT_EQ(rig.attr(1, y), 0x90) << c.what;
        EXPECT_EQ(rig.attr(4, y), 0x00) << c.what;
        EXPECT_EQ(rig.attr(69, y), 0x00) << c.what;
        EXPECT_EQ(rig.code(70, y), 196) << c.what;
      }
    });
  }
  // A previous entry that names no pattern (a damaged file) leaves its screen rows as
  // they were; the next entry's rows are blank when it has been emptied meanwhile.
  rig.check([&] {
    rig.song().order.entries[0] = 150;
    playAt(rig, 1, 60);
  });
  rig.check([&] {
    EXPECT_EQ(playedRows(rig), join({run(52, 12, 2), run(0, 5, 3)}));
    playAt(rig, 1, 3);
  });
  rig.check([&] {
    EXPECT_EQ(playedRows(rig), join({run(52, 5, 2), run(0, 12, 2)}));
    rig.song().order.entries[2] = orderEmpty;  // the length still counts it
    playAt(rig, 1, 60);
  });
  rig.check([&] { EXPECT_EQ(playedRows(rig), join({run(52, 12, 2), blanks5})); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(PlayerScreen, PlayedCellsShowNoteAndVolumeOrEffect) {
  struct Case {
    PatternCell cell;
    const char* text;
  };
  const Case cases[] = {
      {PatternCell{49, 3, 40, 0, 0}, "C-4 40"},        // the instrument is not shown
      {PatternCell{86, 0, volumeNone, 0, 0}, "C#7 =="},
      {PatternCell{96, 0, 0, 0, 0}, "B-7 00"},
      {PatternCell{1, 0, 64, 'A', 0x06}, "C-0A06"},   // the effect instead of the volume
      {PatternCell{noteNone, 0, volumeNone, 'W', 0xFF}, "===WFF"},
      {PatternCell{noteKeyOff, 9, 30, 0, 0}, "^^^ 30"},
      {emptyCell, "=== =="},
  };
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    makeSong(rig.song(), modeMelodic, {});
    for (int i = 0; i < 7; ++i) rig.song().patterns.cell(5, 8, i) = cases[i].cell;
  });
  rig.tap(f5);
  rig.check([&] {
    rig.sequencer().playPattern(5, 3);
    rig.timerInterrupt();
  });
  rig.check([&] {
    // Rows 0-6 on screen rows 37-43; row 3 is the one playing, on blue. Track 8 at column 52.
    for (int i = 0; i < 7; ++i) {
      const int y = 37 + i;
      const int background = i == 3 ? 0x10 : 0x00;
      EXPECT_EQ(rig.text(y, 52, 6), cases[i].text) << i;
      EXPECT_EQ(rig.attr(52, y), background | 0x07) << i;
      EXPECT_EQ(rig.attr(54, y), background | 0x07) << i;
      EXPECT_EQ(rig.attr(55, y), background | 0x08) << i;
      EXPECT_EQ(rig.attr(57, y), background | 0x08) << i;
      EXPECT_EQ(rig.code(58, y), 196) << i;
    }
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A percussion song at row 4 of its second entry: the first entry's last rows above,
// track 2 muted (hidden), the cursor on track 3, bars held, instruments and panning.
TEST(PlayerScreen, PercussionSongPlayingMatchesTheGoldenDump) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    makeSong(song, modePercussion, {1, 2, 1});
    nameSlot(song, 0, "Kick", 0, true);
    nameSlot(song, 1, "Snare", 0, true);
    nameSlot(song, 2, "Bass", 1, true);
    nameSlot(song, 3, "Lead", 2, false);
    PatternStore& p = song.patterns;
    p.cell(2, 0, 4) = PatternCell{25, 3, 50, 0, 0};
    p.cell(2, 1, 4) = PatternCell{61, 4, 33, 'H', 0x44};
    p.cell(2, 2, 4) = PatternCell{49, 3, 64, 0, 0};
    p.cell(2, 6, 4) = PatternCell{37, 1, 60, 0, 0};
    p.cell(2, 7, 4) = PatternCell{37, 2, 25, 0, 0};
    p.cell(2, 10, 4) = PatternCell{37, 2, 7, 0, 0};
    p.cell(2, 1, 6) = PatternCell{noteKeyOff, 0, volumeNone, 0, 0};
    p.cell(2, 3, 2) = PatternCell{58, 4, volumeNone, 'P', 0x02};
    p.cell(1, 9, 62) = PatternCell{73, 2, 12, 0, 0};
  });
  rig.tap(f5);
  rig.taps({ui::scan::down, ui::scan::down, ui::scan::space, keyV});
  rig.check([&] { playAt(rig, 1, 4); });
  rig.tap(26);  // [: global volume 99
  rig.check([&] { expectGolden("player_percussion", rig.dump(15, 49)); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A melody song just started: row 3 of the first entry, nothing above the song's start.
TEST(PlayerScreen, MelodySongStartMatchesTheGoldenDump) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    makeSong(song, modeMelodic, {0, 1});
    nameSlot(song, 4, "Organ", 0, true);
    song.patterns.cell(0, 8, 0) = PatternCell{44, 5, 48, 0, 0};
    song.patterns.cell(0, 4, 2) = PatternCell{47, 5, volumeNone, 'F', 0x20};
    song.info.initialSpeed = 1;  // a row on every tick
  });
  rig.tap(f5);
  rig.check([&] {
    for (int i = 0; i < 4; ++i) rig.timerInterrupt();
  });
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().row, 3);
    expectGolden("player_melody", rig.dump(15, 49));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
