#pragma once
// ROL export: the song walked in play order, one row per ROL tick, written as a ROL
// file, and its in-use instruments as a companion bank of the same base name.
#include <string_view>

#include "pc/dos.h"
#include "song/file_ui.h"
#include "song/song.h"

namespace ktr {

// Writes the Song to `fileName` (at most 12 characters with a "." in its last path
// component) and the bank beside it; with `confirmOverwrite` asks before replacing
// an existing ROL file. Reads the Song only; on true the caller sets fileName.
// A failed write leaves any old file intact: both files are written whole before
// either replaces its old one, the bank first.
bool exportRol(const Song& song, std::string_view fileName, bool confirmOverwrite,
               pc::DosServices& dos, FileUi& ui);

}  // namespace ktr
