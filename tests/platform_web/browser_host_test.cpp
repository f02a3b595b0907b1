#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/text_renderer.h"
#include "platform/tick_scheduler.h"
#include "platform/vga_model.h"
#include "platform/web/browser_dos.h"
#include "platform/web/browser_host.h"
#include "testing/fake_dos.h"

namespace ktr::platform::web {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The page: a clock that moves only when the host sleeps, with things to do at given
// times while it sleeps, as the browser's event loop runs them.
class FakePage final : public Page {
 public:
  void showFrame(const std::uint8_t* rgba, const PixelRect& area, std::uint64_t frameNumber) override {
    shown.assign(rgba, rgba + 4 * screenWidth * screenHeight);
    areas.push_back(area);
    frameNumbers.push_back(frameNumber);
  }
  void playAudio(const std::int16_t*, std::size_t frames) override { audioFrames += frames; }
  double now() override { return clock; }
  void sleep(int ms) override {
    ++sleeps;
    const double until = clock + ms;
    while (!events.empty() && events.begin()->first <= until) {
      clock = std::max(clock, events.begin()->first);
      auto action = events.begin()->second;
      events.erase(events.begin());
      action();
    }
    clock = until;
  }
  void at(double ms, std::function<void()> action) { events.emplace(ms, std::move(action)); }

  double clock = 1000;
  int sleeps = 0;
  std::multimap<double, std::function<void()>> events;
  Bytes shown;
  std::vector<std::uint64_t> frameNumbers;
  std::vector<PixelRect> areas;
  std::size_t audioFrames = 0;
};

struct Rig {
  Machine machine{MachineConfig{ChipChoice::opl3}};
  KeyboardController keyboard{machine.interrupts()};
  VgaModel vga;
  TickScheduler scheduler{machine};
  FakePage page;
  BrowserHost host{scheduler, vga, keyboard, page, 48000};
  Bytes received;

  Rig() {
    machine.machineBus().attach(pc::ports::keyboardData, 1, keyboard);
    machine.vectors().setVector(pc::keyboardVector, {&Rig::onKeyboard, this});
  }
  static void onKeyboard(void* self) {
    auto& rig = *static_cast<Rig*>(self);
    rig.received.push_back(rig.machine.bus().in8(pc::ports::keyboardData));
    rig.machine.bus().out8(0x20, 0x20);
  }
  std::uint32_t pixel(int x, int y) const {
    const std::size_t at = 4 * (static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x));
    return (std::uint32_t{page.shown[at]} << 16) | (std::uint32_t{page.shown[at + 1]} << 8) | page.shown[at + 2];
  }
};

TEST(BrowserHost, KeysWakeTheWaitAndArriveAsSetOneBytes) {
  Rig rig;
  rig.host.waitForFrameOrKey();  // the first pass
  const double start = rig.page.clock;
  rig.page.at(start + 3, [&] { rig.host.key("ArrowUp", true); });
  rig.host.waitForFrameOrKey();
  EXPECT_LE(rig.page.clock - start, BrowserHost::sliceMs);
  EXPECT_EQ(rig.received, (Bytes{0xE0, 0x48}));

  // Repeats make typematic makes; a release without its press (the key went down in
  // another window) sends nothing; unknown codes send nothing.
  rig.host.key("ArrowUp", true);
  rig.host.key("ArrowUp", false);
  rig.host.key("KeyQ", false);
  rig.host.key("Fn", true);
  EXPECT_EQ(rig.received, (Bytes{0xE0, 0x48, 0xE0, 0x48, 0xE0, 0xC8}));

  // A page losing the focus lets go of every key held.
  rig.received.clear();
  rig.host.key("ShiftLeft", true);
  rig.host.key("KeyA", true);
  rig.host.releaseAllKeys();
  rig.host.releaseAllKeys();
  EXPECT_EQ(rig.received, (Bytes{0x2A, 0x1E, 0x9E, 0xAA}));

  // A key that came since the last wait ends the next one at once; without a key the
  // wait lasts a display frame.
  double before = rig.page.clock;
  rig.host.waitForFrameOrKey();
  EXPECT_EQ(rig.page.clock, before);
  rig.host.waitForFrameOrKey();
  EXPECT_NEAR(rig.page.clock - before, BrowserHost::framePeriodMs, 1.0);
}

TEST(BrowserHost, TheScreenGoesToThePageWhenItChanges) {
  Rig rig;
  // No cursor, whose blinking would change the screen.
  rig.vga.videoInterrupt(pc::VideoCall{.ax = 0x0100, .cx = 0x2000});
  rig.host.waitForFrameOrKey();
  ASSERT_EQ(rig.page.frameNumbers.size(), 1u);
  EXPECT_EQ(rig.page.areas.back(), (PixelRect{0, 0, screenWidth, screenHeight}));
  // Text mode 3 starts blank: black.
  EXPECT_EQ(rig.pixel(0, 0), 0x000000u);
  rig.host.waitForFrameOrKey();
  EXPECT_EQ(rig.page.frameNumbers.size(), 1u);

  // A white-on-red block in the top-left cell (219: every pixel foreground).
  rig.vga.writeText(0, 219);
  rig.vga.writeText(1, 0x4F);
  rig.host.waitForFrameOrKey();
  ASSERT_EQ(rig.page.frameNumbers.size(), 2u);
  // Only the cell changed: 8 by 16 pixels in 80 by 25 text.
  EXPECT_EQ(rig.page.areas.back(), (PixelRect{0, 0, 8, 16}));
  EXPECT_EQ(rig.pixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(rig.pixel(9, 0), 0x000000u);
  EXPECT_EQ(rig.host.shownFrame().text[0], 219);

  // An unchanged screen slows the passes to the idle period; a key still wakes at once.
  for (int i = 0; i <= BrowserHost::idleAfterPasses; ++i) rig.host.waitForFrameOrKey();
  double before = rig.page.clock;
  rig.host.waitForFrameOrKey();
  EXPECT_NEAR(rig.page.clock - before, BrowserHost::idlePeriodMs, 1.0);
  before = rig.page.clock;
  rig.page.at(before + 2, [&] { rig.host.key("Space", true); });
  rig.host.waitForFrameOrKey();
  EXPECT_LE(rig.page.clock - before, BrowserHost::sliceMs);
  EXPECT_EQ(rig.page.frameNumbers.size(), 2u);

  // The cursor blinks in its phases: shown every 8 display frames, changed or not.
  rig.vga.videoInterrupt(pc::VideoCall{.ax = 0x0100, .cx = 0x0607});
  rig.host.waitForFrameOrKey();
  const std::size_t shown = rig.page.frameNumbers.size();
  for (int i = 0; i < 16; ++i) rig.host.waitForFrameOrKey();
  EXPECT_EQ(rig.page.frameNumbers.size(), shown + 2);
}

TEST(BrowserHost, TicksFollowThePageClockUntilTheWorkletPlays) {
  Rig rig;
  rig.host.pump();
  const std::uint64_t first = rig.scheduler.framesRun();
  for (int i = 0; i < 60; ++i) rig.host.waitForFrameOrKey();
  const double seconds = (rig.page.clock - 1000) / 1000.0;
  EXPECT_NEAR(static_cast<double>(rig.scheduler.framesRun() - first), seconds * OutputStage::chipRate, 60.0);
  EXPECT_EQ(rig.page.audioFrames, 0u);

  // A hidden page's stall does not make the machine race to catch up.
  rig.page.clock += 60000;
  const std::uint64_t beforeStall = rig.scheduler.framesRun();
  rig.host.pump();
  EXPECT_LT(rig.scheduler.framesRun() - beforeStall, static_cast<std::uint64_t>(OutputStage::chipRate));

  // From the worklet's first report on, the sound keeps its lead on what was played.
  rig.host.audioPlayed(0);
  rig.host.pump();
  EXPECT_GE(rig.page.audioFrames, BrowserHost::leadFrames);
  EXPECT_LT(rig.page.audioFrames, BrowserHost::leadFrames + 600);
  const std::uint64_t chipAtStart = rig.scheduler.framesRun();
  const std::uint64_t sentAtStart = rig.host.framesSent();
  rig.page.clock += 5000;  // the page's clock no longer matters
  for (std::uint64_t played = 128; played <= 48000; played += 128) {
    rig.host.audioPlayed(played);
    rig.host.pump();
  }
  EXPECT_GE(rig.host.framesSent(), 48000 + BrowserHost::leadFrames);
  EXPECT_LT(rig.host.framesSent(), 48000 + BrowserHost::leadFrames + 600);
  EXPECT_EQ(rig.page.audioFrames, rig.host.framesSent());
  // The chip ran for the sound sent, at its own rate (the resampler holds a few frames).
  EXPECT_NEAR(static_cast<double>(rig.scheduler.framesRun() - chipAtStart),
              static_cast<double>(rig.host.framesSent() - sentAtStart) * 49716 / 48000, 600.0);

  // After an underrun (the worklet played past what it had) the lead is made good
  // from where it is.
  rig.host.audioPlayed(rig.host.framesSent() + 10000);
  rig.host.pump();
  EXPECT_GE(rig.host.framesSent(), 48000 + BrowserHost::leadFrames + 10000);
}

TEST(BrowserDos, TellsOfEveryFileWrittenOrDeletedAndHasNoShell) {
  testing::FakeDos disk;
  int changes = 0;
  BrowserDos dos(disk, [&] { ++changes; });
  auto file = dos.create("SONG.KTR");
  ASSERT_TRUE(file);
  file->write("abc", 3);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(file->commit());
  EXPECT_EQ(changes, 1);
  disk.failCommit();
  auto failing = dos.create("OTHER.KTR");
  failing->write("x", 1);
  EXPECT_FALSE(failing->commit());
  EXPECT_EQ(changes, 1);
  disk.clearFaults();
  // The program's own files (settings, recovery) too.
  auto own = dos.createOwn("KTR.CFG", pc::OwnFile::replacing);
  ASSERT_TRUE(own);
  own->write("x", 1);
  EXPECT_TRUE(own->commit());
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(disk.hasFile("KTR.CFG"));
  EXPECT_TRUE(dos.deleteFile("SONG.KTR"));
  EXPECT_FALSE(dos.deleteFile("SONG.KTR"));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(dos.shellTerminal(), pc::ShellTerminal::unavailable);
  EXPECT_EQ(dos.runCommandInterpreter(), -1);
  EXPECT_EQ(disk.commandInterpreterRuns(), 0);
}

}  // namespace
}  // namespace ktr::platform::web
