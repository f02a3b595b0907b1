#pragma once
// A player on a recorded bus with a scripted OPL card, songs written into an
// in-memory disk, and a keyboard whose keys appear after a number of polls.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/interrupts.h"
#include "player/song_player.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "song/song_file.h"
#include "testing/fake_dos.h"
#include "testing/recording_bus.h"
#include "tests/hw/scripted_card.h"

namespace ktr::test {

class Vectors final : public pc::InterruptVectors {
 public:
  explicit Vectors(pc::InterruptLine& line) : line_(line) {}
  pc::InterruptHandler getVector(int vector) override { return table.at(static_cast<std::size_t>(vector)); }
  void setVector(int vector, pc::InterruptHandler handler) override {
    table.at(static_cast<std::size_t>(vector)) = handler;
  }
  // The timer interrupt, raised as the machine does: with the line held.
  void raiseTimer() {
    pc::InterruptLock lock(line_);
    table.at(pc::timerVector)();
  }
  std::array<pc::InterruptHandler, 256> table{};

 private:
  pc::InterruptLine& line_;
};

// The BIOS clock handler that owns vector 8 before the player.
inline void biosClock(void* calls) { ++*static_cast<int*>(calls); }

inline constexpr PatternCell cell(std::uint8_t note, std::uint8_t instrument = 0,
                                  std::uint8_t volume = volumeNone, char effect = 0,
                                  std::uint8_t param = 0) {
  return PatternCell{note, instrument, volume, static_cast<std::uint8_t>(effect), param};
}

// A new song in `mode` with one plain instrument in slot 0 (number 1).
inline std::unique_ptr<Song> makeSong(std::uint8_t mode = modeMelodic, std::uint8_t speed = 6,
                                      std::uint8_t tempo = 125) {
  auto song = std::make_unique<Song>();
  NoNewSongHooks hooks;
  song->info.mode = mode;
  newSong(*song, hooks);
  song->deriveTrackCount();
  song->info.speed = song->info.initialSpeed = speed;
  song->info.tempo = song->info.initialTempo = tempo;
  Instrument& organ = song->instruments.slots[0];
  organ.inUse = 1;
  organ.defaultVolume = 64;
  organ.operators[0].frequencyMultiplier = 1;
  organ.operators[0].attackRate = 15;
  organ.operators[0].connection = 1;
  organ.operators[1].frequencyMultiplier = 1;
  organ.operators[1].attackRate = 15;
  organ.operators[1].releaseRate = 15;
  organ.operators[1].sustainingSound = 1;
  return song;
}

inline void saveSong(Song& song, testing::FakeDos& dos, const std::string& path) {
  updatePatternCount(song);
  SilentFileUi ui;
  if (!saveSongFile(song, dos, ui, path, false)) throw std::runtime_error("cannot save " + path);
}

struct PlayerRig {
  PlayerRig() : card(bus, 0x388, testing::ScriptedCard::Model::opl3) {
    vectors.setVector(pc::timerVector, bios);
  }
  pc::InterruptLine line;
  testing::RecordingBus bus;
  testing::ScriptedCard card;
  Vectors vectors{line};
  testing::FakeDos dos;
  int biosCalls = 0;
  pc::InterruptHandler bios{&biosClock, &biosCalls};
  SongPlayer player{bus, vectors, line, dos};

  void ticks(int count) {
    for (int i = 0; i < count; ++i) vectors.raiseTimer();
  }
  // FM register writes decoded from the bus, first register set.
  std::vector<testing::RegisterWrite> registerWrites() const {
    return testing::decodeRegisterWrites(bus.log(), 0x388);
  }
};

// Keys that become available after `pollsBefore` unsuccessful polls, read one by one.
class ScriptedKeyboard final : public pc::KeyboardService {
 public:
  ScriptedKeyboard(int pollsBefore, std::vector<int> keys)
      : pollsBefore_(pollsBefore), keys_(keys.begin(), keys.end()) {}
  bool keyAvailable() override {
    ++polls;
    if (polls <= pollsBefore_) return false;
    return !keys_.empty();
  }
  int readKey() override {
    if (keys_.empty()) return 0;
    const int key = keys_.front();
    keys_.pop_front();
    ++reads;
    return key;
  }
  std::size_t left() const { return keys_.size(); }
  int polls = 0;
  int reads = 0;

 private:
  int pollsBefore_;
  std::deque<int> keys_;
};

}  // namespace ktr::test
