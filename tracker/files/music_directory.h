#pragma once
// The song screens and the quick save open in the music directory and remember the
// directory they were left in.
#include <array>
#include <cstdlib>
#include <string>

#include "pc/dos.h"
#include "tracker/frame/directory_field.h"

namespace ktr::tracker {

// A blank field (no settings file yet) leaves the current directory.
inline void changeToDirectory(const std::array<char, 61>& field, pc::DosServices& dos) {
  const std::string directory = directoryText(field);
  if (!directory.empty()) dos.changeDirectory(directory);
}

inline void rememberDirectory(std::array<char, 61>& field, pc::DosServices& dos) {
  const char* home = std::getenv("HOME");
  storeDirectory(field, dos.currentDirectory(), home != nullptr ? home : "");
}

}  // namespace ktr::tracker
