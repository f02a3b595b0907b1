#include "interchange/bank.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "interchange/byte_order.h"
#include "interchange/instrument_file.h"

namespace ktr {

using namespace interchange_detail;

namespace {

constexpr std::size_t headerSize = 20;
constexpr std::size_t nameEntrySize = 12;
constexpr std::size_t recordSize = 30;
constexpr char signature[] = "ADLIB-";
constexpr std::size_t signatureOffset = 2;
constexpr std::size_t usedCountOffset = 8;
constexpr std::size_t nameListOffsetOffset = 12;
constexpr std::size_t dataOffsetOffset = 16;
constexpr std::size_t instrumentCountOffset = 10;
constexpr char upperSignature[] = "KESTRUNE-4OP";
constexpr std::size_t upperSignatureSize = 12;
constexpr std::size_t upperEntrySize = 30;
// Name entries are read in blocks of this many.
constexpr std::size_t entriesPerRead = 256;

// An entry is usable when it is marked used and its name has a visible character.
bool usableEntry(std::uint8_t usedFlag, const std::uint8_t* name) {
  if (usedFlag == 0 || name[0] == 0) return false;
  return std::any_of(name, name + 8, [](std::uint8_t c) { return c != 0 && c != ' '; });
}

}  // namespace

BankSlots::BankSlots(pc::DosServices& dos) : dos_(dos) {}
BankSlots::~BankSlots() = default;

// The file pointer doubles as the open mark, so null here covers both a slot number out of range
// and a closed slot.
const BankSlots::Slot* BankSlots::openSlot(int slot) const {
  if (slot < 0 || slot >= bankSlotCount) return nullptr;
  const Slot& s = slots_[static_cast<std::size_t>(slot)];
  return s.file ? &s : nullptr;
}

bool BankSlots::openBank(int slot, std::string_view fileName) {
  if (slot < 0 || slot >= bankSlotCount) return false;
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.file) return false;

  problem_.clear();
  std::unique_ptr<pc::DosFile> file = dos_.openRead(fileName);
  if (!file) return false;
  std::array<std::uint8_t, headerSize> header{};
  const std::size_t headerRead = file->read(header.data(), header.size());
  const InstrumentFileKind kind = instrumentFileKind(header.data(), headerRead);
  if (kind == InstrumentFileKind::sbi || kind == InstrumentFileKind::ibk) return openHeld(s, std::move(file), fileName);
  if (headerRead != header.size()) return false;
  if (std::memcmp(header.data() + signatureOffset, signature, 6) != 0) return false;

  const std::uint32_t count = getU16(header.data() + usedCountOffset);
  const std::uint32_t nameListOffset = getU32(header.data() + nameListOffsetOffset);
  std::vector<NameEntry> names;
  // The list is never larger than the entries the file can hold.
  const std::uint32_t fileSize = file->size();
  const std::uint32_t entriesInFile = fileSize > nameListOffset ? (fileSize - nameListOffset) / nameEntrySize : 0;
  try {
    names.reserve(std::min(count, entriesInFile));
  } catch (const std::bad_alloc&) {
    return false;
  }

  // Exactly `count` entries are read; the usable ones are kept in file order. An
  // entry the file no longer holds whole is not usable.
  if (file->seek(nameListOffset)) {
    std::vector<std::uint8_t> block(entriesPerRead * nameEntrySize);
    std::uint32_t left = count;
    while (left > 0) {
      const std::size_t want = std::min<std::size_t>(left, entriesPerRead);
      const std::size_t got = file->read(block.data(), want * nameEntrySize) / nameEntrySize;
      for (std::size_t i = 0; i < got; ++i) {
        const std::uint8_t* e = block.data() + i * nameEntrySize;
        if (!usableEntry(e[2], e + 3)) continue;
        NameEntry entry;
        entry.recordIndex = getU16(e);
        std::memcpy(entry.name.data(), e + 3, 9);
        entry.name[8] = '\0';
        names.push_back(entry);
      }
      if (got < want) break;
      left -= static_cast<std::uint32_t>(want);
    }
  }

  s.dataOffset = getU32(header.data() + dataOffsetOffset);
  s.names = std::move(names);
  s.upper.clear();
  // Kestrune's own banks may carry the upper operators of four-operator records
  // right after the last record; a bank without them has nothing or else there.
  const std::uint64_t upperAt = std::uint64_t{s.dataOffset} + recordSize * getU16(header.data() + instrumentCountOffset);
  std::array<std::uint8_t, upperSignatureSize + 2> upperHeader{};
  if (upperAt + upperHeader.size() <= fileSize && file->seek(static_cast<std::uint32_t>(upperAt)) &&
      file->read(upperHeader.data(), upperHeader.size()) == upperHeader.size() &&
      std::memcmp(upperHeader.data(), upperSignature, upperSignatureSize) == 0) {
    const std::uint32_t upperCount = getU16(upperHeader.data() + upperSignatureSize);
    std::array<std::uint8_t, upperEntrySize> entry{};
    for (std::uint32_t i = 0; i < upperCount && file->read(entry.data(), entry.size()) == entry.size(); ++i) {
      UpperOperators upper;
      upper.recordIndex = getU16(entry.data());
      std::memcpy(upper.operators.data(), entry.data() + 2, 2 * sizeof(OperatorParams));
      upper.waves = {entry[28], entry[29]};
      s.upper.push_back(upper);
    }
  }
  s.file = std::move(file);
  return true;
}

bool BankSlots::openHeld(Slot& s, std::unique_ptr<pc::DosFile> file, std::string_view fileName) {
  // Both formats are small; anything past an IBK's size is not read.
  const std::size_t size = std::min<std::size_t>(file->size(), ibkFileSize);
  std::vector<std::uint8_t> image(size);
  // openBank has already read the header from this file, so reading starts over at 0.
  if (!file->seek(0) || file->read(image.data(), size) != size) return false;
  // Without a separator find_last_of returns npos, and npos + 1 is 0, so the whole name is kept.
  // "C:\SND\PIANO.SBI" yields "PIANO".
  std::string_view stem = fileName.substr(fileName.find_last_of("/\\:") + 1);
  stem = stem.substr(0, stem.find('.'));
  std::vector<InstrumentFileEntry> entries;
  if (!parseInstrumentFile(image, stem, entries, problem_)) return false;
  s.names.clear();
  s.held.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    NameEntry entry;
    // names and held are filled in step, so the record index is simply the position in held.
    entry.recordIndex = static_cast<std::uint16_t>(i);
    entry.name = entries[i].name;
    s.names.push_back(entry);
    s.held.push_back(entries[i].bytes);
  }
  s.file = std::move(file);
  s.dataOffset = 0;
  return true;
}

bool BankSlots::closeBank(int slot) {
  if (!openSlot(slot)) return false;
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  s.file.reset();
  s.names.clear();
  s.names.shrink_to_fit();
  s.held.clear();
  s.held.shrink_to_fit();
  s.upper.clear();
  return true;
}

std::uint32_t BankSlots::bankNameCount(int slot) const {
  const Slot* s = openSlot(slot);
  return s ? static_cast<std::uint32_t>(s->names.size()) : 0;
}

bool BankSlots::bankName(int slot, std::uint32_t entry, std::array<char, 9>& name) const {
  const Slot* s = openSlot(slot);
  if (!s || entry >= s->names.size()) return false;
  name = s->names[entry].name;
  return true;
}

// On failure out is left untouched, because both paths finish their reads and checks before
// assigning to it.
bool BankSlots::readBankInstrument(int slot, std::uint32_t entry, BankInstrument& out) {
  if (!openSlot(slot)) return false;
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (entry >= s.names.size()) return false;
  const NameEntry& e = s.names[entry];
  problem_.clear();
  if (!s.held.empty()) {
    BankInstrument record;
    if (!recordFromInstrumentBytes(s.held[e.recordIndex].data(), record, problem_)) return false;
    record.name = e.name;
    out = record;
    return true;
  }
  // Computed in 64 bits so that a large offset cannot wrap to a valid position: 0xFFFFFFF0 plus
  // one record of 30 would become 14 in 32 bits. An ordinary case is data at 620 and index 2,
  // giving 680.
  const std::uint64_t position =
      static_cast<std::uint64_t>(s.dataOffset) + recordSize * std::uint64_t{e.recordIndex};
  if (position > 0xFFFFFFFFu) return false;
  std::array<std::uint8_t, recordSize> record{};
  if (!s.file->seek(static_cast<std::uint32_t>(position))) return false;
  if (s.file->read(record.data(), record.size()) != record.size()) return false;
  s.record = record;

  out.name = e.name;
  out.percussive = record[0];
  out.voiceNumber = record[1];
  // Copies the bytes straight over both operators and the two wave selects, so VoiceData must keep
  // the file's field order and have no padding.
  std::memcpy(&out.timbre, record.data() + 2, sizeof(VoiceData));
  // One-operator rhythm voices carry no carrier.
  if (out.percussive == 1 && out.voiceNumber >= snareDrum && out.voiceNumber <= hiHat) {
    out.timbre.operators[1] = OperatorParams{};
  }
  return true;
}

std::uint8_t BankSlots::bankPanning(int slot, std::uint32_t entry) const {
  const Slot* s = openSlot(slot);
  // A BNK entry, a closed slot and a bad entry number all give 0, the same value as the middle
  // position.
  if (!s || entry >= s->names.size() || s->held.empty()) return 0;
  return panningFromInstrumentBytes(s->held[s->names[entry].recordIndex].data());
}

bool BankSlots::bankUpperOperators(int slot, std::uint32_t entry, std::array<OperatorParams, 2>& operators,
                                   std::array<std::uint8_t, 2>& waves) const {
  const Slot* s = openSlot(slot);
  if (!s || entry >= s->names.size()) return false;
  const std::uint16_t index = s->names[entry].recordIndex;
  const auto found = std::find_if(s->upper.begin(), s->upper.end(),
                                  [&](const UpperOperators& u) { return u.recordIndex == index; });
  if (found == s->upper.end()) return false;
  operators = found->operators;
  waves = found->waves;
  return true;
}

namespace {

// Compares two stored names byte by byte up to their NUL, blanks included.
int compareStoredNames(const std::array<char, 9>& a, const std::array<char, 9>& b) {
  for (std::size_t i = 0; i < 9; ++i) {
    // Compared as unsigned, so characters above 127 sort after ASCII whether or not char is
    // signed.
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> bankBytes(std::span<const Instrument> slots, bool fourOperators) {
  // The name list's 16-bit record indices and counts hold at most this many.
  if (slots.size() > 0xFFFF) return std::nullopt;
  std::vector<int> order(slots.size());
  std::uint16_t count = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    order[i] = static_cast<int>(i);
    if (slots[i].inUse) ++count;
  }
  // An exchange sort among the in-use positions; the others keep their places.
  for (std::size_t p = 0; p + 1 < order.size(); ++p) {
    if (!slots[static_cast<std::size_t>(order[p])].inUse) continue;
    for (std::size_t q = p + 1; q < order.size(); ++q) {
      if (!slots[static_cast<std::size_t>(order[q])].inUse) continue;
      if (compareStoredNames(slots[static_cast<std::size_t>(order[p])].name,
                             slots[static_cast<std::size_t>(order[q])].name) > 0) {
        std::swap(order[p], order[q]);
      }
    }
  }

  ByteWriter out;
  out.u8(1);
  out.u8(0);
  out.bytes(signature, 6);
  out.u16(count);
  out.u16(count);
  out.u32(headerSize);
  out.u32(static_cast<std::uint32_t>(headerSize + nameEntrySize * count));

  std::uint16_t k = 0;
  for (int index : order) {
    const Instrument& instrument = slots[static_cast<std::size_t>(index)];
    if (!instrument.inUse) continue;
    std::array<char, 9> name = instrument.name;
    name[8] = '\0';
    std::size_t end = 0;
    while (end < 8 && name[end] != '\0') ++end;
    while (end > 0 && name[end - 1] == ' ') --end;
    name[end] = '\0';
    out.u16(k++);
    out.u8(1);
    out.bytes(name.data(), 9);
  }
  for (int index : order) {
    const Instrument& instrument = slots[static_cast<std::size_t>(index)];
    if (!instrument.inUse) continue;
    out.u8(instrument.voiceKind == voiceKindRhythm ? 1 : 0);
    out.u8(instrument.percussionVoice);
    out.bytes(&instrument.operators[0], sizeof(OperatorParams));
    out.bytes(&instrument.operators[1], sizeof(OperatorParams));
    out.u8(instrument.waveSelect[0]);
    out.u8(instrument.waveSelect[1]);
  }
  if (fourOperators) {
    std::uint16_t upperCount = 0;
    for (const Instrument& instrument : slots) {
      if (instrument.inUse && instrument.isFourOperator()) ++upperCount;
    }
    if (upperCount > 0) {
      out.bytes(upperSignature, upperSignatureSize);
      out.u16(upperCount);
      std::uint16_t record = 0;
      for (int index : order) {
        const Instrument& instrument = slots[static_cast<std::size_t>(index)];
        if (!instrument.inUse) continue;
        if (instrument.isFourOperator()) {
          out.u16(record);
          out.bytes(&instrument.upperOperators[0], sizeof(OperatorParams));
          out.bytes(&instrument.upperOperators[1], sizeof(OperatorParams));
          out.u8(instrument.upperWaveSelect[0]);
          out.u8(instrument.upperWaveSelect[1]);
        }
        ++record;
      }
    }
  }
  return out.data();
}

bool writeBank(pc::DosServices& dos, std::string_view fileName, std::span<const Instrument> slots,
               bool fourOperators) {
  const auto bytes = bankBytes(slots, fourOperators);
  if (!bytes) return false;
  std::unique_ptr<pc::DosFile> file = dos.create(fileName);
  if (!file || file->write(bytes->data(), bytes->size()) != bytes->size()) return false;
  return file->commit();
}

bool writeBank(pc::DosServices& dos, std::string_view fileName, const InstrumentBank& bank, bool fourOperators) {
  return writeBank(dos, fileName, std::span<const Instrument>(bank.slots), fourOperators);
}

std::vector<std::string> libraryBankPaths(const std::vector<std::string>& dataDirectories) {
  std::vector<std::string> paths;
  for (const std::string& directory : dataDirectories) {
    // A directory with or without its trailing slash gives the same path. The paths are only
    // composed here, with no test that a file exists.
    paths.push_back(directory + (directory.ends_with('/') ? "" : "/") + std::string(libraryBankName));
  }
  return paths;
}

Instrument instrumentFromBank(const BankInstrument& record) {
  Instrument instrument;
  fillBlank(instrument.name);
  // Stops at the NUL, so the rest of the name keeps what fillBlank put there. The cast to unsigned
  // char is required, as tolower is undefined for negative values other than EOF.
  for (std::size_t i = 0; i < 8 && record.name[i] != '\0'; ++i) {
    instrument.name[i] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(record.name[i])));
  }
  instrument.voiceKind = record.percussive == 0 ? voiceKindMelodic : voiceKindRhythm;
  // A melodic instrument always plays as two operators; a rhythm record naming no
  // rhythm voice becomes the (two-operator) bass drum, so no operator is lost.
  const bool rhythmVoice = record.voiceNumber >= bassDrum && record.voiceNumber <= hiHat;
  instrument.percussionVoice = instrument.voiceKind == voiceKindRhythm && rhythmVoice
                                   ? record.voiceNumber
                                   : std::uint8_t{bassDrum};
  instrument.defaultVolume = 64;
  instrument.defaultPanning = 0;
  instrument.operators = record.timbre.operators;
  // Real banks store feedback bytes like 193; the chip reads three bits of them.
  for (OperatorParams& op : instrument.operators) op.modulationFeedback &= 7;
  // Keeps the two bits that select one of four waveforms, so a stored 5 becomes 1.
  instrument.waveSelect = {static_cast<std::uint8_t>(record.timbre.waveSelect[0] & 3),
                           static_cast<std::uint8_t>(record.timbre.waveSelect[1] & 3)};
  instrument.inUse = 1;
  return instrument;
}

Instrument instrumentFromBankEntry(const BankSlots& banks, int slot, std::uint32_t entry,
                                   const BankInstrument& record) {
  Instrument instrument = instrumentFromBank(record);
  if (instrument.hasTwoOperators() &&
      banks.bankUpperOperators(slot, entry, instrument.upperOperators, instrument.upperWaveSelect)) {
    instrument.fourOperator = 1;
    for (OperatorParams& op : instrument.upperOperators) op.modulationFeedback &= 7;
    for (std::uint8_t& wave : instrument.upperWaveSelect) wave &= 3;
  }
  return instrument;
}

std::string instrumentKindName(const Instrument& instrument) {
  std::string_view name = "Melody";
  if (instrument.voiceKind == voiceKindRhythm) {
    int voice = instrument.percussionVoice;
    if (voice < bassDrum || voice > hiHat) voice = bassDrum;
    name = percussionDisplayNames[static_cast<std::size_t>(voice - bassDrum)];
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  }
  return (instrument.isFourOperator() ? "4-op " : "") + std::string(name);
}

}  // namespace ktr
