#include "ui/file_list.h"

#include <algorithm>

#include "pc/dos_names.h"
#include "ui/keyboard.h"

namespace ktr::ui {

bool FileList::add(std::string_view name, FileKind kind) {
  if (fileCount >= fileListCapacity) return false;
  FileEntry& entry = files[fileCount];
  entry.name.fill('\0');
  const std::size_t length = std::min(name.size(), fileNameWidth);
  for (std::size_t i = 0; i < length; ++i) entry.name[i] = pc::upperAscii(name[i]);
  entry.kind = kind;
  songNames[fileCount].fill('\0');
  ++fileCount;
  return true;
}

void FileList::build(pc::DosServices& dos, std::span<const FileSearch> searches) {
  fileCount = 0;
  fileTop = 0;
  fileCursor = 0;
  nextPreview = 0;
  for (const pc::DirectoryEntry& found : dos.findFiles("*.*", pc::attributes::directory)) {
    if ((found.attributes & pc::attributes::directory) == 0 || found.name == ".") continue;
    if (!add(found.name, FileKind::directory)) break;
  }
  for (const FileSearch& search : searches) {
    for (const pc::DirectoryEntry& found : dos.findFiles(search.pattern, 0)) {
      if ((found.attributes & pc::attributes::directory) != 0) continue;
      if (!add(found.name, search.kind)) break;
    }
  }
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
    std::sort(files.begin() + start, files.begin() + end, before);
    start = end;
  }
}

bool FileList::moveByKey(int code) {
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
      if (fileCursor == fileTop + fileListRows - 1) fileTop = std::min(fileTop + fileListRows, lastTop);
      fileCursor = std::min(fileTop + fileListRows - 1, fileCount - 1);
      return true;
    }
    default:
      return false;
  }
}

void FileList::selectByInitial(char initial, bool filesOnly) {
  for (std::uint32_t i = 0; i < fileCount; ++i) {
    if (filesOnly && files[i].kind == FileKind::directory) continue;
    if (files[i].name[0] != initial) continue;
    fileCursor = i;
    if (fileCount > fileListRows && (i < fileTop || i >= fileTop + fileListRows)) {
      fileTop = std::min(i, fileCount - fileListRows);
    }
    return;
  }
}

void FileList::clearSongNames() {
  for (auto& name : songNames) name.fill('\0');
}

void FileList::setSongName(std::uint32_t index, std::string_view name) {
  if (index >= fileListCapacity) return;
  auto& target = songNames[index];
  target.fill('\0');
  const std::size_t length = std::min(name.size(), songNameWidth);
  std::copy_n(name.begin(), length, target.begin());
}

}  // namespace ktr::ui
