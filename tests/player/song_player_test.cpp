/*
 * Drives the player through loading, playing, stopping and shutting down, and checks its state,
 * its timer divisor and the port writes on the recorded bus. Songs are saved to an in-memory disk,
 * loaded into slots and started with playSlot; after that, time advances only when a test raises
 * the timer interrupt. The order of calls matters: initPlayer comes before playing, a slot must be
 * empty before it is loaded, and a playing song must be stopped before another can take over.
 * Tests clear the bus log just before the action they examine, so earlier writes do not count.
 */
#include "player/song_player.h"

#include <gtest/gtest.h>

#include "tests/player/player_rig.h"

namespace ktr::test {
namespace {

class SongPlayerTest : public ::testing::Test {
 protected:
  // The two songs differ in mode, speed and tempo, so a test can tell which one is playing: tempo
  // 150 is the melody and 100 the drums.
  void SetUp() override {
    auto melodic = makeSong(modeMelodic, 6, 150);
    melodic->order.entries[0] = 0;
    melodic->patterns.cell(0, 0, 0) = cell(49, 1, 64);
    saveSong(*melodic, rig.dos, "MELODY.KTR");
    auto drums = makeSong(modePercussion, 3, 100);
    drums->order.entries[0] = 0;
    drums->patterns.cell(0, 6, 0) = cell(25, 1, 64);
    saveSong(*drums, rig.dos, "DRUMS.KTR");
    rig.player.initPlayer();
  }
  PlayerRig rig;
};

TEST_F(SongPlayerTest, SlotRules) {
  SongPlayer& p = rig.player;
  struct Step {
    const char* what;
    std::function<bool()> call;
    bool expected;
  };
  // The calls are stored here and made in the loop below, in this order. Each step relies on the
  // state the earlier ones left, so moving or removing one changes what later steps should return.
  const std::vector<Step> steps = {
      {"slot 3 does not exist", [&] { return p.loadSlot(3, "MELODY.KTR"); }, false},
      {"negative slot", [&] { return p.loadSlot(-1, "MELODY.KTR"); }, false},
      {"load slot 0", [&] { return p.loadSlot(0, "MELODY.KTR"); }, true},
      {"load slot 0 again", [&] { return p.loadSlot(0, "DRUMS.KTR"); }, false},
      {"unload slot 0", [&] { return p.unloadSlot(0); }, true},
      {"unload an empty slot", [&] { return p.unloadSlot(0); }, false},
      {"unload slot 3", [&] { return p.unloadSlot(3); }, false},
      {"load slot 0 after unloading", [&] { return p.loadSlot(0, "MELODY.KTR"); }, true},
      {"play an empty slot", [&] { return p.playSlot(1); }, false},
      {"play slot 3", [&] { return p.playSlot(3); }, false},
      {"load slot 2", [&] { return p.loadSlot(2, "DRUMS.KTR"); }, true},
      {"play slot 0", [&] { return p.playSlot(0); }, true},
      {"play slot 2 while playing", [&] { return p.playSlot(2); }, true},
  };
  for (const Step& step : steps) EXPECT_EQ(step.call(), step.expected) << step.what;
  EXPECT_TRUE(p.playing());
  // playSlot(2) returned true without switching songs, so its result alone does not say which slot
  // is playing.
  EXPECT_EQ(p.currentSongSlot(), 0) << "the first song keeps playing";
  EXPECT_EQ(p.sequencer().tempo(), 150);

  p.stopPlayer();
  EXPECT_FALSE(p.playing());
  EXPECT_TRUE(p.playSlot(2));
  EXPECT_EQ(p.currentSongSlot(), 2);
  EXPECT_EQ(p.sequencer().tempo(), 100);
}

TEST_F(SongPlayerTest, FailedLoadsLeaveTheSlotEmpty) {
  rig.dos.addFile("BADSIG.KTR", std::string(400, 'x'));
  auto bytes = *rig.dos.contents("MELODY.KTR");
  bytes[15] = 1;  // format version
  rig.dos.addFile("VERSION.KTR", bytes);
  for (const char* path : {"NOFILE.KTR", "BADSIG.KTR", "VERSION.KTR"}) {
    EXPECT_FALSE(rig.player.loadSlot(0, path)) << path;
    EXPECT_EQ(rig.player.slot(0).loaded, 0) << path;
    EXPECT_FALSE(rig.player.playSlot(0)) << path;
  }
  // A load that is refused after the file was opened must still close it.
  EXPECT_EQ(rig.dos.openFileCount(), 0);
  EXPECT_TRUE(rig.player.loadSlot(0, "MELODY.KTR"));
}

TEST_F(SongPlayerTest, TrackCountFollowsTheSongLoadedLast) {
  ASSERT_TRUE(rig.player.loadSlot(0, "MELODY.KTR"));
  EXPECT_EQ(rig.player.trackCount(), melodicTrackCount);
  ASSERT_TRUE(rig.player.loadSlot(1, "DRUMS.KTR"));
  EXPECT_EQ(rig.player.trackCount(), percussionTrackCount);
  // One value for all slots: the melodic song now plays with 11 tracks too.
  ASSERT_TRUE(rig.player.playSlot(0));
  EXPECT_EQ(rig.player.sequencer().source().trackCount(), percussionTrackCount);
}

TEST_F(SongPlayerTest, PlayStartsTheTimerAndTheLayoutFromTheSlot) {
  ASSERT_TRUE(rig.player.loadSlot(0, "DRUMS.KTR"));
  ASSERT_TRUE(rig.player.playSlot(0));
  EXPECT_EQ(rig.player.timer().timerDivisor(), tempoToDivisor(100));
  // The rhythm layout is set by playSlot itself, since no tick has run yet.
  EXPECT_TRUE(rig.player.voices().rhythmMode());
  rig.ticks(1);
  const SequencerState& s = rig.player.sequencer().state();
  EXPECT_EQ(s.orderIndex, 0);
  EXPECT_EQ(s.row, 0);
  EXPECT_EQ(s.trackNote[6], 25) << "the first tick plays row 0";
  EXPECT_EQ(s.globalVolume, 100);
}

TEST_F(SongPlayerTest, StopSilencesEveryTrack) {
  ASSERT_TRUE(rig.player.loadSlot(0, "MELODY.KTR"));
  ASSERT_TRUE(rig.player.playSlot(0));
  rig.ticks(2);
  // Confirms that the note sounds with its volume; without this, the zeros expected after the stop
  // would prove nothing.
  ASSERT_EQ(rig.player.sequencer().state().trackVolume[0], 64);
  rig.bus.clearLog();
  rig.player.stopPlayer();
  const SequencerState& s = rig.player.sequencer().state();
  EXPECT_EQ(s.playMode, playStopped);
  for (std::size_t t = 0; t < tracksPerPattern; ++t) {
    EXPECT_EQ(s.trackVolume[t], 0) << t;
    EXPECT_EQ(s.trackInstrument[t], 0) << t;
  }
  // Voice 0 keyed off: register B0 written without the key-on bit.
  bool keyedOff = false;
  // Bit 0x20 of register B0 is key-on for voice 0. One write without it is enough, whatever else
  // the stop sends to that register.
  for (const auto& w : rig.registerWrites()) keyedOff = keyedOff || (w.reg == 0xB0 && (w.value & 0x20) == 0);
  EXPECT_TRUE(keyedOff);
  // A second stop does nothing.
  rig.bus.clearLog();
  rig.player.stopPlayer();
  // An empty log covers reads as well as writes, so the second stop must not touch the hardware in
  // either way.
  EXPECT_TRUE(rig.bus.log().empty());
}

TEST_F(SongPlayerTest, MasterVolumeScalesTheLevels) {
  ASSERT_TRUE(rig.player.loadSlot(0, "MELODY.KTR"));
  rig.player.setMasterVolume(50);
  ASSERT_TRUE(rig.player.playSlot(0));
  EXPECT_EQ(rig.player.sequencer().source().masterVolume(), 50);
  rig.bus.clearLog();
  rig.ticks(1);
  // Volume 64 at global 100 and master 50: level 127 * 50 / 100 = 63, so the
  // carrier of voice 0 (operator offset 3) loses about half its loudness: 63 - 31.
  std::optional<std::uint8_t> carrierLevel;
  for (const auto& w : rig.registerWrites()) {
    // The last write wins, as it does on the chip. Register 0x43 is the level base 0x40 plus
    // operator offset 3.
    if (w.reg == 0x43) carrierLevel = w.value;
  }
  ASSERT_TRUE(carrierLevel.has_value());
  // The low six bits are the attenuation, where a larger value is quieter; the upper two are key
  // scaling and are masked off. (63 * 63 + 64) >> 7 is 4033 / 128, cut to 31, so the expected
  // value is 32.
  EXPECT_EQ(*carrierLevel & 0x3F, 63 - ((63 * 63 + 64) >> 7));
}

TEST(SongPlayerTempo, TemposTooLowForTheTimerPlayAtTheLowestItHolds) {
  for (const int tempo : {0, 1, 2, 3, 47, 48}) {
    PlayerRig rig;
    auto song = makeSong(modeMelodic, 6, static_cast<std::uint8_t>(tempo));
    song->order.entries[0] = 0;
    saveSong(*song, rig.dos, "SLOW.KTR");
    rig.player.initPlayer();
    ASSERT_TRUE(rig.player.loadSlot(0, "SLOW.KTR")) << tempo;
    EXPECT_EQ(rig.player.slot(0).tempo, tempo) << "the slot keeps its byte";
    ASSERT_TRUE(rig.player.playSlot(0)) << tempo;
    // Integer division makes 48 * 24 / 60 equal 19, and 1193180 / 19 is 62798, which fits the
    // timer's 16 bits. Tempo 47 would give 18 and 66287, which does not fit, and tempos 0 to 2
    // would give a rate of 0 to divide by.
    EXPECT_EQ(rig.player.timer().timerDivisor(), 1193180u / (48 * 24 / 60)) << tempo;
    rig.ticks(3);
  }
}

TEST(SongPlayerLifecycle, InitAndShutdownOwnTheTimerVector) {
  PlayerRig rig;
  rig.player.initPlayer();
  // The player must replace the BIOS handler here and put the very same one back on shutdown.
  EXPECT_NE(rig.vectors.getVector(pc::timerVector), rig.bios);
  EXPECT_EQ(rig.player.timer().timerDivisor(), 0u) << "divisor 0, the slowest rate";
  rig.player.shutdownPlayer();
  EXPECT_EQ(rig.vectors.getVector(pc::timerVector), rig.bios);
  const auto writes = rig.bus.writes();
  ASSERT_GE(writes.size(), 3u);
  // The interval timer left counting 65535; then the chip is silenced after it.
  const std::vector<testing::PortAccess> pit = {testing::outAccess(0x43, 0x34),
                                                 testing::outAccess(0x40, 0xFF),
                                                 testing::outAccess(0x40, 0xFF)};
  const auto at = std::search(writes.begin(), writes.end(), pit.begin(), pit.end());
  // This has to be fatal, because at + 3 below would step past the end of the writes if the
  // sequence were not found.
  ASSERT_NE(at, writes.end());
  EXPECT_TRUE(std::any_of(at + 3, writes.end(), [](const auto& a) { return a.port == 0x388; }))
      << "the chip is silenced after the timer is restored";
  // A second shutdown touches nothing.
  rig.bus.clearLog();
  rig.player.shutdownPlayer();
  EXPECT_TRUE(rig.bus.log().empty());
}

}  // namespace
}  // namespace ktr::test
