#include "tracker/dialogs/song_recovery.h"

#include <algorithm>

#include "pc/own_files.h"
#include "song/song_file.h"
#include "tracker/files/music_directory.h"
#include "tracker/files/song_files.h"
#include "tracker/files/tick_held_file_ui.h"

namespace ktr::tracker {

std::string recoveryFileName(int number) {
  if (number <= 0) return "_RECOVER.KTR";
  const std::string digits = std::to_string(number);
  return std::string("_RECOVER").substr(0, 8 - digits.size()) + digits + ".KTR";
}

std::vector<std::string> SongRecovery::places() {
  const std::string before = dos_.currentDirectory();
  std::vector<std::string> found;
  const auto add = [&](const std::string& directory) {
    if (directory.empty() || !dos_.changeDirectory(directory)) return;
    const std::string shown = dos_.currentDirectory();
    if (std::find(found.begin(), found.end(), shown) == found.end()) found.push_back(shown);
  };
  add(directoryText(song_.info.musicDirectory));
  add(state_.startDirectory);
  add(home_);
  dos_.changeDirectory(before);
  return found;
}

bool SongRecovery::keepUnsavedSong() {
  tried_.clear();
  if (!document_.unsaved()) return true;
  sequencer_.stopPlayback();
  updateCounts(song_, line_);
  // Nobody is there to answer a box; and a file of that name, or a link, is never
  // replaced: the next free name is taken instead.
  SilentFileUi silent;
  pc::OwnFiles own(dos_, pc::OwnFile::newOnly);
  for (const std::string& directory : places()) {
    tried_.push_back(directory);
    if (!dos_.changeDirectory(directory)) continue;
    int failures = 0;
    for (int number = 0; number < maxRecoveryFiles && failures < 3; ++number) {
      const std::string name = recoveryFileName(number);
      if (dos_.exists(name)) continue;
      if (saveSongFile(song_, own, silent, name, false)) return true;
      // Taken meanwhile, or a directory that takes no file (full, read-only).
      ++failures;
    }
  }
  return false;
}

std::string SongRecovery::failure() const {
  std::string text = "the unsaved song could not be kept: no recovery file could be written";
  for (std::size_t i = 0; i < tried_.size(); ++i) text += (i == 0 ? " in " : ", ") + tried_[i];
  return text;
}

bool SongRecovery::load(const std::string& path) {
  sequencer_.stopPlayback();
  const std::unique_ptr<Song> read = songToReadInto(song_);
  bool loaded = false;
  {
    TickHeldFileUi ui(line_, fileUi_);
    loaded = loadSongFile(*read, dos_, ui, path);
  }
  if (!loaded) return false;
  replaceSong(song_, *read, sequencer_, line_);
  state_.songDirectory.clear();
  document_.songRecovered();
  return true;
}

bool SongRecovery::offerRecoveredSong() {
  struct Found {
    std::string path;
    std::int64_t modified;
  };
  const std::string before = dos_.currentDirectory();
  std::vector<Found> found;
  for (const std::string& directory : places()) {
    if (!dos_.changeDirectory(directory)) continue;
    for (const pc::DirectoryEntry& entry : dos_.findFiles("_RECO*.KTR", 0)) {
      for (int number = 0; number < maxRecoveryFiles; ++number) {
        if (entry.name != recoveryFileName(number)) continue;
        found.push_back({directory + "/" + entry.name, entry.modified});
        break;
      }
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.modified > b.modified; });
  dos_.changeDirectory(before);
  for (std::size_t i = 0; i < found.size(); ++i) {
    char title[31];
    ui::Dialogs::centredTitle(recoveryQuestion, title);
    screen_.setCursorShape(32, 0);
    screen_.drawWindow(24, 25, 55, 32, title);
    std::string which = found[i].path.substr(found[i].path.rfind('/') + 1);
    if (found.size() > 1) which += "  " + std::to_string(i + 1) + " of " + std::to_string(found.size());
    screen_.printAt(40 - static_cast<int>(which.size()) / 2, 27, ui::colour::lightGrey, ui::colour::black, "%s",
                    which.c_str());
    const bool chosen = dialogs_.confirmOkCancel() == ui::confirmOk;
    frame_.repaint();
    if (!chosen || !load(found[i].path)) continue;
    dos_.deleteFile(found[i].path);
    state_.screenId = screenNone;
    return true;
  }
  return false;
}

}  // namespace ktr::tracker
