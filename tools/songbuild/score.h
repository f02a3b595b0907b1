#pragma once
// The score format of the demo songs: a readable text that songbuild turns into a
// .KTR file. One statement per line; '#' starts a comment.
//
//   name "Song name"                 up to 30 characters
//   mode melody | percussion
//   speed 6                          tempo 125
//   order 0 1 1 2                    pattern numbers, played in this order
//
//   instrument 01 "Name"             then its fields, indented:
//     kind melody | 4op | bass | snare | tom | cymbal | hihat
//     volume 48                      default volume 0-64
//     pan middle | left | right
//     mod  ksl mult fb ar sl eg dr rr tl am vib ksr fm wave    operator 0
//     car  ...                                                operator 1
//     mod2 ...   car2 ...        operators 2 and 3 of a 4op instrument
//   (the 13 operator parameters in the instrument format's order, then the wave)
//
//   pattern 00
//     t0 i01: C-3 . . . E-3:v40 . ^ . [G-3 . . .]*4 ...   one token per row
//   A track line names the track (t0-t10, or bd sd tom cy hh for t6-t10) and
//   optionally the instrument (iNN) and volume (vNN) given with every note; then
//   exactly 64 row tokens ('|' may separate bars). A token is '.' (nothing), '^'
//   (key off) or a note (C-4, F#2), followed by ':'-joined extras: vNN volume,
//   iNN instrument, and an effect letter with two hex digits (H24). [ ... ]*N
//   repeats a group of tokens.
#include <string>
#include <string_view>

#include "song/song.h"

namespace ktr::songbuild {

// Fills `song` (reset with newSong by the caller) from a score. On a fault `error`
// names the line and the reason.
bool parseScore(std::string_view text, Song& song, std::string& error);

}  // namespace ktr::songbuild
