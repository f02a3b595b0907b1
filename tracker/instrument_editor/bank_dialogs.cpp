#include "tracker/instrument_editor/bank_dialogs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "interchange/instrument_file.h"
#include "pc/dos_names.h"
#include "tracker/frame/directory_field.h"
#include "tracker/frame/note_keys.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

constexpr int firstListRow = 17;
constexpr int bankSlot = 0;
constexpr std::size_t bankNameWidth = 12;

}  // namespace

bool BankDialogs::takeKey(int& key, bool& redraw) {
  key = keys_.nextKey();
  if (!state_.running()) return false;
  if (key == 0) {
    machine_.display.waitForFrameOrKey();
    return true;
  }
  keys_.handleGlobalKey(key);
  if (!state_.running()) return false;
  redraw = key == 0;
  return true;
}

void BankDialogs::redrawFrame() {
  frame_.drawMainFrame();
  frame_.drawStatusPanel();
}

void BankDialogs::drawOpenDialog() {
  if (open_ == Open::none) return;
  machine_.screen.setCursorShape(32, 0);
  if (open_ == Open::browser) {
    drawBrowser(true);
  } else {
    drawPicker(true);
  }
}

// ---------------------------------------------------------------------------
// The bank file browser.

std::string BankDialogs::chooseBankFile(std::span<const ui::FileSearch> searches) {
  SongInfo& info = song_.info;
  const std::string start = directoryText(info.instrumentDirectory);
  if (start.empty() && !libraryDirectory_.empty()) {
    machine_.dos.changeDirectory(libraryDirectory_);
  } else if (!start.empty()) {
    machine_.dos.changeDirectory(start);
  }
  // Opened in the library's directory (the first time, or kept from then): on the library.
  const bool atLibrary = !libraryDirectory_.empty() && machine_.dos.currentDirectory() == libraryDirectory_;
  std::string result;
  machine_.screen.setCursorShape(32, 0);
  machine_.keyboard.flushKeys();
  list_.build(machine_.dos, searches);
  if (atLibrary) {
    for (std::uint32_t i = 0; i < list_.fileCount; ++i) {
      if (list_.files[i].kind != ui::FileKind::directory && list_.files[i].text() == libraryBankName) {
        list_.fileCursor = i;
        if (i >= list_.fileTop + ui::fileListRows) list_.fileTop = std::min(i, list_.fileCount - ui::fileListRows);
        break;
      }
    }
  }
  open_ = Open::browser;
  drawBrowser(true);

  for (bool done = false; !done;) {
    drawBrowser(false);
    int key = 0;
    bool redraw = false;
    if (!takeKey(key, redraw)) break;
    if (redraw) {
      redrawFrame();
      continue;
    }
    if (key == 0 || list_.moveByKey(key)) continue;
    if (key == ui::scan::esc) {
      done = true;
    } else if (key == ui::scan::enter) {
      const ui::FileEntry* entry = list_.selected();
      if (entry == nullptr) continue;
      if (entry->kind == ui::FileKind::directory) {
        machine_.dos.changeDirectory(entry->text());
        list_.build(machine_.dos, searches);
      } else {
        result = entry->text();
        done = true;
      }
    } else if (const int c = ui::Keyboard::scanToChar(key, false); c != 0) {
      list_.typeToFind(static_cast<char>(std::toupper(c)), ui::typingClockMs(machine_.dos.timeOfDay()));
    }
  }

  open_ = Open::none;
  const char* home = std::getenv("HOME");
  storeDirectory(info.instrumentDirectory, machine_.dos.currentDirectory(), home != nullptr ? home : "");
  redrawFrame();
  machine_.keyboard.flushKeys();
  return result;
}

void BankDialogs::saveSlotAsSbi() {
  const InstrumentBank& bank = song_.instruments;
  const std::size_t index = std::min<std::size_t>(bank.currentSlot, maxInstruments - 1);
  const Instrument& instrument = bank.slots[index];
  // A DOS name from the slot's: letters and digits, upper case, at most eight.
  std::string name;
  for (std::size_t i = 0; i < 8 && instrument.name[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(instrument.name[i]);
    if (std::isalnum(c) != 0 || c == '_' || c == '-') name += static_cast<char>(std::toupper(c));
  }
  if (name.empty()) name = "SLOT" + std::to_string(index + 1);
  const std::string fileName = name + ".SBI";
  if (instrument.inUse != 0 && instrument.isFourOperator()) {
    char number[3] = {static_cast<char>('0' + (index + 1) / 10), static_cast<char>('0' + (index + 1) % 10), '\0'};
    const bool halves = dialogs_.confirmTwoOperatorHalves(number, "the SBI file?");
    redrawFrame();
    if (!halves) return;
  }

  const std::string directory = directoryText(song_.info.instrumentDirectory);
  if (!directory.empty()) machine_.dos.changeDirectory(directory);
  if (machine_.dos.exists(fileName)) {
    char title[31];
    ui::Dialogs::centredTitle("Overwrite " + fileName + " ?", title);
    machine_.screen.setCursorShape(32, 0);
    machine_.screen.drawWindow(24, 25, 55, 32, title);
    const bool replace = dialogs_.confirmOkCancel(true) == ui::confirmOk;
    redrawFrame();
    if (!replace) return;
  }
  dialogs_.showBusy("Save SBI file");
  std::string problem;
  if (!writeSbi(machine_.dos, fileName, instrument, problem)) {
    dialogs_.showError(problem);
    return;
  }
  redrawFrame();
}

void BankDialogs::drawBrowser(bool window) {
  if (window) machine_.screen.drawWindow(31, 14, 47, 48, "   BNK  File   ");
  for (std::uint32_t row = 0; row < ui::fileListRows; ++row) {
    drawFileRow(firstListRow + static_cast<int>(row), list_.fileTop + row);
  }
}

void BankDialogs::drawFileRow(int row, std::uint32_t entry) {
  ui::TextScreen& screen = machine_.screen;
  if (entry >= list_.fileCount) {
    screen.printAt(33, row, lightGrey, black, "%13s", "");
    return;
  }
  const ui::FileEntry& file = list_.files[entry];
  const bool directory = file.kind == ui::FileKind::directory;
  const int colour = directory ? lightRed : lightGrey;
  const bool selected = entry == list_.fileCursor;
  const int fg = selected ? black : colour;
  const int bg = selected ? colour : black;
  // The name up to its dot; a name that starts with one ("..") whole.
  std::string_view name = file.text();
  std::string_view extension;
  if (const std::size_t dot = name.find('.'); dot != 0 && dot != std::string_view::npos) {
    extension = name.substr(dot + 1);
    name = name.substr(0, dot);
  }
  name = name.substr(0, 8);
  extension = extension.substr(0, 3);
  screen.printAt(33, row, fg, bg, "%-9.*s", static_cast<int>(name.size()), name.data());
  screen.printAt(42, row, fg, bg, "%-3.*s", static_cast<int>(extension.size()), extension.data());
  screen.printAt(45, row, fg, bg, "%c", directory ? '>' : ' ');
}

// ---------------------------------------------------------------------------
// The instrument picker.

void BankDialogs::loadBankInstrument(std::string_view fileName) {
  // The messages name the kind of file the user chose, by its extension.
  std::string kind = "BNK";
  if (fileName.size() >= 4) {
    std::string extension(fileName.substr(fileName.size() - 4));
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == ".IBK" || extension == ".SBI") kind = extension.substr(1);
  }
  dialogs_.showBusy("Load " + kind + " file");
  if (!banks_.openBank(bankSlot, fileName)) {
    dialogs_.showError(kind + " file load error");
    return;
  }
  if (!readNames()) {
    banks_.closeBank(bankSlot);
    dialogs_.showError("Instrument's name load error");
    return;
  }
  open_ = Open::picker;
  redrawFrame();
  machine_.keyboard.flushKeys();

  for (bool done = false; !done;) {
    drawPicker(false);
    int key = 0;
    bool redraw = false;
    if (!takeKey(key, redraw)) break;
    if (redraw) {
      redrawFrame();
      continue;
    }
    if (key == 0) continue;
    if (machine_.keyboard.isKeyDown(ui::scan::alt) != 0) {
      const int c = std::toupper(ui::Keyboard::scanToChar(key, false));
      audition(noteForKey(static_cast<char>(c), song_.info.baseOctave));
      continue;
    }
    if (list_.moveByKey(key)) continue;
    if (key == ui::scan::esc) {
      done = true;
    } else if (key == ui::scan::enter) {
      loadSelection();
      done = true;
    } else if (const int c = ui::Keyboard::scanToChar(key, false); c != 0) {
      list_.typeToFind(static_cast<char>(std::tolower(c)), ui::typingClockMs(machine_.dos.timeOfDay()), false);
    }
  }

  open_ = Open::none;
  banks_.closeBank(bankSlot);
  redrawFrame();
  machine_.keyboard.flushKeys();
}

// Every name in bank order, lower-cased.
bool BankDialogs::readNames() {
  list_.clear();
  const std::uint32_t count = banks_.bankNameCount(bankSlot);
  list_.files.reserve(count);
  list_.songNames.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::array<char, 9> name{};
    if (!banks_.bankName(bankSlot, i, name)) return false;
    name[8] = '\0';
    list_.add(name.data(), ui::FileKind::otherFile);
    for (char& c : list_.files[i].name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return true;
}

void BankDialogs::drawPicker(bool window) {
  if (window) machine_.screen.drawWindow(33, 14, 44, 48, "Instrument");
  for (std::uint32_t row = 0; row < ui::fileListRows; ++row) {
    const std::uint32_t entry = list_.fileTop + row;
    const bool shown = entry < list_.fileCount;
    const bool selected = shown && entry == list_.fileCursor;
    machine_.screen.printAt(35, firstListRow + static_cast<int>(row), selected ? black : lightGrey,
                            selected ? lightGrey : black, "%-8.8s", shown ? list_.files[entry].name.data() : "");
  }
}

void BankDialogs::audition(int note) {
  if (note == 0 || list_.selected() == nullptr) return;
  BankInstrument record;
  if (!banks_.readBankInstrument(bankSlot, list_.fileCursor, record)) return;
  // The voice the slot would play on once loaded.
  const Instrument instrument = instrumentFromBankEntry(banks_, bankSlot, list_.fileCursor, record);
  const int voice = instrument.isFourOperator() ? fourOperatorAuditionVoice : instrument.percussionVoice;
  sequencer_.stopPlayback();
  {
    pc::InterruptLock lock(machine_.line);
    machine_.voices.setVoicePanning(voice, panBoth);
    if (instrument.isFourOperator()) {
      machine_.voices.loadFourOperatorVoice(voice, instrument.fourOperatorVoice());
    } else {
      machine_.voices.loadVoiceInstrument(voice, record.timbre);
    }
  }
  sequencer_.trackSetVolume(voice, 64);
  sequencer_.trackNoteOn(voice, note);
}

void BankDialogs::loadSelection() {
  open_ = Open::none;  // the picker ends: an error box repaints the editor alone
  BankInstrument record;
  if (list_.selected() == nullptr || !banks_.readBankInstrument(bankSlot, list_.fileCursor, record)) {
    // A value the slot can't hold is named rather than changed.
    dialogs_.showError(list_.selected() != nullptr && !banks_.problem().empty() ? banks_.problem()
                                                                                 : "Instrument not loaded");
    return;
  }
  Instrument instrument = instrumentFromBankEntry(banks_, bankSlot, list_.fileCursor, record);
  instrument.defaultPanning = banks_.bankPanning(bankSlot, list_.fileCursor);
  InstrumentBank& bank = song_.instruments;
  {
    pc::InterruptLock lock(machine_.line);
    bank.slots[std::min<std::size_t>(bank.currentSlot, maxInstruments - 1)] = instrument;
  }
  bank.operatorSide = 0;
  bank.editorCursor = 0;
}

// ---------------------------------------------------------------------------
// Saving slots to a bank.

void BankDialogs::toggleMark(int slot) {
  if (slot < 0 || slot >= maxInstruments) return;
  std::uint8_t& mark = song_.instruments.bankMarks[static_cast<std::size_t>(slot)];
  mark = mark == 0 ? 1 : 0;
}

void BankDialogs::insertMark(int slot) {
  if (slot < 0 || slot >= maxInstruments) return;
  auto& marks = song_.instruments.bankMarks;
  std::copy_backward(marks.begin() + slot, marks.end() - 1, marks.end());
  marks[static_cast<std::size_t>(slot)] = 0;
}

void BankDialogs::deleteMark(int slot) {
  if (slot < 0 || slot >= maxInstruments) return;
  auto& marks = song_.instruments.bankMarks;
  std::copy(marks.begin() + slot + 1, marks.end(), marks.begin() + slot);
  marks.back() = 0;
}

void BankDialogs::saveToBank() {
  const auto& marks = song_.instruments.bankMarks;
  const bool anyMarked = std::any_of(marks.begin(), marks.end(), [](std::uint8_t m) { return m != 0; });
  // The writer writes the slots in use: a copy keeps only the chosen ones so.
  auto chosen = std::make_unique<InstrumentBank>(song_.instruments);
  int count = 0;
  for (std::size_t i = 0; i < chosen->slots.size(); ++i) {
    Instrument& slot = chosen->slots[i];
    if (anyMarked && marks[i] == 0) slot.inUse = 0;
    if (slot.inUse != 0) ++count;
  }
  if (count == 0) {
    dialogs_.showError("No instrument in use to save");
    redrawFrame();
    return;
  }
  const std::string name = askBankName(count);
  redrawFrame();
  if (name.empty()) return;
  // Kestrune reads all four operators back from the bank's own section; other
  // programs take the first two.
  const std::string fourOperators = fourOperatorSlotList(*chosen);
  if (!fourOperators.empty()) {
    const bool halves = dialogs_.confirmTwoOperatorHalves(fourOperators, "the BNK for other programs?");
    redrawFrame();
    if (!halves) return;
  }

  pc::DosServices& dos = machine_.dos;
  SongInfo& info = song_.info;
  // The library's directory belongs to the installation: one's own banks go beside
  // one's songs, or home.
  const auto isLibrary = [this](const std::string& path) { return !libraryDirectory_.empty() && path == libraryDirectory_; };
  std::string directory = directoryText(info.instrumentDirectory);
  if (directory.empty() || isLibrary(directory)) directory = directoryText(info.musicDirectory);
  if (!directory.empty()) dos.changeDirectory(directory);
  const char* home = std::getenv("HOME");
  if (isLibrary(dos.currentDirectory()) && home != nullptr) dos.changeDirectory(home);
  if (dos.exists(name) && !confirmReplace()) {
    redrawFrame();
    return;
  }
  dialogs_.showBusy("Save BNK file");
  if (!writeBank(dos, name, *chosen, true)) {
    dialogs_.showError("BNK file create error");
    redrawFrame();
    return;
  }
  lastBankName_ = name;
  storeDirectory(info.instrumentDirectory, dos.currentDirectory(), home != nullptr ? home : "");
  redrawFrame();
}

std::string BankDialogs::askBankName(int count) {
  ui::TextScreen& screen = machine_.screen;
  std::string typed = lastBankName_;
  char title[31];
  ui::Dialogs::centredTitle("Save to BNK File", title);
  machine_.keyboard.flushKeys();
  for (;;) {
    screen.drawWindow(24, 24, 55, 31, title);
    screen.printAt(27, 27, lightGrey, black, "File Name %-12s", typed.c_str());
    screen.printAt(27, 28, lightGrey, black, "%2d %-19s", count, count == 1 ? "instrument" : "instruments");
    screen.setCursorShape(0, 12);
    screen.setCursorPos(37 + static_cast<int>(typed.size()), 27);
    const int key = machine_.keyboard.getKey();
    if (key == 0) {
      machine_.display.waitForFrameOrKey();
      continue;
    }
    if (key == ui::scan::esc) {
      screen.setCursorShape(32, 0);
      return {};
    }
    if (key == ui::scan::backspace) {
      if (!typed.empty()) typed.pop_back();
      continue;
    }
    if (key == ui::scan::enter) {
      std::string name = pc::upperAscii(typed);
      if (!name.empty() && name.find('.') == std::string::npos) name += ".BNK";
      const std::size_t dot = name.find('.');
      if (name.empty() || !pc::fitsDosName(name) || name.substr(dot) != ".BNK") {
        dialogs_.showError("Give a bank name such as MYBANK.BNK");
        redrawFrame();
        continue;
      }
      screen.setCursorShape(32, 0);
      return name;
    }
    const bool shifted = machine_.keyboard.isKeyDown(ui::scan::leftShift) != 0 ||
                         machine_.keyboard.isKeyDown(ui::scan::rightShift) != 0;
    const int c = ui::Keyboard::scanToChar(key, shifted);
    if (c > ' ' && typed.size() < bankNameWidth) typed += static_cast<char>(c);
  }
}

bool BankDialogs::confirmReplace() {
  char title[31];
  ui::Dialogs::centredTitle("Overwrite BNK File ?", title);
  machine_.screen.setCursorShape(32, 0);
  machine_.screen.drawWindow(24, 25, 55, 32, title);
  return dialogs_.confirmOkCancel(true) == ui::confirmOk;
}

}  // namespace ktr::tracker
