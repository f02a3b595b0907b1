#pragma once
// KTR.CFG: the tracker's settings from one run to the next, the song mode and the
// music and instrument directories, 123 bytes back to back with no header.
#include <cstddef>
#include <string_view>

#include "pc/dos.h"
#include "song/song.h"

namespace ktr {

inline constexpr std::string_view configFileName = "KTR.CFG";
inline constexpr std::size_t configFileSize = 123;

// Reads KTR.CFG from the current directory into the song's mode and directories,
// or applies the defaults (percussion, both directories 60 blanks) when it cannot
// be opened; then derives the track count. A short file sets the fields it covers.
void readConfig(Song& song, pc::DosServices& dos);

// Writes the 123 bytes into KTR.CFG in the current directory, as a file of the
// program's own: a link of that name is replaced, never written through. Failure
// is silent for the tracker; the result says whether the file was written.
bool writeConfig(const Song& song, pc::DosServices& dos);

}  // namespace ktr
