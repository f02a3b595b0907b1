#include "interchange/interchange_files.h"

#include <algorithm>
#include <cctype>

#include "interchange/bank.h"
#include "interchange/rol_export.h"
#include "interchange/rol_import.h"

namespace ktr {

namespace {

std::string_view lastComponent(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The directory part is removed first, so a dot in a directory name can't match. The casts to
// unsigned char matter because toupper is undefined for negative values.
bool hasExtension(std::string_view path, std::string_view extension) {
  const std::string_view name = lastComponent(path);
  if (name.size() < extension.size()) return false;
  return std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                    [](char a, char b) {
                      return std::toupper(static_cast<unsigned char>(a)) ==
                             std::toupper(static_cast<unsigned char>(b));
                    });
}

}  // namespace

bool isRolFileName(std::string_view path) { return hasExtension(path, ".ROL"); }
bool isMidiFileName(std::string_view path) { return hasExtension(path, ".MID") || hasExtension(path, ".MIDI"); }
bool isBankFileName(std::string_view path) {
  return hasExtension(path, ".BNK") || hasExtension(path, ".IBK") || hasExtension(path, ".SBI");
}

namespace {

void finishImport(Song& song, std::string_view path) {
  song.deriveTrackCount();
  const std::string_view name = lastComponent(path);
  song.info.fileName.fill('\0');
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), song.info.fileName.size() - 1),
              song.info.fileName.begin());
  updatePatternCount(song);
  updateOrderLength(song);
}

}  // namespace

bool importRolFile(Song& song, std::string_view path, pc::DosServices& dos, FileUi& ui,
                   const RolBankSearch& search) {
  NoNewSongHooks hooks;
  newSong(song, hooks);
  BankSlots banks(dos);
  if (!importRol(song, path, dos, banks, ui, search)) return false;
  finishImport(song, path);
  return true;
}

bool importMidiFile(Song& song, std::string_view path, pc::DosServices& dos, FileUi& ui,
                    const MidiImportOptions& options, MidiImportReport& report) {
  NoNewSongHooks hooks;
  newSong(song, hooks);
  BankSlots banks(dos);
  if (!importMidi(song, path, dos, banks, ui, options, report)) return false;
  finishImport(song, path);
  return true;
}

bool exportRolFile(const Song& song, std::string_view path, pc::DosServices& dos, FileUi& ui) {
  return exportRol(song, path, false, dos, ui);
}

bool listBank(pc::DosServices& dos, std::string_view path, std::vector<BankListing>& out) {
  out.clear();
  BankSlots banks(dos);
  if (!banks.openBank(0, path)) return false;
  const std::uint32_t count = banks.bankNameCount(0);
  for (std::uint32_t i = 0; i < count; ++i) {
    BankInstrument record;
    if (!banks.readBankInstrument(0, i, record)) {
      if (banks.problem().empty()) continue;
      std::array<char, 9> name{};
      banks.bankName(0, i, name);
      std::string lower(name.data());
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.push_back({std::move(lower), banks.problem(), false});
      continue;
    }
    const Instrument instrument = instrumentFromBankEntry(banks, 0, i, record);
    std::string name(instrument.name.data(), 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.push_back({std::move(name), instrumentKindName(instrument)});
  }
  banks.closeBank(0);
  return true;
}

}  // namespace ktr
