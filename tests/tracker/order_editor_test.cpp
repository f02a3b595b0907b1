// The order editor in the running program: scripted keys in, the OrderList and the
// cells of its column out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "golden.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

// These tests run the order editor inside the whole program, on a rig with a scripted keyboard and
// a readable screen. openWith() fills the order list in memory and then opens the editor with F11;
// each test lines up keys and checks after it, and rig.run() plays them in order. The list has 256
// entries, shown 32 at a time on rows 17-48. Its top entry and cursor are kept in the song's order
// list, so the checks can compare them with the cursor on the screen. Length and colours are
// checked in a later step than the change that causes them, after the program has had its turn.
constexpr int f6 = 64, f7 = 65, f8 = 66, f11 = 87;
constexpr int keyN = 49, keyA = 30;
// Scan codes of the digits 1-9 and 0.
constexpr int digitKey(int d) { return d == 0 ? 11 : d + 1; }

// Returns the column first and then the row, the same order as attr() but the reverse of text().
std::pair<int, int> cursorPos(const TrackerRig& rig) {
  auto frame = std::make_unique<platform::VgaFrame>();
  rig.vga.snapshot(*frame);
  return {frame->cursorColumn, frame->cursorRow};
}

// Entries from..from+count-1 as "12 -- 03".
std::string entries(const OrderList& order, int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) {
    const int v = order.entries[static_cast<std::size_t>(i)];
    if (!out.empty()) out += ' ';
    // Values below 10 get a leading zero, so entries up to 99 take two characters. KeyCase relies
    // on this width to work out how many entries to compare.
    out += v == orderEmpty ? std::string("--") : (v < 10 ? "0" : "") + std::to_string(v);
  }
  return out;
}

// Starts the program, sets the list up and opens the order editor.
void openWith(TrackerRig& rig, std::vector<std::pair<int, int>> set, int top, int cursor) {
  rig.passLogo();
  // The lambda runs only in rig.run(), after this function has returned, so the list and both
  // positions are captured by value. Only the rig, which the test owns, is captured by reference.
  rig.check([&rig, set, top, cursor] {
    OrderList& order = rig.song().order;
    // Entries not named in the set keep their new-song value, which the tests expect to be empty.
    for (auto [index, value] : set) order.entries[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
    order.topEntry = static_cast<std::uint16_t>(top);
    order.cursor = static_cast<std::uint16_t>(cursor);
  });
  // F11 comes after the check, so the editor opens with the list and position already in place.
  rig.tap(f11);
}

TEST(OrderEditor, ColumnMatchesTheGoldenDump) {
  TrackerRig rig;
  openWith(rig, {{0, 0}, {1, 1}, {2, 12}, {3, 99}, {5, 7}}, 0, 2);
  rig.check([&] {
    expectGolden("order_editor", rig.dump(15, 49));
    EXPECT_EQ(rig.cursorShape(), std::make_pair(0, 12));
    // The cursor is on the tens digit in column 38; entry 2 with top entry 0 is on row 17 + 2 =
    // 19.
    EXPECT_EQ(cursorPos(rig), std::make_pair(38, 19));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(OrderEditor, TheLastPageShowsEntries224To255) {
  TrackerRig rig;
  openWith(rig, {{224, 4}, {255, 9}}, 224, 255);
  rig.check([&] {
    // The entry number takes columns 34-36 and its value 38-39. The two are read apart and joined,
    // so entry 224 with value 4 gives "22404".
    EXPECT_EQ(rig.text(17, 34, 3) + rig.text(17, 38, 2), "22404");
    EXPECT_EQ(rig.text(18, 34, 3) + rig.text(18, 38, 2), "225--");
    EXPECT_EQ(rig.text(48, 34, 3) + rig.text(48, 38, 2), "25509");
    EXPECT_EQ(cursorPos(rig), std::make_pair(38, 48));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// One row of the key table: the list and position before, the keys, then the position and entries
// expected after.
struct KeyCase {
  const char* what;
  std::vector<std::pair<int, int>> set;  // entries before
  // The cursor is an index into the whole list, not into the page, so it must be from top to top +
  // 31 to be visible.
  int top, cursor;
  std::vector<int> keys;
  // The digit is 0 for the tens and 1 for the units.
  int wantTop, wantCursor, wantDigit;
  int from;  // entries from here compared with `want`
  const char* want;
};

TEST(OrderEditor, KeysMoveTypeInsertAndDelete) {
  using namespace ui::scan;
  const KeyCase cases[] = {
      {"two digits on an empty entry", {}, 0, 4, {digitKey(1), digitKey(2)}, 0, 5, 0, 3, "-- 12 --"},
      {"one digit: the tens, cursor stays", {{4, 47}}, 0, 4, {digitKey(5)}, 0, 4, 1, 4, "57"},
      {"units digit on 47", {{4, 47}}, 0, 4, {right, digitKey(3)}, 0, 5, 0, 4, "43 --"},
      {"Left and Right stay within the two digits", {}, 0, 0, {left, right, right}, 0, 0, 1, 0, "--"},
      {"Right then Left", {}, 0, 0, {right, left, left}, 0, 0, 0, 0, "--"},
      {"a damaged entry starts from 0", {{4, 200}}, 0, 4, {right, digitKey(5)}, 0, 5, 0, 4, "05"},
      {"units digit scrolls at the bottom row", {}, 0, 31, {right, digitKey(9)}, 1, 32, 0, 31, "09"},
      {"Insert opens an empty entry", {{0, 0}, {1, 1}, {2, 2}}, 0, 1, {insert}, 0, 1, 0, 0, "00 -- 01 02 --"},
      {"Insert drops the last entry", {{254, 6}, {255, 7}}, 169, 200, {insert}, 169, 200, 0, 254, "-- 06"},
      {"Insert on entry 255 only empties it", {{254, 6}, {255, 7}}, 224, 255, {insert}, 224, 255, 0, 254, "06 --"},
      {"Delete closes the gap", {{0, 0}, {1, 1}, {2, 2}}, 0, 1, {del}, 0, 1, 0, 0, "00 02 -- --"},
      {"Delete pulls entry 255 up and empties it", {{254, 6}, {255, 7}}, 0, 0, {del}, 0, 0, 0, 253, "06 07 --"},
      {"Delete on entry 255 only empties it", {{254, 6}, {255, 7}}, 224, 255, {del}, 224, 255, 0, 254, "06 --"},
      {"Up at entry 0", {}, 0, 0, {up}, 0, 0, 0, 0, "--"},
      {"Down at entry 255", {}, 224, 255, {down}, 224, 255, 0, 0, "--"},
      {"Up above the top row scrolls", {}, 5, 5, {up}, 4, 4, 0, 0, "--"},
      {"Down below the bottom row scrolls", {}, 0, 31, {down}, 1, 32, 0, 0, "--"},
      {"Page Down: bottom row, then a page", {}, 0, 5, {pageDown, pageDown}, 32, 63, 0, 0, "--"},
      {"Page Down on the last page", {}, 224, 255, {pageDown}, 224, 255, 0, 0, "--"},
      {"Page Down stops at 224", {}, 200, 231, {pageDown}, 224, 255, 0, 0, "--"},
      {"Page Up: top row, then a page", {}, 40, 50, {pageUp, pageUp}, 8, 8, 0, 0, "--"},
      {"Page Up stops at 0", {}, 10, 10, {pageUp}, 0, 0, 0, 0, "--"},
      {"N on entry 0 does nothing", {}, 0, 0, {keyN}, 0, 0, 0, 0, "--"},
      {"N writes consecutive numbers", {{0, 5}}, 0, 1, {keyN, keyN, keyN}, 0, 4, 0, 0, "05 06 07 08 --"},
      {"N after 99 only moves", {{0, 99}}, 0, 1, {keyN}, 0, 2, 0, 0, "99 -- --"},
      {"N after an empty entry only moves", {{2, 3}}, 0, 2, {keyN}, 0, 3, 0, 1, "-- 03"},
      {"other keys do nothing", {{0, 1}}, 0, 0, {keyA, 15}, 0, 0, 0, 0, "01"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TrackerRig rig;
    openWith(rig, c.set, c.top, c.cursor);
    for (int key : c.keys) rig.tap(key);
    rig.check([&rig, &c] {
      const OrderList& order = rig.song().order;
      EXPECT_EQ(order.topEntry, c.wantTop);
      EXPECT_EQ(order.cursor, c.wantCursor);
      const int count = static_cast<int>((std::string(c.want).size() + 1) / 3);
      EXPECT_EQ(entries(order, c.from, count), c.want);
      EXPECT_EQ(cursorPos(rig), std::make_pair(38 + c.wantDigit, 17 + c.wantCursor - c.wantTop));
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(OrderEditor, WithCtrlHeldOnlyF7Acts) {
  TrackerRig rig;
  openWith(rig, {{0, 1}, {1, 2}}, 0, 0);
  // Each of these keys changes the list or the cursor when pressed alone. With Ctrl held, all of
  // them must leave both as they were.
  for (int key : {digitKey(3), ui::scan::insert, ui::scan::del, ui::scan::down, ui::scan::right}) rig.ctrl(key);
  rig.check([&] {
    EXPECT_EQ(entries(rig.song().order, 0, 3), "01 02 --");
    EXPECT_EQ(rig.song().order.cursor, 0);
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playStopped);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// The list ends at its first empty entry once the editor is idle; the panel's order
// line and song playback follow it.
TEST(OrderEditor, LengthFollowsTheFirstEmptyEntry) {
  TrackerRig rig;
  // Entry 2 is left empty on purpose: the length is 2 although entry 3 is in use behind the gap.
  openWith(rig, {{0, 0}, {1, 1}, {3, 3}}, 0, 2);
  rig.check([&] { EXPECT_EQ(rig.song().order.length, 2); });
  // Typing 02 fills the gap, so the length jumps to 4, and the second digit moves the cursor on to
  // entry 3.
  rig.taps({digitKey(0), digitKey(2)});
  rig.check([&] { EXPECT_EQ(rig.song().order.length, 4); });
  rig.tap(ui::scan::del);  // the cursor is on entry 3 now
  rig.check([&] { EXPECT_EQ(rig.song().order.length, 3); });
  // Fills the list directly, with no key pressed. The length is read in the next check because the
  // program recounts it between the two steps.
  rig.check([&] {
    OrderList& order = rig.song().order;
    for (auto& e : order.entries) e = 1;
  });
  // With no empty entry to stop at, the length is the full 256, which is one more than a byte can
  // hold.
  rig.check([&] { EXPECT_EQ(rig.song().order.length, 256); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Ctrl+F7 plays the song from the cursor entry; its number is white only while the
// song plays there.
TEST(OrderEditor, CtrlF7PlaysFromTheCursorAndThePlayedEntryIsWhite) {
  TrackerRig rig;
  openWith(rig, {{0, 0}, {1, 1}, {2, 2}}, 0, 1);
  rig.ctrl(f7);
  rig.check([&] {
    const SequencerState& play = rig.sequencer().state();
    EXPECT_EQ(play.playMode.load(), playSongMode);
    // Ctrl+F7 only sets the play mode; the rig calls the timer interrupt by hand so that the
    // sequencer moves to its first row.
    rig.timerInterrupt();
    EXPECT_EQ(play.orderIndex.load(), 1);
    EXPECT_EQ(play.row.load(), 0);
  });
  // A separate step, so that the screen is drawn again after the interrupt has set the order
  // index.
  rig.check([&] {
    // Columns 34 and 36 are the first and last digit of the entry number. Entry 1 is on row 18;
    // the rows above and below must keep the usual 0x90.
    EXPECT_EQ(rig.attr(34, 18), 0x9F);
    EXPECT_EQ(rig.attr(36, 18), 0x9F);
    EXPECT_EQ(rig.attr(34, 17), 0x90);
    EXPECT_EQ(rig.attr(34, 19), 0x90);
  });
  rig.tap(f6);  // pattern play: orderIndex stays 0 and nothing is white
  rig.check([&] { rig.timerInterrupt(); });
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playPatternMode);
    // Order index 0 alone must not colour entry 0: the play mode has to be song play as well. All
    // 32 rows are looked at, so a leftover white number on row 18 would show too.
    for (int row = 17; row < 49; ++row) EXPECT_EQ(rig.attr(34, row), 0x90) << row;
  });
  rig.tap(f7);  // F7 alone is the global key: current pattern 0 is entry 0
  rig.check([&] { rig.timerInterrupt(); });
  rig.check([&] { EXPECT_EQ(rig.attr(34, 17), 0x9F); });
  rig.tap(f8);
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playStopped);
    // Stopping takes the white off again, although nothing in the list has changed.
    EXPECT_EQ(rig.attr(34, 17), 0x90);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// The cursor, its top entry and the digit outlive a trip to another screen and a New
// Song.
TEST(OrderEditor, PositionSurvivesScreensAndNewSong) {
  TrackerRig rig;
  openWith(rig, {}, 10, 20);
  // Moves to the units digit, the third part of the position that has to survive.
  rig.tap(ui::scan::right);
  rig.tap(88);  // F12
  rig.ctrl(49);  // Ctrl+N, then OK
  // New Song asks first; Left selects OK before Enter confirms it.
  rig.taps({ui::scan::left, ui::scan::enter});
  rig.tap(f11);
  rig.check([&] {
    EXPECT_EQ(rig.song().order.topEntry, 10);
    EXPECT_EQ(rig.song().order.cursor, 20);
    // Column 39 is the units digit, and row 27 is 17 + 20 - 10, so the digit, cursor and top entry
    // are all as they were left.
    EXPECT_EQ(cursorPos(rig), std::make_pair(39, 27));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
