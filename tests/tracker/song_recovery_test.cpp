// Ended from outside (a signal, the window destroyed): the program shuts down as after
// Ctrl+Q, an unsaved song goes into the recovery file of the music directory, and the
// next start offers to load it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "tracker/dialogs/song_recovery.h"
#include "tracker/frame/credits.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int f2 = 60, keyQ = 16;
constexpr const char* recovery = "/HOME/SONGS/_RECOVER.KTR";

void useSongsDirectory(TrackerRig& rig) {
  rig.check([&] {
    auto& field = rig.song().info.musicDirectory;
    fillBlank(field);
    std::memcpy(field.data(), "/HOME/SONGS", 11);
  });
}

// A tracker that gets a note typed (or not) and is then ended by a signal.
struct EndedRun {
  explicit EndedRun(bool edited) {
    rig.dos.addDirectory("/HOME/SONGS");
    rig.passLogo();
    rig.tap(f2);
    useSongsDirectory(rig);  // Load Music, left, kept its own
    if (edited) rig.tap(keyQ);
    rig.check([this] {
      rig.sequencer().playPattern(0, 0);
      rig.display.endRequested = true;
    });
    status = rig.run();
  }
  TrackerRig rig;
  std::optional<int> status;
};

TEST(SongRecovery, AnEndFromOutsideShutsDownInOrderAndKeepsOnlyAnUnsavedSong) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "unchanged");
    EndedRun run(edited);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.rig.dos.hasFile("/HOME/KTR.CFG"));
    EXPECT_EQ(run.rig.dos.currentDirectory(), "/HOME");
    EXPECT_EQ(run.rig.output, std::string(tracker::creditLine) + "\n");
    EXPECT_EQ(run.rig.dos.hasFile(recovery), edited);
    EXPECT_EQ(run.rig.dos.openFileCount(), 0);
    if (!edited) continue;
    Song song{};
    NoNewSongHooks hooks;
    newSong(song, hooks);
    SilentFileUi silent;
    ASSERT_TRUE(loadSongFile(song, run.rig.dos, silent, recovery));
    EXPECT_EQ(song.patterns.cell(0, 0, 0).note, 5 * 12 + 1);
  }
}

TEST(SongRecovery, TheNextStartOffersTheRecoveredSong) {
  EndedRun ended(true);
  ASSERT_TRUE(ended.rig.dos.hasFile(recovery));
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "OK" : "Cancel");
    TrackerRig rig;
    rig.dos.addFile("/HOME/KTR.CFG", *ended.rig.dos.contents("/HOME/KTR.CFG"));
    rig.dos.addFile(recovery, *ended.rig.dos.contents(recovery));
    rig.passLogo();
    rig.check([&] { EXPECT_EQ(rig.text(26, 25, 30), " Recovered song found. Load ? "); });
    if (!load) rig.tap(ui::scan::right);
    rig.tap(ui::scan::enter);
    rig.check([&] {
      const Song& song = rig.song();
      EXPECT_EQ(song.patterns.cell(0, 0, 0).note, load ? 5 * 12 + 1 : noteNone);
      EXPECT_EQ(rig.dos.hasFile(recovery), !load) << "kept for the next start unless loaded";
      // Loaded, the frame alone (the screen-name row's blocks); else Load Music.
      if (load) {
        EXPECT_EQ(rig.code(2, 14), 220);
      } else {
        EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");
      }
      EXPECT_EQ(rig.text(8, 25, 7), load ? "Unsaved" : "       ");
      EXPECT_EQ(std::string(song.info.fileName.data(), 12), std::string(12, ' '));
    });
    if (load) {
      // A recovered song is unsaved: leaving asks, saying so.
      rig.ctrl(keyQ);
      rig.check([&] { EXPECT_EQ(rig.text(26, 25, 30), "Song unsaved. Exit Kestrune ? "); });
    }
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// A recovery file that can't be read is reported and left where it is.
TEST(SongRecovery, AnUnreadableRecoveryFileStaysAndTheSongIsEmpty) {
  TrackerRig rig;
  rig.dos.addFile("/HOME/_RECOVER.KTR", std::string_view("not a song"));
  rig.passLogo();
  rig.tap(ui::scan::enter);  // OK: load
  std::string shown;
  rig.check([&] { shown = rig.text(27, 0, 80) + rig.text(28, 0, 80) + rig.text(29, 0, 80); });
  rig.tap(ui::scan::enter);  // the error box
  rig.check([&] {
    EXPECT_NE(shown.find("error"), std::string::npos) << shown;
    EXPECT_TRUE(rig.dos.hasFile("/HOME/_RECOVER.KTR"));
    EXPECT_EQ(rig.song().patterns.cell(0, 0, 0).note, noteNone);
    EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}


// The files a run leaves, handed to the next run.
void carryFiles(const FakeDos& from, FakeDos& to) {
  for (const std::string& path : from.filePaths()) to.addFile(path, *from.contents(path));
}

// The note the recovery file at `path` holds in its first cell.
int recoveredNote(FakeDos& dos, const std::string& path) {
  Song song{};
  NoNewSongHooks hooks;
  newSong(song, hooks);
  SilentFileUi silent;
  if (!loadSongFile(song, dos, silent, path)) return -1;
  return song.patterns.cell(0, 0, 0).note;
}

// A recovery file the user kept (Cancel at the question) is never replaced: the
// next end takes the next name, and the next start offers both, the newest first.
TEST(SongRecovery, AKeptRecoveryFileIsNeverReplacedAndEveryOneIsOfferedNewestFirst) {
  constexpr int keyW = 17;
  EndedRun first(true);
  ASSERT_TRUE(first.rig.dos.hasFile(recovery));
  const auto kept = *first.rig.dos.contents(recovery);

  TrackerRig second;
  carryFiles(first.rig.dos, second.dos);
  second.passLogo();
  second.tap(ui::scan::esc);  // the question: kept for later
  second.tap(f2);
  second.tap(keyW);
  second.check([&] { second.display.endRequested = true; });
  EXPECT_EQ(second.run(), 0);
  EXPECT_EQ(second.dos.contents(recovery), kept);
  const std::string next = "/HOME/SONGS/_RECOVE1.KTR";
  ASSERT_TRUE(second.dos.hasFile(next));
  const int firstNote = recoveredNote(second.dos, recovery);
  const int secondNote = recoveredNote(second.dos, next);
  EXPECT_NE(firstNote, secondNote);

  TrackerRig third;
  carryFiles(second.dos, third.dos);
  third.dos.addFile(next, *second.dos.contents(next));  // written last, as it was
  third.passLogo();
  third.check([&] {
    EXPECT_EQ(third.text(26, 25, 30), " Recovered song found. Load ? ");
    EXPECT_EQ(third.text(27, 30, 20), "_RECOVE1.KTR  1 of 2");
  });
  third.tap(ui::scan::esc);
  third.check([&] { EXPECT_EQ(third.text(27, 30, 20), "_RECOVER.KTR  2 of 2"); });
  third.tap(ui::scan::enter);
  third.check([&] {
    EXPECT_EQ(third.song().patterns.cell(0, 0, 0).note, firstNote);
    EXPECT_FALSE(third.dos.hasFile(recovery)) << "the one loaded is gone";
    EXPECT_TRUE(third.dos.hasFile(next)) << "the other stays for the next start";
  });
  EXPECT_EQ(third.run(), std::nullopt);
}

// The music directory, else the start directory, else the home directory; when none
// takes the file, the user is told on standard error and in the window, and the
// program ends with a status that is not success.
TEST(SongRecovery, WhenAPlaceTakesNoFileTheNextIsTriedAndALostSongIsSaid) {
  struct Case {
    std::vector<std::string> full;  // directories that take no file
    std::string written;            // where the song goes, or "" for nowhere
  };
  const std::vector<Case> cases = {
      {{}, "/HOME/SONGS/_RECOVER.KTR"},
      {{"/HOME/SONGS"}, "/HOME/_RECOVER.KTR"},
      {{"/HOME/SONGS", "/HOME"}, "/USER/_RECOVER.KTR"},
      {{"/HOME/SONGS", "/HOME", "/USER"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    TrackerRig rig;
    std::vector<std::string> said;
    rig.devices.homeDirectory = "/USER";
    rig.devices.reportError = [&](std::string_view text) { said.emplace_back(text); };
    rig.dos.addDirectory("/HOME/SONGS");
    rig.dos.addDirectory("/USER");
    rig.passLogo();
    rig.tap(f2);
    useSongsDirectory(rig);
    rig.tap(keyQ);
    rig.check([&] {
      for (const std::string& directory : c.full) rig.dos.failCreateIn(directory);
      rig.display.endRequested = true;
    });
    if (c.written.empty()) {
      rig.check([&] { EXPECT_EQ(rig.text(26, 22, 35), "The unsaved song could not be kept:"); });
      rig.tap(ui::scan::space);
    }
    const std::optional<int> status = rig.run();
    EXPECT_EQ(status, c.written.empty() ? 1 : 0);
    std::vector<std::string> recoveryFiles;
    for (const std::string& path : rig.dos.filePaths()) {
      if (path.find("_RECOVE") != std::string::npos) recoveryFiles.push_back(path);
    }
    EXPECT_EQ(recoveryFiles, c.written.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.written});
    if (c.written.empty()) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find("could not be kept"), std::string::npos) << said[0];
      EXPECT_NE(said[0].find("/HOME/SONGS, /HOME, /USER"), std::string::npos) << said[0];
    } else {
      EXPECT_TRUE(said.empty());
    }
  }
}

// Keys still queued when the end is asked for are not handled first: the end comes
// before the next key (a stream of them once held it back for seconds).
TEST(SongRecovery, TheEndComesBeforeTheKeysStillQueued) {
  TrackerRig rig;
  rig.dos.addDirectory("/HOME/SONGS");
  rig.passLogo();
  rig.tap(f2);
  useSongsDirectory(rig);
  rig.step([&] {
    for (int i = 0; i < 20; ++i) rig.bytes({keyQ, keyQ | 0x80});
    // Not at the look that follows this step, but the next: while keys are queued.
    rig.display.endAfterLooks = 2;
  });
  rig.idle();
  EXPECT_EQ(rig.run(), 0);
  EXPECT_FALSE(rig.dos.hasFile(recovery)) << "a queued key was typed into the song";
}

}  // namespace
}  // namespace ktr::testing
