// Where the programs find their own data (glyph files, demo songs, banks). Looked up
// relative to the executable, so a build tree, an installed prefix and a relocated
// prefix all work: first beside the executable, then <prefix>/share/kestrune for an
// executable in <prefix>/bin (in the build tree, build/share/kestrune is staged the
// same way).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ktr::platform {

// The directory of the running executable ("." when it cannot be read).
std::filesystem::path executableDirectory();

// The data directories in lookup order; only those that exist.
std::vector<std::filesystem::path> dataDirectories();
// The same, as the strings the programs' file code takes.
std::vector<std::string> dataDirectoryNames();

}  // namespace ktr::platform
