#pragma once
// Sound Blaster instrument files: .SBI (one instrument) and .IBK (a bank of 128).
// Both hold an instrument as the same 16 bytes of chip registers:
//   0/1 modulator/carrier 20h (tremolo, vibrato, sustain, key scaling, multiplier),
//   2/3 40h (level scaling, output level), 4/5 60h (attack, decay),
//   6/7 80h (sustain level, release), 8/9 E0h (wave), 10 C0h (feedback, connection,
//   and on an OPL3 the output bits), 11 the rhythm voice (0 melodic, 6 bass drum,
//   7 snare, 8 tom-tom, 9 cymbal, 10 hi-hat), 12 transpose, 13 drum pitch, 14-15 kept 0.
// An .SBI is "SBI" 1Ah, a 32-byte name and the 16 bytes (52 in all); an .IBK is
// "IBK" 1Ah, 128 × 16 bytes and 128 names of 9 bytes (3204 in all).
//
// A one-operator drum keeps its operator in the modulator bytes, as an instrument
// slot does. The carrier's feedback and connection are not register fields: the
// C0h byte is the modulator's, and reading gives the carrier 0 for both, as a new
// slot has.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/bank.h"
#include "pc/dos.h"
#include "song/song.h"

namespace ktr {

inline constexpr std::size_t instrumentBytes = 16;
inline constexpr std::size_t sbiNameSize = 32;
inline constexpr std::size_t sbiFileSize = 4 + sbiNameSize + instrumentBytes;
inline constexpr std::size_t ibkInstrumentCount = 128;
inline constexpr std::size_t ibkNameSize = 9;
inline constexpr std::size_t ibkFileSize = 4 + ibkInstrumentCount * (instrumentBytes + ibkNameSize);

enum class InstrumentFileKind { bnk, sbi, ibk, unknown };

// By the first bytes: "ADLIB-" at 2 (BNK), "SBI" 1Ah, "IBK" 1Ah.
InstrumentFileKind instrumentFileKind(const std::uint8_t* bytes, std::size_t size);

// The 16 bytes as a bank record (name left empty). False, with the value named in
// `problem`, when the instrument cannot hold one of them (a wave above 3, an
// unknown rhythm voice, output bits other than both or one side, a transpose or
// drum pitch): nothing is changed silently.
bool recordFromInstrumentBytes(const std::uint8_t* bytes, BankInstrument& out, std::string& problem);

// The instrument's panning (0 middle, 1 left, 2 right) from the C0h output bits
// (none or both: middle).
std::uint8_t panningFromInstrumentBytes(const std::uint8_t* bytes);

// The 16 bytes of an instrument slot. False, with the field named in `problem`,
// when a field is out of its register range (a damaged slot).
bool instrumentBytesFrom(const Instrument& instrument, std::array<std::uint8_t, instrumentBytes>& out,
                         std::string& problem);

// One parsed file: every entry with a name, in file order, and its 16 bytes.
struct InstrumentFileEntry {
  std::array<char, 9> name{};  // NUL-terminated, at most 8 characters
  std::array<std::uint8_t, instrumentBytes> bytes{};
};

// An .SBI or .IBK image; false with the reason in `problem` when it is neither or
// not whole. An SBI without a name takes `fallbackName` (the file's).
bool parseInstrumentFile(const std::vector<std::uint8_t>& image, std::string_view fallbackName,
                         std::vector<InstrumentFileEntry>& out, std::string& problem);

// Writes `instrument` as an .SBI; false with the reason in `problem` (nothing is
// written when a field is out of range; a failed write leaves no file).
bool writeSbi(pc::DosServices& dos, std::string_view fileName, const Instrument& instrument,
              std::string& problem);

}  // namespace ktr
