#pragma once
// ROL import: one ROL tick per row, the tempo as speed and tempo (changes as 'A' in
// track 0 and 'T' in track 1), voice v into track v, timbres by name from the song's
// own bank or STANDARD.BNK, and the used patterns in order into the order list.
#include <span>
#include <string>
#include <string_view>

#include "interchange/bank.h"
#include "pc/dos.h"
#include "song/file_ui.h"
#include "song/song.h"

namespace ktr {

// Reads `fileName` into the Song. The caller has stopped playback and run newSong;
// on true it sets fileName and runs updatePatternCount and updateOrderLength.
// Uses bank slot 0 and closes it again on every path. A file that ends early or
// can't be a ROL song ("ROL file header error") leaves the Song as it was; the bank
// failures leave what was imported up to them.
// When neither the song's bank nor STANDARD.BNK opens, the first of `libraryBanks`
// that opens takes their place.
bool importRol(Song& song, std::string_view fileName, pc::DosServices& dos, BankSlots& banks,
               FileUi& ui, std::span<const std::string> libraryBanks = {});

// The bank the import looks for first: the file name up to its first "." (in the
// last path component) with ".BNK" (".bnk" after a lower-case extension), beside
// the song.
std::string songBankName(std::string_view fileName);

}  // namespace ktr
