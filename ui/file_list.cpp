#include "ui/file_list.h"

#include <algorithm>

#include "pc/dos_names.h"
#include "ui/keyboard.h"

namespace ktr::ui {

void FileList::add(std::string_view name, FileKind kind) {
  FileEntry entry;
  const std::size_t length = std::min(name.size(), fileNameWidth);
  for (std::size_t i = 0; i < length; ++i) entry.name[i] = pc::upperAscii(name[i]);
  entry.kind = kind;
  // Both vectors are first cut or padded to fileCount, so the new entry lands at index fileCount
  // in each of them even if the count was changed from outside.
  files.resize(fileCount);
  songNames.resize(fileCount);
  files.push_back(entry);
  songNames.emplace_back();
  ++fileCount;
}

void FileList::insert(std::uint32_t index, std::string_view name, FileKind kind) {
  add(name, kind);
  if (index >= fileCount) return;
  std::rotate(files.begin() + index, files.end() - 1, files.end());
  std::rotate(songNames.begin() + index, songNames.end() - 1, songNames.end());
}

void FileList::clear() {
  endTyping();
  files.clear();
  songNames.clear();
  fileCount = 0;
  fileTop = 0;
  fileCursor = 0;
  nextPreview = 0;
}

void FileList::build(pc::DosServices& dos, std::span<const FileSearch> searches) {
  clear();
  for (const pc::DirectoryEntry& found : dos.findFiles("*.*", pc::attributes::directory)) {
    // A DOS search that asks for directories returns ordinary files too, so entries without the
    // directory bit are dropped here.
    if ((found.attributes & pc::attributes::directory) == 0 || found.name == ".") continue;
    add(found.name, FileKind::directory);
  }
  for (const FileSearch& search : searches) {
    for (const pc::DirectoryEntry& found : dos.findFiles(search.pattern, 0)) {
      if ((found.attributes & pc::attributes::directory) != 0) continue;
      add(found.name, search.kind);
    }
  }
  // Only files is reordered. That works while the song names are all still empty; a later sort
  // would pair names with the wrong entries.
  sortWithinKinds();
}

void FileList::sortWithinKinds() {
  // The groups arrive in kind order, so ordering each kind among itself sorts the
  // list group by group; entry 0 (".." in a subdirectory) stays where it is.
  const auto before = [](const FileEntry& a, const FileEntry& b) { return a.text() < b.text(); };
  if (fileCount < 2) return;
  std::uint32_t start = 1;
  while (start < fileCount) {
    std::uint32_t end = start;
    while (end < fileCount && files[end].kind == files[start].kind) ++end;
    // With three directories, two song files and one ROL file, the ranges sorted are entries 1-2,
    // 3-4 and 5.
    std::sort(files.begin() + start, files.begin() + end, before);
    start = end;
  }
}

bool FileList::moveByKey(int code) {
  if (code == scan::up || code == scan::down || code == scan::pageUp || code == scan::pageDown) endTyping();
  switch (code) {
    case scan::up:
      if (fileCursor > 0) {
        if (fileCursor == fileTop) --fileTop;
        --fileCursor;
      }
      return true;
    case scan::down:
      if (fileCursor + 1 < fileCount) {
        ++fileCursor;
        if (fileCursor >= fileTop + fileListRows) ++fileTop;
      }
      return true;
    case scan::pageUp:
      if (fileCursor == fileTop) fileTop = fileTop >= fileListRows ? fileTop - fileListRows : 0;
      fileCursor = fileTop;
      return true;
    case scan::pageDown: {
      if (fileCount == 0) return true;
      const std::uint32_t lastTop = fileCount > fileListRows ? fileCount - fileListRows : 0;
      // The first press goes to the last visible row and the next one turns the page. With 70
      // entries, starting at the top, the cursor goes to 29, 59 and 69 while fileTop goes to 0, 30
      // and 40.
      if (fileCursor == fileTop + fileListRows - 1) fileTop = std::min(fileTop + fileListRows, lastTop);
      fileCursor = std::min(fileTop + fileListRows - 1, fileCount - 1);
      return true;
    }
    default:
      return false;
  }
}

void FileList::selectByInitial(char initial, bool filesOnly) {
  selectByPrefix(std::string_view(&initial, 1), filesOnly);
}

// Compares exactly, and add stores names in upper case, so a letter matches only when it is passed
// in upper case.
bool FileList::selectByPrefix(std::string_view prefix, bool filesOnly) {
  const std::uint32_t count = std::min<std::uint32_t>(fileCount, static_cast<std::uint32_t>(files.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    if (filesOnly && files[i].kind == FileKind::directory) continue;
    if (!files[i].text().starts_with(prefix)) continue;
    fileCursor = i;
    if (fileCount > fileListRows && (i < fileTop || i >= fileTop + fileListRows)) {
      // The match becomes the top row unless that would leave blank rows below: of 70 entries, a
      // match at 65 gives fileTop 40. The size test above keeps the unsigned subtraction from
      // wrapping.
      fileTop = std::min(i, fileCount - fileListRows);
    }
    return true;
  }
  return false;
}

void FileList::typeToFind(char c, std::uint32_t nowMs, bool filesOnly) {
  // A clock that went back (midnight) counts as a pause.
  const bool goingOn = !typedPrefix_.empty() && nowMs >= lastTypedMs_ && nowMs - lastTypedMs_ <= typingPauseMs;
  lastTypedMs_ = nowMs;
  if (goingOn && typedPrefix_.size() < fileNameWidth) {
    typedPrefix_ += c;
    if (selectByPrefix(typedPrefix_, filesOnly)) return;
  }
  // Reached after a pause, at full length or when the longer prefix matched nothing; the character
  // then counts as an initial.
  typedPrefix_.assign(1, c);
  selectByPrefix(typedPrefix_, filesOnly);
}

void FileList::clearSongNames() {
  for (auto& name : songNames) name.fill('\0');
}

void FileList::setSongName(std::uint32_t index, std::string_view name) {
  if (index >= songNames.size()) return;
  auto& target = songNames[index];
  target.fill('\0');
  const std::size_t length = std::min(name.size(), songNameWidth);
  std::copy_n(name.begin(), length, target.begin());
}

}  // namespace ktr::ui
