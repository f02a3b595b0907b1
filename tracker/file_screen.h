#pragma once
// What the Load Music and Save Music screens share: the parts they work with, the
// loop around their keys, the list columns they draw, and saving by extension.
#include <functional>
#include <string_view>

#include "engine/sequencer.h"
#include "pc/display.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "tracker/app_state.h"
#include "tracker/frame.h"
#include "tracker/global_keys.h"
#include "tracker/song_document.h"
#include "ui/file_list.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

struct FileScreenParts {
  ui::TextScreen& screen;
  ui::Keyboard& keyboard;
  pc::Display& display;
  Frame& frame;
  GlobalKeys& keys;
  AppState& state;
  Song& song;
  Sequencer& sequencer;
  pc::DosServices& dos;
  pc::InterruptLine& line;
  FileUi& fileUi;
  ui::FileList& list;
  SongDocument& document;
};

// One key per pass: the list rebuilt when `rebuildList` is set, the panels, the key
// offered to the global table first, and `onKey` for what it leaves. Without a key
// the next song name is read, or, with all of them read, the loop sleeps. On leaving
// the song names are forgotten and the current directory becomes the music
// directory.
void runFileScreen(FileScreenParts& parts, bool& rebuildList, const std::function<void(int)>& onKey);

// The two list columns with their frames and headings. The selected entry is shown
// reversed only with `showSelection`.
void drawFileColumns(ui::TextScreen& screen, const ui::FileList& list, bool showSelection);

// Enter on a directory: into it (a failure leaves the current one) and a new list.
void enterDirectory(FileScreenParts& parts, std::string_view name, bool& rebuildList);

inline constexpr std::string_view unknownExtensionError = "Name must end in .KTR or .ROL";

// The song file writer for a name ending in ".KTR", the ROL export for ".ROL"; any
// other name is refused with `unknownExtensionError`. Names with blanks at the end
// are passed without them.
bool saveByExtension(const Song& song, pc::DosServices& dos, FileUi& ui, std::string_view name,
                     bool confirmOverwrite);

// updatePatternCount and updateOrderLength, with the tick held off (it reads both).
void updateCounts(Song& song, pc::InterruptLine& line);

}  // namespace ktr::tracker
