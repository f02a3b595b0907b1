#pragma once
// A song with unsaved changes is not lost when the program is ended from outside: it
// goes into a recovery file in the music directory, else the start directory, else
// the home directory, and the next start offers to load it. A recovery file is
// never replaced: the next one takes the next free name (_RECOVER.KTR, _RECOVE1.KTR
// ...), and every one found is offered at start, the newest first. A recovered song
// has no file name and counts as unsaved.
//
// Concurrency: program thread; the Song is filled with the tick held off.
#include <string>
#include <string_view>
#include <vector>

#include "engine/sequencer.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/song_document.h"
#include "ui/dialogs.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

inline constexpr std::string_view recoveryQuestion = "Recovered song found. Load ?";
inline constexpr int maxRecoveryFiles = 100;
// _RECOVER.KTR for 0, then _RECOVE1.KTR ... _RECOV99.KTR: 8.3 names.
std::string recoveryFileName(int number);

class SongRecovery {
 public:
  SongRecovery(const ScreenContext& context, ui::Dialogs& dialogs, pc::DosServices& dos, FileUi& fileUi,
               SongDocument& document)
      : screen_(context.screen), dialogs_(dialogs), frame_(context.frame), state_(context.state),
        song_(context.song), sequencer_(context.sequencer), dos_(dos), line_(context.line), fileUi_(fileUi),
        document_(document) {}

  // The last place a recovery file may go.
  void setHomeDirectory(std::string directory) { home_ = std::move(directory); }

  // At the end from outside: with unsaved changes, writes the song, without any box.
  // False only when it had to be written and could not be, anywhere; failure()
  // then says so.
  bool keepUnsavedSong();
  std::string failure() const;
  // At start: asks for each recovery file found, the newest first, whether to load
  // it. Loaded, the file is deleted and the frame alone is shown, and no more are
  // offered; with Cancel or a failed load it stays for the next start. True when
  // one was loaded.
  bool offerRecoveredSong();

 private:
  ui::TextScreen& screen_;
  ui::Dialogs& dialogs_;
  Frame& frame_;
  AppState& state_;
  Song& song_;
  Sequencer& sequencer_;
  pc::DosServices& dos_;
  pc::InterruptLine& line_;
  FileUi& fileUi_;
  SongDocument& document_;
  std::string home_;
  std::vector<std::string> tried_;

  // Where recovery files go and are looked for, in order, each once.
  std::vector<std::string> places();
  bool load(const std::string& path);
};

}  // namespace ktr::tracker
