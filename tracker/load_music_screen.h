#pragma once
#include <string>
#include <utility>
#include <vector>
// ScreenId 4, the screen the tracker starts in: the directories, .KTR and .ROL songs
// of the music directory with the song names read from them; Enter goes into a
// directory or loads the song.
#include "interchange/bank.h"
#include "tracker/file_screen.h"
#include "tracker/screen.h"
#include "tracker/screen_views.h"

namespace ktr::tracker {

class LoadMusicScreen final : public Screen, public ScreenView {
 public:
  LoadMusicScreen(const FileScreenParts& parts, BankSlots& banks) : parts_(parts), banks_(banks) {}
  // The banks a ROL song falls back to when neither its own bank nor STANDARD.BNK is found.
  void setLibraryBanks(std::vector<std::string> paths) { libraryBanks_ = std::move(paths); }

  void run() override;
  void drawView() override;

 private:
  void handleKey(int key);
  // stopPlayback and newSong, then the reader of the entry's kind.
  void load(const ui::FileEntry& entry);

  FileScreenParts parts_;
  BankSlots& banks_;
  std::vector<std::string> libraryBanks_;
  bool rebuildList_ = false;
};

}  // namespace ktr::tracker
