#pragma once
// What the tracker is handed by its main: the machine as the program sees it. The
// tracker takes each device over at start-up and gives it back at shut-down.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "pc/display.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/midi.h"
#include "pc/track_taps.h"
#include "tracker/app/memory_source.h"
#include "tracker/app/tick_relay.h"
#include "tracker/dialogs/console.h"
#include "tracker/files/song_exporter.h"
#include "tracker/frame/note_mailbox.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

struct Devices {
  ui::TextScreen& screen;
  ui::Keyboard& keyboard;
  pc::Display& display;
  pc::DosServices& dos;
  pc::InterruptLine& line;
  VoiceController& voices;
  TickTimer& timer;  // its tick function calls `relay`
  TickRelay& relay;
  Console& console;
  MemorySource& memory;
  SongExporter& exporter;
  // The program's data directories (glyph files, the patch library), in lookup order.
  std::vector<std::string> dataDirectories{};
  // MIDI in; none: the tracker plays from the computer keyboard alone.
  pc::MidiInput* midi = nullptr;
  // The demo songs' directory, which Load Music offers as DEMOS; none when empty.
  std::string demoSongDirectory{};
  // The song given on the command line, as an absolute path; none when empty.
  std::string startSong{};
  // The user's home directory, the last place a recovery file may go; empty for none.
  std::string homeDirectory{};
  // What must reach the user even when the window is gone (standard error).
  std::function<void(std::string_view)> reportError{};
  // Each track's own sound, for the meters and scopes; none without a chip.
  pc::TrackTaps* taps = nullptr;
  // Notes from the machine's other threads (the sound device); none: no such notes.
  NoteMailbox* notices = nullptr;
};

}  // namespace ktr::tracker
