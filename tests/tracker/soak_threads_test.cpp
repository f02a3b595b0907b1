// A long session at speed: the tracker on the emulated PC plays a demo song for ten
// minutes of song time, the chip's time driven through the injectable clock many times
// faster than real time on a thread of its own, while a second thread types edits into
// the pattern editor as the window thread would. Afterwards the interrupts match the
// interval timer exactly, stopping leaves no voice keyed on, and the program's heap
// did not grow while it played.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "hw/opl_driver.h"
#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "platform/clock_thread.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/tick_scheduler.h"
#include "platform/vga_model.h"
#include "song/song_file.h"
#include "tracker_rig.h"

#include <malloc.h>

namespace ktr::testing {
namespace {

using namespace std::chrono_literals;

constexpr int keyF2 = 60, keyF7 = 65, keyF8 = 66, keyQ = 16;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under the sanitizers the chip and the program run some fifty times slower: a minute
// of song time and a few hundred keys show their races and memory errors as well, and
// their allocators keep freed memory back, so the heap is not weighed there.
constexpr bool sanitized = true;
constexpr double songSeconds = 60;
constexpr int warmUpKeys = 0, measuredKeys = 200;
constexpr auto keyPause = std::chrono::milliseconds(5);
constexpr auto framePause = std::chrono::milliseconds(5);
#else
constexpr bool sanitized = false;
constexpr double songSeconds = 600;
// Enough edits to fill the undo history (1000 steps, the oldest then dropped for each
// new one) before the heap is weighed, and a thousand more after.
constexpr int warmUpKeys = 2000, measuredKeys = 1000;
constexpr auto keyPause = std::chrono::milliseconds(1);
constexpr auto framePause = std::chrono::microseconds(200);
#endif

// Heap bytes in use.
long long heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

// The PC of the real program (PIT, interrupt controller, OPL3 card) with the test's
// display and disk.
struct SoakRig {
  SoakRig() {
    machine.machineBus().attach(pc::ports::keyboardData, 1, controller);
    dos.addDirectory("/HOME");
    dos.changeDirectory("/HOME");
    dos.addFile("/HOME/KTR.FNT", glyphFile(1));
    dos.addFile("/HOME/KTR.LGO", glyphFile(2));
  }
  Song& song() { return *static_cast<Song*>(memory.blocks.at(0)); }
  void post(std::vector<std::uint8_t> bytes) { controller.post(bytes); }

  platform::Machine machine{platform::MachineConfig{platform::ChipChoice::opl3}};
  platform::KeyboardController controller{machine.interrupts()};
  platform::VgaModel vga;
  FakeDos dos;
  ScriptedDisplay display;
  OplDriver driver{machine.bus(), machine.line()};
  VoiceController voices{driver};
  tracker::TickRelay relay;
  TickTimer timer{machine.bus(), machine.vectors(), machine.line(), dos, [this] { return relay.tick(); }};
  ui::TextScreen screen{vga, dos, machine.line()};
  ui::Keyboard keyboard{machine.bus(), machine.vectors(), machine.line()};
  tracker::Console console{screen, [](std::string_view) {}};
  CountingMemory memory;
  FakeExporter exporter;
  tracker::Devices devices{screen, keyboard, display, dos,    machine.line(), voices,
                           timer,  relay,    console, memory, exporter};
  platform::TickScheduler scheduler{machine};
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TrackerSoak, TenMinutesOfPlayWithEditsKeepTimeVoicesAndMemory) {
  SoakRig rig;
  const auto songFile = readFile(std::filesystem::path(KTR_SOURCE_DIR) / "songs" / "IRONWOOD.KTR");
  ASSERT_FALSE(songFile.empty());
  rig.dos.addFile("/HOME/SOAK.KTR", songFile);

  // The chip's clock: each pump runs 50 ms of chip time, as fast as the thread goes.
  std::atomic<long long> clockNs{0};
  platform::ClockThread clock(rig.scheduler, [&] { return std::chrono::nanoseconds(clockNs.load()); });
  std::atomic<bool> ticking{true};
  std::thread tick([&] {
    while (ticking.load()) {
      clockNs.fetch_add(50'000'000);
      clock.pump();
      // A moment off the interrupt line, or the program's thread could wait for it
      // for as long as the chip keeps it busy.
      std::this_thread::sleep_for(100us);
    }
  });
  rig.controller.start();

  auto step = [&](Step s) { rig.display.steps.push_back(std::move(s)); };
  auto tap = [&](int code) {
    step([&rig, code] { rig.post({static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code | 0x80)}); });
  };
  // Waits until the program has taken every key and the display passes again.
  auto settle = [&](int passes = 20) {
    for (int i = 0; i < passes; ++i) step([] { std::this_thread::sleep_for(1ms); });
  };

  std::uint64_t framesAtStart = 0, interruptsAtStart = 0, period = 0;
  long long heapAtStart = 0;
  std::atomic<bool> typing{false};

  // The logo looks for a key held down, so the space stays down a while.
  step([&] { rig.post({ui::scan::space}); });
  settle();
  step([&] { rig.post({ui::scan::space | 0x80}); });
  settle();
  step([&] {
    // The song loads as Load Music loads it, without its tempo changes, so the
    // interval timer keeps one period for the whole run.
    pc::InterruptLock lock(rig.machine.line());
    Song& song = rig.song();
    NoNewSongHooks hooks;
    newSong(song, hooks);
    SilentFileUi ui;
    ASSERT_TRUE(loadSongFile(song, rig.dos, ui, "SOAK.KTR"));
    updatePatternCount(song);
    updateOrderLength(song);
    song.deriveTrackCount();
    for (Pattern& pattern : song.patterns.patterns) {
      for (Track& track : pattern.tracks) {
        for (PatternCell& cell : track.rows) {
          if (cell.effect == 'T') cell = PatternCell{cell.note, cell.instrument, cell.volume, 0, 0};
        }
      }
    }
  });
  tap(keyF2);
  settle();
  tap(keyF7);
  settle();
  step([&] {
    pc::InterruptLock lock(rig.machine.line());
    framesAtStart = rig.scheduler.framesRun();
    interruptsAtStart = rig.scheduler.interruptsRaised();
    period = rig.machine.pit().period();
    rig.dos.setTimeOfDay(pc::TimeOfDay{0, 0, 0, 0});
    typing.store(true);
  });
  // The program waits and handles keys until the song has played its ten minutes.
  const auto songTime = [&] {
    return static_cast<double>(rig.scheduler.framesRun() - framesAtStart) / 49716.0;
  };
  // The heap is weighed from a tenth of the run in, once the warm-up keys are typed:
  // what the first keys and ticks set up has been allocated by then.
  std::atomic<int> typed{0};
  // The program's idle passes while it plays: the typist waits for one after each
  // key, as fingers never outrun the program for long.
  std::atomic<long> passes{0};
  bool warmedUp = false;
  int typedAtStart = 0;
  std::function<void()> playing = [&] {
    std::this_thread::sleep_for(framePause);
    passes.fetch_add(1);
    // The wall clock of the frame's play time follows the chip's time.
    const int seconds = static_cast<int>(songTime());
    rig.dos.setTimeOfDay(pc::TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60, 0});
    if (!warmedUp && songTime() >= songSeconds / 10 && typed.load() >= warmUpKeys) {
      warmedUp = true;
      typedAtStart = typed.load();
      heapAtStart = heapInUse();
    }
    // Ahead of the steps that follow, which wait for the end of the run.
    if (!warmedUp || songTime() < songSeconds || typed.load() < typedAtStart + measuredKeys)
      rig.display.steps.push_front(playing);
  };
  step(playing);

  std::thread typist([&] {
    // Notes, key offs, clears and moves in the note column: edits that leave the
    // tempo alone.
    const std::uint8_t keys[] = {44, 31, 45, 32, 46, 47, 16, 3, 17, 4, 18, 2, 52, 15, 0x48, 0x50};
    std::mt19937 random(20261224);
    while (!typing.load()) std::this_thread::sleep_for(1ms);
    while (typing.load()) {
      const std::uint8_t code = keys[random() % std::size(keys)];
      if (code == 0x48 || code == 0x50) {
        rig.post({0xE0, code, 0xE0, static_cast<std::uint8_t>(code | 0x80)});
      } else {
        rig.post({code, static_cast<std::uint8_t>(code | 0x80)});
      }
      typed.fetch_add(1);
      const long seen = passes.load();
      std::this_thread::sleep_for(keyPause);
      while (typing.load() && passes.load() == seen) std::this_thread::sleep_for(1ms);
    }
  });

  long long heapGrowth = 0;
  std::string playClock;
  std::uint64_t interrupts = 0, frames = 0;
  step([&] {
    typing.store(false);
    pc::InterruptLock lock(rig.machine.line());
    frames = rig.scheduler.framesRun() - framesAtStart;
    interrupts = rig.scheduler.interruptsRaised() - interruptsAtStart;
    heapGrowth = heapInUse() - heapAtStart;
    for (int column = 0; column < 79; ++column) playClock += static_cast<char>(rig.vga.cell(column, 12).character);
    EXPECT_EQ(rig.machine.pit().period(), period);
  });
  tap(keyF8);
  settle();
  step([&] {
    pc::InterruptLock lock(rig.machine.line());
    for (int channel = 0; channel < 9; ++channel) {
      EXPECT_EQ(rig.driver.shadow(0xB0 + channel) & 0x20, 0) << "channel " << channel << " keyed on after stop";
    }
    EXPECT_EQ(rig.driver.shadow(0xBD) & 0x1F, 0) << "a drum keyed on after stop";
  });
  // Ctrl stays down until the program has taken the Q.
  step([&] { rig.post({ui::scan::ctrl, keyQ, keyQ | 0x80}); });
  settle();
  step([&] { rig.post({ui::scan::ctrl | 0x80}); });
  settle();
  std::string question;
  step([&] { question = rig.vga.dumpCharacters(0, 49); });
  tap(ui::scan::left);  // OK (the unsaved question opens on Cancel)
  tap(ui::scan::enter);
  for (int i = 0; i < 200; ++i) step([] { std::this_thread::sleep_for(1ms); });

  int status = -1;
  try {
    status = tracker::runTracker(rig.devices);
  } catch (const ScriptEnd&) {
  }
  typing.store(false);
  typist.join();
  ticking.store(false);
  tick.join();
  rig.controller.stop();

  EXPECT_EQ(status, 0) << question;
  EXPECT_GE(static_cast<double>(frames) / 49716.0, songSeconds);
  // The song played all along: the frame shows it playing, for ten minutes.
  EXPECT_NE(playClock.find("Playing..."), std::string::npos) << playClock;
  unsigned hours = 0, minutes = 0, seconds = 0;
  const auto clockAt = playClock.find("Time ");
  ASSERT_NE(clockAt, std::string::npos) << playClock;
  ASSERT_EQ(std::sscanf(playClock.c_str() + clockAt, "Time %u:%u:%u", &hours, &minutes, &seconds), 3) << playClock;
  EXPECT_GE(hours * 3600 + minutes * 60 + seconds, songSeconds) << playClock;
  // Interrupts at exactly 1193180 / period per second of chip time.
  const double exact = static_cast<double>(frames) * 1193180.0 / 49716.0 / static_cast<double>(period);
  EXPECT_LE(std::abs(static_cast<double>(interrupts) - exact), 1.0) << "period " << period;
  // A key in flight may hold a few bytes; a leak per tick or per key would be far more.
  if (!sanitized) {
    EXPECT_LE(heapGrowth, 4096) << "the heap grew while the song played";
  }
}

}  // namespace
}  // namespace ktr::testing
