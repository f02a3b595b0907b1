#include "tracker/load_save/song_name_preview.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <memory>
#include <string_view>

#include "interchange/midi_file.h"
#include "interchange/midi_import.h"
#include "interchange/rol_format.h"
#include "song/song_file.h"

namespace ktr::tracker {
namespace {

constexpr std::size_t storedNameSize = ktrHeaderNameSize;  // 30 characters and a NUL

// The name field as text: up to its NUL, at most 30 characters.
std::string_view nameField(const std::array<char, storedNameSize>& field) {
  const auto end = std::find(field.begin(), field.end() - 1, '\0');
  return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

void readSongFileName(ui::FileList& list, std::uint32_t index, pc::DosFile& file) {
  std::array<std::uint8_t, ktrHeaderNameOffset> start{};
  if (file.read(start.data(), start.size()) != start.size()) return;
  if (!std::equal(ktrSignature.begin(), ktrSignature.end(), start.begin()) ||
      start[ktrSignature.size()] > ktrFormatVersionFourOperator) {
    return;
  }
  std::array<char, storedNameSize> name{};
  if (file.read(name.data(), name.size()) != name.size()) return;
  list.setSongName(index, nameField(name));
}

void readRolFileName(ui::FileList& list, std::uint32_t index, pc::DosFile& file) {
  std::array<std::uint8_t, rol::songNameOffset> start{};
  if (file.read(start.data(), start.size()) != start.size()) return;
  if (!std::equal(rol::versionBytes.begin(), rol::versionBytes.end(), start.begin())) return;
  const std::string_view own(rol::ownSignature);
  if (!std::equal(own.begin(), own.end(), start.begin() + rol::signatureOffset)) {
    list.setSongName(index, std::string_view("                              "));
    return;
  }
  std::array<char, storedNameSize> name{};
  if (file.read(name.data(), name.size()) != name.size()) return;
  list.setSongName(index, nameField(name));
}

// A MIDI file that reads: its first track's name, or blanks for none.
void readMidiFileName(ui::FileList& list, std::uint32_t index, pc::DosFile& file) {
  const std::uint32_t size = file.size();
  if (size > midi::maxFileSize || !file.seek(0)) return;
  std::vector<std::uint8_t> bytes(size);
  if (file.read(bytes.data(), bytes.size()) != bytes.size()) return;
  MidiFile midi;
  std::string error;
  if (!readMidiFile(bytes, midi, error)) return;
  std::string name = midiSongName(midi);
  name.resize(ui::songNameWidth, ' ');
  list.setSongName(index, name);
}

bool startsAsMidi(pc::DosFile& file) {
  std::array<std::uint8_t, 4> start{};
  return file.read(start.data(), start.size()) == start.size() && std::memcmp(start.data(), "MThd", 4) == 0;
}

}  // namespace

void previewNextFile(ui::FileList& list, pc::DosServices& dos) {
  if (list.nextPreview >= list.fileCount) return;
  const std::uint32_t index = list.nextPreview++;
  const ui::FileEntry& entry = list.files[index];
  if (entry.kind == ui::FileKind::directory || entry.kind == ui::FileKind::otherFile) return;
  std::unique_ptr<pc::DosFile> file = dos.openRead(entry.text());
  if (!file) return;
  if (entry.kind == ui::FileKind::songFile) {
    readSongFileName(list, index, *file);
  } else if (entry.kind == ui::FileKind::midiFile || startsAsMidi(*file)) {
    // A ROL that is a MIDI file loads as one, and is listed as one.
    readMidiFileName(list, index, *file);
  } else if (file->seek(0)) {
    readRolFileName(list, index, *file);
  }
}

}  // namespace ktr::tracker
