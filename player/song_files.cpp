#include "player/song_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/sequencer.h"
#include "interchange/bank.h"
#include "interchange/interchange_files.h"
#include "interchange/midi_export.h"
#include "interchange/midi_import.h"
#include "interchange/rol_import.h"
#include "song/file_ui.h"
#include "song/song_file.h"
#include "song/song_text.h"

namespace ktr {

namespace {

// Keeps the first message a reader or writer shows.
class FirstError final : public FileUi {
 public:
  void showBusy(std::string_view) override {}
  void showError(std::string_view message) override {
    // An empty message does not count as the first, so a later one can still fill the field.
    if (error.empty()) error = message;
  }
  // Answers yes to each overwrite question, so a writer that asks goes on to replace the file. A
  // refusal has to come earlier, from refusedOutput.
  bool confirmOverwrite(std::string_view) override { return true; }
  void repaint() override {}
  std::string error;
};

// Splits at '/' alone; a backslash stays part of the name. A path ending in '/' gives an empty
// view. The result points into the characters of `path` and must not outlive them.
std::string_view lastComponent(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool endsWithAnyCase(std::string_view name, std::string_view ending) {
  // Has to come before the subtraction below, which would step in front of the name's first
  // character if the ending were longer.
  if (name.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), name.end() - ending.size(), [](char a, char b) {
    // tolower is undefined for negative values other than EOF, so bytes from 0x80 up pass through
    // unsigned char first.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// The DOS services with every name taken inside one directory, for a writer that
// accepts bare 8.3 names only.
class InDirectory final : public pc::DosServices {
 public:
  InDirectory(pc::DosServices& dos, std::string_view directory) : dos_(dos), prefix_(directory) {
    if (!prefix_.empty() && prefix_.back() != '/') prefix_ += '/';
  }
  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override { return dos_.openRead(in(name)); }
  std::unique_ptr<pc::DosFile> create(std::string_view name) override { return dos_.create(in(name)); }
  std::unique_ptr<pc::DosFile> createOwn(std::string_view name, pc::OwnFile how) override {
    return dos_.createOwn(in(name), how);
  }
  bool exists(std::string_view name) override { return dos_.exists(in(name)); }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view pattern, std::uint8_t attributeMask) override {
    return dos_.findFiles(in(pattern), attributeMask);
  }
  std::string currentDirectory() override { return dos_.currentDirectory(); }
  bool changeDirectory(std::string_view path) override { return dos_.changeDirectory(path); }
  int runCommandInterpreter() override { return dos_.runCommandInterpreter(); }
  pc::TimeOfDay timeOfDay() override { return dos_.timeOfDay(); }

 private:
  std::string in(std::string_view name) const { return prefix_ + std::string(name); }
  pc::DosServices& dos_;
  std::string prefix_;
};

std::string playTimeLine(const Song& song) {
  const PlayTime time = calculatePlayTime(song);
  const std::uint32_t s = time.seconds();
  char line[64];
  // Hours are not padded: 3725 seconds prints 1:02:05, from 3725 / 3600 = 1, 125 / 60 = 2 and 3725
  // % 60 = 5.
  std::snprintf(line, sizeof line, "play time    %u:%02u:%02u %s\n", s / 3600, (s % 3600) / 60, s % 60,
                time.result == PlayTimeResult::repeat ? "Repeat" : "Ending");
  return line;
}

bool bankReport(pc::DosServices& dos, std::string_view path, std::string& text) {
  std::vector<BankListing> listing;
  if (!listBank(dos, path, listing)) {
    // The file's own kind by its name: .IBK, .SBI or the AdLib .BNK.
    const std::string_view name = lastComponent(path);
    std::string kind = "BNK";
    if (endsWithAnyCase(name, ".ibk")) kind = "IBK";
    if (endsWithAnyCase(name, ".sbi")) kind = "SBI";
    text = kind + " file load error";
    return false;
  }
  // Names are a bank's bytes: shown escaped, so that none acts on the terminal or
  // breaks its entry's line.
  text = "bank         " + visibleText(lastComponent(path)) + "\n";
  // Counts usable entries, while the loop below lists the unusable ones too. A listing of 128 with
  // 3 unusable says 125 and still numbers up to 128.
  const auto usable = std::count_if(listing.begin(), listing.end(), [](const BankListing& l) { return l.usable; });
  text += "instruments  " + std::to_string(usable) + " usable\n";
  for (std::size_t i = 0; i < listing.size(); ++i) {
    // Entries are numbered from 1. The 24 bytes hold the 20 digits of the largest 64-bit size, the
    // space and the NUL.
    char number[24];
    std::snprintf(number, sizeof number, "%5zu ", i + 1);
    std::string name = visibleText(listing[i].name);
    // Pads to 8 columns so that the kinds line up. The size test keeps resize from cutting a
    // longer name, which escaping can produce.
    if (name.size() < 8) name.resize(8, ' ');
    text += number + name + " " + listing[i].kind + "\n";
  }
  return true;
}

// STANDARD.BNK after beside the song: in the current directory, then in the
// program's own; only then the patch library from the program's own.
RolBankSearch bankSearch(const std::vector<std::string>& dataDirectories) {
  RolBankSearch search;
  search.standardDirectories.push_back("");
  search.standardDirectories.insert(search.standardDirectories.end(), dataDirectories.begin(), dataDirectories.end());
  search.libraryBanks = libraryBankPaths(dataDirectories);
  return search;
}

// A MIDI file read into `song`, with what the import said.
bool importMidiSong(pc::DosServices& dos, std::string_view path, Song& song, FirstError& ui,
                    const SongSources& sources, std::vector<std::string>* notes) {
  MidiImportOptions options;
  options.rowsPerBeat = sources.rowsPerBeat;
  options.libraryBanks = libraryBankPaths(sources.dataDirectories);
  MidiImportReport report;
  if (!importMidiFile(song, path, dos, ui, options, report)) return false;
  if (notes != nullptr) {
    if (!isMidiFileName(path)) notes->push_back(visibleText(lastComponent(path)) + " is a MIDI file: imported as MIDI");
    for (std::string& line : midiImportSummary(report)) notes->push_back(std::move(line));
  }
  return true;
}

}  // namespace

std::string noteLines(std::string_view path, const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& line : notes) text += "ktrplay: " + std::string(path) + ": " + line + "\n";
  return text;
}

bool importsAsMidi(pc::DosServices& dos, std::string_view path) {
  return isMidiFileName(path) || looksLikeMidi(dos, path);
}

std::optional<OutputKind> outputKindFor(std::string_view path) {
  const std::string_view name = lastComponent(path);
  if (endsWithAnyCase(name, ".wav")) return OutputKind::wav;
  if (endsWithAnyCase(name, ".ktr")) return OutputKind::ktr;
  if (endsWithAnyCase(name, ".rol")) return OutputKind::rol;
  if (endsWithAnyCase(name, ".mid") || endsWithAnyCase(name, ".midi")) return OutputKind::mid;
  if (endsWithAnyCase(name, ".vgm")) return OutputKind::vgm;
  if (endsWithAnyCase(name, ".vgz")) return OutputKind::vgz;
  return std::nullopt;
}

bool loadSongForPlayback(pc::DosServices& dos, std::string_view path, Song& song, std::string& error,
                         const SongSources& sources, std::vector<std::string>* notes) {
  FirstError ui;
  if (importsAsMidi(dos, path)) {
    if (importMidiSong(dos, path, song, ui, sources, notes)) return true;
    error = ui.error;
    return false;
  }
  if (isRolFileName(path)) {
    if (importRolFile(song, path, dos, ui, bankSearch(sources.dataDirectories))) return true;
    error = ui.error;
    return false;
  }
  NoNewSongHooks hooks;
  newSong(song, hooks);
  if (!loadSongFile(song, dos, ui, path)) {
    error = ui.error;
    return false;
  }
  const std::string_view name = lastComponent(path);
  song.info.fileName.fill('\0');
  std::copy_n(name.begin(), std::min(name.size(), song.info.fileName.size() - 1), song.info.fileName.begin());
  updatePatternCount(song);
  updateOrderLength(song);
  return true;
}

bool writePlayerSong(pc::DosServices& dos, const Song& song, std::string_view path, OutputKind kind,
                     std::string& error, int rowsPerBeat, std::vector<std::string>* notes) {
  FirstError ui;
  bool written = false;
  switch (kind) {
    case OutputKind::ktr: {
      const std::string_view name = lastComponent(path);
      InDirectory directory(dos, path.substr(0, path.size() - name.size()));
      written = saveSongFile(song, directory, ui, name, false);
      break;
    }
    case OutputKind::rol:
      written = exportRolFile(song, path, dos, ui);
      break;
    case OutputKind::mid: {
      MidiExportReport report;
      MidiExportOptions options;
      options.rowsPerBeat = rowsPerBeat;
      written = exportMidi(song, path, false, dos, ui, options, &report);
      if (written && notes != nullptr) {
        std::vector<std::string> lines = midiExportSummary(report);
        notes->insert(notes->end(), lines.begin() + 1, lines.end());
      }
      break;
    }
    case OutputKind::wav:
    case OutputKind::vgm:
    case OutputKind::vgz:
      ui.showError("WAV file create error");
      break;
  }
  if (!written) error = ui.error;
  return written;
}

std::vector<std::string> outputFiles(std::string_view path, OutputKind kind) {
  std::vector<std::string> files{std::string(path)};
  // Listed after the song, so refusedOutput names the ROL first when both files exist.
  if (kind == OutputKind::rol) files.push_back(songBankName(path));
  return files;
}

std::optional<std::string> refusedOutput(pc::DosServices& dos, const std::vector<std::string>& paths,
                                         bool force) {
  if (force) return std::nullopt;
  for (const std::string& path : paths) {
    if (dos.exists(path)) return path + ": file exists; --force replaces it";
  }
  return std::nullopt;
}

bool fileReport(pc::DosServices& dos, std::string_view path, bool dump, std::string& text,
                const SongSources& sources) {
  if (isBankFileName(path) && !dump) return bankReport(dos, path, text);
  auto song = std::make_unique<Song>();
  FirstError ui;
  bool read = false;
  std::vector<std::string> importNotes;
  if (importsAsMidi(dos, path)) {
    read = importMidiSong(dos, path, *song, ui, sources, &importNotes);
  } else if (isRolFileName(path)) {
    read = importRolFile(*song, path, dos, ui, bankSearch(sources.dataDirectories));
  } else {
    // As the tracker reads it, without the loader's count updates: the summary
    // shows the pattern count the file's header gives.
    NoNewSongHooks hooks;
    newSong(*song, hooks);
    read = loadSongFile(*song, dos, ui, path);
  }
  if (!read) {
    text = ui.error;
    return false;
  }
  if (dump) {
    text = songDumpText(*song);
    return true;
  }
  text = songInfoText(*song);
  song->deriveTrackCount();
  updateOrderLength(*song);
  text += playTimeLine(*song);
  for (const std::string& line : importNotes) text += "import       " + line + "\n";
  return true;
}

}  // namespace ktr
