#pragma once
// ScreenId 4, the screen the tracker starts in: the directories, .KTR and .ROL songs
// and MIDI files of the music directory with the song names read from them; Enter
// goes into a directory or loads the song. A MIDI file (or a .ROL that is one) is
// imported after asking how many rows a beat, and the import's report is shown.
//
// The demo songs that come with the program are listed as the directory DEMOS, right
// after "..", wherever the list is: a new user finds them in an empty music
// directory. They are the program's own and cannot be written, so they never become
// the music directory: ".." in them goes back to where DEMOS was chosen, and the
// screen, left there, remembers that directory.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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
  // The demo songs' directory as the file system reports it; none when empty.
  void setDemoDirectory(std::string directory) { demoDirectory_ = std::move(directory); }
  // A song named on the command line (an absolute path), loaded by its kind (a .ROL
  // name imported, any other read as a .KTR song) as Enter on it would load it. Its
  // directory becomes the music directory, as after loading it here, unless it is the
  // demo songs'. Returns whether it loaded.
  bool openStartSong(const std::string& path);

  void run() override;
  void drawView() override;

 private:
  void handleKey(int key);
  // stopPlayback and newSong, then the reader of the kind; the name is in the
  // current directory. Returns whether it loaded.
  bool load(ui::FileKind kind, std::string_view name);
  bool importMidiEntry(Song& song, std::string_view name, FileUi& ui, std::vector<std::string>& report);
  // After each rebuild: DEMOS after "..", outside the demo songs.
  void addDemoEntry();
  bool inDemoDirectory();

  static constexpr std::string_view demoEntryName = "DEMOS";
  static constexpr std::string_view demoEntryTitle = "The demo songs of Kestrune";

  FileScreenParts parts_;
  BankSlots& banks_;
  RolBankSearch bankSearch_;
  bool rebuildList_ = false;
  std::string demoDirectory_;
  // Where DEMOS was chosen, while the list shows the demo songs; else empty.
  std::string returnDirectory_;
  // The index of DEMOS in the list; none past the end.
  std::uint32_t demoEntry_ = UINT32_MAX;
  // Kept from one MIDI import to the next.
  int rowsPerBeat_ = defaultRowsPerBeat;
};

}  // namespace ktr::tracker
