#pragma once
// Ctrl+M: the MIDI sources to play from, one of them connected. The choice is kept in
// KTR.INI (midi_source) in the start directory and connected again at the next start.
// Without a MIDI system the window says why there are no sources.
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/midi.h"
#include "tracker/frame/screen_context.h"
#include "ui/dialogs.h"

namespace ktr::tracker {


class MidiSourceDialog {
 public:
  MidiSourceDialog(const ScreenContext& context, ui::Dialogs& dialogs, pc::DosServices& dos, pc::MidiInput& midi)
      : context_(context), dialogs_(dialogs), dos_(dos), midi_(midi) {}

  void midiSourceDialog();
  // At start: connects the source KTR.INI names, quietly when it is not there.
  void connectSavedSource();
  // KTR.INI's midi_key_off: whether a released key enters a key off.
  bool keyOffsWanted();

 private:
  void draw(const std::vector<std::string>& names, int selected);
  void choose(const std::string& name);

  ScreenContext context_;
  ui::Dialogs& dialogs_;
  pc::DosServices& dos_;
  pc::MidiInput& midi_;
};

// "on", "1", "yes" and "true" (any case) are on.
bool settingIsOn(const std::string& value);

}  // namespace ktr::tracker
