// Plays whatever a damaged song file could put into a song: any order entries, any
// cell bytes, any speed and tempo, any start position; in both engines, then walks
// it for its play time. Nothing may read or write outside the song or the state.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/sequencer.h"

namespace {

using namespace ktr;

class NoVoices final : public VoiceLayer {
 public:
  void setRhythmMode(bool) override {}
  void loadVoiceInstrument(int voice, const VoiceData&) override { check(voice); }
  void setVoiceLevel(int voice, int) override { check(voice); }
  void setVoiceBend(int voice, int) override { check(voice); }
  void setVoicePanning(int voice, std::uint8_t) override { check(voice); }
  void voiceKeyOn(int voice, int) override { check(voice); }
  void voiceKeyOff(int voice) override { check(voice); }

 private:
  static void check(int voice) {
    if (voice < 0 || voice >= tracksPerPattern) __builtin_trap();
  }
};

class NoTimer final : public TimerControl {
 public:
  void setTimerDivisor(std::uint32_t divisor) override {
    if (divisor > 0xFFFF) __builtin_trap();
  }
  // Time moves only when it is read: successive calls give 997, 1994, 2991 ms, so the play clock
  // has something to count without any waiting.
  std::uint32_t timeOfDayMs() override { return now += 997; }
  std::uint32_t now = 0;
};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() {
    // Input that has run out reads as zeros, so even an empty one fills the whole header below.
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto song = std::make_unique<Song>();
  static auto slot = std::make_unique<SongSlot>();
  Reader in{data, size};
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  song->info.mode = in.next() & 1;
  song->deriveTrackCount();
  song->info.initialSpeed = song->info.speed = in.next();
  song->info.initialTempo = song->info.tempo = in.next();
  // Nine bits, 0..511, so the start can lie beyond what a single order byte could number.
  const int startEntry = in.next() | (in.next() & 1) << 8;
  const int startRow = in.next();
  const int pattern = in.next();
  for (std::size_t e = 0; e < 12; ++e) song->order.entries[e] = in.next();
  updateOrderLength(*song);
  // Marks instruments 1, 8, 15 and so on up to 99, leaving gaps so that cells can name marked and
  // unmarked ones.
  for (int i = 0; i < maxInstruments; i += 7) song->instruments.slots[static_cast<std::size_t>(i)].inUse = 1;
  // A cell takes eight bytes, three for its place and five for its contents; a shorter rest is
  // dropped. The place is folded into range (a first byte of 6 means pattern 2), the contents stay
  // raw.
  while (in.size >= 8) {
    const std::uint8_t where = in.next();
    const std::uint8_t row = in.next();
    const std::uint8_t track = in.next();
    PatternCell& cell = song->patterns.cell(where % 4, track % tracksPerPattern, row % rowsPerTrack);
    cell = PatternCell{in.next(), in.next(), in.next(), in.next(), in.next()};
  }

  NoVoices voices;
  NoTimer timer;
  pc::InterruptLine line;
  {
    Sequencer sequencer(TrackerSongSource(*song), voices, timer, line);
    sequencer.playSong(startEntry, startRow);
    for (int i = 0; i < 3000; ++i) sequencer.sequencerTick();
    sequencer.advancePlayClock();
    sequencer.decayBars();
    sequencer.playPattern(pattern, startRow);
    for (int i = 0; i < 500; ++i) sequencer.sequencerTick();
    sequencer.jumpToOrder(startEntry);
    for (int i = 0; i < 500; ++i) sequencer.sequencerTick();
    sequencer.stopPlayback();
  }
  (void)calculatePlayTime(*song);

  slot->loaded = 1;
  slot->mode = song->info.mode;
  // Taken from the initial values because the ticks above may have changed info.speed and
  // info.tempo.
  slot->speed = song->info.initialSpeed;
  slot->tempo = song->info.initialTempo;
  slot->patterns = song->patterns.patterns;
  slot->orderEntries = song->order.entries;
  {
    PlayerSequencer player(PlayerSongSource{}, voices, timer, line);
    player.startPlayer(*slot, song->trackCount);
    for (int i = 0; i < 2000; ++i) player.sequencerTick();
    player.stopPlayer();
  }
  (void)calculatePlayTime(*slot, song->trackCount);
  return 0;
}
