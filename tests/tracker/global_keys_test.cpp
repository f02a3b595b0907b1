// The global key table on its own: what each key does and whether it reaches the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sequencer.h"
#include "testing/recording_bus.h"
#include "testing/recording_voice_layer.h"
#include "tracker/frame/global_keys.h"
#include "ui/keyboard.h"

namespace ktr::tracker {
namespace {

class NoDisplay final : public pc::Display {
 public:
  void waitForFrameOrKey() override {}
  bool takeCloseRequest() override { return std::exchange(close, false); }
  bool close = false;
};

// Notes the name of each command instead of running it, so a test can compare both which commands
// ran and how often. The result of quickSave() is set by the test through hasFileName; false is
// the answer for a song without a file name.
class RecordingCommands final : public UtilityCommands {
 public:
  void confirmExit() override { calls.push_back("exit"); }
  void calculatePlayTime() override { calls.push_back("playtime"); }
  bool quickSave() override {
    calls.push_back("quicksave");
    return hasFileName;
  }
  void dosShell() override { calls.push_back("shell"); }
  void newSongDialog() override { calls.push_back("newsong"); }
  void showHelp() override { calls.push_back("help"); }
  std::vector<std::string> calls;
  bool hasFileName = false;
};

// Members are built in the order of their declaration and the later ones take the earlier ones as
// arguments: the keyboard needs bus, vectors and line, the sequencer needs song, voices and timer,
// and keys needs nearly all of them. Keep that order when adding a member.
struct KeysRig {
  KeysRig() {
    // Runs after all members are built, so the song is filled in when the sequencer and the key
    // table already exist.
    NoNewSongHooks hooks;
    newSong(song, hooks);
    updateOrderLength(song);
  }
  void holdCtrl(bool held) {
    // Scan code 29 is Ctrl going down; with bit 7 set, 157, it is Ctrl going up. One scripted byte
    // serves the one interrupt below.
    bus.scriptReads(pc::ports::keyboardData, {static_cast<std::uint8_t>(held ? 29 : 29 | 0x80)});
    keyboard.handleInterrupt();
    // Drops whatever the interrupt left waiting, so that just the held state of Ctrl remains for
    // the test.
    keyboard.flushKeys();
  }
  // The key as it comes back from the table.
  int handle(int key) {
    // The table takes the key by reference and sets it to 0 when it has used it, which is why the
    // parameter itself is returned.
    keys.handleGlobalKey(key);
    return key;
  }

  testing::RecordingBus bus;
  pc::InterruptLine line;
  struct NullVectors final : pc::InterruptVectors {
    pc::InterruptHandler getVector(int) override { return {}; }
    void setVector(int, pc::InterruptHandler) override {}
  } vectors;
  ui::Keyboard keyboard{bus, vectors, line};
  NoDisplay display;
  AppState state;
  Song song;
  testing::RecordingVoiceLayer voices;
  testing::RecordingTimer timer;
  Sequencer sequencer{TrackerSongSource(song), voices, timer, line};
  RecordingCommands commands;
  GlobalKeys keys{keyboard, display, state, song, sequencer, commands};
};

TEST(GlobalKeys, ScreenKeysSwitchUnlessTheScreenIsCurrent) {
  struct Case {
    int key;
    std::uint8_t screen;
  };
  const Case cases[] = {{60, screenPatternEditor}, {61, screenInstrumentEditor}, {63, screenPlayer},
                        {67, screenLoadMusic},     {68, screenSaveMusic},        {87, screenOrderEditor},
                        {88, screenInformationEditor}};
  for (const Case& c : cases) {
    KeysRig rig;
    // A fresh state is on Load Music, so without this F9 would find its screen already current and
    // would not switch.
    rig.state.screenId = screenNone;
    EXPECT_EQ(rig.handle(c.key), 0) << c.key;
    EXPECT_EQ(rig.state.screenId, c.screen);
    // leaveScreen carries the id of the screen to go to, and 0 means stay. The test clears it by
    // hand before the second press, as no screen loop runs here to do so.
    EXPECT_EQ(rig.state.leaveScreen, c.screen);
    // On its own screen the key is passed on and nothing restarts.
    rig.state.leaveScreen = 0;
    EXPECT_EQ(rig.handle(c.key), c.key);
    EXPECT_EQ(rig.state.leaveScreen, 0);
  }
}

TEST(GlobalKeys, CtrlKeysAndTheCommandsTheyRun) {
  struct Case {
    int key;
    const char* command;
    std::uint8_t leave;  // with the Load Music screen current
  };
  const Case cases[] = {
      {16, "exit", 0}, {25, "playtime", 0}, {32, "shell", 0}, {49, "newsong", 0},
      {38, nullptr, screenLoadMusic},  // Ctrl+L restarts Load Music even there
  };
  for (const Case& c : cases) {
    KeysRig rig;
    rig.holdCtrl(true);
    EXPECT_EQ(rig.handle(c.key), 0) << c.key;
    // A null command stands for a key that works without a utility command, so the list must then
    // be empty.
    EXPECT_EQ(rig.commands.calls, c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{});
    EXPECT_EQ(rig.state.leaveScreen, c.leave) << c.key;
  }
  // Other keys with Ctrl are the screen's, F-keys included; and F1 without Ctrl is help.
  KeysRig rig;
  rig.holdCtrl(true);
  // 59 and 60 are F1 and F2, 65 and 66 are F7 and F8, and 26 is the volume-down key. With Ctrl
  // held none of them may do its usual work.
  for (int key : {30, 59, 60, 65, 66, 26}) EXPECT_EQ(rig.handle(key), key);
  EXPECT_TRUE(rig.commands.calls.empty());
  EXPECT_EQ(rig.state.leaveScreen, 0);
  rig.holdCtrl(false);
  EXPECT_EQ(rig.handle(59), 0);
  EXPECT_EQ(rig.handle(62), 62);  // F4 belongs to the pattern editor
  EXPECT_EQ(rig.commands.calls, std::vector<std::string>{"help"});
}

TEST(GlobalKeys, CtrlSSavesWithAFileNameAndOpensSaveMusicWithout) {
  for (bool named : {true, false}) {
    KeysRig rig;
    rig.commands.hasFileName = named;
    rig.holdCtrl(true);
    EXPECT_EQ(rig.handle(31), 0);
    EXPECT_EQ(rig.commands.calls, std::vector<std::string>{"quicksave"});
    // quickSave() is tried in both cases. If it returns true the current screen stays, here Load
    // Music from the fresh state; false leads on to Save Music.
    EXPECT_EQ(rig.state.screenId, named ? screenLoadMusic : screenSaveMusic);
    EXPECT_EQ(rig.state.leaveScreen, named ? 0 : screenSaveMusic);
  }
}

TEST(GlobalKeys, VolumeAndOctaveKeysStopAtTheirLimits) {
  KeysRig rig;
  rig.song.info.baseOctave = 0;
  EXPECT_EQ(rig.handle(53), 0);  // '/' at octave 0: no change, still consumed
  EXPECT_EQ(rig.song.info.baseOctave, 0);
  // Eight presses from octave 0 go two past the top, so the result 6 shows the stop. The presses
  // beyond it still return 0 and never reach the screen.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.handle(55), 0);
  EXPECT_EQ(rig.song.info.baseOctave, 6);
  rig.holdCtrl(true);
  EXPECT_EQ(rig.handle(9), 0);  // Ctrl+8, as keypad * at octave 6: consumed, no change
  EXPECT_EQ(rig.song.info.baseOctave, 6);
  rig.holdCtrl(false);
  EXPECT_EQ(rig.handle(53), 0);
  EXPECT_EQ(rig.song.info.baseOctave, 5);

  // The volume starts at its top, 100, so this step up changes nothing; the three steps down then
  // give 97.
  EXPECT_EQ(rig.handle(27), 0);
  EXPECT_EQ(rig.sequencer.state().globalVolume, 100);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.handle(26), 0);
  EXPECT_EQ(rig.sequencer.state().globalVolume, 97);
}

TEST(GlobalKeys, OctaveKeysReachTheTwoNameFields) {
  struct Case {
    std::uint8_t screen;
    std::uint8_t instrumentField;
    std::uint8_t infoField;
    bool typed;
  };
  // The rows set the two editors' fields against each other. In the second row infoField is 0, but
  // the instrument editor is current with field 1, so the keys must change the octave: a field
  // counts only on its own screen.
  const Case cases[] = {
      {screenInstrumentEditor, 0, 0, true},  {screenInstrumentEditor, 1, 0, false},
      {screenInformationEditor, 1, 0, true}, {screenInformationEditor, 0, 1, false},
      {screenPatternEditor, 0, 0, false},
  };
  for (const Case& c : cases) {
    // Ctrl+8 stands in for keypad * and is held back with it.
    for (int key : {53, 55, 9}) {
      KeysRig rig;
      rig.holdCtrl(key == 9);
      rig.state.screenId = c.screen;
      rig.song.instruments.editorField = c.instrumentField;
      rig.song.info.infoField = c.infoField;
      rig.song.info.baseOctave = 3;
      // The screen id is a std::uint8_t, which a stream would print as a character, hence the
      // int().
      EXPECT_EQ(rig.handle(key), c.typed ? key : 0) << int(c.screen) << " " << key;
      EXPECT_EQ(rig.song.info.baseOctave, c.typed ? 3 : (key == 53 ? 2 : 4));
    }
  }
}

TEST(GlobalKeys, PlaybackKeys) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> entries;
    int key;
    std::uint8_t playMode;
    std::uint16_t jumpOrder;
    std::uint16_t jumpRow;
  };
  // The current pattern is 2 and the cursor row 17 in all cases. F6 ignores both the list and the
  // row. F7 keeps the row and looks for pattern 2: in 1, 2, 5, 2 the first match is index 1. In 1,
  // 255, 2 the list ends at 255, so the 2 behind it is not found and the pattern loops.
  const Case cases[] = {
      {"F6 plays the current pattern from row 0", {1, 2}, 64, playPatternMode, jumpKeep, 0},
      {"F7 plays the song from the first entry of the pattern", {1, 2, 5, 2}, 65, playSongMode, 1, 17},
      {"F7 loops the pattern when it is not in the list", {1, 3}, 65, playPatternMode, jumpKeep, 17},
      {"F7 ignores entries behind the first empty one", {1, 255, 2}, 65, playPatternMode, jumpKeep, 17},
  };
  for (const Case& c : cases) {
    KeysRig rig;
    for (std::size_t i = 0; i < c.entries.size(); ++i) rig.song.order.entries[i] = c.entries[i];
    updateOrderLength(rig.song);
    rig.song.patterns.currentPattern = 2;
    rig.song.patterns.cursorRow = 17;
    EXPECT_EQ(rig.handle(c.key), 0) << c.what;
    const SequencerState& play = rig.sequencer.state();
    EXPECT_EQ(play.playMode, c.playMode) << c.what;
    EXPECT_EQ(play.jumpOrder, c.jumpOrder) << c.what;
    EXPECT_EQ(play.jumpRow, c.jumpRow) << c.what;
    // In song mode the pattern follows from the order entry, so playedPattern is checked for
    // pattern mode alone.
    if (c.playMode == playPatternMode) {
      EXPECT_EQ(play.playedPattern, 2) << c.what;
    }
    EXPECT_EQ(rig.handle(66), 0);
    EXPECT_EQ(rig.sequencer.state().playMode, playStopped);
  }
}

TEST(GlobalKeys, TheCloseButtonAsksLikeCtrlQ) {
  KeysRig rig;
  rig.display.close = true;
  EXPECT_EQ(rig.keys.nextKey(), 0);
  EXPECT_EQ(rig.commands.calls, std::vector<std::string>{"exit"});
  // Both calls return 0, so the command list has to tell them apart. The close request is used up
  // when it is taken, and the second call must not ask again.
  EXPECT_EQ(rig.keys.nextKey(), 0);
  EXPECT_EQ(rig.commands.calls.size(), 1u);
}

}  // namespace
}  // namespace ktr::tracker
