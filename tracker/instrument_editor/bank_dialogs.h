#pragma once
// The two dialogs that fill the current instrument slot from an AdLib bank: the bank
// file browser, which walks the directories from the instrument directory, and the
// instrument picker, which lists a bank's names, auditions them with Alt and the note
// keys, and copies the chosen one into the slot. Both run over the instrument editor,
// whose view draws the open one on top, and give the screen back repainted. Beside
// them, saving slots to a bank of one's own: the slots marked for it (or, with none
// marked, every slot in use) written with the bank writer under a typed name.
//
// With no instrument directory set, the browser opens in the directory of the
// program's own patch library, with that bank selected.
//
// Concurrency: program thread. The slot is written and the audition voice programmed
// with the InterruptLine held; the picker stops playback before it sounds a note.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/sequencer.h"
#include "hw/voice_layer.h"
#include "interchange/bank.h"
#include "pc/display.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "ui/dialogs.h"
#include "ui/file_list.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

// A four-operator slot is auditioned on track 3's voice, the last with a pair.
inline constexpr int fourOperatorAuditionVoice = fourOperatorVoiceCount - 1;

class BankDialogs {
 public:
  struct Machine {
    ui::TextScreen& screen;
    ui::Keyboard& keyboard;
    pc::Display& display;
    pc::DosServices& dos;
    pc::InterruptLine& line;
    VoiceLayer& voices;
  };

  // Both dialogs list their entries in `list`, the song screens' directory list.
  BankDialogs(const Machine& machine, AppState& state, Song& song, Sequencer& sequencer, Frame& frame,
              GlobalKeys& keys, ui::Dialogs& dialogs, ui::FileList& list)
      : machine_(machine), state_(state), song_(song), sequencer_(sequencer), frame_(frame), keys_(keys),
        dialogs_(dialogs), list_(list), banks_(machine.dos) {}
  BankDialogs(const BankDialogs&) = delete;
  BankDialogs& operator=(const BankDialogs&) = delete;

  // The chosen file's name, relative to the directory the user ended in (which
  // becomes the instrument directory); empty when none was chosen.
  std::string chooseBankFile(std::span<const ui::FileSearch> searches);
  // Fills the current slot from the chosen record of `fileName` (a BNK, IBK or SBI),
  // or changes nothing.
  void loadBankInstrument(std::string_view fileName);
  // Ctrl+W: writes the current slot as NAME.SBI in the instrument directory (NAME
  // from the slot's name, SLOTnn for a nameless one), asking before it replaces a
  // file; says so when it cannot.
  void saveSlotAsSbi();
  // Marks for saving, by slot, kept in the Song's InstrumentBank (so undo takes them
  // back like any edit); they move with the slots on insert and delete.
  void toggleMark(int slot);
  bool isMarked(int slot) const {
    return slot >= 0 && slot < maxInstruments && song_.instruments.bankMarks[static_cast<std::size_t>(slot)] != 0;
  }
  void insertMark(int slot);
  void deleteMark(int slot);
  // Asks for a file name and writes the marked slots, or all slots in use, to it in
  // the instrument directory (the music directory when none is set or it is the
  // library's own), asking before it replaces a file. That directory becomes the
  // instrument directory, so the bank browser lists the new file.
  void saveToBank();
  // Where the program's own patch library lies; empty when it wasn't found.
  void setLibraryDirectory(std::string directory) { libraryDirectory_ = std::move(directory); }
  // The open dialog's window again, for the view: whatever repaints the screen while
  // a dialog runs (a global key's box, the close button's question) brings it back.
  void drawOpenDialog();

 private:
  enum class Open : std::uint8_t { none, browser, picker };

  // Reads the next key, offering it to the global keys; false when the dialog must
  // end because a global key left the screen or quit. `key` is 0 when nothing is left.
  bool takeKey(int& key, bool& redraw);
  void redrawFrame();

  void drawBrowser(bool window);
  void drawFileRow(int row, std::uint32_t entry);

  bool readNames();
  void drawPicker(bool window);
  void audition(int note);
  void loadSelection();
  // The typed name of a bank to write, upper case with ".BNK" added; empty for Esc.
  std::string askBankName(int count);
  bool confirmReplace();

  Machine machine_;
  AppState& state_;
  Song& song_;
  Sequencer& sequencer_;
  Frame& frame_;
  GlobalKeys& keys_;
  ui::Dialogs& dialogs_;
  ui::FileList& list_;
  BankSlots banks_;
  Open open_ = Open::none;
  std::string libraryDirectory_;
  std::string lastBankName_;
};

}  // namespace ktr::tracker
