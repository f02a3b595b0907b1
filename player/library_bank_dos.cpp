/*
 * Opens a file through the wrapped services and, if that fails for a name ending in STANDARD.BNK,
 * tries the library banks in list order.
 */
#include "player/library_bank_dos.h"

#include "pc/dos_names.h"

namespace ktr {

std::unique_ptr<pc::DosFile> LibraryBankDos::openRead(std::string_view name) {
  std::unique_ptr<pc::DosFile> file = dos_.openRead(name);
  if (file) return file;
  // Only the part after the last '/' is compared, so "songs/standard.bnk" matches too.
  const std::size_t slash = name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (!pc::equalsIgnoringCase(last, "STANDARD.BNK")) return nullptr;
  for (const std::string& bank : libraryBanks_) {
    file = dos_.openRead(bank);
    if (file) return file;
  }
  return nullptr;
}

}  // namespace ktr
