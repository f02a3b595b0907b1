#pragma once
// ScreenId 4, the screen the tracker starts in: the directories, .KTR and .ROL songs
// and MIDI files of the music directory with the song names read from them; Enter
// goes into a directory or loads the song. A MIDI file (or a .ROL that is one) is
// imported after asking how many rows a beat, and the import's report is shown.
#include <utility>

#include <string>
#include <string_view>
#include <vector>

#include "interchange/bank.h"
#include "interchange/midi_import.h"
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
  bool importMidiEntry(Song& song, std::string_view name, FileUi& ui, std::vector<std::string>& report);

  FileScreenParts parts_;
  BankSlots& banks_;
  RolBankSearch bankSearch_;
  bool rebuildList_ = false;
  // Kept from one MIDI import to the next.
  int rowsPerBeat_ = defaultRowsPerBeat;
};

}  // namespace ktr::tracker
