#include "player/player_program.h"

#include <gtest/gtest.h>

#include "tests/player/player_rig.h"

namespace ktr::test {
namespace {

// Expected at the start of the output in successful and failed runs alike.
const std::string banner = "\r\nKTR Play   Kestrune FM song player\r\n\r\n";

struct ProgramRun {
  explicit ProgramRun(ScriptedKeyboard& keyboard) : io{[this](std::string_view s) { out += s; }, keyboard} {
    // The machine's clock runs while the program waits for a key.
    io.pause = [this] { rig.ticks(5); };
    io.startClock = [this] {
      ++clockStarts;
      return clockWorks;
    };
    io.stopClock = [this] { ++clockStops; };
  }
  int run(std::optional<std::string> path) { return runPlayer(path, rig.player, io); }

  PlayerRig rig;
  std::string out;
  PlayerIo io;
  int clockStarts = 0;
  int clockStops = 0;
  bool clockWorks = true;
};

// The scripted key is ready from the first poll, so a count of zero polls shows that the program
// did not ask for one.
TEST(PlayerProgram, NoArgumentShowsTheUsageAndTouchesNoHardware) {
  ScriptedKeyboard keys(0, {'x'});
  ProgramRun run(keys);
  EXPECT_EQ(run.run(std::nullopt), 1);
  EXPECT_EQ(run.out, banner + "USAGE: KTRPLAY <.KTR>\r\n");
  EXPECT_TRUE(run.rig.bus.log().empty()) << "neither the chip nor the timer is touched";
  EXPECT_EQ(run.rig.vectors.getVector(pc::timerVector), run.rig.bios);
  EXPECT_EQ(run.clockStarts, 0);
  EXPECT_EQ(keys.polls, 0);
}

TEST(PlayerProgram, EveryLoadFailureGivesOneMessageAndRestoresTheTimer) {
  struct Case {
    const char* what;
    std::function<void(testing::FakeDos&)> prepare;
  };
  const std::vector<Case> cases = {
      {"missing file", [](testing::FakeDos&) {}},
      {"wrong signature", [](testing::FakeDos& dos) { dos.addFile("SONG.KTR", std::string(600, '\0')); }},
      {"bad instrument index",
       [](testing::FakeDos& dos) {
         auto song = makeSong();
         saveSong(*song, dos, "SONG.KTR");
         auto bytes = *dos.contents("SONG.KTR");
         // The song is saved correctly first and then changed in this one byte, so it passes the
         // signature check and fails on the index alone.
         bytes[52 + 256] = 99;  // first instrument record's slot index
         dos.addFile("SONG.KTR", bytes);
       }},
  };
  for (const Case& c : cases) {
    ScriptedKeyboard keys(0, {'x'});
    ProgramRun run(keys);
    c.prepare(run.rig.dos);
    EXPECT_EQ(run.run("SONG.KTR"), 1) << c.what;
    EXPECT_EQ(run.out, banner + "\r\nKTR file open error.\r\n") << c.what;
    EXPECT_EQ(run.rig.vectors.getVector(pc::timerVector), run.rig.bios) << c.what;
    const auto writes = run.rig.bus.writes();
    // Port 0x43 takes the timer's command, counter 0 with low then high byte, and port 0x40 the
    // two halves of the divisor 0xFFFF, which gives about 18.2 interrupts a second. The search
    // wants the three writes in a row, as another write between them could be taken for half of
    // the divisor.
    const std::vector<testing::PortAccess> restore = {testing::outAccess(0x43, 0x34),
                                                       testing::outAccess(0x40, 0xFF),
                                                       testing::outAccess(0x40, 0xFF)};
    EXPECT_NE(std::search(writes.begin(), writes.end(), restore.begin(), restore.end()), writes.end())
        << c.what << ": the interval timer is programmed back";
    // A failed load returns at once and does not wait for a key.
    EXPECT_EQ(keys.polls, 0) << c.what;
    EXPECT_EQ(run.clockStarts, 0) << c.what;
    EXPECT_EQ(run.rig.dos.openFileCount(), 0) << c.what;
  }
}

TEST(PlayerProgram, PlaysUntilAKeyAndDrainsTheWholeKeystroke) {
  // A cursor key as a terminal sends it, arriving after 20 polls.
  ScriptedKeyboard keys(20, {0x1B, '[', 'A'});
  ProgramRun run(keys);
  auto song = makeSong();
  song->order.entries[0] = 0;
  song->patterns.cell(0, 0, 0) = cell(49, 1, 64);
  saveSong(*song, run.rig.dos, "SONG.KTR");

  EXPECT_EQ(run.run("SONG.KTR"), 0);
  EXPECT_EQ(run.out, banner + "Playing... \r\nPlaying Completed.\r\n");
  EXPECT_EQ(keys.left(), 0u) << "nothing of the key is left for the shell";
  // One read for each byte of the sequence: escape, bracket and letter. Stopping after the first
  // would leave two characters behind.
  EXPECT_EQ(keys.reads, 3);
  EXPECT_EQ(run.rig.vectors.getVector(pc::timerVector), run.rig.bios);
  EXPECT_FALSE(run.rig.player.playing());
  EXPECT_EQ(run.rig.player.slot(0).loaded, 0) << "unloaded at the end";
  EXPECT_EQ(run.clockStarts, 1);
  EXPECT_EQ(run.clockStops, 1);
  // The note was keyed on while waiting: register B0 with the key-on bit.
  bool keyedOn = false;
  // Looks through the whole log, since the key-on may be followed by later writes to the same
  // register.
  for (const auto& w : run.rig.registerWrites()) keyedOn = keyedOn || (w.reg == 0xB0 && (w.value & 0x20) != 0);
  EXPECT_TRUE(keyedOn);
}

// The sound output asked for by name is not there: nothing plays and the run fails.
TEST(PlayerProgram, AClockThatCannotStartEndsTheRunBeforeItPlays) {
  ScriptedKeyboard keys(0, {'x'});
  ProgramRun run(keys);
  run.clockWorks = false;
  auto song = makeSong();
  song->order.entries[0] = 0;
  song->patterns.cell(0, 0, 0) = cell(49, 1, 64);
  saveSong(*song, run.rig.dos, "SONG.KTR");
  EXPECT_EQ(run.run("SONG.KTR"), 1);
  EXPECT_EQ(run.out, banner);
  EXPECT_EQ(keys.polls, 0);
  EXPECT_EQ(run.clockStops, 1);
  EXPECT_EQ(run.rig.vectors.getVector(pc::timerVector), run.rig.bios);
  EXPECT_EQ(run.rig.player.slot(0).loaded, 0);
  for (const auto& w : run.rig.registerWrites()) EXPECT_FALSE(w.reg == 0xB0 && (w.value & 0x20) != 0);
}

TEST(PlayerProgram, AnEmptyFirstEntryWaitsSilentlyForAKey) {
  ScriptedKeyboard keys(10, {'q'});
  ProgramRun run(keys);
  auto song = makeSong();
  song->patterns.cell(0, 0, 0) = cell(49, 1, 64);  // a pattern the order never names
  saveSong(*song, run.rig.dos, "EMPTY.KTR");
  bool stoppedWhileWaiting = false;
  bool keyedOn = false;
  // Replaces the pause set up by ProgramRun, so it has to run the ticks itself before looking at
  // the state.
  run.io.pause = [&] {
    run.rig.ticks(5);
    // Overwritten at each pause, so the value checked at the end is that of the last one, while
    // keyedOn below remembers a note from any of them.
    stoppedWhileWaiting = run.rig.player.sequencer().state().playMode == playStopped;
    for (const auto& w : run.rig.registerWrites()) keyedOn = keyedOn || (w.reg == 0xB0 && (w.value & 0x20) != 0);
  };
  EXPECT_EQ(run.run("EMPTY.KTR"), 0);
  EXPECT_TRUE(stoppedWhileWaiting) << "the Sequencer stops at its first row";
  EXPECT_FALSE(keyedOn);
  EXPECT_GE(keys.polls, 10) << "the program still waits for the key";
  EXPECT_EQ(run.out, banner + "Playing... \r\nPlaying Completed.\r\n");
}

TEST(PlayerProgram, ASongThatReachesItsEndStartsAgain) {
  ScriptedKeyboard keys(1000, {' '});
  ProgramRun run(keys);
  auto song = makeSong(modeMelodic, 1, 125);  // a row per tick
  song->order.entries[0] = 0;
  song->patterns.cell(0, 0, 0) = cell(49, 1, 64);
  saveSong(*song, run.rig.dos, "LOOP.KTR");
  int restarts = 0;
  int lastRow = 0;
  run.io.pause = [&] {
    run.rig.ticks(1);
    const int row = run.rig.player.sequencer().state().row;
    // Rows count upward within a pattern, so a smaller row than at the last pause means the song
    // has wrapped round, for example from 63 to 0.
    if (row < lastRow) ++restarts;
    lastRow = row;
  };
  EXPECT_EQ(run.run("LOOP.KTR"), 0);
  // At one tick a pause and one row a tick, 1000 rows hold 15 full passes of 64. Asking for 10
  // leaves room for the start and for polls without a pause.
  EXPECT_GE(restarts, 10) << "1000 rows play the 64-row song over and over";
}

// A song that stops at an empty order entry: its last notes are keyed off with
// their levels kept, as the render ends, and a note that never dies out fades over
// the render's last second of a tail and releases at once; the key is still awaited.
TEST(PlayerProgram, ASongThatStopsReleasesItsLastNotesAsTheRenderDoes) {
  constexpr int ticksPerSecond = 50;  // tempo 125
  ScriptedKeyboard keys(140, {' '});   // 140 pauses of 5 ticks: 14 s
  ProgramRun run(keys);
  auto song = makeSong(modeMelodic, 1, 125);
  song->instruments.slots[0].operators[1].releaseRate = 0;  // held after its key off
  song->order.entries[0] = 0;
  song->patterns.cell(0, 0, 0) = cell(49, 1, 64);
  song->patterns.cell(0, 1, 0) = cell(0, 0, volumeNone, 'B', 1);  // to the empty entry 1
  saveSong(*song, run.rig.dos, "HELD.KTR");
  // The writes made up to each tick.
  std::vector<std::size_t> writesByTick;
  run.io.pause = [&] {
    for (int i = 0; i < 5; ++i) {
      run.rig.ticks(1);
      writesByTick.push_back(run.rig.registerWrites().size());
    }
  };
  EXPECT_EQ(run.run("HELD.KTR"), 0);
  EXPECT_GE(keys.polls, 140) << "the program still waits for the key";
  const auto writes = run.rig.registerWrites();
  ASSERT_GE(writesByTick.size(), static_cast<std::size_t>(11 * ticksPerSecond));
  const auto between = [&](double from, double to) {
    const auto at = [&](double seconds) { return writesByTick.at(static_cast<std::size_t>(seconds * ticksPerSecond)); };
    return std::vector<testing::RegisterWrite>(writes.begin() + static_cast<std::ptrdiff_t>(at(from)),
                                               writes.begin() + static_cast<std::ptrdiff_t>(at(to)));
  };
  constexpr int carrierLevel = 0x43;  // channel 0's second operator
  // The end (the second row step): keys off, no level lowered.
  bool keyedOff = false;
  for (const auto& w : between(0.0, 8.9)) {
    EXPECT_FALSE(w.reg >= 0x40 && w.reg <= 0x55) << w << ": a level changed at the end";
    keyedOff = keyedOff || (w.reg == 0xB0 && (w.value & 0x20) == 0);
  }
  EXPECT_TRUE(keyedOff);
  // The last second of the render's ten: the carrier's attenuation only rises, to 63.
  int attenuation = 0;
  int steps = 0;
  for (const auto& w : between(8.9, 10.1)) {
    if (w.reg != carrierLevel) continue;
    EXPECT_GE(w.value & 63, attenuation) << w;
    attenuation = w.value & 63;
    ++steps;
  }
  EXPECT_GE(steps, 20) << "a fade, not a cut";
  EXPECT_EQ(attenuation, 63);
  bool released = false;
  for (const auto& w : between(9.9, 10.1)) released = released || (w.reg == 0x83 && (w.value & 0x0F) == 0x0F);
  EXPECT_TRUE(released) << "at the fastest release rate, so nothing sounds 47 dB down";
  EXPECT_TRUE(between(10.1, 13.9).empty()) << "then nothing until the key";
}

}  // namespace
}  // namespace ktr::test
