#include "tracker/bank_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "tracker/directory_field.h"
#include "tracker/note_keys.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

constexpr int firstListRow = 17;
constexpr int bankSlot = 0;

template <std::size_t N>
void copyName(std::array<char, N>& to, std::string_view from, int (*convert)(int)) {
  to.fill('\0');
  const std::size_t n = std::min(from.size(), N - 1);
  for (std::size_t i = 0; i < n && from[i] != '\0'; ++i) {
    to[i] = static_cast<char>(convert(static_cast<unsigned char>(from[i])));
  }
}

int upper(int c) { return std::toupper(c); }
int lower(int c) { return std::tolower(c); }

}  // namespace

// Fetches one key for a dialog loop. False means the screen is ending and the loop must stop. True
// with key 0 means nothing is left to handle: either no key came and a frame was waited for, or a
// global key was used up, in which case `redraw` is set. The first case doesn't write `redraw`, so
// callers must start it as false.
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

// Restores the open dialog's window over a repainted frame. The key loops repaint just the list
// rows, so after redrawFrame they depend on this for the border and title.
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

std::string BankDialogs::chooseBankFile(std::string_view pattern) {
  SongInfo& info = song_.info;
  const std::string start = directoryText(info.instrumentDirectory);
  if (!start.empty()) machine_.dos.changeDirectory(start);
  std::string result;
  machine_.screen.setCursorShape(32, 0);
  machine_.keyboard.flushKeys();
  buildFileList(pattern);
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
    switch (key) {
      case 0:
        break;
      case ui::scan::up:
        list_.up();
        break;
      case ui::scan::down:
        list_.down();
        break;
      case ui::scan::pageUp:
        list_.pageUp();
        break;
      case ui::scan::pageDown:
        list_.pageDown();
        break;
      case ui::scan::esc:
        done = true;
        break;
      case ui::scan::enter: {
        if (list_.count == 0) break;
        const FileEntry& entry = files_[static_cast<std::size_t>(list_.selection)];
        if (entry.directory) {
          machine_.dos.changeDirectory(entry.name.data());
          buildFileList(pattern);
        } else {
          result = entry.name.data();
          done = true;
        }
        break;
      }
      default: {
        const int entry = firstFileWithInitial(std::toupper(ui::Keyboard::scanToChar(key, false)));
        if (entry >= 0) list_.select(entry);
        break;
      }
    }
  }

  open_ = Open::none;
  const char* home = std::getenv("HOME");
  storeDirectory(info.instrumentDirectory, machine_.dos.currentDirectory(), home != nullptr ? home : "");
  redrawFrame();
  machine_.keyboard.flushKeys();
  return result;
}

void BankDialogs::buildFileList(std::string_view pattern) {
  int count = 0;
  const auto add = [&](const std::string& name, bool directory) {
    if (count >= bankListCapacity) return;  // the first ones kept; directories come first
    FileEntry& entry = files_[static_cast<std::size_t>(count++)];
    copyName(entry.name, name, upper);
    entry.directory = directory;
  };
  for (const pc::DirectoryEntry& e : machine_.dos.findFiles("*.*", pc::attributes::directory)) {
    if ((e.attributes & pc::attributes::directory) != 0 && e.name != ".") add(e.name, true);
  }
  for (const pc::DirectoryEntry& e : machine_.dos.findFiles(pattern, 0)) {
    if ((e.attributes & pc::attributes::directory) == 0) add(e.name, false);
  }
  // ".." keeps its place at the top; the rest sorted by name, each kind by itself, so
  // the directories stay before the files.
  const int first = count > 0 && std::strcmp(files_[0].name.data(), "..") == 0 ? 1 : 0;
  for (int i = first; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      FileEntry& a = files_[static_cast<std::size_t>(i)];
      FileEntry& b = files_[static_cast<std::size_t>(j)];
      if (a.directory == b.directory && std::strcmp(a.name.data(), b.name.data()) > 0) std::swap(a, b);
    }
  }
  list_.reset(count);
}

void BankDialogs::drawBrowser(bool window) {
  ui::TextScreen& screen = machine_.screen;
  if (window) screen.drawWindow(31, 14, 47, 48, "   BNK  File   ");
  for (int row = 0; row < ScrollList::visibleRows; ++row) drawFileRow(firstListRow + row, list_.top + row);
}

void BankDialogs::drawFileRow(int row, int entry) {
  ui::TextScreen& screen = machine_.screen;
  if (entry >= list_.count) {
    screen.printAt(33, row, lightGrey, black, "%13s", "");
    return;
  }
  const FileEntry& file = files_[static_cast<std::size_t>(entry)];
  const int colour = file.directory ? lightRed : lightGrey;
  const bool selected = entry == list_.selection;
  const int fg = selected ? black : colour;
  const int bg = selected ? colour : black;
  std::string_view name = file.name.data();
  std::string_view extension;
  if (const std::size_t dot = name.find('.'); dot != 0 && dot != std::string_view::npos) {
    extension = name.substr(dot + 1);
    name = name.substr(0, dot);
  }
  name = name.substr(0, 8);
  extension = extension.substr(0, 3);
  screen.printAt(33, row, fg, bg, "%-9.*s", static_cast<int>(name.size()), name.data());
  screen.printAt(42, row, fg, bg, "%-3.*s", static_cast<int>(extension.size()), extension.data());
  screen.printAt(45, row, fg, bg, "%c", file.directory ? '>' : ' ');
}

int BankDialogs::firstFileWithInitial(int initial) const {
  if (initial <= 0) return -1;
  for (int i = 0; i < list_.count; ++i) {
    const FileEntry& entry = files_[static_cast<std::size_t>(i)];
    if (!entry.directory && entry.name[0] == initial) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The instrument picker.

void BankDialogs::loadBankInstrument(std::string_view fileName) {
  dialogs_.showBusy("Load BNK file");
  if (!banks_.openBank(bankSlot, fileName)) {
    dialogs_.showError("BNK file load error");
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
      audition(noteForKey(static_cast<char>(std::toupper(ui::Keyboard::scanToChar(key, false))), song_.info.baseOctave));
      continue;
    }
    switch (key) {
      case ui::scan::up:
        list_.up();
        break;
      case ui::scan::down:
        list_.down();
        break;
      case ui::scan::pageUp:
        list_.pageUp();
        break;
      case ui::scan::pageDown:
        list_.pageDown();
        break;
      case ui::scan::esc:
        done = true;
        break;
      case ui::scan::enter:
        loadSelection();
        done = true;
        break;
      default: {
        const int entry = firstNameWithInitial(std::tolower(ui::Keyboard::scanToChar(key, false)));
        if (entry >= 0) list_.select(entry);
        break;
      }
    }
  }

  open_ = Open::none;
  banks_.closeBank(bankSlot);
  redrawFrame();
  machine_.keyboard.flushKeys();
}

bool BankDialogs::readNames() {
  const int count = static_cast<int>(std::min<std::uint32_t>(banks_.bankNameCount(bankSlot), bankListCapacity));
  for (int i = 0; i < count; ++i) {
    std::array<char, 9> name{};
    if (!banks_.bankName(bankSlot, static_cast<std::uint32_t>(i), name)) return false;
    copyName(names_[static_cast<std::size_t>(i)], std::string_view(name.data(), std::strlen(name.data())), lower);
  }
  list_.reset(count);
  return true;
}

void BankDialogs::drawPicker(bool window) {
  ui::TextScreen& screen = machine_.screen;
  if (window) screen.drawWindow(33, 14, 44, 48, "Instrument");
  for (int row = 0; row < ScrollList::visibleRows; ++row) {
    const int entry = list_.top + row;
    const bool selected = entry == list_.selection && entry < list_.count;
    const char* name = entry < list_.count ? names_[static_cast<std::size_t>(entry)].data() : "";
    screen.printAt(35, firstListRow + row, selected ? black : lightGrey, selected ? lightGrey : black, "%-8.8s",
                   name);
  }
}

int BankDialogs::firstNameWithInitial(int initial) const {
  if (initial <= 0) return -1;
  for (int i = 0; i < list_.count; ++i) {
    if (names_[static_cast<std::size_t>(i)][0] == initial) return i;
  }
  return -1;
}

void BankDialogs::audition(int note) {
  if (note == 0 || list_.count == 0) return;
  BankInstrument record;
  if (!banks_.readBankInstrument(bankSlot, static_cast<std::uint32_t>(list_.selection), record)) return;
  // The voice the slot would play on once loaded.
  const int voice = instrumentFromBank(record).percussionVoice;
  sequencer_.stopPlayback();
  {
    pc::InterruptLock lock(machine_.line);
    machine_.voices.setVoicePanning(voice, panBoth);
    machine_.voices.loadVoiceInstrument(voice, record.timbre);
  }
  sequencer_.trackSetVolume(voice, 64);
  sequencer_.trackNoteOn(voice, note);
}

void BankDialogs::loadSelection() {
  open_ = Open::none;  // the picker ends: an error box repaints the editor alone
  BankInstrument record;
  if (list_.count == 0 ||
      !banks_.readBankInstrument(bankSlot, static_cast<std::uint32_t>(list_.selection), record)) {
    dialogs_.showError("Instrument not loaded");
    return;
  }
  InstrumentBank& bank = song_.instruments;
  {
    pc::InterruptLock lock(machine_.line);
    bank.slots[std::min<std::size_t>(bank.currentSlot, maxInstruments - 1)] = instrumentFromBank(record);
  }
  bank.operatorSide = 0;
  bank.editorCursor = 0;
}

}  // namespace ktr::tracker
