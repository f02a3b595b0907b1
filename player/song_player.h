#pragma once
// The player's song-slot library: up to three songs held at once, any one of them
// played on the chip through the shared engine and hardware layers. The program
// uses slot 0 only.
//
// Concurrency: the tick (timer interrupt; another thread on Linux) runs the
// Sequencer. Everything here is main-loop code; the state the tick shares with it
// (Sequencer state, the slot being played) changes only before a start and after
// stopPlayer, and the Sequencer and hardware layers take the InterruptLock
// themselves.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sequencer.h"
#include "hw/opl_driver.h"
#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/port_bus.h"
#include "player/song_files.h"
#include "song/song.h"
#include "song/song_slot.h"

namespace ktr {

// The slot a song makes: what saving it as .KTR and reading that file with the
// player's reader into an empty slot would give, loaded. Instruments not in use
// are left out (the player has no in-use test, so they must not sound).
void songToSlot(const Song& song, SongSlot& slot);

// The tracks that play a four-operator instrument of `slot` with its first two
// operators (no pair of channels there, or no OPL3), as "4, 5, BD"; empty when
// every one sounds whole.
std::string halvedFourOperatorTracks(const SongSlot& slot, int trackCount, bool opl3);

inline constexpr std::string_view slotOpenError = "KTR file open error";

// Asked by the tick before each Sequencer tick; false skips the Sequencer for that
// interrupt (the renderer uses it to end a song exactly where its walk ends).
class TickGate {
 public:
  virtual ~TickGate() = default;
  virtual bool beforeTick(const PlayerSequencer& sequencer) = 0;
};

class SongPlayer {
 public:
  SongPlayer(pc::PortBus& bus, pc::InterruptVectors& vectors, pc::InterruptLine& line,
             pc::DosServices& dos);
  ~SongPlayer();
  SongPlayer(const SongPlayer&) = delete;
  SongPlayer& operator=(const SongPlayer&) = delete;

  // initChip, install the tick timer, divisor 0 (the slowest rate, 65536).
  void initPlayer();
  // Remove the tick timer (restoring the PIT), then silence the chip. Does nothing
  // before initPlayer or a second time.
  void shutdownPlayer();

  // Reads a .KTR file into an empty slot 0..2; silent, false on every failure.
  bool loadSlot(int slot, std::string_view path);
  // Puts a song held in memory into an empty slot 0..2 (songToSlot).
  bool loadSlot(int slot, const Song& song);
  // loadSlot for every song file the player takes: a ROL song (by its name) is
  // imported with its bank as the tracker's Load Music screen does, anything else
  // read as .KTR. On failure `error` holds why, without the final ".": the
  // import's message, or "KTR file open error".
  // A MIDI file (importsAsMidi) is imported too; what its import said is kept in
  // importNotes() until the next load.
  bool loadSlotFromFile(int slot, std::string_view path, std::string& error);
  // The program's data directories, where loadSlotFromFile looks for STANDARD.BNK
  // last and for the patch library (loadSongForPlayback).
  void setDataDirectories(std::vector<std::string> directories) { sources_.dataDirectories = std::move(directories); }
  void setRowsPerBeat(int rows) { sources_.rowsPerBeat = rows; }
  const std::vector<std::string>& importNotes() const { return importNotes_; }
  // Empties a loaded slot 0..2; does not stop playback.
  bool unloadSlot(int slot);
  // Starts a loaded slot 0..2 from entry 0, row 0. While playing: true, no change.
  // A tempo below 48 (only a damaged file holds one; below 3 the divisor would be
  // undefined) plays at 48, the lowest whose divisor fits the timer's count; the
  // slot keeps its byte.
  bool playSlot(int slot);
  void stopPlayer();
  // Applies from each track's next volume change.
  void setMasterVolume(int percent);

  bool playing() const { return playing_; }
  int currentSongSlot() const { return currentSongSlot_; }
  int trackCount() const { return trackCount_; }
  std::uint8_t masterVolume() const { return masterVolume_; }
  const SongSlot& slot(int index) const { return *slots_.at(static_cast<std::size_t>(index)); }

  // The gate consulted by the tick; null for none. Set while stopped.
  void setTickGate(TickGate* gate) { gate_ = gate; }

  PlayerSequencer& sequencer() { return sequencer_; }
  const PlayerSequencer& sequencer() const { return sequencer_; }
  VoiceController& voices() { return voices_; }
  TickTimer& timer() { return timer_; }
  OplDriver& driver() { return driver_; }

 private:
  static bool validSlot(int slot) { return slot >= 0 && slot < songSlotCount; }
  std::uint16_t tick();

  pc::DosServices& dos_;
  SongSources sources_;
  std::vector<std::string> importNotes_;
  OplDriver driver_;
  VoiceController voices_;
  TickTimer timer_;
  PlayerSequencer sequencer_;
  std::array<std::unique_ptr<SongSlot>, songSlotCount> slots_;
  TickGate* gate_ = nullptr;
  bool initialised_ = false;
  bool playing_ = false;
  int currentSongSlot_ = 0;
  int trackCount_ = melodicTrackCount;
  std::uint8_t masterVolume_ = 100;
};

}  // namespace ktr
