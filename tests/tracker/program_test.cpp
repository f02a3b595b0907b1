// The whole program on the fake machine: start-up, exit, the fatal paths, and the
// global commands as the user meets them.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>

#include "golden.h"
#include "song/song_file.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int keyQ = 16, keyP = 25, keyS = 31, keyD = 32, keyL = 38;
constexpr int f9 = 67;

bool isLeaveTextModeEnd(const std::vector<pc::VideoCall>& calls) {
  // The last call restores the underline cursor of the 80 by 25 mode.
  return !calls.empty() && calls.back().ax == 0x0100 && calls.back().cx == 0x0B0C;
}

TEST(Program, ExitWritesTheSettingsAndGivesTheMachineBack) {
  TrackerRig rig;
  rig.dos.addDirectory("/MUSIC");
  rig.passLogo();
  rig.check([&] {
    EXPECT_NE(rig.vectors.getVector(pc::keyboardVector), rig.biosKeyboard);
    EXPECT_NE(rig.vectors.getVector(pc::timerVector), rig.biosTimer);
    EXPECT_EQ(rig.vga.rows(), 50);
    rig.song().info.mode = modeMelodic;
    rig.dos.changeDirectory("/MUSIC");  // the start directory is restored before the save
  });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.output, "FM tracker for OPL2/OPL3\n");
  EXPECT_EQ(rig.vectors.getVector(pc::keyboardVector), rig.biosKeyboard);
  EXPECT_EQ(rig.vectors.getVector(pc::timerVector), rig.biosTimer);
  EXPECT_EQ(rig.vga.rows(), 25);
  EXPECT_TRUE(isLeaveTextModeEnd(rig.video.calls));
  EXPECT_EQ(rig.dos.currentDirectory(), "/HOME");
  const auto config = rig.dos.contents("/HOME/KTR.CFG");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->size(), 123u);
  EXPECT_EQ(config->at(0), modeMelodic);
  EXPECT_FALSE(rig.dos.hasFile("/MUSIC/KTR.CFG"));
  EXPECT_EQ(rig.memory.released, 2);
  // Beside it, the settings file of our own, each key there to be found.
  const auto settings = rig.dos.contents("/HOME/KTR.INI");
  ASSERT_TRUE(settings.has_value());
  const std::string text(settings->begin(), settings->end());
  EXPECT_NE(text.find("#audio_buffer="), std::string::npos) << text;
  EXPECT_NE(text.find("#audio_device="), std::string::npos) << text;
  EXPECT_FALSE(rig.dos.hasFile("/MUSIC/KTR.INI"));
}

TEST(Program, ASettingsFileOfTheUsersIsLeftAsItIs) {
  TrackerRig rig;
  rig.dos.addFile("/HOME/KTR.INI", std::string_view("audio_buffer=1024\n# mine\n"));
  rig.passLogo();
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
  const auto settings = rig.dos.contents("/HOME/KTR.INI");
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(std::string(settings->begin(), settings->end()), "audio_buffer=1024\n# mine\n");
}

// The sound device's watcher posts from its own thread; the note row shows it at the
// next repaint, once, and it goes with the next key.
TEST(Program, ANoteFromTheSoundDeviceIsShownOnceUntilTheNextKey) {
  TrackerRig rig;
  rig.passLogo();
  rig.tap(60);  // F2
  rig.step([&] { rig.notices.post("Sound device lost: playing on in silence"); });
  rig.idle(2);
  rig.check([&] {
    EXPECT_NE(rig.text(14, 24, 46).find("Sound device lost: playing on in silence"), std::string::npos)
        << rig.text(14, 0, 80);
  });
  rig.tap(72);  // Up
  rig.idle(2);
  rig.check([&] { EXPECT_EQ(rig.text(14, 24, 46).find("Sound"), std::string::npos) << rig.text(14, 0, 80); });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
}

// Each fatal path undoes exactly what start-up had done, prints its message and ends
// with status 1.
TEST(Program, FatalPathsUndoWhatStartUpDid) {
  struct Case {
    const char* message;
    int failAt;             // memory block refused, -1 none
    const char* missing;    // glyph file removed before the run
    bool passLogo;
    bool machineTaken;      // keyboard, text mode, chip and timer were set up
  };
  const Case cases[] = {
      {"Out of the memory.\n", 0, nullptr, false, false},
      {"Out of the memory.\n", 1, nullptr, false, false},
      {"KTR.LGO file not found.\n", -1, "/HOME/KTR.LGO", false, true},
      {"KTR.FNT file not found.\n", -1, "/HOME/KTR.FNT", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TrackerRig rig;
    rig.memory.failAt = c.failAt;
    if (c.missing != nullptr) rig.dos.removeFile(c.missing);
    if (c.passLogo) rig.passLogo();
    EXPECT_EQ(rig.run(), 1);
    EXPECT_EQ(rig.output, c.message);
    EXPECT_EQ(rig.vectors.getVector(pc::keyboardVector), rig.biosKeyboard);
    EXPECT_EQ(rig.vectors.getVector(pc::timerVector), rig.biosTimer);
    EXPECT_EQ(rig.memory.released, static_cast<int>(rig.memory.blocks.size()));
    EXPECT_EQ(rig.dos.openFileCount(), 0);
    if (c.machineTaken) {
      EXPECT_TRUE(isLeaveTextModeEnd(rig.video.calls));
      EXPECT_EQ(rig.vga.rows(), 25);
      EXPECT_TRUE(rig.dos.hasFile("/HOME/KTR.CFG"));
    } else {
      // Nothing was touched: no port, no video call, no settings file.
      EXPECT_TRUE(rig.bus.log().empty());
      EXPECT_TRUE(rig.video.calls.empty());
      EXPECT_FALSE(rig.dos.hasFile("/HOME/KTR.CFG"));
    }
  }
}

TEST(Program, ExitConfirmationRemembersCancel) {
  TrackerRig rig;
  rig.passLogo();
  std::string under;
  rig.check([&] { under = rig.text(26, 25, 30); });
  rig.ctrl(keyQ);
  rig.check([&] {
    EXPECT_EQ(rig.text(26, 25, 30), "       Exit Kestrune ?        ");
    EXPECT_EQ(rig.attr(32, 29), 0x8F);  // OK selected
  });
  rig.taps({ui::scan::right, ui::scan::enter});
  rig.check([&] { EXPECT_EQ(rig.text(26, 25, 30), under); });  // repainted
  rig.ctrl(keyQ);
  rig.check([&] {
    EXPECT_EQ(rig.attr(40, 29), 0x8F);  // Cancel still selected
    EXPECT_EQ(rig.attr(32, 29), 0x07);
  });
  rig.taps({ui::scan::esc});
  rig.ctrl(keyQ);
  rig.taps({ui::scan::left, ui::scan::enter});
  EXPECT_EQ(rig.run(), 0);
}

TEST(Program, TheCloseButtonOpensTheExitConfirmation) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { rig.display.closeRequested = true; });
  rig.check([&] { EXPECT_EQ(rig.text(26, 25, 30), "       Exit Kestrune ?        "); });
  rig.tap(ui::scan::enter);
  EXPECT_EQ(rig.run(), 0);
}

// Presses while a box holds the program (the play-time result waits for a key
// without reading the queue) ask once; presses while that question is open ask no more.
TEST(Program, CloseButtonPressesMergeIntoOneQuestion) {
  TrackerRig rig;
  const std::string question = "       Exit Kestrune ?        ";
  rig.passLogo();
  rig.ctrl(keyP);
  rig.check([&] {
    EXPECT_EQ(rig.text(31, 33, 13), "Press any key");
    rig.display.closeRequested = 3;
  });
  rig.press(ui::scan::space);
  rig.release(ui::scan::space);
  rig.check([&] {
    EXPECT_EQ(rig.text(26, 25, 30), question);
    rig.display.closeRequested = 2;
  });
  rig.tap(ui::scan::esc);
  rig.idle(3);
  rig.check([&] {
    EXPECT_NE(rig.text(26, 25, 30), question) << "no second question";
    EXPECT_EQ(rig.display.closeRequested, 0);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Program, CtrlLRestartsLoadMusicWhereF9IsPassedOn) {
  TrackerRig rig;
  rig.passLogo();
  // Beside the list, where only the frame draws.
  const auto scribble = [&] { rig.screen.printAt(70, 30, 15, 4, "X"); };
  rig.check(scribble);
  rig.tap(f9);
  rig.check([&] { EXPECT_EQ(rig.text(30, 70, 1), "X"); });  // the screen went on
  rig.ctrl(keyL);
  rig.check([&] {
    EXPECT_EQ(rig.text(30, 70, 1), " ");  // the frame was drawn afresh
    EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Program, CtrlSSavesAtOnceOrOpensSaveMusic) {
  TrackerRig rig;
  rig.dos.addDirectory("/MUSIC");
  rig.dos.addFile("/MUSIC/TUNE.KTR", "old contents");
  rig.passLogo();
  rig.ctrl(keyS);  // no file name yet
  std::string under;
  rig.check([&] {
    EXPECT_EQ(rig.text(14, 2, 12), " Save Music ");
    under = rig.text(26, 25, 30);
    Song& song = rig.song();
    std::memcpy(song.info.fileName.data(), "TUNE.KTR    ", 12);
    std::memcpy(song.info.musicDirectory.data(), "/MUSIC", 6);
    song.patterns.cell(2, 0, 5).note = 40;
  });
  rig.ctrl(keyS);
  rig.check([&] {
    // Saved over the old file without a question; the screen stays.
    EXPECT_EQ(rig.text(14, 2, 12), " Save Music ");
    EXPECT_EQ(rig.text(26, 25, 30), under);
    Song loaded;
    NoNewSongHooks hooks;
    newSong(loaded, hooks);
    SilentFileUi silent;
    EXPECT_TRUE(loadSongFile(loaded, rig.dos, silent, "/MUSIC/TUNE.KTR"));
    EXPECT_EQ(loaded.patterns.cell(2, 0, 5).note, 40);
    EXPECT_EQ(rig.song().patterns.patternCount, 3);  // counted before the save
    EXPECT_EQ(rig.dos.currentDirectory(), "/MUSIC");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A failed save shows the error box, which closes only on a fresh press of Esc.
TEST(Program, ErrorBoxWaitsForEscPressedAfterItOpened) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    std::memcpy(rig.song().info.fileName.data(), "A123456.KTR ", 12);
    rig.dos.failCreate(true);
  });
  // Esc is already held when Ctrl+S is taken.
  rig.step([&] { rig.bytes({ui::scan::esc, ui::scan::ctrl, keyS, keyS | 0x80}); });
  rig.check([&] {
    EXPECT_EQ(rig.text(24, 19, 43), "                   Error                   ");
    EXPECT_EQ(rig.attr(19, 24), 0x4F);  // white on red
    // The 21-character message starts at column 40 - 10.
    EXPECT_EQ(rig.text(27, 30, 22), "KTR file create error.");
    EXPECT_EQ(rig.text(29, 36, 9), "Press ESC");
  });
  rig.release(ui::scan::ctrl);
  rig.release(ui::scan::esc);  // letting go of the old press does not close it
  rig.check([&] { EXPECT_EQ(rig.text(29, 36, 9), "Press ESC"); });
  rig.press(ui::scan::esc);
  rig.check([&] { EXPECT_EQ(rig.text(29, 36, 9), "Press ESC"); });  // still held
  rig.release(ui::scan::esc);
  rig.check([&] {
    EXPECT_EQ(rig.text(29, 36, 9), "         ");  // closed and repainted
    EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Program, CtrlPShowsTheTotalTime) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    song.order.entries[0] = 0;
    song.order.entries[1] = 1;
    updateOrderLength(song);
  });
  rig.ctrl(keyP);
  rig.check([&] {
    EXPECT_EQ(rig.text(24, 31, 17), " Total song time ");
    EXPECT_EQ(rig.text(27, 34, 11), "Ending Type");
    EXPECT_EQ(rig.text(29, 36, 7), "0:00:15");  // 128 rows of 120 ms
    EXPECT_EQ(rig.text(31, 33, 13), "Press any key");
  });
  rig.press(ui::scan::space);
  rig.release(ui::scan::space);
  rig.check([&] { EXPECT_EQ(rig.text(29, 36, 7), "       "); });
  rig.check([&] { rig.song().patterns.cell(1, 3, 10) = PatternCell{0, 0, volumeNone, 'B', 0}; });
  rig.ctrl(keyP);
  rig.check([&] { EXPECT_EQ(rig.text(27, 34, 11), "Repeat Type"); });
  rig.press(ui::scan::space);
  rig.release(ui::scan::space);
  // Escape held: the walk ends at once and shows nothing.
  rig.step([&] { rig.bytes({ui::scan::esc, ui::scan::ctrl, keyP, keyP | 0x80}); });
  rig.check([&] {
    EXPECT_EQ(rig.text(24, 32, 16), std::string(16, ' '));
    EXPECT_EQ(rig.sequencer().state().playMode, playStopped);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Program, DosShellGivesTheMachineBackAndTakesItAgain) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    rig.bus.clearLog();
    rig.video.calls.clear();
    rig.screen.printAt(40, 30, 15, 4, "X");
  });
  // What the window shows while the shell has the terminal.
  std::vector<std::string> shown;
  rig.dos.whileCommandInterpreterRuns([&] {
    for (int row = 0; row < 5; ++row) shown.push_back(rig.text(row, 0, 52));
  });
  rig.ctrl(keyD);
  rig.check([&] {
    EXPECT_EQ(rig.dos.commandInterpreterRuns(), 1);
    EXPECT_EQ(rig.output, "KTR ver 1.0 - Dos Shell - FM tracker for OPL2/OPL3\n\nType 'exit' to return.\n");
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[2].substr(0, 22), "Type 'exit' to return.");
    EXPECT_EQ(shown[4], "The shell runs in the terminal ktr was started from.");
    EXPECT_EQ(rig.dos.currentDirectory(), "/HOME");
    EXPECT_EQ(rig.vga.rows(), 50);
    EXPECT_NE(rig.vectors.getVector(pc::keyboardVector), rig.biosKeyboard);
    // The LEDs were switched off again: the handler was installed afresh.
    const auto writes = rig.bus.writes();
    EXPECT_NE(std::find(writes.begin(), writes.end(), outAccess(pc::ports::keyboardData, 0xED)), writes.end());
    EXPECT_EQ(rig.text(30, 40, 1), " ");  // repainted
    EXPECT_EQ(rig.text(2, 2, 21), "Kestrune  version 1.0");
    EXPECT_EQ(rig.cursorShape().first, 32);  // the stand-in screen takes no typing
    rig.dos.removeFile("/HOME/KTR.FNT");
  });
  rig.ctrl(keyD);
  EXPECT_EQ(rig.run(), 1);
  EXPECT_NE(rig.output.find("KTR.FNT file not found.\n"), std::string::npos);
  EXPECT_EQ(rig.vectors.getVector(pc::keyboardVector), rig.biosKeyboard);
  EXPECT_EQ(rig.vectors.getVector(pc::timerVector), rig.biosTimer);
}

TEST(Program, DosShellWithoutTheTerminalsForegroundSaysWhy) {
  const struct {
    pc::ShellTerminal terminal;
    const char* message;
  } cases[] = {
      {pc::ShellTerminal::background, "No shell: ktr runs as a background job."},
      {pc::ShellTerminal::none, "No shell: ktr has no terminal."},
      {pc::ShellTerminal::unavailable, "No shell in the web browser."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TrackerRig rig;
    rig.dos.setShellTerminal(c.terminal);
    rig.passLogo();
    rig.ctrl(keyD);
    rig.check([&] {
      EXPECT_EQ(rig.dos.commandInterpreterRuns(), 0);
      EXPECT_EQ(rig.output, "");
      EXPECT_NE(rig.text(27, 19, 43).find(c.message), std::string::npos) << rig.text(27, 19, 43);
      EXPECT_EQ(rig.vga.rows(), 50);
      EXPECT_NE(rig.vectors.getVector(pc::keyboardVector), rig.biosKeyboard);
    });
    rig.press(ui::scan::esc);
    rig.release(ui::scan::esc);
    rig.check([&] { EXPECT_EQ(rig.text(27, 19, 43).find(c.message), std::string::npos); });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(Program, LogoScreenMatchesTheGoldenDump) {
  TrackerRig rig;
  rig.check([&] {
    EXPECT_EQ(rig.cursorShape(), std::make_pair(12, 0));
    // The logo's glyphs are loaded (the test file's record bytes).
    EXPECT_EQ(rig.vga.glyphByte(65, 0), static_cast<std::uint8_t>(65 * 16 * 7 + 2));
  });
  rig.check([&] { expectGolden("logo", rig.dump(15, 34)); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
