// Each track's copy of the chip against that track's stem: the song rendered as
// ktrplay renders it (chip rate, no filter), once with the copies listening and once
// per track with only its operators heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hw/opl_tables.h"
#include "hw/voice_layer.h"
#include "platform/machine.h"
#include "platform/posix_dos.h"
#include "platform/tick_scheduler.h"
#include "platform/track_shadows.h"
#include "player/scheduler_runner.h"
#include "player/song_player.h"
#include "player/song_render.h"
#include "song/song.h"

namespace ktr {
namespace {

constexpr std::uint64_t renderFrames = chipRate * 3;

struct Rendered {
  std::vector<std::int16_t> output;                           // the machine's, interleaved
  std::vector<std::vector<std::int16_t>> tracks;              // the copies', interleaved
  int trackCount = 0;
  bool percussion = false;
};

// `audible` all for the mix with the copies listening, else one track's operators.
Rendered render(const std::string& song, std::uint64_t audible, bool listen) {
  platform::Machine machine(platform::MachineConfig{platform::ChipChoice::opl3});
  platform::TickScheduler scheduler(machine);
  platform::PosixDos dos;
  SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
  player.initPlayer();
  player.setMasterVolume(100);
  std::string error;
  EXPECT_TRUE(player.loadSlotFromFile(0, song, error)) << error;
  Rendered r;
  r.trackCount = player.trackCount();
  r.percussion = player.slot(0).mode == modePercussion;
  platform::OplCard& card = *machine.card();
  card.chip().setAudibleOperators(audible);
  machine.takeBusFrames(nullptr, SIZE_MAX);
  platform::TrackShadows& taps = card.trackShadows();
  if (listen) taps.setListening(true);
  r.tracks.resize(pc::TrackTaps::trackCount);
  std::uint64_t taken = 0;
  std::vector<std::int16_t> recent(2 * pc::TrackTaps::historyFrames);
  SchedulerRunner runner(scheduler);
  RenderSettings settings;
  settings.exactFrames = renderFrames;
  renderSong(player, runner, settings, [&](const std::int16_t* d, std::size_t n) {
    r.output.insert(r.output.end(), d, d + 2 * n);
    if (listen) {
      // What the copies made since the last look (the sink takes less than they keep).
      const auto fresh = static_cast<std::size_t>(taps.framesHeard() - taken);
      EXPECT_LE(fresh, pc::TrackTaps::historyFrames);
      for (int t = 0; t < pc::TrackTaps::trackCount; ++t) {
        const std::size_t got = taps.copyRecent(t, recent.data(), fresh);
        auto& track = r.tracks[static_cast<std::size_t>(t)];
        track.insert(track.end(), recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(2 * got));
      }
      taken = taps.framesHeard();
    }
    return true;
  });
  player.unloadSlot(0);
  player.shutdownPlayer();
  return r;
}

TEST(TrackTaps, EachTracksCopyIsItsStemAndASilentTrackIsFlat) {
  // Lantern plays four-operator voices on tracks 1-3.
  for (const char* name : {"HARBOUR.KTR", "IRONWOOD.KTR", "LANTERN.KTR"}) {
    SCOPED_TRACE(name);
    const std::string song = std::string(KTR_SOURCE_DIR) + "/songs/" + name;
    const Rendered mix = render(song, ~std::uint64_t{0}, true);
    ASSERT_GT(mix.trackCount, 0);
    // The copies heard the whole render and nothing else.
    ASSERT_EQ(mix.tracks[0].size(), renderFrames * 2);
    int sounding = 0;
    for (int t = 0; t < pc::TrackTaps::trackCount; ++t) {
      SCOPED_TRACE(t);
      const std::uint64_t mask = platform::TrackShadows::trackOperators(t, mix.percussion);
      const auto& layout = mix.percussion ? oplmap::voiceSlotsRhythm : oplmap::voiceSlotsMelodic;
      std::uint64_t expected = 0;
      for (int slot : layout[static_cast<std::size_t>(t)]) {
        if (slot != oplmap::noOperator) expected |= std::uint64_t{1} << slot;
      }
      if (voiceTakesFourOperators(t)) {
        for (const int offset : oplmap::pairSlotOffsets[static_cast<std::size_t>(t)]) {
          const auto at = std::find(oplmap::slotOffset.begin(), oplmap::slotOffset.end(), offset);
          expected |= std::uint64_t{1} << (oplmap::operatorCount + (at - oplmap::slotOffset.begin()));
        }
      }
      EXPECT_EQ(mask, expected) << "the voices' own operator layout, as the stems take it";
      const auto& heard = mix.tracks[static_cast<std::size_t>(t)];
      if (mask == 0) {
        // No voice of this track in the mode: nothing at all.
        for (std::int16_t s : heard) ASSERT_EQ(s, 0);
        continue;
      }
      const Rendered stem = render(song, mask, false);
      ASSERT_EQ(stem.output.size(), heard.size());
      EXPECT_TRUE(stem.output == heard) << "the copy differs from the stem";
      bool loud = false;
      for (std::int16_t s : heard) loud = loud || s > 64 || s < -64;
      sounding += loud ? 1 : 0;
    }
    EXPECT_GE(sounding, 3) << "several tracks play in the first seconds";
  }
}

TEST(TrackTaps, OffTheyHoldNothingAndOnAgainTheyStartFromTheChipAsItIs) {
  platform::Machine machine(platform::MachineConfig{platform::ChipChoice::opl3});
  platform::TrackShadows& taps = machine.card()->trackShadows();
  std::vector<std::int16_t> frames(2 * 64);
  EXPECT_EQ(taps.copyRecent(0, frames.data(), 64), 0u);
  // A held note on channel 0 before listening: the copy sounds it at once, as the
  // chip does.
  opl::Chip& chip = machine.card()->chip();
  for (auto [reg, value] : {std::pair{0x20, 0x21}, {0x23, 0x21}, {0x43, 0}, {0x63, 0xF0}, {0x83, 0x0F},
                            {0xC0, 0x31}, {0xA0, 0x80}, {0xB0, 0x31}}) {
    chip.writeRegister(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
  }
  std::vector<std::int16_t> out(2 * 512);
  machine.card()->render(out.data(), 256);
  taps.setListening(true);
  machine.card()->render(out.data(), 512);
  ASSERT_EQ(taps.copyRecent(0, frames.data(), 64), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(frames[2 * i], out[2 * (512 - 64 + i)]) << i;
  ASSERT_EQ(taps.copyRecent(1, frames.data(), 64), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(frames[2 * i], 0) << "track 1 is silent";
  taps.setListening(false);
  EXPECT_EQ(taps.copyRecent(0, frames.data(), 64), 0u);
}

}  // namespace
}  // namespace ktr
