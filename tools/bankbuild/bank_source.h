#pragma once
// The text source of a bank (the program's patch library): one patch after another,
// read by bankbuild into the instruments of a .BNK file. '#' starts a comment.
//
//   patch "piano1"                 a name of up to 8 characters
//     kind melody | 4op | bass | snare | tom | cymbal | hihat
//     mod  ksl mult fb ar sl eg dr rr tl am vib ksr fm wave    operator 0
//     car  ...                                                operator 1
//     mod2 ...   car2 ...        operators 2 and 3 of a 4op (four-operator) patch
//   The 13 operator parameters in the instrument format's order, then the wave, as
//   in the demo songs' scores. The one-operator drums (snare, tom, cymbal, hihat)
//   give `mod` alone.
#include <string>
#include <string_view>
#include <vector>

#include "song/song.h"

namespace ktr::bankbuild {

// The patches in source order, each an in-use Instrument (default volume 64). On a
// fault `error` names the line and the reason.
bool parseBankSource(std::string_view text, std::vector<Instrument>& patches, std::string& error);

}  // namespace ktr::bankbuild
