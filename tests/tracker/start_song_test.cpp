// How a new user meets songs: the demo songs listed in Load Music as DEMOS, and a
// song named on the command line opened after the logo; ktr's command line itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interchange/rol_export.h"
#include "song/song_file.h"
#include "tracker/app/command_line.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int f2 = 60, f5 = 63, f9 = 67;

Song namedSong(const char* name) {
  Song song;
  NoNewSongHooks hooks;
  newSong(song, hooks);
  fillBlank(song.info.name);
  std::memcpy(song.info.name.data(), name, std::strlen(name));
  song.patterns.cell(0, 0, 0) = PatternCell{49, 1, 40, 0, 0};
  song.instruments.slots[0].inUse = 1;
  song.order.entries[0] = 0;
  updatePatternCount(song);
  updateOrderLength(song);
  return song;
}

// The program's demo songs in /DATA/SONGS, the user's music directory /HOME empty
// but for the glyph files, and songs of the user's own in /TUNES.
void addSongs(TrackerRig& rig) {
  SilentFileUi silent;
  rig.dos.addDirectory("/DATA");
  rig.dos.addDirectory("/DATA/SONGS");
  rig.dos.addDirectory("/TUNES");
  rig.dos.changeDirectory("/DATA/SONGS");
  ASSERT_TRUE(saveSongFile(namedSong("Glass Harbour"), rig.dos, silent, "HARBOUR.KTR", false));
  ASSERT_TRUE(saveSongFile(namedSong("Ironwood Run"), rig.dos, silent, "IRONWOOD.KTR", false));
  rig.dos.changeDirectory("/TUNES");
  ASSERT_TRUE(saveSongFile(namedSong("Morning Tune"), rig.dos, silent, "TUNE.KTR", false));
  ASSERT_TRUE(exportRol(namedSong("Exported"), "OWN.ROL", false, rig.dos, silent));
  rig.dos.changeDirectory("/HOME");
  rig.devices.demoSongDirectory = "/DATA/SONGS";
}

// A list row as "name|ext|mark|song name".
std::string listRow(const TrackerRig& rig, int row) {
  return rig.text(row, 17, 9) + "|" + rig.text(row, 26, 3) + "|" + rig.text(row, 29, 1) + "|" +
         rig.text(row, 32, 30);
}

// Without a settings file the field is blank.
std::string musicDirectory(TrackerRig& rig) {
  std::string text(rig.song().info.musicDirectory.data());
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string fileName(TrackerRig& rig) { return std::string(rig.song().info.fileName.data()); }

TEST(DemoSongs, SixKeysFromTheLogoToADemoSongPlaying) {
  TrackerRig rig;
  addSongs(rig);
  rig.passLogo();
  rig.check([&] {
    EXPECT_EQ(listRow(rig, 18), "..       |   |>|" + std::string(30, ' '));
    EXPECT_EQ(listRow(rig, 19), "DEMOS    |   |>|The demo songs of Kestrune    ");
    EXPECT_EQ(rig.attr(17, 19), 0x0C) << "light red, as a directory";
    EXPECT_EQ(listRow(rig, 20), std::string(9, ' ') + "|   | |" + std::string(30, ' '));
  });
  rig.taps({ui::scan::down, ui::scan::enter});
  rig.check([&] {
    EXPECT_EQ(rig.dos.currentDirectory(), "/DATA/SONGS");
    EXPECT_EQ(listRow(rig, 18).substr(0, 16), "..       |   |>|");
    EXPECT_EQ(listRow(rig, 19), "HARBOUR  |KTR| |Glass Harbour                 ");
    EXPECT_EQ(listRow(rig, 20), "IRONWOOD |KTR| |Ironwood Run                  ");
  });
  rig.taps({ui::scan::down, ui::scan::enter, f5});
  rig.check([&] {
    EXPECT_EQ(fileName(rig), "HARBOUR.KTR ");
    EXPECT_EQ(std::string(rig.song().info.name.data(), 13), "Glass Harbour");
    EXPECT_EQ(rig.sequencer().state().playMode.load(), playSongMode);
    // The demo songs cannot be written: the music directory stays the user's.
    EXPECT_EQ(musicDirectory(rig), "/HOME");
  });
  rig.tap(f9);
  rig.check([&] {
    EXPECT_EQ(rig.dos.currentDirectory(), "/HOME");
    EXPECT_EQ(listRow(rig, 19).substr(0, 16), "DEMOS    |   |>|");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(DemoSongs, TheParentOfTheDemosIsWhereTheyWereChosen) {
  TrackerRig rig;
  addSongs(rig);
  rig.passLogo();
  rig.taps({ui::scan::down, ui::scan::enter});    // DEMOS
  rig.tap(ui::scan::enter);                        // ".."
  rig.check([&] {
    EXPECT_EQ(rig.dos.currentDirectory(), "/HOME");
    EXPECT_EQ(listRow(rig, 19).substr(0, 16), "DEMOS    |   |>|");
  });
  rig.taps({ui::scan::down, ui::scan::enter, f2});  // DEMOS again, then away without a song
  rig.check([&] { EXPECT_EQ(musicDirectory(rig), "/HOME"); });
  rig.tap(f9);
  rig.check([&] { EXPECT_EQ(rig.dos.currentDirectory(), "/HOME"); });
  // Reached as any directory is, the demo songs list no DEMOS of their own.
  rig.tap(f2);
  rig.check([&] {
    rig.song().info.musicDirectory = {};
    std::memcpy(rig.song().info.musicDirectory.data(), "/DATA", 5);
  });
  rig.tap(f9);
  rig.taps({ui::scan::down, ui::scan::down, ui::scan::enter});  // .., DEMOS, SONGS
  rig.check([&] {
    EXPECT_EQ(rig.dos.currentDirectory(), "/DATA/SONGS");
    EXPECT_EQ(listRow(rig, 19).substr(0, 16), "HARBOUR  |KTR| |");
  });
  rig.tap(ui::scan::enter);  // ".." is the real parent here
  rig.check([&] { EXPECT_EQ(rig.dos.currentDirectory(), "/DATA"); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(StartSong, TheSongOnTheCommandLineOpensInThePatternEditor) {
  struct Case {
    const char* path;
    const char* fileName;  // empty: not loaded
    const char* songName;
    const char* musicDirectory;
  };
  const Case cases[] = {
      {"/TUNES/TUNE.KTR", "TUNE.KTR    ", "Morning Tune", "/TUNES"},
      {"/TUNES/tune.ktr", "TUNE.KTR    ", "Morning Tune", "/TUNES"},
      {"/TUNES/OWN.ROL", "OWN.ROL     ", "Exported", "/TUNES"},
      {"/DATA/SONGS/IRONWOOD.KTR", "IRONWOOD.KTR", "Ironwood Run", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TrackerRig rig;
    addSongs(rig);
    rig.devices.startSong = c.path;
    rig.passLogo();
    rig.check([&] {
      EXPECT_EQ(rig.text(14, 2, 16), " Pattern Editor ");
      EXPECT_EQ(fileName(rig), c.fileName);
      EXPECT_EQ(std::string(rig.song().info.name.data()).substr(0, std::strlen(c.songName)), c.songName);
      EXPECT_EQ(musicDirectory(rig), c.musicDirectory);
      EXPECT_EQ(rig.dos.currentDirectory(), "/HOME");
      EXPECT_EQ(rig.song().patterns.cell(0, 0, 0).note, 49);
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(StartSong, OneThatCannotBeLoadedSaysSoAndLoadMusicFollows) {
  for (const char* path : {"/TUNES/NONE.KTR", "/NOWHERE/TUNE.KTR"}) {
    SCOPED_TRACE(path);
    TrackerRig rig;
    addSongs(rig);
    rig.devices.startSong = path;
    rig.passLogo();
    rig.check([&] { EXPECT_NE(rig.text(27, 20, 40).find("KTR file open error."), std::string::npos); });
    rig.press(ui::scan::esc);
    rig.release(ui::scan::esc);
    rig.check([&] {
      EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");
      EXPECT_EQ(fileName(rig), std::string(12, ' '));
      EXPECT_EQ(rig.dos.currentDirectory(), "/HOME");
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(TrackerCommandLine, OptionsAndSongs) {
  using tracker::TrackerAction;
  struct Case {
    std::vector<std::string> args;
    TrackerAction action;
    const char* song;   // nullptr: none
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {{}, TrackerAction::run, nullptr, nullptr},
      {{"SONG.KTR"}, TrackerAction::run, "SONG.KTR", nullptr},
      {{"--help"}, TrackerAction::help, nullptr, nullptr},
      {{"-h", "SONG.KTR"}, TrackerAction::help, "SONG.KTR", nullptr},
      {{"--version"}, TrackerAction::version, nullptr, nullptr},
      {{"--version", "--help"}, TrackerAction::help, nullptr, nullptr},
      {{"--", "-odd.ktr"}, TrackerAction::run, "-odd.ktr", nullptr},
      {{"-"}, TrackerAction::run, "-", nullptr},
      {{"--bogus"}, TrackerAction::run, nullptr, "unknown option --bogus"},
      {{"SONG.KTR", "-x"}, TrackerAction::run, nullptr, "unknown option -x"},
      {{"--help=yes"}, TrackerAction::run, nullptr, "unknown option --help=yes"},
      {{"A.KTR", "B.KTR"}, TrackerAction::run, nullptr, "one song at a time: A.KTR and B.KTR"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const auto parsed = tracker::parseTrackerOptions(c.args);
    if (c.error != nullptr) {
      EXPECT_FALSE(parsed.options.has_value()) << line;
      EXPECT_EQ(parsed.error, c.error) << line;
      continue;
    }
    ASSERT_TRUE(parsed.options.has_value()) << line << parsed.error;
    EXPECT_EQ(parsed.options->action, c.action) << line;
    EXPECT_EQ(parsed.options->songPath.value_or("(none)"), c.song != nullptr ? c.song : "(none)") << line;
  }
  const std::string help = tracker::trackerHelp("/usr/share/kestrune");
  for (const char* text : {"usage: ktr [SONG]", "--help", "--version", "DEMOS", "/usr/share/kestrune/songs/",
                           "pattern editor", "KTR.CFG", "KTR_CHIP"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace ktr::testing
