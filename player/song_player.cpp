#include "player/song_player.h"

#include <algorithm>

#include "song/song_file.h"

namespace ktr {

SongPlayer::SongPlayer(pc::PortBus& bus, pc::InterruptVectors& vectors, pc::InterruptLine& line,
                       pc::DosServices& dos)
    : dos_(dos),
      driver_(bus, line),
      voices_(driver_),
      timer_(bus, vectors, line, dos, [this] { return tick(); }),
      sequencer_(PlayerSongSource(), voices_, timer_, line) {
  for (auto& slot : slots_) slot = std::make_unique<SongSlot>();
}

SongPlayer::~SongPlayer() { shutdownPlayer(); }

std::uint16_t SongPlayer::tick() {
  if (gate_ != nullptr && !gate_->beforeTick(sequencer_)) return 0;
  return sequencer_.sequencerTick();
}

void SongPlayer::initPlayer() {
  if (initialised_) return;
  voices_.initChip();
  timer_.installTickTimer();
  timer_.setTimerDivisor(0);
  initialised_ = true;
}

void SongPlayer::shutdownPlayer() {
  if (!initialised_) return;
  // Files are closed by the reader on every path; nothing stays open here.
  timer_.removeTickTimer();
  voices_.shutdownChip();
  initialised_ = false;
}

bool SongPlayer::loadSlot(int slot, std::string_view path) {
  if (!validSlot(slot)) return false;
  SongSlot& target = *slots_[static_cast<std::size_t>(slot)];
  if (target.loaded != 0) return false;
  if (!readSongSlot(target, dos_, path)) return false;
  trackCount_ = trackCountForMode(target.mode);
  return true;
}

bool SongPlayer::unloadSlot(int slot) {
  if (!validSlot(slot)) return false;
  SongSlot& target = *slots_[static_cast<std::size_t>(slot)];
  if (target.loaded == 0) return false;
  target.loaded = 0;
  return true;
}

bool SongPlayer::playSlot(int slot) {
  if (!validSlot(slot) || slots_[static_cast<std::size_t>(slot)]->loaded == 0) return false;
  if (playing_) return true;
  currentSongSlot_ = slot;
  sequencer_.setMasterVolume(masterVolume_);
  sequencer_.startPlayer(*slots_[static_cast<std::size_t>(slot)], trackCount_);
  playing_ = true;
  return true;
}

void SongPlayer::stopPlayer() {
  if (!playing_) return;
  playing_ = false;
  sequencer_.stopPlayer();
}

void SongPlayer::setMasterVolume(int percent) {
  masterVolume_ = static_cast<std::uint8_t>(std::clamp(percent, 0, 255));
  sequencer_.setMasterVolume(masterVolume_);
}

}  // namespace ktr
