#include "tracker/app/application.h"

namespace ktr::tracker {

Application::Application(Devices& devices, AppState& state, Song& song, Sequencer& sequencer, FatalError& fatal)
    : devices_(devices),
      state_(state),
      frame_(devices.screen, song, sequencer, state, views_),
      dialogs_(devices.screen, devices.keyboard, devices.display, frame_),
      fileUi_(dialogs_, devices.screen, frame_),
      keys_(devices.keyboard, devices.display, state, song, sequencer, *this),
      context_{devices.screen, devices.keyboard, devices.display, devices.line, frame_, keys_, state, song, sequencer},
      edits_(context_, dialogs_, [this](int id) -> Screen& { return screenFor(id); }),
      recovery_(context_, dialogs_, devices.dos, fileUi_, edits_),
      exit_(devices.screen, dialogs_, state, frame_, edits_),
      playTime_(context_, dialogs_),
      quickSave_(song, state, devices.dos, devices.line, fileUi_, edits_),
      shell_(devices.screen, devices.keyboard, devices.dos, devices.console, frame_, dialogs_, fatal),
      newSong_(context_, edits_),
      help_(context_),
      midiDialog_(context_, dialogs_, devices.dos, devices.midi != nullptr ? *devices.midi : noMidi_),
      logo_(devices.screen, devices.keyboard, devices.display, fatal),
      idle_(context_),
      empty_(context_),
      sound_(devices.line),
      pattern_(context_),
      orderEditor_(context_),
      informationEditor_(context_),
      bankDialogs_({devices.screen, devices.keyboard, devices.display, devices.dos, devices.line, devices.voices},
                   state, song, sequencer, frame_, keys_, dialogs_, fileList_),
      instrumentView_(devices.screen, song, bankDialogs_),
      instrumentEditor_(context_, bankDialogs_, dialogs_),
      player_(context_),
      banks_(devices.dos),
      fileScreens_{context_, devices.dos, fileUi_, fileList_, edits_, devices.exporter},
      loadMusic_(fileScreens_, banks_),
      saveMusic_(fileScreens_) {
  screens_[screenNone] = &idle_;
  for (int id = screenPatternEditor; id < screenCount; ++id) views_.set(static_cast<ScreenId>(id), empty_);
  sound_.attach(devices.taps);
  pattern_.setTrackSound(sound_);
  player_.setTrackSound(sound_);
  screens_[screenPatternEditor] = &pattern_;
  views_.set(screenPatternEditor, pattern_);
  screens_[screenOrderEditor] = &orderEditor_;
  views_.set(screenOrderEditor, orderEditor_);
  screens_[screenInformationEditor] = &informationEditor_;
  views_.set(screenInformationEditor, informationEditor_);
  screens_[screenInstrumentEditor] = &instrumentEditor_;
  views_.set(screenInstrumentEditor, instrumentView_);
  instrumentEditor_.setEnvelopePicture(instrumentView_.envelope());
  screens_[screenPlayer] = &player_;
  views_.set(screenPlayer, player_);
  screens_[screenLoadMusic] = &loadMusic_;
  views_.set(screenLoadMusic, loadMusic_);
  screens_[screenSaveMusic] = &saveMusic_;
  views_.set(screenSaveMusic, saveMusic_);
  const std::vector<std::string> libraryBanks = libraryBankPaths(devices.dataDirectories);
  // STANDARD.BNK from the data directories before the library (the current
  // directory is the song's own).
  loadMusic_.setBankSearch(RolBankSearch{devices.dataDirectories, libraryBanks});
  loadMusic_.setDemoDirectory(devices.demoSongDirectory);
  for (const std::string& path : libraryBanks) {
    if (devices.dos.exists(path)) {
      bankDialogs_.setLibraryDirectory(path.substr(0, path.size() - libraryBankName.size() - 1));
      break;
    }
  }
  keys_.setKeyBoundary(&edits_);
  keys_.setMidi({devices.midi, [this] { return screenFor(state_.screenId).midiNotes(); },
                 [this](std::string note) { frame_.setNote(std::move(note)); }});
  recovery_.setHomeDirectory(devices.homeDirectory);
  frame_.setMailbox(devices.notices);
}

Screen& Application::screenFor(int id) {
  if (id < 0 || id >= screenCount) return empty_;
  Screen* screen = screens_[static_cast<std::size_t>(id)];
  return screen != nullptr ? *screen : empty_;
}

void Application::run() {
  if (devices_.midi != nullptr) {
    midiDialog_.connectSavedSource();
    pattern_.setMidiKeyOffs(midiDialog_.keyOffsWanted());
  }
  logo_.showStartupLogo();
  devices_.screen.clearScreen(ui::colour::lightBlue);
  state_.screenId = screenLoadMusic;
  recovery_.offerRecoveredSong();
  // A song named on the command line opens in the pattern editor; one that fails to
  // load has shown its error, and Load Music follows.
  if (!devices_.startSong.empty() && loadMusic_.openStartSong(devices_.startSong)) {
    state_.screenId = screenPatternEditor;
  }
  while (state_.quitRequested == 0) {
    state_.leaveScreen = 0;
    frame_.drawMainFrame();
    devices_.keyboard.flushKeys();
    screenFor(state_.screenId).run();
    devices_.keyboard.flushKeys();
  }
}

bool Application::endFromOutside() {
  if (recovery_.keepUnsavedSong()) return true;
  if (devices_.reportError) devices_.reportError(recovery_.failure());
  ui::TextScreen& screen = devices_.screen;
  screen.setCursorShape(32, 0);
  screen.drawAlertWindow(18, 23, 62, 32, "                 Song Lost                 ");
  screen.printAt(22, 26, ui::colour::lightGrey, ui::colour::black, "The unsaved song could not be kept:");
  screen.printAt(22, 27, ui::colour::lightGrey, ui::colour::black, "no recovery file could be written.");
  screen.printAt(22, 29, ui::colour::lightGrey, ui::colour::black, "Where it was tried: standard error.");
  // Until a key, or for about four seconds of frames.
  for (int frame = 0; frame < 240; ++frame) {
    if (devices_.keyboard.getKey() != 0) break;
    devices_.display.waitForFrameOrKey();
  }
  return false;
}

}  // namespace ktr::tracker
