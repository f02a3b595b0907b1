#include "tracker/load_save/file_screen.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos_names.h"
#include "tracker/files/music_directory.h"
#include "tracker/load_save/song_name_preview.h"

namespace ktr::tracker {
namespace {

using ui::colour::black;
using ui::colour::darkGrey;
using ui::colour::lightBlue;
using ui::colour::lightGrey;
using ui::colour::lightRed;
using ui::colour::white;

constexpr int firstListRow = 18;
constexpr int lastListRow = 47;
constexpr int nameColumn = 17;
constexpr int extensionColumn = 26;
constexpr int markColumn = 29;
constexpr int songNameColumn = 32;
constexpr int songNameLastColumn = 61;

int entryColour(const ui::FileList& list, std::uint32_t index) {
  const ui::FileEntry& entry = list.files[index];
  if (entry.kind == ui::FileKind::directory) return lightRed;
  if (list.songName(index).empty()) return darkGrey;
  return entry.kind == ui::FileKind::songFile ? white : lightGrey;
}

void drawEntry(ui::TextScreen& screen, const ui::FileList& list, std::uint32_t index, int row,
               bool selected) {
  const int colour = entryColour(list, index);
  const int fg = selected ? black : colour;
  const int bg = selected ? colour : black;
  const std::string_view name = list.files[index].text();

  // The base up to its '.', at most 8 characters; ".." is shown whole.
  std::size_t baseLength = 0;
  while (baseLength < name.size() && baseLength < 8 && (name[baseLength] != '.' || name[0] == '.')) {
    ++baseLength;
  }
  const std::string base(name.substr(0, baseLength));
  const std::string extension =
      baseLength < name.size() && name[baseLength] == '.' ? std::string(name.substr(baseLength + 1)) : "";
  screen.printAt(nameColumn, row, fg, bg, "%s", base.c_str());
  const int blankFrom = nameColumn + static_cast<int>(baseLength);
  if (blankFrom < extensionColumn) screen.fillRect(blankFrom, row, extensionColumn - 1, row, ' ', fg, bg);
  screen.printAt(extensionColumn, row, fg, bg, "%-3.3s", extension.c_str());
  screen.putCell(markColumn, row, list.files[index].kind == ui::FileKind::directory ? '>' : ' ',
                 ui::attribute(fg, bg));

  const std::string songName(list.songName(index));
  if (songName.empty()) {
    screen.fillRect(songNameColumn, row, songNameLastColumn, row, ' ', fg, bg);
  } else {
    screen.printAt(songNameColumn, row, fg, bg, "%-30s", songName.c_str());
  }
}

}  // namespace

void drawFileColumns(ui::TextScreen& screen, const ui::FileList& list, bool showSelection) {
  screen.drawBevelFrame(16, 17, 30, 48, white, ui::colour::blue, true, false);
  screen.drawBevelFrame(31, 17, 62, 48, white, ui::colour::blue, true, false);
  screen.printAt(17, 16, black, lightBlue, "Music File");
  screen.printAt(32, 16, black, lightBlue, "Song Name");
  int row = firstListRow;
  for (std::uint32_t i = list.fileTop; i < list.fileCount && row <= lastListRow; ++i, ++row) {
    drawEntry(screen, list, i, row, showSelection && i == list.fileCursor);
  }
  if (row <= lastListRow) {
    screen.fillRect(nameColumn, row, markColumn, lastListRow, ' ', black, black);
    screen.fillRect(songNameColumn, row, songNameLastColumn, lastListRow, ' ', black, black);
  }
}

void runFileScreen(FileScreenParts& parts, bool& rebuildList, const std::function<void(int)>& onKey,
                   const std::function<void()>& listBuilt) {
  while (parts.state.running()) {
    if (rebuildList) {
      parts.list.build(parts.dos, ui::songFileSearches);
      rebuildList = false;
      if (listBuilt) listBuilt();
    }
    parts.frame.drawStatusPanel();
    int key = parts.keys.nextKey();
    if (!parts.state.running()) break;
    if (key == 0) {
      if (parts.list.nextPreview < parts.list.fileCount) {
        previewNextFile(parts.list, parts.dos);
      } else {
        parts.display.waitForFrameOrKey();
      }
      continue;
    }
    parts.keys.handleGlobalKey(key);
    if (key == 0) continue;
    onKey(key);
  }
  parts.list.clearSongNames();
  rememberDirectory(parts.song.info.musicDirectory, parts.dos);
}

void enterDirectory(FileScreenParts& parts, std::string_view name, bool& rebuildList) {
  parts.dos.changeDirectory(name);
  rebuildList = true;
}

}  // namespace ktr::tracker
