#pragma once
// The song as text, for musicians who diff and inspect songs and for tools that
// check the reader or build songs: the summary of `ktrplay --info` and the full
// dump of `ktrplay --dump`, which parseSongText reads back.
//
// Dump format, one statement per line; '#' starts a comment line:
//   name "Song name padded to 30 chars  "   (\" \\ and \xHH escapes)
//   mode Percussion | Melody | <byte>
//   speed <byte>          tempo <byte>          patterns <count>
//   order 00 02 01 -- 03  (entries from 0 up to the last one in use; -- is empty)
//   instrument <01-99> "name    "
//     voiceKind <b> percussionVoice <b> defaultVolume <b> defaultPanning <b> [fourOperator 1]
//     operator <0|1> levelScaling <b> ... connection <b> waveSelect <b>
//     operator <2|3> ...    (a four-operator instrument's second pair)
//   pattern <00-99>
//     <row> | C-4 01 40 A06 | === == == .00 | ...   (one cell per track)
// Cells are written as the pattern editor shows them: note ("C-4", "===" none,
// "^^^" key off), instrument ("==" none), volume ("==" none), effect letter or
// '.' with two hex digits. Bytes no editor can enter are kept: a note byte as
// "?HH", an instrument or volume as its decimal value, an effect byte as "?EEPP".
#include <optional>
#include <string>
#include <string_view>

#include "pc/dos.h"
#include "song/song.h"

namespace ktr {

// `text` up to its first NUL, safe to print on a terminal and on one line: bytes
// outside printable ASCII as \xHH (an escape as \x1B), a backslash as \\.
std::string visibleText(std::string_view text);

std::string formatCell(const PatternCell& cell);
std::optional<PatternCell> parseCell(std::string_view text);

// Name, mode, speed, tempo, instrument slots in use (then one a line with its
// name and kind, "4-op Melody" for a four-operator voice), pattern count, order
// length.
std::string songInfoText(const Song& song);

// The order list, every instrument in use with all its fields and every stored
// pattern (`patternCount` of them) with the song's tracks.
std::string songDumpText(const Song& song);

// Reads a dump into `song`, which the caller has reset with newSong. Instruments
// named become in use; rows and tracks not given stay as they are. On a fault
// `error` says which line and why, and the song holds the lines before it.
bool parseSongText(std::string_view text, Song& song, std::string& error);

// `ktrplay --info` / `--dump`: reads `path` with the tracker's reader and gives
// the summary or the dump. On failure `text` holds the reader's message with its
// final "." and the result is false.
bool songReport(pc::DosServices& dos, std::string_view path, bool dump, std::string& text);

}  // namespace ktr
