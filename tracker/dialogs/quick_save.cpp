#include "tracker/dialogs/quick_save.h"

#include <string>

#include "tracker/files/music_directory.h"
#include "tracker/files/song_files.h"

namespace ktr::tracker {
namespace {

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
  const std::string name = trimmed(std::string_view(info.fileName.data(), info.fileName.size()));
  // A song imported from MIDI: a save would be an export over the file it came
  // from, so the name is asked for.
  if (name.empty() || isMidiName(name)) return false;
  // The song's own directory; one that has gone is not replaced by whichever
  // directory is current.
  if (state_.songDirectory.empty()) {
    changeToDirectory(info.musicDirectory, dos_);
  } else if (!dos_.changeDirectory(state_.songDirectory)) {
    return false;
  }
  updateCounts(song_, line_);
  // Under a ROL name (an imported song) the save is an export, as in Save Music.
  if (saveByExtension(song_, dos_, ui_, name, false) && !isRolName(name)) {
    document_.songSaved();
    state_.songDirectory = dos_.currentDirectory();
  }
  return true;
}

}  // namespace ktr::tracker
