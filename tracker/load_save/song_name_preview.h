#pragma once
// The song names of the Load and Save lists, read one file per idle pass.
#include "pc/dos.h"
#include "ui/file_list.h"

namespace ktr::tracker {

// Reads the song name of entry `nextPreview` and moves on to the next entry. A
// .KTR file gives the name of its header when the signature and version are right;
// a version 0.4 ROL file the name this program's export stores, or 30 blanks when
// another program wrote it; a MIDI file (a .MID, or a .ROL that starts as one) the
// name of its first track, or 30 blanks for none. Any other file, or one that can't
// be opened or read, keeps an empty name.
void previewNextFile(ui::FileList& list, pc::DosServices& dos);

}  // namespace ktr::tracker
