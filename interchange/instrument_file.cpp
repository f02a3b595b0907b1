/*
 * Converts between the 16 register bytes that SBI and IBK files share and the program's own
 * instrument types, and handles the files around those bytes. Reading takes two steps:
 * parseInstrumentFile cuts an image into named 16-byte entries without judging their values, and
 * recordFromInstrumentBytes then turns one entry's bytes into a bank record or refuses them.
 * Writing runs the other way: writeSbi has instrumentBytesFrom check and pack the slot, then puts
 * the signature and name in front. Functions that can fail return false and leave the reason in
 * `problem`; no state is kept between calls.
 */
#include "interchange/instrument_file.h"

#include <algorithm>
#include <cstring>

namespace ktr {

namespace {

constexpr std::uint8_t sbiSignature[4] = {'S', 'B', 'I', 0x1A};
constexpr std::uint8_t ibkSignature[4] = {'I', 'B', 'K', 0x1A};
// Indexed by an instrument's defaultPanning, so instrumentBytesFrom must refuse values above 2
// before it looks here. panningFromInstrumentBytes is the inverse and has to change with it.
constexpr std::uint8_t panBits[3] = {0x30, 0x10, 0x20};  // middle, left (A), right (B)

// Register bytes of one operator, as the 16-byte layout interleaves them.
struct OperatorBytes {
  std::uint8_t character, level, attackDecay, sustainRelease, wave;
};

// Modulator and carrier bytes alternate, so `side` (0 or 1) is simply added to the even offset of
// each pair: side 1 reads bytes 1, 3, 5, 7 and 9.
OperatorBytes operatorBytes(const std::uint8_t* b, int side) {
  const auto s = static_cast<std::size_t>(side);
  return {b[0 + s], b[2 + s], b[4 + s], b[6 + s], b[8 + s]};
}

// Unpacks register bit fields; instrumentBytesFrom packs them again and must keep the same layout.
// The connection is stored inverted: register bit 1 becomes 0 and bit 0 becomes 1. For 3Bh the
// feedback is (3Bh >> 1) & 7 = 5, the mask dropping the output bits, and the connection is 0.
OperatorParams paramsFrom(const OperatorBytes& r, std::uint8_t feedbackConnection) {
  OperatorParams p;
  p.amplitudeVibrato = (r.character >> 7) & 1;
  p.pitchVibrato = (r.character >> 6) & 1;
  p.sustainingSound = (r.character >> 5) & 1;
  p.envelopeScaling = (r.character >> 4) & 1;
  p.frequencyMultiplier = r.character & 0x0F;
  p.levelScaling = r.level >> 6;
  p.outputLevel = r.level & 0x3F;
  p.attackRate = r.attackDecay >> 4;
  p.decayRate = r.attackDecay & 0x0F;
  p.sustainLevel = r.sustainRelease >> 4;
  p.releaseRate = r.sustainRelease & 0x0F;
  p.modulationFeedback = (feedbackConnection >> 1) & 7;
  p.connection = (feedbackConnection & 1) != 0 ? 0 : 1;
  return p;
}

// Stops at the first NUL or after `size` bytes, so a name that fills its field needs no
// terminator.
std::string visibleName(const std::uint8_t* bytes, std::size_t size) {
  std::string name;
  for (std::size_t i = 0; i < size && bytes[i] != 0; ++i) name += static_cast<char>(bytes[i]);
  // An empty or all-blank name finds nothing here and becomes empty, which parseInstrumentFile
  // takes as "no name".
  const std::size_t last = name.find_last_not_of(' ');
  name.resize(last == std::string::npos ? 0 : last + 1);
  return name;
}

// Cuts to 8 characters; the fill beforehand leaves the ninth as the terminator and clears the rest
// of a short name.
void storeName(std::string_view text, std::array<char, 9>& name) {
  name.fill('\0');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 8), name.begin());
}

// A field too wide for its register bits, by name; empty when all fit.
std::string fieldOutOfRange(const OperatorParams& p, const char* side) {
  struct Field {
    const char* name;
    std::uint8_t value, limit;
  };
  // Each limit is the largest value the field's register bits can hold: two bits for level scaling
  // give 3, six for output level give 63.
  const Field fields[] = {{"level scaling", p.levelScaling, 3},       {"multiplier", p.frequencyMultiplier, 15},
                          {"feedback", p.modulationFeedback, 7},      {"attack rate", p.attackRate, 15},
                          {"sustain level", p.sustainLevel, 15},      {"sustaining sound", p.sustainingSound, 1},
                          {"decay rate", p.decayRate, 15},            {"release rate", p.releaseRate, 15},
                          {"output level", p.outputLevel, 63},        {"amplitude vibrato", p.amplitudeVibrato, 1},
                          {"pitch vibrato", p.pitchVibrato, 1},       {"envelope scaling", p.envelopeScaling, 1},
                          {"connection", p.connection, 1}};
  // Only the first misfit in table order is reported.
  for (const Field& f : fields) {
    if (f.value > f.limit) return std::string(side) + " " + f.name + " " + std::to_string(f.value) + " too large";
  }
  return {};
}

}  // namespace

// The size is tested before each compare, so an empty or very short image is never read and comes
// out as unknown. The BNK test starts at offset 2 and ignores the two bytes before it.
InstrumentFileKind instrumentFileKind(const std::uint8_t* bytes, std::size_t size) {
  if (size >= 4 && std::memcmp(bytes, sbiSignature, 4) == 0) return InstrumentFileKind::sbi;
  if (size >= 4 && std::memcmp(bytes, ibkSignature, 4) == 0) return InstrumentFileKind::ibk;
  if (size >= 8 && std::memcmp(bytes + 2, "ADLIB-", 6) == 0) return InstrumentFileKind::bnk;
  return InstrumentFileKind::unknown;
}

// Reads b[0] to b[13], so the caller must supply the whole 16-byte block. Every check comes before
// the first write to `out`, which therefore stays as it was on failure.
bool recordFromInstrumentBytes(const std::uint8_t* b, BankInstrument& out, std::string& problem) {
  const std::uint8_t feedbackConnection = b[10];
  for (int side = 0; side < 2; ++side) {
    const std::uint8_t wave = b[8 + side];
    if (wave > 3) {
      problem = std::string(side == 0 ? "modulator" : "carrier") + " wave " + std::to_string(wave) + " not held";
      return false;
    }
  }
  // The mask takes all four high bits, not just the two output bits, so 70h is refused as "output
  // bits 7" and not read as 30h.
  const std::uint8_t outputs = feedbackConnection & 0xF0;
  if (outputs != 0 && outputs != 0x30 && outputs != 0x10 && outputs != 0x20) {
    problem = "output bits " + std::to_string(outputs >> 4) + " not held";
    return false;
  }
  const std::uint8_t voice = b[11];
  if (voice != 0 && (voice < bassDrum || voice > hiHat)) {
    problem = "rhythm voice " + std::to_string(voice) + " not held";
    return false;
  }
  // The transpose byte is shown as a signed number: F4h is reported as -12. When both bytes are
  // set, the transpose is the one named.
  if (b[12] != 0 || b[13] != 0) {
    problem = (b[12] != 0 ? "transpose " + std::to_string(static_cast<std::int8_t>(b[12]))
                          : "drum pitch " + std::to_string(b[13])) +
              " not held";
    return false;
  }
  out = BankInstrument{};
  out.percussive = voice == 0 ? 0 : 1;
  out.voiceNumber = voice == 0 ? std::uint8_t{0} : voice;
  for (int side = 0; side < 2; ++side) {
    // The carrier's feedback and connection are no register's: 0, as in a new slot.
    out.timbre.operators[static_cast<std::size_t>(side)] =
        paramsFrom(operatorBytes(b, side), side == 0 ? feedbackConnection : std::uint8_t{1});
    out.timbre.waveSelect[static_cast<std::size_t>(side)] = b[8 + side];
  }
  return true;
}

// The record filled by recordFromInstrumentBytes gets no panning, so a caller that wants it asks
// here with the same bytes.
std::uint8_t panningFromInstrumentBytes(const std::uint8_t* bytes) {
  switch (bytes[10] & 0x30) {
    case 0x10: return 1;
    case 0x20: return 2;
    default: return 0;
  }
}

// Fields are checked before anything is packed, so `out` is untouched on failure. Without the
// checks a wide value would be lost or spill into its neighbour: an attack rate of 16 shifts to
// 100h and is cut to 0. On success `problem` is left empty, cleared by fieldOutOfRange.
bool instrumentBytesFrom(const Instrument& instrument, std::array<std::uint8_t, instrumentBytes>& out,
                         std::string& problem) {
  for (int side = 0; side < 2; ++side) {
    problem = fieldOutOfRange(instrument.operators[static_cast<std::size_t>(side)], side == 0 ? "modulator" : "carrier");
    if (!problem.empty()) return false;
    if (instrument.waveSelect[static_cast<std::size_t>(side)] > 3) {
      problem = std::string(side == 0 ? "modulator" : "carrier") + " wave " +
                std::to_string(instrument.waveSelect[static_cast<std::size_t>(side)]) + " too large";
      return false;
    }
  }
  if (instrument.defaultPanning > 2) {
    problem = "panning " + std::to_string(instrument.defaultPanning) + " too large";
    return false;
  }
  // Bytes 12 to 15 are not set below and keep this 0, which recordFromInstrumentBytes requires of
  // 12 and 13.
  out.fill(0);
  for (int side = 0; side < 2; ++side) {
    const auto s = static_cast<std::size_t>(side);
    const OperatorParams& p = instrument.operators[s];
    out[0 + s] = static_cast<std::uint8_t>(p.amplitudeVibrato << 7 | p.pitchVibrato << 6 | p.sustainingSound << 5 |
                                           p.envelopeScaling << 4 | p.frequencyMultiplier);
    out[2 + s] = static_cast<std::uint8_t>(p.levelScaling << 6 | p.outputLevel);
    out[4 + s] = static_cast<std::uint8_t>(p.attackRate << 4 | p.decayRate);
    out[6 + s] = static_cast<std::uint8_t>(p.sustainLevel << 4 | p.releaseRate);
    out[8 + s] = instrument.waveSelect[s];
  }
  const OperatorParams& m = instrument.operators[0];
  // Feedback 5, connection 0 and middle panning give 30h | 0Ah | 1 = 3Bh. The carrier's own
  // feedback and connection are not written.
  out[10] = static_cast<std::uint8_t>(panBits[instrument.defaultPanning] | m.modulationFeedback << 1 |
                                      (m.connection == 0 ? 1 : 0));
  // The percussion voice counts only for a rhythm instrument and within bassDrum to hiHat;
  // anything else is written as 0, melodic.
  const bool rhythm = instrument.voiceKind == voiceKindRhythm && instrument.percussionVoice >= bassDrum &&
                      instrument.percussionVoice <= hiHat;
  out[11] = rhythm ? instrument.percussionVoice : std::uint8_t{0};
  return true;
}

// `out` is cleared first, so a failed parse leaves it empty. A BNK image is recognised but ends in
// the final error, like an unknown one.
bool parseInstrumentFile(const std::vector<std::uint8_t>& image, std::string_view fallbackName,
                         std::vector<InstrumentFileEntry>& out, std::string& problem) {
  out.clear();
  const InstrumentFileKind kind = instrumentFileKind(image.data(), image.size());
  if (kind == InstrumentFileKind::sbi) {
    // Some writers add padding after the 16 bytes; fewer is a cut file.
    if (image.size() < sbiFileSize) {
      problem = "SBI file cut short";
      return false;
    }
    InstrumentFileEntry entry;
    std::string name = visibleName(image.data() + 4, sbiNameSize);
    if (name.empty()) name = std::string(fallbackName);
    // The file has room for 32 characters; the entry keeps the first 8, of the fallback name as
    // well.
    storeName(name, entry.name);
    std::copy_n(image.begin() + 4 + sbiNameSize, instrumentBytes, entry.bytes.begin());
    out.push_back(entry);
    return true;
  }
  if (kind == InstrumentFileKind::ibk) {
    if (image.size() < ibkFileSize) {
      problem = "IBK file cut short";
      return false;
    }
    // The names follow all the register blocks: 4 + 128 × 16 = 2052.
    const std::size_t names = 4 + ibkInstrumentCount * instrumentBytes;
    for (std::size_t i = 0; i < ibkInstrumentCount; ++i) {
      const std::string name = visibleName(image.data() + names + i * ibkNameSize, ibkNameSize);
      // Unnamed slots are dropped, so an entry's index in `out` need not be its slot number in the
      // bank.
      if (name.empty()) continue;
      InstrumentFileEntry entry;
      storeName(name, entry.name);
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(4 + i * instrumentBytes), instrumentBytes,
                  entry.bytes.begin());
      out.push_back(entry);
    }
    return true;
  }
  problem = "not an SBI or IBK file";
  return false;
}

bool writeSbi(pc::DosServices& dos, std::string_view fileName, const Instrument& instrument,
              std::string& problem) {
  std::array<std::uint8_t, instrumentBytes> bytes{};
  // Packing comes before dos.create, so a slot with a field out of range never touches the disk.
  if (!instrumentBytesFrom(instrument, bytes, problem)) return false;
  // Zeroed, so a name shorter than the 32-byte field is padded with NULs.
  std::array<std::uint8_t, sbiFileSize> image{};
  std::memcpy(image.data(), sbiSignature, 4);
  const std::string name = visibleName(reinterpret_cast<const std::uint8_t*>(instrument.name.data()), 8);
  std::copy(name.begin(), name.end(), image.begin() + 4);
  std::copy(bytes.begin(), bytes.end(), image.begin() + 4 + sbiNameSize);
  std::unique_ptr<pc::DosFile> file = dos.create(fileName);
  // Success needs all three: the file created, every byte accepted and the commit done.
  if (!file || file->write(image.data(), image.size()) != image.size() || !file->commit()) {
    problem = "SBI file save error";
    return false;
  }
  return true;
}

}  // namespace ktr
