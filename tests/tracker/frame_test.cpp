// The frame and the status panels as the running program paints them.
#include <gtest/gtest.h>

#include <cstring>

#include "golden.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

// Drives the running program through a TrackerRig and compares cells of the 80-column screen with
// golden dumps or literal text. A test gets past the logo, lines up key taps and checks, and ends
// with run(), which must return nullopt. Where a check changes the song or the clock, a later
// check reads the cells, so that the program can paint in between. The constants are keyboard scan
// codes.
constexpr int f2 = 60, f3 = 61, f5 = 63, f6 = 64, f9 = 67, f10 = 68, f11 = 87, f12 = 88;

// Every cell of rows first..last is a light blue blank: an empty screen area.
void expectEmptyArea(const TrackerRig& rig, int first, int last) {
  for (int row = first; row <= last; ++row) {
    for (int column = 0; column < 80; ++column) {
      // ASSERT_EQ leaves this function at the first wrong cell, so a spoiled area gives one
      // failure and not one per cell. The calling test still goes on.
      ASSERT_EQ(rig.code(column, row), ' ') << column << "," << row;
      // 0x90 is background 9, light blue, with foreground 0, black. 0x9F in the tests below is
      // white on the same background.
      ASSERT_EQ(rig.attr(column, row), 0x90) << column << "," << row;
    }
  }
}

TEST(Frame, LoadMusicAfterStartUpMatchesTheGoldenDump) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    expectGolden("frame_load_music", rig.dump(0, 14));
    expectEmptyArea(rig, 15, 15);  // the list below has its own tests
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Frame, PatternEditorDrawsTheOpenOutlineAndTheBlockCursor) {
  TrackerRig rig;
  rig.passLogo();
  rig.tap(f2);
  rig.check([&] {
    expectGolden("frame_pattern_editor", rig.dump(14, 49));
    EXPECT_EQ(rig.cursorShape(), std::make_pair(0, 12));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// The name row of each screen, with its key text; the screen areas of the screens
// not built yet stay empty.
TEST(Frame, EachScreenShowsItsNameAndKey) {
  struct Case {
    int key;
    const char* name;
    const char* keyText;
    int keyColumn;
    bool built;
  };
  // Load Music comes last because it is already current after start-up; here F9 is pressed from
  // the information editor and really switches. The key texts are right-aligned: 74 + 4 and 73 + 5
  // both end before column 78.
  const Case cases[] = {
      {f3, " Instrument Editor ", "(F3)", 74, true},    {f5, " Player ", "(F5)", 74, true},
      {f10, " Save Music ", "(F10)", 73, true},        {f11, " Order Editor ", "(F11)", 73, true},
      {f12, " Information Editor ", "(F12)", 73, true}, {f9, " Load Music ", "(F9)", 74, true},
  };
  TrackerRig rig;
  rig.passLogo();
  for (const Case& c : cases) {
    rig.tap(c.key);
    rig.check([&rig, c] {
      const int n = static_cast<int>(std::strlen(c.name));
      // text() takes the row first, then the column and the length, while attr() and code() take
      // the column first.
      EXPECT_EQ(rig.text(14, 2, n), c.name);
      EXPECT_EQ(rig.attr(2, 14), 0x90);
      // The border must resume right behind the name, which shows that a longer name before it was
      // cleared. " Player " ends before column 10, where " Instrument Editor " had an 'e'.
      EXPECT_EQ(rig.code(2 + n, 14), 220) << c.name;
      EXPECT_EQ(rig.text(14, c.keyColumn, static_cast<int>(std::strlen(c.keyText))), c.keyText);
      if (!c.built) expectEmptyArea(rig, 15, 49);
    });
  }
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Frame, SongAndInstrumentValues) {
  struct Case {
    const char* what;
    std::function<void(Song&)> change;
    int row, column;
    const char* shown;
  };
  // The cases share one rig and their changes add up, so a case must set whatever its own text
  // depends on. The number behind the slash is the last index, not the count: 12 entries give 011,
  // 20 patterns give 19, and an empty order list still gives 000.
  const Case cases[] = {
      {"empty order list", [](Song& s) { s.order.length = 0; }, 8, 11, "000/000"},
      {"one entry", [](Song& s) { s.order.length = 1; }, 8, 11, "000/000"},
      {"twelve entries", [](Song& s) { s.order.length = 12; s.order.cursor = 5; }, 8, 11, "005/011"},
      {"one pattern", [](Song& s) { s.patterns.patternCount = 1; }, 9, 11, "00/00"},
      {"pattern 7 of 20", [](Song& s) { s.patterns.patternCount = 20; s.patterns.currentPattern = 7; }, 9, 11,
       "07/19"},
      {"cursor row", [](Song& s) { s.patterns.cursorRow = 42; }, 10, 11, "42/63"},
      {"no instrument", [](Song& s) { s.patterns.currentInstrument = 0; s.instruments.currentSlot = 4; }, 6, 68,
       "==:========"},
      {"instrument 5", [](Song& s) {
         // Slots count from 0 but are shown from 1, so slot 4 reads 05. The case before has the
         // same slot, yet currentInstrument 0 puts '=' signs there.
         s.patterns.currentInstrument = 1;
         s.instruments.currentSlot = 4;
         std::memcpy(s.instruments.slots[4].name.data(), "Piano   ", 8);
       },
       6, 68, "05:Piano   "},
      {"speed and tempo", [](Song& s) { s.info.speed = 3; s.info.tempo = 250; }, 7, 68, "003/250"},
      {"melody", [](Song& s) { s.info.mode = modeMelodic; }, 10, 69, "    Melody"},
      {"song name", [](Song& s) { std::memcpy(s.info.name.data(), "Cold Harbour", 12); }, 6, 11,
       "Cold Harbour                  ."},
  };
  TrackerRig rig;
  rig.passLogo();
  for (const Case& c : cases) {
    rig.check([&rig, &c] { c.change(rig.song()); });
    rig.check([&rig, &c] {
      EXPECT_EQ(rig.text(c.row, c.column, static_cast<int>(std::strlen(c.shown))), c.shown) << c.what;
    });
  }
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Frame, FileNameIsPaintedWithTheFrame) {
  TrackerRig rig;
  rig.passLogo();
  // The panel values tested above show up without a key; the file name is read after a redraw of
  // the frame. The 12 bytes fill the blank-padded name and leave out the literal's NUL.
  rig.check([&] { std::memcpy(rig.song().info.fileName.data(), "TUNE.KTR    ", 12); });
  rig.ctrl(38);  // Ctrl+L redraws the frame
  rig.check([&] { EXPECT_EQ(rig.text(7, 11, 12), "TUNE.KTR    "); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Frame, PlayLineInPatternAndSongMode) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    // The entries differ from their own indexes at 0 and 1 or from the current pattern, 4, so the
    // line can't pass by showing the wrong one of these numbers.
    song.order.entries[0] = 3;
    song.order.entries[1] = 1;
    song.order.entries[2] = 2;
    updateOrderLength(song);
    song.patterns.currentPattern = 4;
  });
  rig.tap(f6);
  rig.check([&] { rig.timerInterrupt(); });
  rig.check([&] {
    EXPECT_EQ(rig.text(12, 0, 66), " Playing... Pattern: 04, Line: 00/63                              ");
    // Column 0 is blank, "Playing... " fills 1 to 11, "Pattern: " 12 to 20 and its number 21 and
    // 22. The line number follows at 31, so column 33 is the slash, black like the words.
    EXPECT_EQ(rig.attr(1, 12), 0x9F);   // "Playing... " white
    EXPECT_EQ(rig.attr(12, 12), 0x90);  // words black
    EXPECT_EQ(rig.attr(21, 12), 0x9F);  // numbers white
    EXPECT_EQ(rig.attr(33, 12), 0x90);
    // Starts at order index 1, which holds pattern 1. With three entries the last index is 2,
    // hence "001/002".
    rig.sequencer().playSong(1, 0);
    rig.timerInterrupt();
  });
  rig.check([&] {
    EXPECT_EQ(rig.text(12, 0, 66), " Playing... Order: 001/002, Pattern: 01, Line: 00/63              ");
    EXPECT_EQ(rig.attr(19, 12), 0x9F);
    EXPECT_EQ(rig.attr(22, 12), 0x90);
    EXPECT_EQ(rig.attr(37, 12), 0x9F);
    // An entry that names no pattern leaves the line as it was.
    rig.song().order.entries[1] = 120;
  });
  rig.check([&] {
    EXPECT_EQ(rig.text(12, 0, 66), " Playing... Order: 001/002, Pattern: 01, Line: 00/63              ");
    rig.sequencer().stopPlayback();
  });
  rig.check([&] { EXPECT_EQ(rig.text(12, 0, 66), std::string(66, ' ')); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Splits seconds since midnight into clock fields: 36059 becomes 10 hours, 0 minutes and 59
// seconds.
pc::TimeOfDay at(int seconds, int hundredths = 0) {
  return pc::TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60, hundredths};
}

TEST(Frame, PlayClockCountsWholeSecondsAndWrapsAt36060) {
  TrackerRig rig;
  rig.passLogo();
  // The clock is set before F6 so that play starts at time zero and the later times equal the time
  // played.
  rig.check([&] { rig.dos.setTimeOfDay(at(0)); });
  rig.tap(f6);
  rig.check([&] { rig.dos.setTimeOfDay(at(1)); });  // exactly 1000 ms: not yet
  rig.check([&] {
    EXPECT_EQ(rig.text(12, 67, 12), "Time 0:00:00");
    rig.dos.setTimeOfDay(at(2, 50));
  });
  rig.check([&] {
    EXPECT_EQ(rig.text(12, 67, 12), "Time 0:00:02");
    rig.dos.setTimeOfDay(at(36059, 50));
  });
  rig.check([&] {
    EXPECT_EQ(rig.text(12, 67, 13), "Time 10:00:59");
    // 36060.60 is 1.1 seconds after the step before; 36060.50 would be exactly 1000 ms later, the
    // distance that does not count yet in the first step.
    rig.dos.setTimeOfDay(at(36060, 60));
  });
  rig.check([&] { EXPECT_EQ(rig.text(12, 67, 12), "Time 0:00:00"); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
