#pragma once
// The directory list of the Load and Save screens and the bank file browser: the
// subdirectories of the current directory, then the files of each search, each
// group sorted by name, and a window of 30 rows with a cursor moving over it. One
// instance lives for the whole run. It holds every entry a directory or bank has, so
// its memory grows with the listing it shows and nothing is ever cut off.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace ktr::ui {

inline constexpr std::uint32_t fileListRows = 30;
inline constexpr std::size_t fileNameWidth = 12;
inline constexpr std::size_t songNameWidth = 30;

enum class FileKind : std::uint8_t { directory, songFile, rolFile, midiFile, otherFile, vgmFile };

struct FileEntry {
  std::array<char, fileNameWidth + 1> name{};  // upper-case DOS name, NUL-terminated
  FileKind kind = FileKind::directory;

  std::string_view text() const { return std::string_view(name.data()); }
};

// One file search of a list: a DOS pattern such as "*.KTR" and the kind its files get.
struct FileSearch {
  std::string_view pattern;
  FileKind kind;
};

// The searches of the Load and Save screens. VGM files are exports: shown beside the
// songs they came from, not loaded.
inline constexpr std::array<FileSearch, 4> songFileSearches = {
    FileSearch{"*.KTR", FileKind::songFile}, FileSearch{"*.ROL", FileKind::rolFile},
    FileSearch{"*.MID", FileKind::midiFile}, FileSearch{"*.VGM", FileKind::vgmFile}};

// The time of day as the millisecond clock of type-to-find.
constexpr std::uint32_t typingClockMs(const pc::TimeOfDay& t) {
  return static_cast<std::uint32_t>(((t.hours * 60 + t.minutes) * 60 + t.seconds) * 1000 + t.hundredths * 10);
}

class FileList {
 public:
  // Cursor and window back to the top; then every directory except "." (".."
  // included), then the files of each search in order, upper-cased, all of them.
  // Entries from 1 on are sorted by name within their kind;
  // entry 0 keeps its place. Song names are emptied.
  void build(pc::DosServices& dos, std::span<const FileSearch> searches);

  // Up, Down, PgUp and PgDn; false (nothing done) for any other key.
  bool moveByKey(int code);
  // The first entry that is not a directory (or, with `filesOnly` clear, any entry)
  // whose name begins with `initial`; the window follows when the entry is outside
  // it. Nothing changes when there is none.
  void selectByInitial(char initial, bool filesOnly = true);
  // Type-to-find: a character typed within `typingPauseMs` of the previous one
  // extends the typed prefix, and the first entry (as selectByInitial chooses) whose
  // name starts with the prefix is selected. A character after a pause, or one that
  // no name continues with, starts a new prefix, so a single key still jumps by
  // initial. `nowMs` is a millisecond clock; the list keys end the typing.
  void typeToFind(char c, std::uint32_t nowMs, bool filesOnly = true);
  void endTyping() { typedPrefix_.clear(); }

  static constexpr std::uint32_t typingPauseMs = 1000;

  // nullptr when the list is empty.
  const FileEntry* selected() const { return fileCursor < fileCount ? &files[fileCursor] : nullptr; }
  void clearSongNames();
  std::string_view songName(std::uint32_t index) const { return std::string_view(songNames[index].data()); }
  // Stores at most songNameWidth characters.
  void setSongName(std::uint32_t index, std::string_view name);
  void add(std::string_view name, FileKind kind);
  // An entry at `index` (at most fileCount), those from there on moving down one.
  void insert(std::uint32_t index, std::string_view name, FileKind kind);
  // Empties the list and puts the cursor and window back to the top.
  void clear();

  std::uint32_t fileCount = 0;
  std::uint32_t fileTop = 0;
  // The whole list can be selected, not only its first 256 entries.
  std::uint32_t fileCursor = 0;
  std::uint32_t nextPreview = 0;
  std::vector<FileEntry> files;
  std::vector<std::array<char, songNameWidth + 1>> songNames;

  // The Save screen's file-name field: 12 characters and a NUL.
  std::array<char, fileNameWidth + 1> typedName{};
  std::uint8_t typingMode = 0;
  std::uint8_t typingCursor = 0;

 private:
  void sortWithinKinds();
  bool selectByPrefix(std::string_view prefix, bool filesOnly);

  std::string typedPrefix_;
  std::uint32_t lastTypedMs_ = 0;
};

}  // namespace ktr::ui
