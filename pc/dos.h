#pragma once
// The operating system services the programs use: files, directories, the command
// interpreter and the time of day; and, for the player, the keyboard service.
//
// Names are DOS names as the programs show them; an implementation resolves them
// against the real file system (case-insensitively on Linux).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ktr::pc {

// An open file. Reads and writes report the number of bytes actually moved.
class DosFile {
 public:
  virtual ~DosFile() = default;
  virtual std::size_t read(void* buffer, std::size_t size) = 0;
  virtual std::size_t write(const void* buffer, std::size_t size) = 0;
  // Absolute position from the start of the file; false when it cannot be reached.
  virtual bool seek(std::uint32_t position) = 0;
  virtual std::uint32_t size() = 0;
  // For a file from create(): makes the written data the file's contents and
  // returns true only if every write succeeded. A created file destroyed without a
  // successful commit leaves any old file of that name untouched.
  virtual bool commit() = 0;
  // For a file from create(): every byte written is on the disk, ready for a
  // commit that only has to give it its name; false when any write failed. Lets
  // two files be made whole before either replaces its old one.
  virtual bool sync() { return true; }
};

// How a file the program writes on its own account takes its name.
enum class OwnFile {
  replacing,  // replaces the file of that name (or the link: never the file it points to)
  newOnly,    // takes the name only while nothing holds it; commit() fails otherwise
};

struct DirectoryEntry {
  std::string name;        // as shown: upper-case 8.3 (or a short alias)
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  // When it was last written, in nanoseconds of the system's clock: only the order
  // of two times means anything.
  std::int64_t modified = 0;
};

namespace attributes {
inline constexpr std::uint8_t readOnly = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
}  // namespace attributes

// Whether the command interpreter could have the terminal now. On DOS it always
// can; a program started as a background job of a shell would be stopped by the
// terminal as soon as the interpreter read from it. In a web browser there is no
// interpreter at all.
enum class ShellTerminal { ready, background, none, unavailable };

struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

class DosServices {
 public:
  virtual ~DosServices() = default;

  // "rb": nullptr when the file cannot be opened.
  virtual std::unique_ptr<DosFile> openRead(std::string_view name) = 0;
  // "wb": nullptr when the file cannot be created. See DosFile::commit.
  virtual std::unique_ptr<DosFile> create(std::string_view name) = 0;
  // A file nobody chose, written by the program on its own (its settings, the
  // recovery file): as create(), except that a link of that name is never followed.
  // Services that pass names on to another must pass this on too.
  virtual std::unique_ptr<DosFile> createOwn(std::string_view name, OwnFile) { return create(name); }
  virtual bool exists(std::string_view name) = 0;
  // Deletes a file (not a directory); false when there is none or it stays.
  virtual bool deleteFile(std::string_view) { return false; }

  // find-first/find-next: every entry matching a DOS wildcard pattern ("*.KTR")
  // whose attributes are allowed by `attributeMask` (directories only with 0x10).
  virtual std::vector<DirectoryEntry> findFiles(std::string_view pattern,
                                                std::uint8_t attributeMask) = 0;

  virtual std::string currentDirectory() = 0;
  virtual bool changeDirectory(std::string_view path) = 0;

  // The command interpreter; returns its exit status or -1.
  virtual int runCommandInterpreter() = 0;
  virtual ShellTerminal shellTerminal() { return ShellTerminal::ready; }

  virtual TimeOfDay timeOfDay() = 0;
};

// The keyboard service the player polls: key-available query and read-key call.
class KeyboardService {
 public:
  virtual ~KeyboardService() = default;
  virtual bool keyAvailable() = 0;
  virtual int readKey() = 0;
};

}  // namespace ktr::pc
