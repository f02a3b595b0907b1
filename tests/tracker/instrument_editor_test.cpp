// The instrument editor in the running program: its view, its keys and the slot and
// cell changes they make.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "golden.h"
#include "interchange/bank.h"
#include "song/file_ui.h"
#include "song/song_file.h"
#include "hw/envelope_times.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int f3 = 61, f6 = 64;
constexpr int up = 72, down = 80, left = 75, right = 77, pgUp = 73, pgDn = 81;
constexpr int ins = 82, del = 83, bksp = 14, space = 57;
constexpr int slash = 53, keypadStar = 55, shift = 42;
// Digit keys by digit.
constexpr int digit(int d) { return d == 0 ? 11 : d + 1; }
constexpr int keyZ = 44, keyI = 23, keyQ = 16, keyA = 30, keyB = 48, keyX = 45, keyC = 46, keyV = 47, keyK = 37,
              keyS = 31, keyM = 50, keyN = 49, keyE = 18, keyW = 17, enter = 28, esc = 1;
namespace key {
constexpr int e = 18;
}
// A key taken with Shift, Alt or Ctrl held.
constexpr int shifted = 0x1000, withAlt = 0x2000, withCtrl = 0x4000;

using Setup = std::function<void(Song&)>;
using Check = std::function<void(TrackerRig&)>;

// The program on the editor: `setup` runs before F3, then each key is taken on a pass
// of its own, then `check`.
void inEditor(const Setup& setup, const std::vector<int>& keys, const Check& check) {
  // The order matters. The logo has to be passed before the song is prepared, and the song has to
  // be ready before F3, because entering the editor works out the slot and the top of the list
  // from what the song holds at that moment.
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { setup(rig.song()); });
  rig.tap(f3);
  for (int key : keys) {
    // One modifier is taken per key, tested in the order Shift, Alt, Ctrl, so a key flagged with
    // two of them is sent with the first alone. The flags lie above the low byte, which leaves the
    // scan code itself untouched.
    const int modifier = (key & shifted) != 0 ? shift : (key & withAlt) != 0 ? ui::scan::alt
                                                      : (key & withCtrl) != 0 ? ui::scan::ctrl : 0;
    if (modifier != 0) {
      // Drops the flag bits: keyZ | withAlt is 0x202C and leaves 0x2C, the plain code of Z.
      const auto code = static_cast<std::uint8_t>(key & 0xFF);
      const auto held = static_cast<std::uint8_t>(modifier);
      // The modifier goes down first, then the key goes down and up in the same step, its release
      // being the code with bit 7 set (0x2C gives 0xAC). The modifier is still down while the key
      // is handled and is let go afterwards. The two bytes are captured by value because they are
      // locals of this iteration.
      rig.step([&rig, code, held] { rig.bytes({held, code, static_cast<std::uint8_t>(code | 0x80)}); });
      rig.release(modifier);
    } else {
      rig.tap(key);
    }
  }
  rig.check([&] { check(rig); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

void noSetup(Song&) {}

// Indexes by currentSlot, which counts from 0, while patterns.currentInstrument and the cells
// count instruments from 1. Entering the editor sets the slot from the pattern editor's
// instrument, so a setup that calls this relies on a new song starting at slot 0.
Instrument& current(Song& song) { return song.instruments.slots[song.instruments.currentSlot]; }

// Selects a field and column directly, without walking there by keys. It also puts the cursor back
// to 0, so a test that wants another cursor position must set it after this call, not before.
void onField(Song& song, int field, int side = 0) {
  song.instruments.editorField = static_cast<std::uint8_t>(field);
  song.instruments.operatorSide = static_cast<std::uint8_t>(side);
  song.instruments.editorCursor = 0;
}

// The common test instrument. Several expectations start from its numbers: volume 48, panning 2
// (shown as R), and for the first operator attack rate 15, decay rate 6, feedback 5 and output
// level 33. Changing a value here changes the digits, wraps and register bytes expected further
// down.
Instrument sampleInstrument(const char* name) {
  Instrument in;
  // The name is padded with blanks to eight characters plus the terminator, the form the editor
  // keeps, so comparisons must include the trailing blanks: "x" is stored as "x" and seven spaces.
  std::snprintf(in.name.data(), in.name.size(), "%-8s", name);
  in.inUse = 1;
  in.defaultVolume = 48;
  in.defaultPanning = 2;
  // Filled by position, so the order must follow the members of the operator struct. The
  // connection flag is 0 here while a reset instrument has 1, which lets the tests tell a reset
  // slot from a leftover sample.
  in.operators[0] = {1, 2, 5, 15, 4, 1, 6, 7, 33, 0, 1, 0, 0};
  in.operators[1] = {3, 12, 0, 9, 10, 0, 11, 13, 63, 1, 0, 1, 0};
  in.waveSelect = {1, 3};
  return in;
}

TEST(InstrumentView, NewSongMatchesTheGoldenDump) {
  inEditor(noSetup, {}, [](TrackerRig& rig) {
    expectGolden("instrument_editor_new_song", rig.dump(15, 49));
    // The first number is the cursor's start value. 32 sets bit 5, which switches the VGA text
    // cursor off.
    EXPECT_EQ(rig.cursorShape(), std::make_pair(32, 0)) << "the list shows no cursor";
  });
}

// A two-operator instrument with the right column selected, and a snare drum, whose
// right column is cleared, with a toggle selected on the left.
TEST(InstrumentView, SelectedFieldsAndColumnsMatchTheGoldenDumps) {
  inEditor(
      [](Song& song) {
        // Slot 3 is instrument 4 to the pattern editor, hence the two different numbers. Both are
        // needed, as F3 opens the slot that currentInstrument names.
        song.instruments.slots[3] = sampleInstrument("Organ/1*");
        song.patterns.currentInstrument = 4;
        onField(song, 14, 1);
      },
      {}, [](TrackerRig& rig) {
        expectGolden("instrument_editor_modulator_toggle", rig.dump(15, 49));
        // A toggle has no character position to type at, so the cursor is hidden here just as it
        // is on the list.
        EXPECT_EQ(rig.cursorShape(), std::make_pair(32, 0));
      });
  inEditor(
      [](Song& song) {
        Instrument snare = sampleInstrument("snare");
        snare.voiceKind = voiceKindRhythm;
        // The voice kind alone marks a rhythm instrument; the percussion voice then says which
        // drum it is. Both are set so that the view drops the right column.
        snare.percussionVoice = snareDrum;
        song.instruments.slots[40] = snare;
        song.patterns.currentInstrument = 41;
        onField(song, 10);
        // Set after onField, which clears it. Position 1 is the units digit of the output level.
        song.instruments.editorCursor = 1;
      },
      {}, [](TrackerRig& rig) {
        expectGolden("instrument_editor_snare_output_level", rig.dump(15, 49));
        // A start of 0 leaves bit 5 clear, so a digit field shows a visible cursor, in contrast to
        // the toggle above.
        EXPECT_EQ(rig.cursorShape(), std::make_pair(0, 12));
      });
}

// Ctrl+E shows the selected operator's envelope beside the columns, its times at the
// last note played here, and takes it away again, leaving the screen as it was.
TEST(InstrumentView, EnvelopePictureFollowsTheOperatorAndTheNote) {
  const auto times = [](const TrackerRig& rig, int note) {
    const Song& song = const_cast<TrackerRig&>(rig).song();
    const OperatorParams& op = song.instruments.slots[3].operators[song.instruments.operatorSide];
    const auto t = oplmap::envelopeTimes(op, oplmap::notePitch(note));
    char line[64];
    std::snprintf(line, sizeof line, "%6.1f ms|%6.1f ms|%6.1f ms", t.attackMs, t.decayMs, t.releaseMs);
    return std::string(line);
  };
  const auto shown = [](const TrackerRig& rig) {
    return rig.text(37, 63, 9) + "|" + rig.text(38, 63, 9) + "|" + rig.text(40, 63, 9);
  };
  const ktr::testing::Setup organ = [](Song& song) {
    song.instruments.slots[3] = sampleInstrument("Organ/1*");
    song.patterns.currentInstrument = 4;
    song.info.baseOctave = 2;
    onField(song, 5, 1);
  };
  inEditor(organ, {key::e | withCtrl}, [&](TrackerRig& rig) {
    EXPECT_EQ(rig.text(22, 55, 22), "Modulator Envelope C-2");
    EXPECT_EQ(shown(rig), times(rig, 25));
    EXPECT_EQ(rig.text(39, 55, 24), "Sustain -30.0 dB  fades ");
  });
  // The carrier at the note played with Alt, then an attack rate typed in (15 to 13).
  inEditor(organ, {key::e | withCtrl, left, keyX | withAlt, digit(3)}, [&](TrackerRig& rig) {
    EXPECT_EQ(rig.text(22, 55, 22), "Carrier   Envelope D-2");
    EXPECT_EQ(rig.song().instruments.slots[3].operators[0].attackRate, 13);
    EXPECT_EQ(shown(rig), times(rig, 27));
    EXPECT_EQ(rig.text(39, 55, 24), "Sustain -12.0 dB  held  ");
  });
  std::string without;
  inEditor(organ, {}, [&](TrackerRig& rig) { without = rig.dump(15, 49); });
  inEditor(organ, {key::e | withCtrl, key::e | withCtrl}, [&](TrackerRig& rig) { EXPECT_EQ(rig.dump(15, 49), without); });
}

// Checks the hardware cursor's place against the selected field. The expected columns come from a
// field's start plus editorCursor: the name starts at column 4, so position 5 is column 9, and the
// operator columns start at 39 and 44, so the units digit on the left is column 40.
TEST(InstrumentView, CursorSitsOnTheSelectedField) {
  struct Case {
    int field, side, cursor;
    int column, row;
  };
  const Case cases[] = {{0, 0, 5, 9, 18},   {3, 0, 1, 35, 19},  {4, 0, 0, 34, 20},
                        {5, 0, 1, 40, 24},  {10, 1, 0, 44, 29}, {12, 1, 0, 44, 31}};
  for (const Case& c : cases) {
    TrackerRig rig;
    rig.passLogo();
    rig.check([&] {
      rig.song().patterns.currentInstrument = 3;  // slot 2, list row 18
      rig.song().instruments.slots[2] = sampleInstrument("x");
      // Must come before the cursor is assigned, since it resets the cursor to 0.
      onField(rig.song(), c.field, c.side);
      rig.song().instruments.editorCursor = static_cast<std::uint8_t>(c.cursor);
    });
    rig.tap(f3);
    rig.check([&] {
      auto frame = std::make_unique<platform::VgaFrame>();
      rig.vga.snapshot(*frame);
      EXPECT_EQ(frame->cursorColumn, c.column) << "field " << c.field;
      EXPECT_EQ(frame->cursorRow, c.row) << "field " << c.field;
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// The slot comes from the pattern editor's instrument less one, with 0 taken as slot 0. The list
// top is kept while the slot is among its 33 rows and otherwise becomes the slot itself, held to
// at most 66 so that 99 slots fill the window.
TEST(InstrumentEditor, EnteringFollowsThePatternEditorsInstrument) {
  struct Case {
    int currentInstrument, listTop;
    int slot, top;
  };
  // With top 10 the window covers slots 10 to 42, so slot 39 leaves it alone. Slot 4 lies above a
  // window starting at 20 and slot 59 below one starting at 0, and both become the new top. Slot
  // 98 would give top 98, which is held to 66.
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {99, 0, 98, 66}, {40, 10, 39, 10}, {5, 20, 4, 4}, {60, 0, 59, 59}};
  for (const Case& c : cases) {
    inEditor(
        [c](Song& song) {
          song.patterns.currentInstrument = static_cast<std::uint8_t>(c.currentInstrument);
          song.instruments.listTop = static_cast<std::uint8_t>(c.listTop);
        },
        {}, [c](TrackerRig& rig) {
          EXPECT_EQ(rig.song().instruments.currentSlot, c.slot) << c.currentInstrument;
          EXPECT_EQ(rig.song().instruments.listTop, c.top) << c.currentInstrument;
          // Entering also writes the number back, so an instrument of 0 has become 1 by now.
          EXPECT_EQ(rig.song().patterns.currentInstrument, c.slot + 1);
        });
  }
}

// The list shows 33 rows of 99 slots, so the highest top is 66. A page key first goes to the edge
// row of the window, and moves by 33 slots when the cursor is already there.
TEST(InstrumentEditor, ListMovesAndPages) {
  struct Case {
    const char* what;
    int slot, top;
    std::vector<int> keys;
    int wantSlot, wantTop;
  };
  // Page down twice from slot 0: the first press goes to the bottom row, slot 32, and the second
  // to 32 + 33 = 65 with top 65 - 32 = 33. Page up from slot 50 with top 40 goes to 40, then to 40
  // - 33 = 7. From slot 20 on the top row the result would be negative, so it stops at 0.
  const Case cases[] = {
      {"down from the last slot", 98, 66, {down}, 98, 66},
      {"down on the last row scrolls", 32, 0, {down}, 33, 1},
      {"up on the first row scrolls", 40, 40, {up}, 39, 39},
      {"up from slot 0", 0, 0, {up}, 0, 0},
      {"page down twice", 0, 0, {pgDn, pgDn}, 65, 33},
      {"page down at the end", 70, 66, {pgDn}, 98, 66},
      {"page down on the last page's bottom", 98, 66, {pgDn}, 98, 66},
      {"page up to the top row, then a page", 50, 40, {pgUp, pgUp}, 7, 7},
      {"page up below 33", 20, 20, {pgUp}, 0, 0},
  };
  for (const Case& c : cases) {
    inEditor(
        [&c](Song& song) {
          // The slot is set through the pattern editor's instrument because F3 overwrites
          // currentSlot from it. The starting tops all keep the slot in the window, so entering
          // does not move them before the keys are taken.
          song.patterns.currentInstrument = static_cast<std::uint8_t>(c.slot + 1);
          song.instruments.listTop = static_cast<std::uint8_t>(c.top);
        },
        c.keys, [&c](TrackerRig& rig) {
          EXPECT_EQ(rig.song().instruments.currentSlot, c.wantSlot) << c.what;
          EXPECT_EQ(rig.song().instruments.listTop, c.wantTop) << c.what;
        });
  }
}

// Movement treats digit positions and operator columns as one line. Right in field 5 goes from
// tens to units, then to the tens of the right column, then to its units. Feedback (12) is reached
// on the right only and instrument mode (18) on the left only, so vertical moves skip or stop
// there.
TEST(InstrumentEditor, FieldMovesFollowTheColumns) {
  struct Case {
    const char* what;
    bool snare;
    int field, side, cursor;
    std::vector<int> keys;
    int wantField, wantSide, wantCursor;
  };
  // The three wanted numbers are field, side and cursor. Going left from the list lands on the
  // name's last character, position 7, not its first. A move with nowhere to go leaves all three
  // as they were.
  const Case cases[] = {
      {"list to name end", false, 1, 0, 0, {left}, 0, 0, 7},
      {"name end to list", false, 0, 0, 7, {right}, 1, 0, 0},
      {"list to mode and back", false, 1, 0, 0, {right, right, left}, 1, 0, 0},
      {"mode down to volume", false, 2, 0, 0, {down}, 3, 0, 0},
      {"volume digits", false, 3, 0, 0, {right, right, left}, 3, 0, 0},
      {"two digits across the columns", false, 5, 0, 0, {right, right, right}, 5, 1, 1},
      {"back across the columns", false, 6, 1, 0, {left}, 6, 0, 1},
      {"units digit to the right column", false, 5, 0, 1, {right}, 5, 1, 0},
      {"snare stays left", true, 5, 0, 1, {right}, 5, 0, 1},
      {"level scaling skips feedback on the left", false, 11, 0, 0, {down}, 13, 0, 0},
      {"level scaling to feedback on the right", false, 11, 1, 0, {down, down}, 13, 1, 0},
      {"up from sustaining sound, left", false, 13, 0, 0, {up}, 11, 0, 0},
      {"up from sustaining sound, right", false, 13, 1, 0, {up}, 12, 1, 0},
      {"wave form to instrument mode on the left only", false, 17, 1, 0, {down}, 17, 1, 0},
      {"wave form down, left", false, 17, 0, 0, {down, down}, 18, 0, 0},
      {"toggles change sides", false, 14, 0, 0, {right}, 14, 1, 0},
      {"mode up does nothing", false, 2, 0, 0, {up}, 2, 0, 0},
      {"feedback and instrument mode keep their side", false, 12, 1, 0, {left}, 12, 1, 0},
  };
  for (const Case& c : cases) {
    inEditor(
        [&c](Song& song) {
          song.instruments.slots[0] = sampleInstrument("a");
          if (c.snare) {
            // Done on the slot just filled: current() is slot 0 in a new song. A rhythm voice such
            // as the snare has one operator column, which is why Right on the units digit must
            // stay put.
            current(song).voiceKind = voiceKindRhythm;
            current(song).percussionVoice = snareDrum;
          }
          onField(song, c.field, c.side);
          song.instruments.editorCursor = static_cast<std::uint8_t>(c.cursor);
        },
        c.keys, [&c](TrackerRig& rig) {
          const InstrumentBank& bank = rig.song().instruments;
          EXPECT_EQ(bank.editorField, c.wantField) << c.what;
          EXPECT_EQ(bank.operatorSide, c.wantSide) << c.what;
          EXPECT_EQ(bank.editorCursor, c.wantCursor) << c.what;
        });
  }
}

// The column must be put right when the slot changes, not just when the cursor moves sideways: a
// right-hand position kept from a melodic slot would point at an operator column the drum does not
// have.
TEST(InstrumentEditor, MovingOntoARhythmSlotForcesTheLeftColumn) {
  inEditor(
      [](Song& song) {
        // Slot 32 is the one Page Down reaches from slot 0, the bottom row of the first window.
        song.instruments.slots[32].voiceKind = voiceKindRhythm;
        song.instruments.slots[32].percussionVoice = snareDrum;
        onField(song, 14, 1);
      },
      {pgDn}, [](TrackerRig& rig) {
        EXPECT_EQ(rig.song().instruments.currentSlot, 32);
        EXPECT_EQ(rig.song().instruments.operatorSide, 0);
        EXPECT_EQ(rig.song().instruments.editorField, 14);
      });
  // The feedback field exists only on the right: the cursor moves up to Level Scaling.
  inEditor(
      [](Song& song) {
        song.instruments.slots[32].voiceKind = voiceKindRhythm;
        song.instruments.slots[32].percussionVoice = hiHat;
        onField(song, 12, 1);
      },
      {pgDn, digit(2)}, [](TrackerRig& rig) {
        const InstrumentBank& bank = rig.song().instruments;
        EXPECT_EQ(bank.operatorSide, 0);
        EXPECT_EQ(bank.editorField, 11);
        // 2 is a valid value for both level scaling and feedback, so this pair of checks shows
        // which of the two fields received the digit after the move.
        EXPECT_EQ(bank.slots[32].operators[0].levelScaling, 2);
        EXPECT_EQ(bank.slots[32].operators[0].modulationFeedback, 0);
      });
}

// A digit replaces the tens or the units under the cursor, the value is clamped at once, and the
// cursor goes on to the units. Fields with a single digit refuse one that is out of range instead
// of clamping it, so level scaling 5 and feedback 8 change nothing.
TEST(InstrumentEditor, DigitsEnterClampedValues) {
  struct Case {
    const char* what;
    int field, side;
    std::vector<int> keys;
    std::function<int(const Instrument&)> value;
    int want;
  };
  // Builds a reader for one operator's attack rate. The side is captured by value because the
  // reader is kept in the case table after this call has returned.
  const auto ar = [](int side) { return [side](const Instrument& in) { return in.operators[side].attackRate; }; };
  // The old digits count. Attack rate 15 with 2 typed is 25, clamped to 15, and 7 then makes 17,
  // again 15. With 0 it becomes 5, then 9 makes 09. On the right, 9 with 1 typed is 19, clamped to
  // 15, and 2 makes 12. Volume 48 with 7 is 78, clamped to 64. Space takes feedback from 3 to 0,
  // though digits up to 7 are accepted.
  const Case cases[] = {
      {"attack rate 2 clamps", 5, 0, {digit(2)}, ar(0), 15},
      {"attack rate 2 then 7", 5, 0, {digit(2), digit(7)}, ar(0), 15},
      {"attack rate 0 then 9", 5, 0, {digit(0), digit(9)}, ar(0), 9},
      {"right column", 5, 1, {digit(1), digit(2)}, ar(1), 12},
      {"default volume 7", 3, 0, {digit(7)}, [](const Instrument& in) { return in.defaultVolume; }, 64},
      {"default volume 3 5", 3, 0, {digit(3), digit(5)}, [](const Instrument& in) { return in.defaultVolume; }, 35},
      {"output level 6 3", 10, 0, {digit(6), digit(3)}, [](const Instrument& in) { return in.operators[0].outputLevel; }, 63},
      {"output level 6 9", 10, 1, {digit(6), digit(9)}, [](const Instrument& in) { return in.operators[1].outputLevel; }, 63},
      {"letters do nothing", 6, 0, {keyA}, [](const Instrument& in) { return in.operators[0].decayRate; }, 6},
      {"level scaling 5 does nothing", 11, 0, {digit(5)}, [](const Instrument& in) { return in.operators[0].levelScaling; }, 1},
      {"level scaling 3", 11, 1, {digit(3)}, [](const Instrument& in) { return in.operators[1].levelScaling; }, 3},
      {"level scaling space from 3", 11, 0, {digit(3), space}, [](const Instrument& in) { return in.operators[0].levelScaling; }, 0},
      {"level scaling space from 0", 11, 0, {digit(0), space}, [](const Instrument& in) { return in.operators[0].levelScaling; }, 1},
      {"feedback 7", 12, 1, {digit(7)}, [](const Instrument& in) { return in.operators[0].modulationFeedback; }, 7},
      {"feedback 8 does nothing", 12, 1, {digit(8)}, [](const Instrument& in) { return in.operators[0].modulationFeedback; }, 5},
      {"feedback space from 3", 12, 1, {digit(3), space}, [](const Instrument& in) { return in.operators[0].modulationFeedback; }, 0},
      {"feedback space from 0", 12, 1, {digit(0), space}, [](const Instrument& in) { return in.operators[0].modulationFeedback; }, 1},
  };
  for (const Case& c : cases) {
    inEditor(
        [&c](Song& song) {
          song.instruments.slots[0] = sampleInstrument("a");
          onField(song, c.field, c.side);
        },
        c.keys, [&c](TrackerRig& rig) {
          EXPECT_EQ(c.value(current(rig.song())), c.want) << c.what;
          // Feedback is shown in the right column but stored in the first operator. This makes
          // sure an edit on the right does not land in the second operator's own member.
          EXPECT_EQ(rig.song().instruments.slots[0].operators[1].modulationFeedback, 0) << c.what;
        });
  }
}

TEST(InstrumentEditor, SpaceCyclesKindsPanningWavesAndToggles) {
  struct Kind {
    int voiceKind, percussionVoice;
  };
  // Melody, bass drum, snare, tom-tom, cymbal, hi-hat, Melody.
  const Kind cycle[] = {{1, 6}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {1, 6}};
  // Runs the program afresh for 0 to 6 presses, so a wrong step shows at the press where it
  // happens. The sixth press must be back at the melodic start.
  for (int presses = 0; presses < 7; ++presses) {
    // Parentheses are needed: they make a vector of that many copies of space, where braces would
    // make a vector of two numbers. The test starts in the right column to see that changing the
    // kind moves the selection to the left.
    inEditor([](Song& song) { onField(song, 2, 1); }, std::vector<int>(static_cast<std::size_t>(presses), space),
             [&](TrackerRig& rig) {
               const Instrument& in = current(rig.song());
               EXPECT_EQ(in.voiceKind, cycle[presses].voiceKind) << presses;
               EXPECT_EQ(in.percussionVoice, cycle[presses].percussionVoice) << presses;
               // Without a press the selection is still in the right column where the setup put
               // it, so the check starts at one press.
               if (presses > 0) {
                 EXPECT_EQ(rig.song().instruments.operatorSide, 0);
               }
             });
  }
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = sampleInstrument("a");
        onField(song, 4);
      },
      {space}, [](TrackerRig& rig) {
        EXPECT_EQ(current(rig.song()).defaultPanning, 0) << "R wraps to M";
        EXPECT_EQ(rig.text(20, 34, 1), "M");
      });
  // Traced: Space takes the right wave from 3 to 0, Left changes sides, and two Spaces take the
  // left wave from 1 to 3. Down reaches instrument mode, where Space sets the connection. Two Ups
  // pass the wave form and stop at envelope scaling, which the last Space sets.
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = sampleInstrument("a");
        onField(song, 17, 1);
      },
      {space, left, space, space, down, space, up, up, space}, [](TrackerRig& rig) {
        const Instrument& in = current(rig.song());
        EXPECT_EQ(in.waveSelect[1], 0) << "3 wraps to 0";
        EXPECT_EQ(in.waveSelect[0], 3);
        EXPECT_EQ(in.operators[0].connection, 1);
        EXPECT_EQ(in.operators[0].pitchVibrato, 1) << "only envelope scaling toggled";
        EXPECT_EQ(in.operators[0].envelopeScaling, 1);
      });
}

TEST(InstrumentEditor, NameTakesEveryCharacter) {
  struct Case {
    const char* what;
    const char* before;
    int cursor;
    std::vector<int> keys;
    const char* after;
    int wantCursor;
  };
  const Case cases[] = {
      {"typing inserts", "piano   ", 0, {keyB | shifted, keyA}, "Bapiano ", 2},
      {"slash and star are typed", "ab      ", 2, {slash, keypadStar, digit(8) | shifted}, "ab/*    ", 4},
      {"space at position 7", "abcdefgh", 7, {space}, "abcdefg ", 7},
      {"space inserts a blank", "abcdefgh", 2, {space}, "ab cdefg", 3},
      {"delete pulls left", "abcdefgh", 3, {del}, "abcefgh ", 3},
      {"backspace", "abcdefgh", 3, {bksp}, "abdefgh ", 2},
      {"backspace at 0 does nothing", "abcdefgh", 0, {bksp}, "abcdefgh", 0},
      {"Home goes to the first letter", "piano   ", 7, {ui::scan::home}, "piano   ", 0},
      {"End goes behind the last", "piano   ", 0, {ui::scan::end, keyA}, "pianoa  ", 6},
      {"End of a full name stays on its last letter", "abcdefgh", 0, {ui::scan::end}, "abcdefgh", 7},
  };
  for (const Case& c : cases) {
    inEditor(
        [&c](Song& song) {
          std::snprintf(current(song).name.data(), 9, "%s", c.before);
          onField(song, 0);
          song.instruments.editorCursor = static_cast<std::uint8_t>(c.cursor);
        },
        c.keys, [&c](TrackerRig& rig) {
          EXPECT_STREQ(current(rig.song()).name.data(), c.after) << c.what;
          EXPECT_EQ(rig.song().instruments.editorCursor, c.wantCursor) << c.what;
          EXPECT_EQ(rig.song().info.baseOctave, 4) << c.what;
        });
  }
  // Elsewhere the same keys change the octave.
  inEditor([](Song& song) { onField(song, 3); }, {slash, slash}, [](TrackerRig& rig) {
    EXPECT_EQ(rig.song().info.baseOctave, 2);
  });
}

// Cells hold instrument numbers, so moving slots must change the cells with them or the song would
// play other instruments. Insert raises the numbers from the current slot on, and delete lowers
// those above it.
TEST(InstrumentEditor, InsertAndDeleteRenumberTheCells) {
  // Cells that name instruments 1..99 over the patterns and tracks.
  const auto fill = [](Song& song) {
    for (int i = 1; i <= 99; ++i) {
      // Each number from 1 to 99 gets a pattern of its own, so no two share a cell. The three
      // remainders spread them over the tracks and rows as well: 99 lands in pattern 99, track 0,
      // row 35.
      song.patterns.cell(i % 100, i % 11, i % 64).instrument = static_cast<std::uint8_t>(i);
      song.instruments.slots[static_cast<std::size_t>(i - 1)] = sampleInstrument(std::to_string(i).c_str());
    }
    // The last cell of the last pattern, to show that renumbering covers the whole range. It does
    // not collide with the cell of number 99, which is on track 0.
    song.patterns.cell(99, 10, 63).instrument = 5;
  };
  // Insert needs slot 99 free: nothing in it and no cell naming it.
  const auto fillBelowTheLast = [&fill](Song& song) {
    fill(song);
    resetInstrument(song, 98);
    // This is where the loop put number 99. Emptying the slot alone would not be enough for the
    // insert to be accepted.
    song.patterns.cell(99, 0, 35).instrument = 0;
  };
  // Page Up at slot 0 stays there, so the insert is made at the very first slot and every number
  // from 1 to 98 has to rise by one.
  inEditor(fillBelowTheLast, {pgUp, ins}, [](TrackerRig& rig) {
    Song& song = rig.song();
    for (int i = 1; i <= 98; ++i) {
      ASSERT_EQ(song.patterns.cell(i % 100, i % 11, i % 64).instrument, i + 1) << i;
    }
    EXPECT_EQ(song.instruments.slots[0].inUse, 0);
    EXPECT_STREQ(song.instruments.slots[0].name.data(), "        ");
    // The sample has connection 0, so 1 shows that the new slot was reset and is not a copy of the
    // old one.
    EXPECT_EQ(song.instruments.slots[0].operators[0].connection, 1);
    EXPECT_STREQ(song.instruments.slots[1].name.data(), "1       ");
    EXPECT_STREQ(song.instruments.slots[98].name.data(), "98      ");
  });
  inEditor(
      [&fill](Song& song) {
        fill(song);
        song.patterns.currentInstrument = 5;
      },
      {del}, [](TrackerRig& rig) {
        Song& song = rig.song();
        for (int i = 1; i <= 99; ++i) {
          // Numbers up to the deleted one stay and the rest drop by one. Cells that named 5 still
          // say 5 and now share it with those that named 6.
          const int want = i <= 5 ? i : i - 1;
          ASSERT_EQ(song.patterns.cell(i % 100, i % 11, i % 64).instrument, want) << i;
        }
        EXPECT_EQ(song.patterns.cell(99, 10, 63).instrument, 5);
        EXPECT_STREQ(song.instruments.slots[4].name.data(), "6       ") << "5 now plays the old 6";
        EXPECT_EQ(song.instruments.slots[98].inUse, 0);
      });
  // Insert acts on the list only; delete in another field does nothing.
  inEditor(
      [&fill](Song& song) {
        fill(song);
        onField(song, 3);
      },
      {ins, del}, [](TrackerRig& rig) {
        EXPECT_EQ(rig.song().patterns.cell(1, 1, 1).instrument, 1);
        EXPECT_STREQ(rig.song().instruments.slots[0].name.data(), "1       ");
      });
}

// Insert would push slot 99 out of the bank: while it holds an instrument, or a cell
// names it, a message says so and the song stays as it was.
TEST(InstrumentEditor, InsertRefusedWhileTheLastSlotIsTaken) {
  struct Case {
    const char* what;
    std::function<void(Song&)> take;
  };
  // One case for each trace that counts as taken: the flag, a name, a changed parameter and a
  // cell. The slot's flag alone is therefore not enough to call it free.
  const Case cases[] = {
      {"in use", [](Song& song) { song.instruments.slots[98] = sampleInstrument("last"); }},
      {"named but not in use", [](Song& song) { std::memcpy(song.instruments.slots[98].name.data(), "mine", 4); }},
      {"edited but not in use", [](Song& song) { song.instruments.slots[98].operators[1].attackRate = 3; }},
      {"named by a cell only", [](Song& song) { song.patterns.cell(7, 3, 20).instrument = 99; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled inside the setup and compared after the keys, so it is declared outside both and
    // outlives the run.
    auto before = std::make_unique<Song>();
    inEditor(
        [&](Song& song) {
          song.instruments.slots[0] = sampleInstrument("first");
          song.patterns.cell(0, 0, 0).instrument = 1;
          c.take(song);
          song.instruments.currentSlot = 10;
          *before = song;
        },
        {ins}, [&](TrackerRig& rig) {
          EXPECT_NE(rig.text(27, 19, 43).find("Slot 99 is in use, nothing inserted."), std::string::npos)
              << rig.text(27, 19, 43);
          const Song& song = rig.song();
          // Compares the slots and the patterns byte for byte but not the editor's position, which
          // entering may change.
          EXPECT_EQ(std::memcmp(&song.instruments.slots, &before->instruments.slots, sizeof song.instruments.slots), 0);
          EXPECT_EQ(std::memcmp(&song.patterns, &before->patterns, sizeof song.patterns), 0);
        });
  }
}

TEST(InstrumentEditor, AuditionPlaysTheSlotOnItsVoice) {
  struct Case {
    const char* what;
    bool inUse;
    int percussionVoice, octave, key;
    int voice, note;
  };
  const Case cases[] = {
      {"melodic on voice 6", true, 6, 4, keyZ, 6, 49},
      {"snare on its voice", true, 7, 4, keyX, 7, 51},
      {"I at octave 5", true, 6, 5, keyI, 6, 85},
      {"I at octave 6 plays nothing", true, 6, 6, keyI, 6, 0},
      {"Q at octave 6", true, 6, 6, keyQ, 6, 85},
      {"not in use plays nothing", false, 6, 4, keyZ, 6, 0},
      {"a key off the piano plays nothing", true, 6, 4, keyA, 6, 0},
  };
  for (const Case& c : cases) {
    inEditor(
        [&c](Song& song) {
          song.instruments.slots[2] = sampleInstrument("x");
          song.instruments.slots[2].inUse = c.inUse ? 1 : 0;
          // In this table 6 stands for a melodic instrument, which is auditioned on voice 6. The
          // other percussion voices are rhythm instruments and sound on the voice of the same
          // number.
          song.instruments.slots[2].voiceKind = c.percussionVoice == 6 ? voiceKindMelodic : voiceKindRhythm;
          song.instruments.slots[2].percussionVoice = static_cast<std::uint8_t>(c.percussionVoice);
          song.patterns.currentInstrument = 3;
          song.info.baseOctave = static_cast<std::uint8_t>(c.octave);
        },
        {c.key}, [&c](TrackerRig& rig) {
          const SequencerState& play = rig.sequencer().state();
          const auto v = static_cast<std::size_t>(c.voice);
          EXPECT_EQ(play.trackNote[v].load(), c.note) << c.what;
          // The track remembers the instrument counted from 1, so slot 2 is 3. When nothing was
          // played, note, instrument and volume are all 0; otherwise the volume is the sample's
          // default of 48.
          EXPECT_EQ(play.trackInstrument[v].load(), c.note != 0 ? 3 : 0) << c.what;
          EXPECT_EQ(play.trackVolume[v].load(), c.note != 0 ? 48 : 0) << c.what;
        });
  }
}

// F6 starts playback first, then Z is auditioned over it. The note must reach voice 6 without
// putting the sequencer into its stopped state.
TEST(InstrumentEditor, AuditionLeavesPlaybackRunning) {
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = sampleInstrument("x");
        song.patterns.currentInstrument = 1;
      },
      {f6, keyZ}, [](TrackerRig& rig) {
        EXPECT_NE(rig.sequencer().state().playMode.load(), playStopped);
        EXPECT_EQ(rig.sequencer().state().trackNote[6].load(), 49);
      });
}

// The typed digit moves the cursor from tens to units, so there is a cursor position to lose.
// Leaving with F2 and coming back must keep it along with the field and column.
TEST(InstrumentEditor, PositionSurvivesLeavingTheScreen) {
  constexpr int f2 = 60;
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = sampleInstrument("x");
        onField(song, 7, 1);
      },
      {digit(1), f2, f3}, [](TrackerRig& rig) {
        const InstrumentBank& bank = rig.song().instruments;
        EXPECT_EQ(bank.editorField, 7);
        EXPECT_EQ(bank.operatorSide, 1);
        EXPECT_EQ(bank.editorCursor, 1);
        EXPECT_EQ(rig.text(14, 2, 19), " Instrument Editor ");
      });
}

// An edit marks the slot as in use, while moving about, a key the field does not take and an
// audition key leave it free. This matters for auditions and for saving, which would otherwise
// pass over a slot the user has filled in.
TEST(InstrumentEditor, AnEditedEmptySlotBecomesAnInstrument) {
  struct Case {
    const char* what;
    int field;
    std::vector<int> keys;
    bool inUse;
  };
  const Case cases[] = {
      {"a letter of the name", 0, {keyA}, true},
      {"Delete in the name", 0, {del}, true},
      {"Space on the kind", 2, {space}, true},
      {"a digit", 5, {digit(9)}, true},
      {"Space on a toggle", 13, {space}, true},
      {"Space on the wave form", 17, {space}, true},
      {"moving over the fields", 5, {down, up, right}, false},
      {"a letter in a digit field", 5, {keyA}, false},
      {"an audition key", 1, {keyZ}, false},
  };
  for (const Case& c : cases) {
    inEditor([&c](Song& song) { onField(song, c.field); }, c.keys, [&c](TrackerRig& rig) {
      const Instrument& in = rig.song().instruments.slots[0];
      EXPECT_EQ(in.inUse, c.inUse ? 1 : 0) << c.what;
      // Shows that the edit was made on the reset values. The toggle case uses field 13, not the
      // connection field, which would alter the value checked here.
      EXPECT_EQ(in.operators[0].connection, 1) << c.what << ": it starts from the reset instrument";
    });
  }
}

// Carries the in-use mark through a real save and load: digits and letters are typed into slot 4
// of a new song, Ctrl+S writes it, and a separate song is read back from the file.
TEST(InstrumentEditor, AnEditedEmptySlotIsSavedAndLoadsAgain) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    std::snprintf(song.info.fileName.data(), song.info.fileName.size(), "%-12s", "NEW.KTR");
    song.patterns.currentInstrument = 5;
    onField(song, 5);
  });
  rig.tap(f3);
  rig.taps({digit(1), digit(5)});  // attack rate 15
  // Jumps to the name between two groups of keys and resets the cursor, so the letters go in from
  // the first character.
  rig.check([&] { onField(rig.song(), 0); });
  rig.taps({keyM, keyE});
  rig.ctrl(keyS);
  rig.check([&] {
    ASSERT_TRUE(rig.dos.hasFile("/HOME/NEW.KTR"));
    auto loaded = std::make_unique<Song>();
    SilentFileUi ui;
    ASSERT_TRUE(loadSongFile(*loaded, rig.dos, ui, "/HOME/NEW.KTR"));
    const Instrument& in = loaded->instruments.slots[4];
    EXPECT_EQ(in.inUse, 1);
    EXPECT_EQ(in.operators[0].attackRate, 15);
    EXPECT_STREQ(in.name.data(), "me      ");
    // The neighbouring slot was not touched and must not come back as an instrument.
    EXPECT_EQ(loaded->instruments.slots[3].inUse, 0);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// The register writes since the last key-on of voice 6 (register B6 with its key bit),
// in order; the rig has no card, so the driver writes wherever its search for one
// ended: an address write at port P and a data write at P + 1 make a register write.
std::vector<std::pair<int, int>> writesSinceKeyOn(const RecordingBus& bus) {
  std::vector<std::pair<int, int>> writes;
  int address = -1;
  int addressPort = -1;
  for (const PortAccess& w : bus.writes()) {
    // A write one port above the last address completes a pair; any other write is taken as a new
    // address. Writing 0x70 at P and 0x56 at P + 1 gives the pair 0x70, 0x56. Clearing the address
    // afterwards makes the next write start a new pair.
    if (w.port == addressPort + 1 && address >= 0) {
      // Bit 5 of B6 is the key bit. The list is cleared before the write is added, so the key-on
      // itself is the first entry and what follows it belongs to the sounding note. With no
      // key-on, the list holds all the register writes.
      if (address == 0xB6 && (w.value & 0x20) != 0) writes.clear();
      writes.emplace_back(address, w.value);
      address = -1;
    } else {
      address = w.value;
      addressPort = w.port;
    }
  }
  return writes;
}

// The attack and decay register is 0x60 + 0x10 = 0x70 and the second operator's level register
// 0x40 + 0x13 = 0x53. An edit of the sounding slot must write them again without a key-off, and an
// edit of another slot must leave the voice alone.
TEST(InstrumentEditor, AltPlaysFromAnyFieldAndTheHeldNoteHearsEachEdit) {
  // Voice 6: its operators 0 and 1 are the chip's slots at offsets 0x10 and 0x13.
  constexpr int attackDecay0 = 0x70, level1 = 0x53, keyOn6 = 0xB6;
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<int> attackDecay;  // written since the note began
    bool levelWritten;
  };
  // Attack 15 and decay 6 start as 0xF6. Typing 0 makes the attack 5 and writes 0x56, and 9 makes
  // it 9 and writes 0x96. In the second case the keys go up to the mode, left to the list, down to
  // slot 1 and back to the attack rate, so the 0 changes slot 1 while slot 0 sounds.
  const Case cases[] = {
      {"a digit reaches the held note", {keyZ | withAlt, digit(0), digit(9)}, {0x56, 0x96}, true},
      {"an edit of another slot does not", {keyZ | withAlt, up, up, up, left, down, right, down, down, down, digit(0)},
       {}, false},
  };
  for (const Case& c : cases) {
    inEditor(
        [](Song& song) {
          song.instruments.slots[0] = sampleInstrument("held");
          song.instruments.slots[0].operators[0].sustainingSound = 1;
          onField(song, 5);
        },
        c.keys, [&c](TrackerRig& rig) {
          std::vector<int> attackDecay;
          bool levelWritten = false;
          const auto writes = writesSinceKeyOn(rig.bus);
          ASSERT_FALSE(writes.empty()) << c.what << ": the note was played";
          // Starts at 1 because entry 0 is the key-on that began the list.
          for (std::size_t i = 1; i < writes.size(); ++i) {
            const auto [reg, value] = writes[i];
            if (reg == attackDecay0) attackDecay.push_back(value);
            if (reg == level1) levelWritten = true;
            // A B6 write with the key bit set would have restarted the list, so one found here is
            // a key-off and fails the check.
            if (reg == keyOn6) {
              EXPECT_NE(value & 0x20, 0) << c.what << ": no key off, the note goes on";
            }
          }
          EXPECT_EQ(attackDecay, c.attackDecay) << c.what;
          EXPECT_EQ(levelWritten, c.levelWritten) << c.what;
          EXPECT_EQ(rig.sequencer().state().trackNote[6].load(), 49) << c.what;
        });
  }
  // Alt with a note key plays on a field where the plain key is a digit or nothing.
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = sampleInstrument("x");
        onField(song, 10);
      },
      {keyQ | withAlt}, [](TrackerRig& rig) {
        // Q is one octave above Z, so 61 at octave 4.
        EXPECT_EQ(rig.sequencer().state().trackNote[6].load(), 49 + 12);
        EXPECT_EQ(rig.song().instruments.slots[0].operators[0].outputLevel, 33) << "the key is not typed";
      });
}

// The clipboard takes the whole slot, including whether it is in use. Pasting an empty slot
// therefore clears the target, as slot 1 shows.
TEST(InstrumentEditor, SlotsCopyAndPaste) {
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = sampleInstrument("copied");
        song.instruments.slots[1] = sampleInstrument("over");
      },
      // Slot 0 pasted into slot 2, then the empty slot 3 pasted over slot 1.
      {keyC | withCtrl, down, down, keyV | withCtrl, down, keyC | withCtrl, up, up, keyV | withCtrl},
      [](TrackerRig& rig) {
        const auto& slots = rig.song().instruments.slots;
        EXPECT_STREQ(slots[2].name.data(), "copied  ");
        EXPECT_TRUE(std::memcmp(&slots[2], &slots[0], sizeof(Instrument)) == 0) << "every field";
        EXPECT_EQ(slots[1].inUse, 0);
        EXPECT_STREQ(slots[1].name.data(), "        ");
      });
}

// A long walk in which each position depends on the keys before it. Changing field puts the cursor
// on the tens, which lets 0 and 1 be typed for the right multiplier; two Lefts then reach the left
// units. The eight Ups lead from output level (10) to the mode (2), and two Lefts from there pass
// the list to the name's last letter.
TEST(InstrumentEditor, BuildingAPatchFromAnEmptySlot) {
  // The keys a new user is shown: volume, attack, multiplier, sustain, a held note, the
  // modulator's level by ear, then a name.
  const std::vector<int> keys = {
      down, right, down, digit(6), digit(4),                   // slot 2, Default Volume 64
      down, down, digit(1), digit(5), right, digit(1), digit(5),  // Attack Rate 15 on both
      down, down, down, down, digit(0), digit(1), left, left, digit(1),  // Multiplier 1 on both
      down, down, down, space, right, space,                   // Sustaining Sound on both
      keyZ | withAlt,                                          // the held note
      left, up, up, digit(3), digit(0), left, digit(1), digit(0),  // the modulator's level
      up, up, up, up, up, up, up, up, left, left,              // to the name's last letter
      left, left, left, left, left, left, left, keyN, keyE, keyW};
  inEditor(noSetup, keys, [](TrackerRig& rig) {
    const Instrument& in = rig.song().instruments.slots[1];
    EXPECT_EQ(in.inUse, 1);
    EXPECT_STREQ(in.name.data(), "new     ");
    EXPECT_EQ(in.defaultVolume, 64);
    for (int side : {0, 1}) {
      EXPECT_EQ(in.operators[side].attackRate, 15) << side;
      EXPECT_EQ(in.operators[side].frequencyMultiplier, 1) << side;
      EXPECT_EQ(in.operators[side].sustainingSound, 1) << side;
    }
    // The level was typed twice, 30 and then 10, with Left returning to the tens between them, so
    // the later value must stand. The carrier's level was not touched and keeps its reset value of
    // 0.
    EXPECT_EQ(in.operators[0].outputLevel, 10);
    EXPECT_EQ(in.operators[1].outputLevel, 0);
    const SequencerState& play = rig.sequencer().state();
    // N, E and W are note keys too. The note still being 49 shows that typing the name entered
    // letters and did not audition them.
    EXPECT_EQ(play.trackNote[6].load(), 49);
    EXPECT_EQ(play.trackInstrument[6].load(), 2);
    // The volume is the default typed in before the note was played.
    EXPECT_EQ(play.trackVolume[6].load(), 64);
  });
}

// A four-operator slot whose operators all differ, on the editor's page.
Instrument fourOperatorInstrument(const char* name) {
  Instrument in = sampleInstrument(name);
  in.fourOperator = 1;
  in.upperOperators = {OperatorParams{2, 4, 0, 8, 3, 0, 9, 2, 20, 1, 0, 0, 1},
                       OperatorParams{0, 1, 0, 14, 6, 1, 5, 4, 10, 0, 1, 1, 0}};
  in.upperWaveSelect = {2, 0};
  return in;
}

void onPage(Song& song, int field, int column) {
  onField(song, field);
  song.instruments.fourOperatorPage = 1;
  song.instruments.fourOperatorColumn = static_cast<std::uint8_t>(column);
}

constexpr int tab = 15, keyY = 21;

TEST(InstrumentEditor, TabTurnsToTheFourOperatorPageAndBack) {
  // From the right column to the second operator's column; back again on the
  // fourth operator the right column takes it; the feedback field keeps the right.
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = fourOperatorInstrument("four");
        onField(song, 5, 1);
      },
      {tab}, [](TrackerRig& rig) {
        const InstrumentBank& bank = rig.song().instruments;
        EXPECT_EQ(bank.fourOperatorPage, 1);
        EXPECT_EQ(bank.fourOperatorColumn, 1);
        EXPECT_EQ(rig.text(22, 39, 4), "Op1.") << "a heard operator is marked";
        EXPECT_EQ(rig.text(37, 18, 9), "Algorithm");
        EXPECT_EQ(rig.text(16, 23, 10), "4-Operator");
      });
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = fourOperatorInstrument("four");
        onPage(song, 12, 3);
      },
      {tab}, [](TrackerRig& rig) {
        const InstrumentBank& bank = rig.song().instruments;
        EXPECT_EQ(bank.fourOperatorPage, 0);
        EXPECT_EQ(bank.operatorSide, 1);
        EXPECT_EQ(bank.editorField, 12);
        EXPECT_EQ(rig.text(22, 35, 7), "Carrier") << "the two-operator screen as ever";
      });
}

TEST(InstrumentEditor, TheFourOperatorPageEditsEachOperatorAndTheAlgorithm) {
  struct Case {
    const char* what;
    int field, column;
    std::vector<int> keys;
    std::function<void(Instrument&)> change;  // what the keys do to the slot
  };
  const Case cases[] = {
      {"attack rate of operator 4", 5, 3, {digit(1), digit(2)}, [](Instrument& in) { in.upperOperators[1].attackRate = 12; }},
      {"right through the columns", 10, 0, {right, right, right, right, digit(3), digit(3)},
       [](Instrument& in) { in.upperOperators[0].outputLevel = 33; }},
      {"left back to operator 2", 6, 3, {left, left, left, left, digit(0), digit(1)},
       [](Instrument& in) { in.operators[1].decayRate = 1; }},
      {"level scaling of operator 3", 11, 2, {digit(3)}, [](Instrument& in) { in.upperOperators[0].levelScaling = 3; }},
      {"sustain toggle of operator 3", 13, 2, {space}, [](Instrument& in) { in.upperOperators[0].sustainingSound = 1; }},
      {"wave of operator 3", 17, 2, {space}, [](Instrument& in) { in.upperWaveSelect[0] = 3; }},
      {"feedback from any column", 12, 3, {digit(6)}, [](Instrument& in) { in.operators[0].modulationFeedback = 6; }},
      {"algorithm by digit", 18, 0, {digit(1)}, [](Instrument& in) { setAlgorithm(in.operators[0], in.upperOperators[0], 0); }},
      {"algorithm by Space", 18, 0, {space, space}, [](Instrument& in) { setAlgorithm(in.operators[0], in.upperOperators[0], 0); }},
      {"algorithm 5 does nothing", 18, 0, {digit(5)}, [](Instrument&) {}},
      {"mode back to two operators", 2, 0, {space}, [](Instrument& in) { in.fourOperator = 0; }},
      {"no column beyond the fourth", 14, 3, {right, space}, [](Instrument& in) { in.upperOperators[1].amplitudeVibrato = 1; }},
  };
  for (const Case& c : cases) {
    Instrument expected = fourOperatorInstrument("four");
    // The sample joins operators 1 and 2 additively and 3 and 4 by modulation: 1+(2>3>4).
    ASSERT_EQ(expected.fourOperatorVoice().algorithm(), 2);
    c.change(expected);
    inEditor([&c](Song& song) {
      song.instruments.slots[0] = fourOperatorInstrument("four");
      onPage(song, c.field, c.column);
    }, c.keys, [&](TrackerRig& rig) {
      EXPECT_TRUE(std::memcmp(&current(rig.song()), &expected, sizeof(Instrument)) == 0) << c.what;
    });
  }
  // A two-operator slot becomes four by Mode; its columns 3 and 4 open only then, and
  // a drum has no four.
  inEditor([](Song& song) {
    song.instruments.slots[0] = sampleInstrument("two");
    onPage(song, 5, 1);
  }, {digit(0), right, digit(7), space}, [](TrackerRig& rig) {
    EXPECT_EQ(current(rig.song()).operators[1].attackRate, 7) << "stays in column 2";
    EXPECT_EQ(current(rig.song()).upperOperators[0].attackRate, 0);
  });
  inEditor([](Song& song) {
    song.instruments.slots[0] = sampleInstrument("two");
    onPage(song, 2, 0);
  }, {space, down, down, down, right, right, right, right, digit(0), digit(9)}, [](TrackerRig& rig) {
    const Instrument& in = current(rig.song());
    EXPECT_TRUE(in.isFourOperator());
    EXPECT_EQ(in.upperOperators[0].attackRate, 9);
  });
  inEditor([](Song& song) {
    song.instruments.slots[0] = sampleInstrument("snare");
    song.instruments.slots[0].voiceKind = voiceKindRhythm;
    song.instruments.slots[0].percussionVoice = snareDrum;
    onPage(song, 2, 0);
  }, {space}, [](TrackerRig& rig) { EXPECT_EQ(current(rig.song()).fourOperator, 0); });
}

TEST(InstrumentEditor, EveryFieldOfTheFourOperatorPageUndoesAndRedoes) {
  // One edit of each field on the fourth operator's column (the voice-wide ones in
  // the first), undone back to the slot and the page as they were, then redone.
  const std::vector<std::pair<int, int>> edits = {{2, space},  {5, digit(3)},  {6, digit(3)},  {7, digit(3)},
                                                  {8, digit(3)}, {9, digit(3)},  {10, digit(3)}, {11, digit(2)},
                                                  {12, digit(4)}, {13, space},   {14, space},    {15, space},
                                                  {16, space},   {17, space},    {18, digit(4)}};
  for (const auto& [field, key] : edits) {
    Instrument edited;
    inEditor([field](Song& song) {
      song.instruments.slots[0] = fourOperatorInstrument("four");
      onPage(song, field, 3);
    }, {key}, [&edited](TrackerRig& rig) { edited = current(rig.song()); });
    ASSERT_FALSE(std::memcmp(&edited, &static_cast<const Instrument&>(fourOperatorInstrument("four")),
                             sizeof(Instrument)) == 0) << "field " << field << " changed nothing";
    inEditor([field](Song& song) {
      song.instruments.slots[0] = fourOperatorInstrument("four");
      onPage(song, field, 3);
    }, {key, tab, up, keyZ | withCtrl}, [&](TrackerRig& rig) {
      const Instrument original = fourOperatorInstrument("four");
      EXPECT_TRUE(std::memcmp(&current(rig.song()), &original, sizeof(Instrument)) == 0) << "field " << field;
      const InstrumentBank& bank = rig.song().instruments;
      EXPECT_EQ(bank.fourOperatorPage, 1) << "field " << field;
      EXPECT_EQ(bank.editorField, field);
      EXPECT_EQ(bank.fourOperatorColumn, 3);
    });
    inEditor([field](Song& song) {
      song.instruments.slots[0] = fourOperatorInstrument("four");
      onPage(song, field, 3);
    }, {key, keyZ | withCtrl, keyY | withCtrl}, [&](TrackerRig& rig) {
      EXPECT_TRUE(std::memcmp(&current(rig.song()), &edited, sizeof(Instrument)) == 0) << "field " << field;
    });
  }
}

TEST(InstrumentEditor, AFourOperatorSlotCopiesWholeAndPlaysOnThePairTrack) {
  inEditor(
      [](Song& song) {
        song.instruments.slots[0] = fourOperatorInstrument("four");
        onPage(song, 1, 2);
      },
      {keyC | withCtrl, down, down, keyV | withCtrl, keyZ | withAlt}, [](TrackerRig& rig) {
        const auto& slots = rig.song().instruments.slots;
        EXPECT_TRUE(std::memcmp(&slots[2], &slots[0], sizeof(Instrument)) == 0) << "all four operators";
        const SequencerState& play = rig.sequencer().state();
        EXPECT_EQ(play.trackNote[fourOperatorVoiceCount - 1].load(), 49);
        EXPECT_EQ(play.trackInstrument[fourOperatorVoiceCount - 1].load(), 3);
        EXPECT_EQ(play.trackNote[bassDrum].load(), 0) << "not the two-operator audition voice";
      });
}

}  // namespace
}  // namespace ktr::testing
