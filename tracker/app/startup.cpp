#include "tracker/app/startup.h"

#include <cstring>
#include <new>
#include <string>

#include "song/config.h"
#include "song/user_settings.h"

namespace ktr::tracker {
namespace {

// newSong before the chip is found: the Sequencer's state is reset, but nothing may
// reach a port; initChip sets the rhythm mode itself.
class StartUpHooks final : public NewSongHooks {
 public:
  explicit StartUpHooks(Sequencer& sequencer) : sequencer_(sequencer) {}
  void resetSequencerState() override { sequencer_.resetState(); }
  void setRhythmMode(bool) override {}

 private:
  Sequencer& sequencer_;
};

}  // namespace

// Unwinding past a running program still gives the machine back.
Lifecycle::~Lifecycle() { shutDown(); }

void Lifecycle::startUp() {
  void* songBlock = devices_.memory.allocate(sizeof(Song));
  if (songBlock == nullptr) fatalError(outOfMemoryMessage);
  std::memset(songBlock, 0, sizeof(Song));
  song_ = new (songBlock) Song();

  void* sequencerBlock = devices_.memory.allocate(sizeof(Sequencer));
  if (sequencerBlock == nullptr) fatalError(outOfMemoryMessage);
  std::memset(sequencerBlock, 0, sizeof(Sequencer));
  sequencer_ = new (sequencerBlock)
      Sequencer(TrackerSongSource(*song_), devices_.voices, devices_.timer, devices_.line);

  StartUpHooks hooks(*sequencer_);
  newSong(*song_, hooks);
  readConfig(*song_, devices_.dos);
  configReady_ = true;
  song_->deriveTrackCount();

  state_.startDirectory = devices_.dos.currentDirectory();
  directoryRecorded_ = true;

  devices_.keyboard.installKeyboard();
  keyboardInstalled_ = true;
  devices_.screen.enterTextMode();
  textModeEntered_ = true;
  devices_.voices.initChip();
  chipInitialised_ = true;
  devices_.relay.attach(sequencer_);
  devices_.timer.installTickTimer();
  timerInstalled_ = true;
  devices_.screen.setCursorShape(0, 12);
}

void Lifecycle::shutDown() {
  if (timerInstalled_) {
    sequencer_->stopPlayback();
    devices_.timer.removeTickTimer();
    timerInstalled_ = false;
  }
  devices_.relay.attach(nullptr);
  if (chipInitialised_) {
    devices_.voices.shutdownChip();
    chipInitialised_ = false;
  }
  if (textModeEntered_) {
    devices_.screen.leaveTextMode();
    devices_.console.home();
    textModeEntered_ = false;
  }
  if (keyboardInstalled_) {
    devices_.keyboard.removeKeyboard();
    keyboardInstalled_ = false;
  }
  if (directoryRecorded_) {
    // If it can't be restored, the settings go into the directory that is current.
    devices_.dos.changeDirectory(state_.startDirectory);
    directoryRecorded_ = false;
  }
  if (configReady_) {
    writeConfig(*song_, devices_.dos);
    // Beside it, once, the settings KTR.CFG has no room for, each key commented out
    // with what it does, so that a user finds them.
    if (!devices_.dos.exists(userSettingsFileName)) {
      writeSettingsFile(newSettingsFile(), devices_.dos, pc::OwnFile::newOnly);
    }
    configReady_ = false;
  }
  release();
}

void Lifecycle::release() {
  if (sequencer_ != nullptr) {
    devices_.relay.attach(nullptr);
    sequencer_->~Sequencer();
    devices_.memory.release(sequencer_);
    sequencer_ = nullptr;
  }
  if (song_ != nullptr) {
    song_->~Song();
    devices_.memory.release(song_);
    song_ = nullptr;
  }
}

void Lifecycle::fatalError(std::string_view message) {
  shutDown();
  devices_.console.write(std::string(message) + "\n");
  throw FatalExit{1};
}

}  // namespace ktr::tracker
