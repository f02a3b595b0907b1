#include "tracker/load_save/save_music_screen.h"

#include <algorithm>

#include "pc/dos_names.h"
#include "song/song_file.h"
#include "tracker/files/music_directory.h"
#include "tracker/load_save/export_progress.h"

namespace ktr::tracker {
namespace {

constexpr std::uint8_t lastTypingPosition = ui::fileNameWidth - 1;

// The 12 characters of a name field, blank-padded.
template <std::size_t N>
void setBlankPadded(std::array<char, N>& field, std::string_view text) {
  fillBlank(field, ui::fileNameWidth);
  std::copy_n(text.begin(), std::min(text.size(), ui::fileNameWidth), field.begin());
}

std::string_view fieldText(const std::array<char, ui::fileNameWidth + 1>& field) {
  return std::string_view(field.data(), ui::fileNameWidth);
}

// The typed name without its trailing blanks, as the file system gets it.
std::string_view withoutTrailingBlanks(std::string_view name) {
  const std::size_t last = name.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
}

}  // namespace

std::string completeTypedName(std::string_view typed) {
  std::string name(typed.substr(0, std::min(typed.size(), ui::fileNameWidth)));
  if (name.find('.') == std::string::npos) {
    const std::size_t blank = name.find(' ');
    if (blank != std::string::npos && blank < 9) name = name.substr(0, blank) + ".KTR";
  }
  return pc::upperAscii(name);
}

void SaveMusicScreen::run() {
  ui::FileList& list = parts_.list;
  list.typingMode = 1;
  list.typingCursor = 0;
  changeToDirectory(parts_.song.info.musicDirectory, parts_.dos);
  updateCounts(parts_.song, parts_.line);
  const std::array<char, 13>& fileName = parts_.song.info.fileName;
  const auto end = std::find(fileName.begin(), fileName.end() - 1, '\0');
  setBlankPadded(list.typedName, std::string_view(fileName.data(), static_cast<std::size_t>(end - fileName.begin())));
  proposedName_ = true;
  rebuildList_ = true;
  runFileScreen(parts_, rebuildList_, [this](int key) { handleKey(key); });
}

void SaveMusicScreen::drawView() {
  ui::TextScreen& screen = parts_.screen;
  const ui::FileList& list = parts_.list;
  drawFileColumns(screen, list, list.typingMode == 0);
  screen.drawBevelFrame(63, 17, 76, 19, ui::colour::white, ui::colour::blue, true, false);
  screen.printAt(64, 16, ui::colour::black, ui::colour::lightBlue, "File Name");
  const std::string typed(fieldText(list.typedName));
  screen.printAt(64, 18, ui::colour::lightGrey, ui::colour::black, "%-12s", typed.c_str());
  if (list.typingMode != 0) {
    screen.setCursorShape(0, 12);
    screen.setCursorPos(64 + list.typingCursor, 18);
  } else {
    screen.setCursorShape(32, 0);
  }
}

void SaveMusicScreen::handleKey(int key) {
  ui::FileList& list = parts_.list;
  if (list.moveByKey(key)) return;
  if (list.typingMode != 0) {
    handleTypingKey(key);
    return;
  }
  switch (key) {
    case ui::scan::left:
      return;
    case ui::scan::right:
      list.typingMode = 1;
      list.typingCursor = 0;
      return;
    case ui::scan::enter: {
      const ui::FileEntry* entry = list.selected();
      if (entry == nullptr) return;
      if (entry->kind == ui::FileKind::directory) {
        enterDirectory(parts_, entry->text(), rebuildList_);
      } else {
        saveAs(entry->text());
      }
      return;
    }
    default:
      break;
  }
  const int c = ui::Keyboard::scanToChar(key, parts_.keyboard.isKeyDown(ui::scan::leftShift) != 0 ||
                                                  parts_.keyboard.isKeyDown(ui::scan::rightShift) != 0);
  if (c > ' ') list.typeToFind(pc::upperAscii(static_cast<char>(c)), ui::typingClockMs(parts_.dos.timeOfDay()));
}

void SaveMusicScreen::handleTypingKey(int key) {
  ui::FileList& list = parts_.list;
  switch (key) {
    case ui::scan::home:
      proposedName_ = false;
      list.typingCursor = 0;
      return;
    case ui::scan::end: {
      proposedName_ = false;
      const std::size_t length = withoutTrailingBlanks(fieldText(list.typedName)).size();
      list.typingCursor = static_cast<std::uint8_t>(std::min<std::size_t>(length, lastTypingPosition));
      return;
    }
    case ui::scan::left:
      proposedName_ = false;
      if (list.typingCursor > 0) {
        --list.typingCursor;
      } else {
        list.typingMode = 0;
        list.fileCursor = list.fileTop;
      }
      return;
    case ui::scan::right:
      proposedName_ = false;
      if (list.typingCursor < lastTypingPosition) ++list.typingCursor;
      return;
    case ui::scan::backspace:
      proposedName_ = false;
      if (list.typingCursor > 0) {
        --list.typingCursor;
        deleteAtCursor();
      }
      return;
    case ui::scan::del:
      proposedName_ = false;
      deleteAtCursor();
      return;
    case ui::scan::enter:
      saveTypedName();
      return;
    default:
      break;
  }
  const bool shifted = parts_.keyboard.isKeyDown(ui::scan::leftShift) != 0 ||
                       parts_.keyboard.isKeyDown(ui::scan::rightShift) != 0;
  const int c = ui::Keyboard::scanToChar(key, shifted);
  if (c == 0) return;  // Shift and the like leave the proposed name as it is
  auto& name = list.typedName;
  if (proposedName_) {
    fillBlank(name, ui::fileNameWidth);
    list.typingCursor = 0;
    proposedName_ = false;
  }
  std::copy_backward(name.begin() + list.typingCursor, name.begin() + lastTypingPosition,
                     name.begin() + lastTypingPosition + 1);
  name[list.typingCursor] = static_cast<char>(c);
  if (list.typingCursor < lastTypingPosition) ++list.typingCursor;
}

void SaveMusicScreen::deleteAtCursor() {
  auto& name = parts_.list.typedName;
  std::copy(name.begin() + parts_.list.typingCursor + 1, name.begin() + ui::fileNameWidth,
            name.begin() + parts_.list.typingCursor);
  name[lastTypingPosition] = ' ';
}

void SaveMusicScreen::saveTypedName() {
  ui::FileList& list = parts_.list;
  const std::string name = completeTypedName(fieldText(list.typedName));
  setBlankPadded(list.typedName, name);
  saveAs(name);
}

void SaveMusicScreen::saveAs(std::string_view name) {
  const std::string_view shown = withoutTrailingBlanks(name);
  // A name DOS would refuse ("" + ".KTR" from a blank field, "A B.KTR", "*.KTR", a
  // base of nine characters) is refused here too rather than becoming an odd file
  // on the disk, and said to be no file name rather than a failed write.
  if (!pc::fitsDosName(shown)) {
    parts_.fileUi.showError(invalidNameError);
    return;
  }
  if (isVgmName(shown)) {
    // An export: the song keeps its name and its unsaved mark (a MIDI file too).
    ExportProgressBox progress(parts_.screen, parts_.keyboard, parts_.display);
    const bool exported =
        exportVgm(parts_.song, parts_.exporter, parts_.dos, parts_.line, parts_.fileUi, progress, shown, true);
    progress.passOnEnd();
    if (exported) parts_.state.showSongAfterFile();
    return;
  }
  if (isMidiName(shown)) {
    if (exportMidiFile(parts_.song, parts_.dos, parts_.line, parts_.fileUi, shown, true)) {
      parts_.state.showSongAfterFile();
    }
    return;
  }
  if (!saveByExtension(parts_.song, parts_.dos, parts_.fileUi, shown, true)) return;
  // A ROL holds no effects: it is an export too, and the song keeps its name and
  // its unsaved mark.
  if (!isRolName(shown)) {
    parts_.document.songSaved();
    parts_.state.songDirectory = parts_.dos.currentDirectory();
    setBlankPadded(parts_.song.info.fileName, shown);
  }
  parts_.state.showSongAfterFile();
}

}  // namespace ktr::tracker
