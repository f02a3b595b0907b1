// Ended from outside (a signal, the window destroyed): the program shuts down as after
// Ctrl+Q, an unsaved song goes into the recovery file of the music directory, and the
// next start offers to load it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
}  // namespace ktr::testing
