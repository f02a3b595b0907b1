#include "player/song_player.h"

#include <algorithm>
#include <memory>

#include "interchange/interchange_files.h"
#include "player/song_files.h"
#include "song/song_file.h"

namespace ktr {

void songToSlot(const Song& song, SongSlot& slot) {
  // Text up to its NUL, the rest NUL, as the file keeps it.
  slot.name.fill('\0');
  for (std::size_t i = 0; i + 1 < slot.name.size() && song.info.name[i] != '\0'; ++i) slot.name[i] = song.info.name[i];
  slot.mode = song.info.mode;
  slot.speed = song.info.initialSpeed;
  slot.tempo = song.info.initialTempo;
  slot.orderEntries = song.order.entries;

  // Only the stored patterns, and in them the tracks of the song's mode.
  const int patternCount = std::min<int>(song.patterns.patternCount, maxPatterns);
  const int trackCount = trackCountForMode(song.info.mode);
  for (int p = 0; p < maxPatterns; ++p) {
    for (int t = 0; t < tracksPerPattern; ++t) {
      Track& to = slot.patterns[static_cast<std::size_t>(p)].tracks[static_cast<std::size_t>(t)];
      if (p < patternCount && t < trackCount) {
        to = song.patterns.patterns[static_cast<std::size_t>(p)].tracks[static_cast<std::size_t>(t)];
      } else {
        to.rows.fill(emptyCell);
      }
    }
  }

  for (std::size_t i = 0; i < static_cast<std::size_t>(maxInstruments); ++i) {
    const Instrument& from = song.instruments.slots[i];
    if (from.inUse == 0) {
      slot.voiceKind[i] = voiceKindMelodic;
      slot.percussionVoice[i] = bassDrum;
      slot.defaultVolume[i] = 0;
      slot.defaultPanning[i] = 0;
      slot.operatorParams[i] = {};
      slot.operatorParams[i][0].connection = 1;
      slot.waveSelect[i] = {};
      slot.fourOperator[i] = 0;
      slot.upperOperatorParams[i] = {};
      slot.upperWaveSelect[i] = {};
      fillBlank(slot.instrumentNames[i]);
      continue;
    }
    slot.instrumentNames[i] = from.name;
    slot.instrumentNames[i].back() = '\0';
    slot.voiceKind[i] = from.voiceKind;
    slot.percussionVoice[i] = from.percussionVoice;
    slot.defaultVolume[i] = from.defaultVolume;
    slot.defaultPanning[i] = from.defaultPanning;
    slot.operatorParams[i] = from.operators;
    slot.waveSelect[i] = from.waveSelect;
    // A one-operator rhythm instrument keeps no carrier.
    if (!from.hasTwoOperators()) {
      slot.operatorParams[i][1] = OperatorParams{};
      slot.waveSelect[i][1] = 0;
    }
    const bool four = from.isFourOperator();
    slot.fourOperator[i] = four ? 1 : 0;
    slot.upperOperatorParams[i] = four ? from.upperOperators : std::array<OperatorParams, 2>{};
    slot.upperWaveSelect[i] = four ? from.upperWaveSelect : std::array<std::uint8_t, 2>{};
  }
  slot.loaded = 1;
}

std::string halvedFourOperatorTracks(const SongSlot& slot, int trackCount, bool opl3) {
  std::string list;
  for (int track = 0; track < trackCount && track < tracksPerPattern; ++track) {
    if (opl3 && voiceTakesFourOperators(track)) continue;
    bool halved = false;
    for (const std::uint8_t entry : slot.orderEntries) {
      if (!namesPattern(entry)) break;
      for (const PatternCell& cell : slot.patterns[entry].tracks[static_cast<std::size_t>(track)].rows) {
        if (cell.note >= 1 && cell.note <= 96 && namesInstrument(cell.instrument) &&
            slot.fourOperator[static_cast<std::size_t>(cell.instrument - 1)] != 0) {
          halved = true;
        }
      }
    }
    if (!halved) continue;
    if (!list.empty()) list += ", ";
    list += slot.mode == modePercussion && track >= 6
                ? std::string(percussionShortNames[static_cast<std::size_t>(track - 6)])
                : std::to_string(track + 1);
  }
  return list;
}

// Members are built in the order the class declares them, which puts driver_ before voices_, and
// voices_ and timer_ before sequencer_. The tick callback uses sequencer_, built after the timer;
// that works because the timer is not installed until initPlayer.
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
  // When the gate refuses, the sequencer stays where it is and the timer gets 0 in place of its
  // result.
  if (gate_ != nullptr && !gate_->beforeTick(sequencer_)) return 0;
  return sequencer_.sequencerTick();
}

void SongPlayer::initPlayer() {
  if (initialised_) return;
  voices_.initChip();
  // Follows initChip, so that no tick reaches the sequencer before the chip is set up.
  timer_.installTickTimer();
  timer_.setTimerDivisor(0);
  initialised_ = true;
}

void SongPlayer::shutdownPlayer() {
  if (!initialised_) return;
  // Files are closed by the reader on every path; nothing stays open here.
  timer_.removeTickTimer();
  // With the timer gone first, no tick can start a note on the chip after it is silenced.
  voices_.shutdownChip();
  initialised_ = false;
}

bool SongPlayer::loadSlot(int slot, std::string_view path) {
  if (!validSlot(slot)) return false;
  SongSlot& target = *slots_[static_cast<std::size_t>(slot)];
  // Keeps a load from overwriting a song the tick may be reading. Once a playing slot is unloaded
  // this test no longer helps, so stopPlayer must come before reuse.
  if (target.loaded != 0) return false;
  if (!readSongSlot(target, dos_, path)) return false;
  trackCount_ = trackCountForMode(target.mode);
  return true;
}

bool SongPlayer::loadSlot(int slot, const Song& song) {
  if (!validSlot(slot)) return false;
  SongSlot& target = *slots_[static_cast<std::size_t>(slot)];
  if (target.loaded != 0) return false;
  songToSlot(song, target);
  trackCount_ = trackCountForMode(target.mode);
  return true;
}

bool SongPlayer::loadSlotFromFile(int slot, std::string_view path, std::string& error) {
  error.clear();
  importNotes_.clear();
  if (!isRolFileName(path) && !importsAsMidi(dos_, path)) {
    if (loadSlot(slot, path)) return true;
    error = slotOpenError;
    return false;
  }
  auto song = std::make_unique<Song>();
  if (!loadSongForPlayback(dos_, path, *song, error, sources_, &importNotes_)) return false;
  if (loadSlot(slot, *song)) return true;
  error = slotOpenError;
  return false;
}

bool SongPlayer::unloadSlot(int slot) {
  if (!validSlot(slot)) return false;
  SongSlot& target = *slots_[static_cast<std::size_t>(slot)];
  if (target.loaded == 0) return false;
  // The data stays in place, so a sequencer still playing this slot goes on reading the same song.
  target.loaded = 0;
  return true;
}

bool SongPlayer::playSlot(int slot) {
  if (!validSlot(slot) || slots_[static_cast<std::size_t>(slot)]->loaded == 0) return false;
  // Asking for another slot while playing also gives true, but the current song goes on; changing
  // songs needs stopPlayer first.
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
  // Clamped before the cast, which would turn 300 into 44; here 300 gives 255 and -5 gives 0.
  // Values above 100 are accepted.
  masterVolume_ = static_cast<std::uint8_t>(std::clamp(percent, 0, 255));
  sequencer_.setMasterVolume(masterVolume_);
}

}  // namespace ktr
