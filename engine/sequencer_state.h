#pragma once
// The Sequencer's play state: a plain value, apart from the song, so that tests and
// the play-time walk can work on copies of it.
//
// Concurrency: the tick (timer interrupt, another thread on Linux) and the main loop
// both write this state, the main loop always under the InterruptLock. The fields
// the status panel and the player view read without a lock are SharedField: relaxed
// atomics of the width the panels read, so a reading is at most one tick old and
// never torn. `playMode` is stored with release order last on a start. Everything
// else is touched only by the tick or under the lock.
#include <array>
#include <atomic>
#include <cstdint>

#include "song/song.h"

namespace ktr {

// A relaxed atomic that copies by value, so the state stays a copyable value type.
template <class T>
class SharedField {
 public:
  constexpr SharedField(T value = T{}) noexcept : value_(value) {}  // NOLINT: implicit by design
  SharedField(const SharedField& other) noexcept : value_(other.load()) {}
  SharedField& operator=(const SharedField& other) noexcept {
    store(other.load());
    return *this;
  }
  SharedField& operator=(T value) noexcept {
    store(value);
    return *this;
  }
  operator T() const noexcept { return load(); }  // NOLINT: implicit by design

  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }
  T loadAcquire() const noexcept { return value_.load(std::memory_order_acquire); }
  void storeRelease(T value) noexcept { value_.store(value, std::memory_order_release); }

 private:
  std::atomic<T> value_;
};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
static_assert(std::atomic<std::uint16_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

enum PlayMode : std::uint8_t {
  playStopped = 0,
  playSongMode = 1,
  playPatternMode = 2,
};

// Jump fields holding this value leave the row or the entry as it is.
inline constexpr std::uint16_t jumpKeep = 255;

// Per effect letter: the last non-zero parameter and whether it runs on the track.
struct EffectSlot {
  std::uint8_t lastParam = 0;
  std::uint8_t active = 0;
  bool operator==(const EffectSlot&) const = default;
};

// Portamento: low..high the pitch range, direction 1 up. Vibrato: the pitch bounds,
// direction 1 moving down. Tremolo: the volume bounds, direction 1 moving down.
struct SweepState {
  std::int32_t low = 0;
  std::int32_t high = 0;
  std::uint8_t direction = 0;
  std::uint8_t lastParam = 0;
  bool operator==(const SweepState&) const = default;
};

struct TrackState {
  std::array<EffectSlot, 26> effects{};  // A..Z
  SweepState portamento;
  SweepState vibrato;
  SweepState tremolo;

  EffectSlot& slot(char letter) { return effects[static_cast<std::size_t>(letter - 'A')]; }
  const EffectSlot& slot(char letter) const {
    return effects[static_cast<std::size_t>(letter - 'A')];
  }
  bool operator==(const TrackState&) const = default;
};

using TrackTable = std::array<SharedField<std::uint8_t>, tracksPerPattern>;

struct SequencerState {
  SharedField<std::uint8_t> playMode{playStopped};
  std::uint8_t barMode = 0;  // the player view's; untouched by the engine
  SharedField<std::uint16_t> orderIndex;
  SharedField<std::uint16_t> playedPattern;
  SharedField<std::uint16_t> row;
  SharedField<std::uint8_t> globalVolume{100};
  TrackTable trackNote;        // 1..96 sounding, 0 none
  TrackTable trackFine;        // 1/32 semitone; 32 after a plain note-on
  TrackTable trackInstrument;  // 1..99 last loaded, 0 none
  TrackTable trackVolume;      // 0..64
  TrackTable trackPanning;     // 0 both, 1 left, 2 right
  TrackTable trackBar;         // the player view's level bar
  TrackTable trackMuted;       // 1 muted
  // 1 while the track plays a four-operator instrument with its first two operators
  // (a track without a pair of channels, or an OPL2).
  TrackTable trackHalved;
  std::uint16_t jumpPending = 0;
  std::uint16_t jumpRow = 0;
  std::uint16_t jumpOrder = 0;
  SharedField<std::uint32_t> elapsedSeconds;
  std::uint32_t clockReference = 0;
  std::uint16_t tick = 0;
  std::uint8_t selectedTrack = 0;  // the player view's; untouched by the engine
  std::array<TrackState, tracksPerPattern> tracks{};
};

}  // namespace ktr
