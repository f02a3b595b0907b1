#pragma once
// How the engine reads the song it plays. The tracker plays its Song; the player
// plays a SongSlot. Both sources give the same small view: cells, order entries,
// instruments, and the current speed and tempo, which the tick changes.
//
// Damaged files: order entries 100..254 name no pattern and end the song like an
// empty entry; cell instrument numbers 100..254 name no slot and count as none.
//
// Concurrency: speed and tempo are written by the tick and read by the panels and
// the information editor, so both are accessed as relaxed atomics in place.
#include <atomic>
#include <cstdint>

#include "song/song.h"
#include "song/song_slot.h"

namespace ktr {

constexpr bool namesPattern(unsigned entry) { return entry < maxPatterns; }
constexpr bool namesInstrument(unsigned number) { return number >= 1 && number <= maxInstruments; }

namespace detail {
inline std::uint8_t loadByte(std::uint8_t* byte) {
  return std::atomic_ref<std::uint8_t>(*byte).load(std::memory_order_relaxed);
}
inline void storeByte(std::uint8_t* byte, std::uint8_t value) {
  std::atomic_ref<std::uint8_t>(*byte).store(value, std::memory_order_relaxed);
}
}  // namespace detail

// The tracker's Song. Speed and tempo live in the two bytes given: the Song's own
// for playback, private copies for the play-time walk.
class TrackerSongSource {
 public:
  static constexpr bool isPlayer = false;

  TrackerSongSource(const Song& song, std::uint8_t& speed, std::uint8_t& tempo)
      : song_(&song), speed_(&speed), tempo_(&tempo) {}
  // Playback of the Song itself.
  explicit TrackerSongSource(Song& song)
      : TrackerSongSource(song, song.info.speed, song.info.tempo) {}

  const Song& song() const { return *song_; }
  int trackCount() const {
    const int count = song_->trackCount;
    return count < 0 ? 0 : (count > tracksPerPattern ? tracksPerPattern : count);
  }
  std::uint8_t mode() const { return song_->info.mode; }
  std::uint8_t orderEntry(unsigned index) const {
    return index < orderCapacity ? song_->order.entries[index] : orderEmpty;
  }
  int orderLength() const { return song_->order.length; }
  const PatternCell& cell(unsigned pattern, int track, unsigned row) const {
    if (!namesPattern(pattern) || row >= rowsPerTrack) return emptyCell;
    return song_->patterns.cell(static_cast<int>(pattern), track, static_cast<int>(row));
  }

  VoiceData voiceData(int number) const { return instrument(number).voiceData(); }
  bool isFourOperator(int number) const { return instrument(number).isFourOperator(); }
  FourOperatorVoice fourOperatorVoice(int number) const { return instrument(number).fourOperatorVoice(); }
  std::uint8_t defaultVolume(int number) const { return instrument(number).defaultVolume; }
  std::uint8_t defaultPanning(int number) const { return instrument(number).defaultPanning; }
  bool inUse(int number) const { return instrument(number).inUse != 0; }
  const Instrument& instrument(int number) const {
    return song_->instruments.slots[static_cast<std::size_t>(number - 1)];
  }

  std::uint8_t speed() const { return detail::loadByte(speed_); }
  std::uint8_t tempo() const { return detail::loadByte(tempo_); }
  void setSpeed(std::uint8_t value) { detail::storeByte(speed_, value); }
  void setTempo(std::uint8_t value) { detail::storeByte(tempo_, value); }
  std::uint8_t initialSpeed() const { return song_->info.initialSpeed; }
  std::uint8_t initialTempo() const { return song_->info.initialTempo; }

 private:
  const Song* song_;
  std::uint8_t* speed_;
  std::uint8_t* tempo_;
};

// The player's current SongSlot with the player's single track count and master
// volume. Unbound (no slot yet) it reads as a song of empty entries.
class PlayerSongSource {
 public:
  static constexpr bool isPlayer = true;

  PlayerSongSource() = default;
  // Speed and tempo live in the two bytes given (the slot's own, or walk copies).
  PlayerSongSource(const SongSlot& slot, int trackCount, std::uint8_t& speed, std::uint8_t& tempo)
      : slot_(&slot), speed_(&speed), tempo_(&tempo), trackCount_(trackCount) {}
  PlayerSongSource(SongSlot& slot, int trackCount)
      : PlayerSongSource(slot, trackCount, slot.speed, slot.tempo) {}

  // Makes `slot` the song played, its own speed and tempo the ones the tick changes.
  void bind(SongSlot& slot, int trackCount) {
    slot_ = &slot;
    speed_ = &slot.speed;
    tempo_ = &slot.tempo;
    trackCount_ = trackCount;
  }
  bool bound() const { return slot_ != nullptr; }
  const SongSlot& slot() const { return *slot_; }
  void setMasterVolume(std::uint8_t percent) { masterVolume_ = percent; }
  std::uint8_t masterVolume() const { return masterVolume_; }

  int trackCount() const {
    if (slot_ == nullptr) return 0;
    return trackCount_ < 0 ? 0 : (trackCount_ > tracksPerPattern ? tracksPerPattern : trackCount_);
  }
  std::uint8_t mode() const { return slot_ != nullptr ? slot_->mode : modeMelodic; }
  std::uint8_t orderEntry(unsigned index) const {
    return slot_ != nullptr && index < orderCapacity ? slot_->orderEntries[index] : orderEmpty;
  }
  // The slot keeps no length: the entries before the first empty one.
  int orderLength() const {
    int length = 0;
    while (length < orderCapacity && orderEntry(static_cast<unsigned>(length)) != orderEmpty) ++length;
    return length;
  }
  const PatternCell& cell(unsigned pattern, int track, unsigned row) const {
    if (slot_ == nullptr || !namesPattern(pattern) || row >= rowsPerTrack) return emptyCell;
    return slot_->cell(static_cast<int>(pattern), track, static_cast<int>(row));
  }

  // The VoiceData starts cleared and is filled from the slot's tables.
  VoiceData voiceData(int number) const {
    VoiceData data{};
    const auto index = static_cast<std::size_t>(number - 1);
    data.operators = slot_->operatorParams[index];
    data.waveSelect = slot_->waveSelect[index];
    return data;
  }
  bool isFourOperator(int number) const { return slot_->fourOperator[static_cast<std::size_t>(number - 1)] != 0; }
  FourOperatorVoice fourOperatorVoice(int number) const {
    const auto index = static_cast<std::size_t>(number - 1);
    const auto& low = slot_->operatorParams[index];
    const auto& high = slot_->upperOperatorParams[index];
    const auto& lowWaves = slot_->waveSelect[index];
    const auto& highWaves = slot_->upperWaveSelect[index];
    return FourOperatorVoice{{low[0], low[1], high[0], high[1]},
                             {lowWaves[0], lowWaves[1], highWaves[0], highWaves[1]}};
  }
  std::uint8_t defaultVolume(int number) const {
    return slot_->defaultVolume[static_cast<std::size_t>(number - 1)];
  }
  std::uint8_t defaultPanning(int number) const {
    return slot_->defaultPanning[static_cast<std::size_t>(number - 1)];
  }

  std::uint8_t speed() const { return speed_ != nullptr ? detail::loadByte(speed_) : 0; }
  std::uint8_t tempo() const { return tempo_ != nullptr ? detail::loadByte(tempo_) : 0; }
  void setSpeed(std::uint8_t value) {
    if (speed_ != nullptr) detail::storeByte(speed_, value);
  }
  void setTempo(std::uint8_t value) {
    if (tempo_ != nullptr) detail::storeByte(tempo_, value);
  }

 private:
  const SongSlot* slot_ = nullptr;
  std::uint8_t* speed_ = nullptr;
  std::uint8_t* tempo_ = nullptr;
  int trackCount_ = 0;
  std::uint8_t masterVolume_ = 100;
};

}  // namespace ktr
