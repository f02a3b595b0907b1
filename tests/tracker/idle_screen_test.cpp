// ScreenId 0, the frame alone after a load or a save: no name, no cursor, an empty
// light blue area, and only the global keys act.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "engine/sequencer.h"
#include "platform/vga_model.h"
#include "testing/fake_dos.h"
#include "testing/recording_bus.h"
#include "testing/recording_voice_layer.h"
#include "tracker/app/idle_screen.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {
namespace {

struct StepDisplay final : pc::Display {
  void waitForFrameOrKey() override {
    ASSERT_FALSE(steps.empty());
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
  }
  bool takeCloseRequest() override { return false; }
  std::deque<std::function<void()>> steps;
};

struct NoCommands final : UtilityCommands {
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

TEST(IdleScreen, FrameAloneUntilAScreenKey) {
  platform::VgaModel vga;
  testing::FakeDos dos;
  testing::RecordingBus bus;
  pc::InterruptLine line;
  NullVectors vectors;
  ui::TextScreen screen(vga, dos, line);
  ui::Keyboard keyboard(bus, vectors, line);
  StepDisplay display;
  AppState state;
  Song song;
  NoNewSongHooks hooks;
  newSong(song, hooks);
  testing::RecordingVoiceLayer voices;
  testing::RecordingTimer timer;
  Sequencer sequencer(TrackerSongSource(song), voices, timer, line);
  ScreenViews views;
  Frame frame(screen, song, sequencer, state, views);
  NoCommands commands;
  GlobalKeys keys(keyboard, display, state, song, sequencer, commands);
  IdleScreen idle({screen, keyboard, display, line, frame, keys, state, song, sequencer});

  const auto key = [&](std::uint8_t code) {
    bus.scriptReads(pc::ports::keyboardData, {code, static_cast<std::uint8_t>(code | 0x80)});
    keyboard.handleInterrupt();
    keyboard.handleInterrupt();
  };
  screen.enterTextMode();
  screen.setCursorShape(0, 12);
  state.screenId = screenNone;
  frame.drawMainFrame();
  screen.printAt(40, 30, 15, 4, "X");  // a left-over of the screen before
  display.steps.push_back([&] {
    EXPECT_EQ(vga.cell(40, 30).character, ' ');
    EXPECT_EQ(vga.cell(40, 30).attribute, 0x90);
    EXPECT_EQ(vga.cell(2, 14).character, 220);  // no name on the name row
    EXPECT_EQ(vga.cell(6, 8).character, 'r');   // the panels are there
    key(30);                                    // not a global key: nothing
  });
  display.steps.push_back([&] {
    EXPECT_EQ(state.leaveScreen, 0);
    key(60);  // F2: ends the loop for the pattern editor
  });
  idle.run();
  EXPECT_EQ(state.screenId, screenPatternEditor);
  EXPECT_TRUE(display.steps.empty());
  auto snapshot = std::make_unique<platform::VgaFrame>();
  vga.snapshot(*snapshot);
  EXPECT_EQ(snapshot->cursorStart, 32);
}

}  // namespace
}  // namespace ktr::tracker
