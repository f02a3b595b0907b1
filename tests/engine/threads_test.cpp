// The tick on its own thread, as the tick source runs it, against the main loop's
// operations and unlocked reads. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/engine/engine_rig.h"

namespace ktr {
namespace {

using testing::fx;
using testing::note;

class CountingVoices final : public VoiceLayer {
 public:
  void setRhythmMode(bool) override { ++calls; }
  void loadVoiceInstrument(int, const VoiceData&) override { ++calls; }
  void setVoiceLevel(int, int level) override {
    ++calls;
    // Volume 64 at full global volume gives 64 + 63 = 127, the highest level the sequencer may
    // send.
    if (level > 127) ++overLevels;
  }
  void setVoiceBend(int, int) override { ++calls; }
  void setVoicePanning(int, std::uint8_t) override { ++calls; }
  void voiceKeyOn(int, int) override { ++calls; }
  void voiceKeyOff(int) override { ++calls; }
  // Only ever touched with the line held.
  long calls = 0;
  long overLevels = 0;
};

class FixedClock final : public TimerControl {
 public:
  void setTimerDivisor(std::uint32_t divisor) override { last = divisor; }
  // Each reading is 700 ms after the last, so the play clock keeps crossing whole seconds without
  // real time passing.
  std::uint32_t timeOfDayMs() override { return now += 700; }
  std::uint32_t last = 0;
  std::uint32_t now = 0;
};

TEST(SequencerThreads, TheTickAndTheMainLoopShareTheStateSafely) {
  auto song = testing::makeSong(modePercussion);
  for (int e = 0; e < 4; ++e) song->order.entries[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(e % 2);
  updateOrderLength(*song);
  // The tick meets effects on nearly every row. Since r is even and ends at 62, r + 1 stays inside
  // the pattern.
  for (int r = 0; r < rowsPerTrack; r += 2) {
    song->patterns.cell(0, 0, r) = note(static_cast<std::uint8_t>(30 + r), 1, 40, 'E', 0x01);
    song->patterns.cell(0, 1, r) = note(49, 1, volumeNone, 'W', r % 4 == 0 ? 0x01 : 0x10);
    song->patterns.cell(1, 7, r) = note(49, 1, 50, 'T', static_cast<std::uint8_t>(r % 4 == 0 ? 0x02 : 0x12));
    song->patterns.cell(1, 8, r + 1) = fx('D', 0x01);
  }
  song->patterns.cell(1, 2, 40) = fx('A', 2);
  song->patterns.cell(1, 3, 60) = fx('B', 0);
  // At speed 1 every tick plays a row, until A2 in pattern 1 slows the song down.
  song->info.initialSpeed = song->info.speed = 1;

  CountingVoices voices;
  FixedClock clock;
  pc::InterruptLine line;
  Sequencer sequencer(TrackerSongSource(*song), voices, clock, line);
  sequencer.playSong(0, 0);

  std::atomic<bool> done{false};
  std::thread tickSource([&] {
    for (int i = 0; i < 20000; ++i) {
      pc::InterruptLock held(line);
      sequencer.sequencerTick();
    }
    done.store(true);
  });

  int rounds = 0;
  while (!done.load()) {
    const SequencerState& state = sequencer.state();
    // These reads take no lock, and the tick may run between any two of them, so each value is
    // checked against its own range and never against another value.
    ASSERT_LE(state.playMode.load(), 2);
    ASSERT_LT(state.row.load(), rowsPerTrack);
    ASSERT_LE(state.globalVolume.load(), 100);
    ASSERT_LE(state.trackBar[0].load(), 64);
    ASSERT_GE(sequencer.tempo(), 50);
    ASSERT_GE(sequencer.speed(), 1);
    // The case is picked by the old value of rounds, while the arguments below see the value
    // already incremented.
    switch (rounds++ % 9) {
      case 0: sequencer.toggleMute(rounds % 11); break;
      case 1: sequencer.trackSetInstrument(5, 1); sequencer.trackKeyOff(5); sequencer.trackNoteOn(5, 60); break;
      case 2: sequencer.trackSetVolume(5, rounds % 65); break;
      case 3: sequencer.advancePlayClock(); sequencer.decayBars(); break;
      case 4: sequencer.adjustGlobalVolume(rounds % 3 - 1); break;
      // Both conditions meet once in 9 * 64 = 576 rounds, and for the restart below once in 9 *
      // 512 = 4608, so the song can play on in between.
      case 5: if (rounds % 64 == 5) sequencer.jumpToOrder(rounds % 4); break;
      case 6: if (rounds % 512 == 6) sequencer.playSong(1, 10); break;
      case 7: sequencer.setCurrentTempo(static_cast<std::uint8_t>(50 + rounds % 200)); break;
      default: (void)sequencer.snapshot(); break;
    }
  }
  // The counters are plain integers, so the tick thread has to be finished before they are read
  // without the line.
  tickSource.join();
  sequencer.stopPlayback();
  EXPECT_EQ(sequencer.state().playMode, playStopped);
  EXPECT_GT(voices.calls, 20000);
  EXPECT_EQ(voices.overLevels, 0);
}

}  // namespace
}  // namespace ktr
