#pragma once
// The running tracker once start-up is done: the frame, the dialogs, the global keys
// and the screens, wired to one another, and the loop that runs the screen of the
// current ScreenId until the exit is confirmed.
#include <array>

#include "tracker/app/devices.h"
#include "tracker/app/empty_screen.h"
#include "tracker/app/idle_screen.h"
#include "tracker/app/startup_logo.h"
#include "tracker/dialogs/dos_shell.h"
#include "tracker/dialogs/edit_history.h"
#include "tracker/dialogs/exit_confirmation.h"
#include "tracker/dialogs/help_viewer.h"
#include "tracker/dialogs/midi_source_dialog.h"
#include "tracker/dialogs/new_song_dialog.h"
#include "tracker/dialogs/play_time_command.h"
#include "tracker/dialogs/quick_save.h"
#include "tracker/dialogs/song_recovery.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/fatal.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_views.h"
#include "tracker/information_editor/information_editor.h"
#include "tracker/instrument_editor/bank_dialogs.h"
#include "tracker/instrument_editor/instrument_editor.h"
#include "tracker/load_save/load_music_screen.h"
#include "tracker/load_save/save_music_screen.h"
#include "tracker/order_editor/order_editor.h"
#include "tracker/pattern_editor/pattern_editor.h"
#include "tracker/player_view/player_screen.h"
#include "ui/dialogs.h"

namespace ktr::tracker {

class Application final : public UtilityCommands {
 public:
  Application(Devices& devices, AppState& state, Song& song, Sequencer& sequencer, FatalError& fatal);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The logo, then the screens until the exit is confirmed.
  void run();

  void confirmExit() override { exit_.confirmExit(); }
  void calculatePlayTime() override { playTime_.calculatePlayTime(); }
  bool quickSave() override { return quickSave_.quickSave(); }
  void dosShell() override { shell_.dosShell(); }
  void newSongDialog() override { newSong_.newSongDialog(keys_); }
  void showHelp() override { help_.showHelp(keys_); }
  void undo() override { edits_.undo(); }
  void redo() override { edits_.redo(); }
  void midiSourceDialog() override { midiDialog_.midiSourceDialog(); }

  Frame& frame() { return frame_; }
  GlobalKeys& keys() { return keys_; }
  FileUi& fileUi() { return fileUi_; }
  EditHistory& edits() { return edits_; }

  // Ended from outside: the unsaved song into a recovery file. False when it could
  // be kept nowhere: that is then said on standard error and, for a few seconds,
  // in the window.
  bool endFromOutside();

 private:
  Screen& screenFor(int id);

  Devices& devices_;
  AppState& state_;
  ScreenViews views_;
  Frame frame_;
  ui::Dialogs dialogs_;
  ui::DialogFileUi fileUi_;
  GlobalKeys keys_;
  // What every screen shares, handed to each once.
  ScreenContext context_;
  EditHistory edits_;
  SongRecovery recovery_;
  ExitConfirmation exit_;
  PlayTimeCommand playTime_;
  QuickSave quickSave_;
  DosShell shell_;
  NewSongDialog newSong_;
  HelpViewer help_;
  pc::NoMidiInput noMidi_{"MIDI is not used by this program"};
  MidiSourceDialog midiDialog_;
  StartupLogo logo_;
  IdleScreen idle_;
  EmptyScreen empty_;
  // Each track's own sound, for the pattern editor's meters and the player's scopes.
  TrackSound sound_;
  PatternEditor pattern_;
  // The editor screens by ScreenId; those not built yet run `empty_`. A screen joins
  // as a member here, with `screens_[id] = &screen` and `views_.set(id, view)` in the
  // constructor.
  OrderEditor orderEditor_;
  InformationEditor informationEditor_;
  // The directory list of the song screens and the bank browser.
  ui::FileList fileList_;
  BankDialogs bankDialogs_;
  InstrumentView instrumentView_;
  InstrumentEditor instrumentEditor_;
  PlayerScreen player_;
  // The bank slots of the ROL import; the song screens' parts.
  BankSlots banks_;
  FileScreenParts fileScreens_;
  LoadMusicScreen loadMusic_;
  SaveMusicScreen saveMusic_;
  std::array<Screen*, screenCount> screens_{};
};

}  // namespace ktr::tracker
