#pragma once
// A song with unsaved changes is not lost when the program is ended from outside: it
// goes into the recovery file in the music directory (in the start directory when
// the music directory takes no file), and the next start offers to load it. A
// recovered song has no file name and counts as unsaved.
//
// Concurrency: program thread; the Song is filled with the tick held off.
#include <string_view>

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

inline constexpr std::string_view recoveryFileName = "_RECOVER.KTR";
inline constexpr std::string_view recoveryQuestion = "Recovered song found. Load ?";

class SongRecovery {
 public:
  SongRecovery(const ScreenContext& context, ui::Dialogs& dialogs, pc::DosServices& dos, FileUi& fileUi,
               SongDocument& document)
      : screen_(context.screen), dialogs_(dialogs), frame_(context.frame), state_(context.state),
        song_(context.song), sequencer_(context.sequencer), dos_(dos), line_(context.line), fileUi_(fileUi),
        document_(document) {}

  // At the end from outside: with unsaved changes, writes the song, without any box.
  // False only when it had to be written and could not be.
  bool keepUnsavedSong();
  // At start: when the music directory holds a recovery file, asks whether to load
  // it. Loaded, the file is deleted and the frame alone is shown; with Cancel or a
  // failed load it stays for the next start. True when loaded.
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
};

}  // namespace ktr::tracker
