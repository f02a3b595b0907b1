#pragma once
// What the Load Music and Save Music screens share: the parts they work with, the
// loop around their keys and the list columns they draw.
#include <functional>
#include <string_view>

#include "pc/dos.h"
#include "song/file_ui.h"
#include "tracker/files/song_exporter.h"
#include "tracker/files/song_files.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/song_document.h"
#include "ui/file_list.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

// What every screen shares, and the files' own parts.
struct FileScreenParts : ScreenContext {
  pc::DosServices& dos;
  FileUi& fileUi;
  ui::FileList& list;
  SongDocument& document;
  SongExporter& exporter;
};

// One key per pass: the list rebuilt when `rebuildList` is set, the panels, the key
// offered to the global table first, and `onKey` for what it leaves. Without a key
// the next song name is read, or, with all of them read, the loop sleeps. On leaving
// the song names are forgotten and the current directory becomes the music
// directory. `listBuilt`, when given, runs after each rebuild.
void runFileScreen(FileScreenParts& parts, bool& rebuildList, const std::function<void(int)>& onKey,
                   const std::function<void()>& listBuilt = {});

// The two list columns with their frames and headings. The selected entry is shown
// reversed only with `showSelection`.
void drawFileColumns(ui::TextScreen& screen, const ui::FileList& list, bool showSelection);

// Enter on a directory: into it (a failure leaves the current one) and a new list.
void enterDirectory(FileScreenParts& parts, std::string_view name, bool& rebuildList);

}  // namespace ktr::tracker
