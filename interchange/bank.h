#pragma once
// AdLib instrument banks (.BNK): the reader with its five bank slots, the writer,
// and the conversion of a bank record into an instrument slot. A slot also opens
// Sound Blaster instrument files (instrument_file.h): an .IBK as a bank, an .SBI as
// a bank of one, both read whole into memory.
//
// A slot keeps the bank's usable names in memory and its file open, so that records
// are read one at a time on demand. Every caller opens a slot, uses it and closes it
// before returning.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "song/song.h"

namespace ktr {

inline constexpr int bankSlotCount = 5;

// The program's own patch library, installed with its data files.
inline constexpr std::string_view libraryBankName = "KESTRUNE.BNK";

// What readBankInstrument hands out; `timbre` has the layout voice programming loads.
struct BankInstrument {
  std::array<char, 9> name{};    // NUL-terminated
  std::uint8_t percussive = 0;   // 0 melodic, 1 rhythm
  std::uint8_t voiceNumber = 0;  // for rhythm records the PercussionVoice 6-10
  VoiceData timbre;
};
static_assert(sizeof(BankInstrument) == 39);

class BankSlots {
 public:
  explicit BankSlots(pc::DosServices& dos);
  ~BankSlots();
  BankSlots(const BankSlots&) = delete;
  BankSlots& operator=(const BankSlots&) = delete;

  // True when the bank is open in `slot` (0-4) and its name list read; a BNK, IBK
  // or SBI by its signature.
  bool openBank(int slot, std::string_view fileName);
  bool closeBank(int slot);
  // 0 when the slot is out of range or not open.
  std::uint32_t bankNameCount(int slot) const;
  // Entry numbers are positions in the slot's name list, not record indices.
  bool bankName(int slot, std::uint32_t entry, std::array<char, 9>& name) const;
  // False also when the record lies beyond the end of the file or can't be read whole.
  // An IBK or SBI record whose values an instrument cannot hold is refused, with
  // the reason in problem().
  bool readBankInstrument(int slot, std::uint32_t entry, BankInstrument& out);
  // The record's panning (0 middle, 1 left, 2 right): SBI and IBK carry one.
  std::uint8_t bankPanning(int slot, std::uint32_t entry) const;
  // Operators 2 and 3 of a four-operator record, from a Kestrune bank's section
  // after the records (see writeBank); false for a two-operator record.
  bool bankUpperOperators(int slot, std::uint32_t entry, std::array<OperatorParams, 2>& operators,
                          std::array<std::uint8_t, 2>& waves) const;
  // Why the last open or read failed, when the file said more than "no".
  const std::string& problem() const { return problem_; }

 private:
  struct NameEntry {
    std::uint16_t recordIndex = 0;
    std::array<char, 9> name{};
  };
  struct UpperOperators {
    std::uint16_t recordIndex = 0;
    std::array<OperatorParams, 2> operators;
    std::array<std::uint8_t, 2> waves{};
  };
  struct Slot {
    std::unique_ptr<pc::DosFile> file;
    std::vector<UpperOperators> upper;
    std::uint32_t dataOffset = 0;
    std::vector<NameEntry> names;
    std::array<std::uint8_t, 30> record{};
    // SBI and IBK: the whole file's entries, in the order of `names`.
    std::vector<std::array<std::uint8_t, 16>> held;
  };
  const Slot* openSlot(int slot) const;
  bool openHeld(Slot& s, std::unique_ptr<pc::DosFile> file, std::string_view fileName);

  pc::DosServices& dos_;
  std::array<Slot, bankSlotCount> slots_;
  std::string problem_;
};

// The library bank in each data directory, in lookup order.
std::vector<std::string> libraryBankPaths(const std::vector<std::string>& dataDirectories);

// Writes every in-use slot, sorted by name; false when the file can't be written.
// A four-operator slot is written as its first two operators, unless
// `fourOperators` is set: then the bank also carries, after the records, a section
// other programs do not read, "KESTRUNE-4OP", a 16-bit count and per four-operator
// record its 16-bit record index, operators 2 and 3 and their wave selects (30
// bytes), so that Kestrune reads all four back.
bool writeBank(pc::DosServices& dos, std::string_view fileName, const InstrumentBank& bank,
               bool fourOperators = false);
// The same for any number of instruments (at most 65535), as the patch library has.
bool writeBank(pc::DosServices& dos, std::string_view fileName, std::span<const Instrument> slots,
               bool fourOperators = false);
// The bytes writeBank writes; none when the slots are more than a bank can list.
std::optional<std::vector<std::uint8_t>> bankBytes(std::span<const Instrument> slots, bool fourOperators = false);

// A bank record as the tracker's instrument slot takes it (name lower-cased, default
// volume 64, in use).
Instrument instrumentFromBank(const BankInstrument& record);

// An entry of an open bank as an instrument slot, with operators 2 and 3 where the
// bank holds them.
Instrument instrumentFromBankEntry(const BankSlots& banks, int slot, std::uint32_t entry,
                                   const BankInstrument& record);

// The kind word of an instrument: "Melody" or the rhythm voice's name, with "4-op "
// before it for a four-operator voice.
std::string instrumentKindName(const Instrument& instrument);

}  // namespace ktr
