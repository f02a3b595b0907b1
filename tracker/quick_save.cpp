#include "tracker/quick_save.h"

#include <cstdlib>
#include <string>

#include "interchange/rol_export.h"
#include "song/song_file.h"
#include "tracker/directory_field.h"

namespace ktr::tracker {
namespace {

// Cuts the field at its first zero byte, if it has one, then strips blanks from both ends; blanks
// inside the name stay.
std::string trimmed(std::string_view text) {
  const std::size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

bool QuickSave::quickSave() {
  SongInfo& info = song_.info;
  const std::string directory = directoryText(info.musicDirectory);
  if (!directory.empty()) dos_.changeDirectory(directory);
  updatePatternCount(song_);
  updateOrderLength(song_);
  const std::string name = trimmed(std::string_view(info.fileName.data(), info.fileName.size()));
  if (name.empty()) return false;
  if (name.find(".KTR") != std::string::npos) {
    saveSongFile(song_, dos_, ui_, name, false);
  } else {
    exportRol(song_, name, false, dos_, ui_);
  }
  const char* home = std::getenv("HOME");
  storeDirectory(info.musicDirectory, dos_.currentDirectory(), home != nullptr ? home : "");
  return true;
}

}  // namespace ktr::tracker
