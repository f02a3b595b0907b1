/*
 * Drives Keyboard on a single thread: ScriptedPorts supplies the scan codes and the interrupt
 * table raises the keyboard vector, so a byte has been handled by the time the raise returns. The
 * tests follow two separate results of the same bytes, the queue emptied by getKey and the held
 * flags behind isKeyDown and firstKeyDown. Installation reads the port too, so its acknowledges
 * must be scripted beforehand, as Rig does.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/interrupt_table.h"
#include "ui/keyboard.h"

namespace ktr::ui {
namespace {

// Port 60h plays back scripted bytes; every write is logged.
class ScriptedPorts final : public pc::PortBus {
 public:
  std::deque<std::uint8_t> input;
  std::uint8_t idle = 0xFF;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  std::uint8_t in8(std::uint16_t port) override {
    // Only a read of the data port takes a byte, so reading another port cannot shift the script.
    if (port != pc::ports::keyboardData || input.empty()) return idle;
    const std::uint8_t v = input.front();
    input.pop_front();
    return v;
  }
  void out8(std::uint16_t port, std::uint8_t value) override { writes.push_back({port, value}); }
};

// Members are built in the order declared: vectors needs line, and keyboard needs the three before
// it, so keyboard has to stay last.
struct Rig {
  pc::InterruptLine line;
  platform::InterruptTable vectors{line};
  ScriptedPorts ports;
  Keyboard keyboard{ports, vectors, line};

  Rig() {
    ports.input = {0xFA, 0xFA};  // the two acknowledges of the LED command
    keyboard.installKeyboard();
    // Drops the LED command from the log, leaving only writes made after installation.
    ports.writes.clear();
  }
  // The controller delivering bytes, one interrupt each.
  void type(std::initializer_list<std::uint8_t> bytes) {
    // Queue and raise alternate, so with an empty script the handler finds exactly its own byte at
    // the front.
    for (std::uint8_t b : bytes) {
      ports.input.push_back(b);
      vectors.raise(pc::keyboardVector);
    }
  }
};

TEST(Keyboard, InstallSavesTheVectorSwitchesLedsOffAndRemoveRestoresIt) {
  pc::InterruptLine line;
  platform::InterruptTable vectors(line);
  int previousCalls = 0;
  const pc::InterruptHandler previous{[](void* c) { ++*static_cast<int*>(c); }, &previousCalls};
  vectors.setVector(pc::keyboardVector, previous);
  ScriptedPorts ports;
  ports.input = {0x1E, 0xFA, 0x9E, 0xFA};  // stray bytes before each acknowledge are skipped
  Keyboard keyboard(ports, vectors, line);
  keyboard.installKeyboard();
  // 0xED announces an LED setting and 0x00 is the setting with all of them off. Each of the two
  // bytes is acknowledged by its own 0xFA, hence two in the script.
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> led = {{0x60, 0xED}, {0x60, 0x00}};
  EXPECT_EQ(ports.writes, led);
  EXPECT_TRUE(ports.input.empty());
  EXPECT_FALSE(vectors.getVector(pc::keyboardVector) == previous);

  ports.input = {0x10};
  vectors.raise(pc::keyboardVector);
  EXPECT_EQ(keyboard.isKeyDown(16), 1);
  EXPECT_EQ(ports.writes.back(), (std::pair<std::uint16_t, std::uint8_t>{0x20, 0x20}));  // end of interrupt
  EXPECT_EQ(previousCalls, 0);  // the previous handler is never chained

  keyboard.removeKeyboard();
  EXPECT_TRUE(vectors.getVector(pc::keyboardVector) == previous);
}

TEST(Keyboard, InstallClearsHeldKeysButNotTheQueueAndGivesUpOnASilentController) {
  Rig rig;
  // No break codes follow, so both keys are still held when the keyboard is removed and only the
  // second installation can clear their flags.
  rig.type({0x1E, 0x2A});
  rig.keyboard.removeKeyboard();
  rig.ports.input.clear();  // no acknowledge ever comes: the waits are bounded
  rig.keyboard.installKeyboard();
  EXPECT_EQ(rig.keyboard.firstKeyDown(), 0);
  EXPECT_EQ(rig.keyboard.getKey(), 0x1E);
  EXPECT_EQ(rig.keyboard.getKey(), 0x2A);
}

TEST(Keyboard, EmptyQueueGivesZeroAtOnce) {
  Rig rig;
  EXPECT_EQ(rig.keyboard.getKey(), 0);
  EXPECT_EQ(rig.keyboard.firstKeyDown(), 0);
}

TEST(Keyboard, The51stPressIsDroppedButItsFlagFollowsTheKey) {
  Rig rig;
  for (int i = 0; i < 50; ++i) rig.type({0x10});  // Q, 50 typematic makes
  rig.type({0x1E});                               // A, the 51st
  EXPECT_EQ(rig.keyboard.isKeyDown(0x1E), 1);
  rig.type({0x9E});
  EXPECT_EQ(rig.keyboard.isKeyDown(0x1E), 0);
  // The 50 makes of Q filled the queue. A left no entry, although its make set the flag and its
  // break cleared it again.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(rig.keyboard.getKey(), 0x10) << i;
  EXPECT_EQ(rig.keyboard.getKey(), 0);
}

TEST(Keyboard, TypematicRepeatsAreTakenOneByOne) {
  Rig rig;
  // 0xC8 is 0x48 with bit 7 set, the break of the same key. It clears the flag and adds no entry,
  // so three makes give three keys.
  rig.type({0x48, 0x48, 0x48, 0xC8});  // Up held for three makes, then let go
  EXPECT_EQ(rig.keyboard.isKeyDown(72), 0);
  EXPECT_EQ(rig.keyboard.getKey(), 72);
  EXPECT_EQ(rig.keyboard.getKey(), 72);
  EXPECT_EQ(rig.keyboard.getKey(), 72);
  EXPECT_EQ(rig.keyboard.getKey(), 0);
}

TEST(Keyboard, ExtendedKeysReadLikeTheirTwins) {
  struct Case {
    std::uint8_t make, code;
  };
  // Right Ctrl, right Alt, the cursor block, keypad Enter and keypad slash.
  const Case cases[] = {{0x1D, 29}, {0x38, 56}, {0x48, 72}, {0x4B, 75}, {0x4D, 77}, {0x50, 80},
                        {0x47, 71}, {0x4F, 79}, {0x49, 73}, {0x51, 81}, {0x52, 82}, {0x53, 83},
                        {0x1C, 28}, {0x35, 53}};
  for (const Case& c : cases) {
    // A new Rig for each key, so that a flag or entry left by one cannot affect the next.
    Rig rig;
    // 0xE0 has bit 7 set and so resembles the break of code 96, beyond the last table code 89. It
    // must add no entry, or getKey would not give the key itself first.
    rig.type({0xE0, c.make});
    EXPECT_EQ(rig.keyboard.isKeyDown(c.code), 1) << int{c.code};
    EXPECT_EQ(rig.keyboard.getKey(), c.code);
    rig.type({0xE0, static_cast<std::uint8_t>(c.make | 0x80)});
    EXPECT_EQ(rig.keyboard.isKeyDown(c.code), 0) << int{c.code};
    EXPECT_EQ(rig.keyboard.firstKeyDown(), 0) << "prefix left a flag for " << int{c.code};
  }
}

TEST(Keyboard, CodesOutsideTheTableLeaveItAlone) {
  Rig rig;
  // Codes 90-127 as makes and breaks, the prefixes, the acknowledge and 0.
  for (int v = 90; v < 128; ++v) rig.type({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v | 0x80)});
  // Without bit 7 these are 96, 97, 122, 126, 0, 0 and 127: beyond the table, or the code 0 that
  // firstKeyDown returns when nothing is held.
  rig.type({0xE0, 0xE1, 0xFA, 0xFE, 0x00, 0x80, 0xFF});
  EXPECT_EQ(rig.keyboard.firstKeyDown(), 0);
  for (int code = -5; code <= 300; ++code) EXPECT_EQ(rig.keyboard.isKeyDown(code), 0) << code;
  // Their makes may queue; they are taken like any other entry.
  EXPECT_EQ(rig.keyboard.getKey(), 90);
}

TEST(Keyboard, FirstKeyDownIsTheLowestHeldCode) {
  Rig rig;
  rig.type({0x1E, 0x10});  // A then Q
  EXPECT_EQ(rig.keyboard.firstKeyDown(), 16);
  // 0x90 is the break of Q, which leaves A, code 30, as the lowest.
  rig.type({0x90});
  EXPECT_EQ(rig.keyboard.firstKeyDown(), 30);
  rig.type({0x59});  // code 89, the last of the table
  rig.type({0x9E});
  EXPECT_EQ(rig.keyboard.firstKeyDown(), 89);
}

TEST(Keyboard, FlushZeroesPendingEntriesAndNewKeysQueueBehindThem) {
  Rig rig;
  rig.type({0x1E, 0x30, 0x2E});
  rig.keyboard.flushKeys();
  rig.type({0x20});
  // The three flushed entries keep their places and read as 0, ahead of the later 0x20. After a
  // flush, a 0 from getKey is thus no proof that the queue is empty.
  EXPECT_EQ(rig.keyboard.getKey(), 0);
  EXPECT_EQ(rig.keyboard.getKey(), 0);
  EXPECT_EQ(rig.keyboard.getKey(), 0);
  EXPECT_EQ(rig.keyboard.getKey(), 0x20);
  EXPECT_EQ(rig.keyboard.getKey(), 0);
  rig.keyboard.flushKeys();
  EXPECT_EQ(rig.keyboard.getKey(), 0);
}

TEST(Keyboard, ScanToCharBothTables) {
  struct Case {
    int code;
    int plain, shifted;
  };
  // A result of 0 means no character. Backspace (14), Tab (15) and Enter (28) give it too, so they
  // have to be recognised by scan code; -1 and 200 show that codes outside the table are accepted.
  const Case cases[] = {
      {30, 'a', 'A'}, {2, '1', '!'}, {11, '0', ')'}, {12, '-', '_'}, {13, '=', '+'}, {16, 'q', 'Q'},
      {26, '[', '{'}, {27, ']', '}'}, {39, ';', ':'}, {40, '\'', '"'}, {43, '\\', '|'}, {44, 'z', 'Z'},
      {51, ',', '<'}, {52, '.', '>'}, {53, '/', '?'}, {57, ' ', ' '}, {41, 0, 0}, {58, 0, 0},
      {1, 0, 0},      {0, 0, 0},     {14, 0, 0},     {15, 0, 0},     {28, 0, 0},     {29, 0, 0},
      {42, 0, 0},     {54, 0, 0},    {55, 0, 0},     {56, 0, 0},     {-1, 0, 0},     {200, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Keyboard::scanToChar(c.code, false), c.plain) << c.code;
    EXPECT_EQ(Keyboard::scanToChar(c.code, true), c.shifted) << c.code;
  }
  // Every letter key gives its lower case plain and its capital shifted.
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // Scan codes rise by one along a letter row, so 'd', third in the second row, is 30 + 2 = 32.
  const int first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i] != 0; ++i) {
      EXPECT_EQ(Keyboard::scanToChar(first[r] + i, false), rows[r][i]);
      EXPECT_EQ(Keyboard::scanToChar(first[r] + i, true), rows[r][i] - 'a' + 'A');
    }
  }
}

}  // namespace
}  // namespace ktr::ui
