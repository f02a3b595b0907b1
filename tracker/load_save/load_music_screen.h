#pragma once
// ScreenId 4, the screen the tracker starts in: the directories, .KTR and .ROL songs
// of the music directory with the song names read from them; Enter goes into a
// directory or loads the song.
#include <utility>

#include "interchange/bank.h"
#include "interchange/rol_import.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_views.h"
#include "tracker/load_save/file_screen.h"

namespace ktr::tracker {

class LoadMusicScreen final : public Screen, public ScreenView {
 public:
  LoadMusicScreen(const FileScreenParts& parts, BankSlots& banks) : parts_(parts), banks_(banks) {}
  // Where a ROL song without its own bank looks for STANDARD.BNK, and the patch
  // library it falls back to.
  void setBankSearch(RolBankSearch search) { bankSearch_ = std::move(search); }

  void run() override;
  void drawView() override;

 private:
  void handleKey(int key);
  // stopPlayback and newSong, then the reader of the entry's kind.
  void load(const ui::FileEntry& entry);

  FileScreenParts parts_;
  BankSlots& banks_;
  RolBankSearch bankSearch_;
  bool rebuildList_ = false;
};

}  // namespace ktr::tracker
