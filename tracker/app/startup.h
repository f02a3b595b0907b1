#pragma once
// Start-up and shut-down of the tracker. Start-up allocates the Song and the
// Sequencer, resets the song, reads KTR.CFG, remembers the start directory and takes
// over the keyboard, the text mode, the FM chip and the timer, in that order.
// Shut-down gives back, in reverse order, exactly what start-up got to.
#include <cstdint>
#include <string_view>

#include "engine/sequencer.h"
#include "song/song.h"
#include "tracker/app/devices.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/fatal.h"

namespace ktr::tracker {

inline constexpr const char* outOfMemoryMessage = "Out of the memory.";

class Lifecycle final : public FatalError {
 public:
  Lifecycle(Devices& devices, AppState& state) : devices_(devices), state_(state) {}
  ~Lifecycle() override;
  Lifecycle(const Lifecycle&) = delete;
  Lifecycle& operator=(const Lifecycle&) = delete;

  void startUp();
  void shutDown();
  [[noreturn]] void fatalError(std::string_view message) override;

  // Valid after a successful startUp.
  Song& song() { return *song_; }
  Sequencer& sequencer() { return *sequencer_; }

 private:
  void release();

  Devices& devices_;
  AppState& state_;
  Song* song_ = nullptr;
  Sequencer* sequencer_ = nullptr;
  // How far start-up got.
  bool configReady_ = false;
  bool directoryRecorded_ = false;
  bool keyboardInstalled_ = false;
  bool textModeEntered_ = false;
  bool chipInitialised_ = false;
  bool timerInstalled_ = false;
};

}  // namespace ktr::tracker
