#pragma once
// ROL import: one ROL tick per row, the tempo as speed and tempo (changes as 'A' in
// track 0 and 'T' in track 1), voice v into track v, timbres by name from the song's
// own bank or STANDARD.BNK, and the used patterns in order into the order list.
#include <string>
#include <string_view>
#include <vector>

#include "interchange/bank.h"
#include "pc/dos.h"
#include "song/file_ui.h"
#include "song/song.h"

namespace ktr {

// Where a ROL song without its own bank finds one after STANDARD.BNK beside it.
struct RolBankSearch {
  // Searched in order for STANDARD.BNK ("" is the current directory).
  std::vector<std::string> standardDirectories;
  // The program's own patch library, for when no STANDARD.BNK opens.
  std::vector<std::string> libraryBanks;
};

// Reads `fileName` into the Song. The caller has stopped playback and run newSong;
// on true it sets fileName and runs updatePatternCount and updateOrderLength.
// Uses bank slot 0 and closes it again on every path. A file that ends early or
// can't be a ROL song ("ROL file header error") leaves the Song as it was; the bank
// failures leave what was imported up to them.
// When the song's own bank is missing, STANDARD.BNK is taken from beside the song,
// else from the first of `search.standardDirectories` holding one; when that bank
// does not open either, the first of `search.libraryBanks` that opens takes its place.
bool importRol(Song& song, std::string_view fileName, pc::DosServices& dos, BankSlots& banks,
               FileUi& ui, const RolBankSearch& search = {});

// The bank the import looks for first: the file name up to its first "." (in the
// last path component) with ".BNK" (".bnk" after a lower-case extension), beside
// the song.
std::string songBankName(std::string_view fileName);

}  // namespace ktr
