#include "opl/core.h"

#include <algorithm>
#include <bit>

#include "opl/tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ktr::opl {
namespace {

// Attenuations at or above this many log steps shift the significand out entirely.
constexpr int silentAttenuation = 12 * 256;
// The 19-bit phase accumulator is kept in the top bits of 32, so it wraps by itself.
constexpr int phaseShift = 22;
constexpr int accumulatorShift = 13;
constexpr std::uint16_t negativeBit = 0x8000;
constexpr std::uint16_t silentWave = 0x1000;

// Envelope clock: slow rates step on odd samples when the lowest set bit of a
// counter (advancing every other sample) sits at their position; positions from 13
// on never match.
constexpr int clockPositions = 14;

struct Tables {
  // Waveform 0..7 at phase 0..1023: attenuation in log steps, negativeBit for the
  // ones' complemented half-waves.
  std::array<std::array<std::uint16_t, 1024>, 8> wave{};
  // Operator magnitude by total attenuation; the last entry stands for all larger.
  std::array<std::uint16_t, silentAttenuation + 1> magnitude{};
  // Envelope step (0, 1, 2 or 4) of each rate 0..63, by odd sample, clock position
  // and the two-bit phase of the fast rates.
  std::array<std::array<std::array<std::array<std::uint8_t, 64>, 4>, clockPositions>, 2> envelopeStep{};
  // The noise register after one sample's 36 advances, as the XOR of one entry per
  // byte of the register before (the advance is linear).
  std::array<std::array<std::uint32_t, 256>, 3> noiseSample{};
  // The same for a whole block of the longest length.
  std::array<std::array<std::uint32_t, 256>, 3> noiseBlock{};
};

// One advance of the 23-bit noise register: shift right, the new bit 22 being old
// bit 0 XOR old bit 14.
constexpr std::uint32_t advanceNoise(std::uint32_t x) { return (x >> 1) | (((x ^ (x >> 14)) & 1) << 22); }

std::uint8_t envelopeStepOf(int rate, bool oddSample, int position, unsigned phase) {
  const int rh = rate >> 2, rl = rate & 3;
  if (rh == 0) return 0;
  if (rh < 12) {
    if (!oddSample) return 0;
    const bool base = position == 11 - rh;
    const bool extraHigh = (rl & 2) && position == 12 - rh;
    const bool extraLow = (rl & 1) && position == 13 - rh;
    return (base || extraHigh || extraLow) ? 1 : 0;
  }
  // The fast rates add rl phases of four where they step more.
  const bool extra = (rl == 1 && phase == 1) || (rl == 2 && (phase & 1)) || (rl == 3 && phase != 0);
  switch (rh) {
    case 12:
      return (oddSample || extra) ? 1 : 0;
    case 13:
      return extra ? 2 : 1;
    case 14:
      return extra ? 4 : 2;
    default:
      return 4;
  }
}

Tables buildTables() {
  Tables t;
  const auto& rom = logSinRom();
  for (unsigned p = 0; p < 1024; ++p) {
    const bool secondHalf = p >= 512;
    const std::uint16_t s = (p & 256) ? rom[255 - (p & 255)] : rom[p & 255];
    // The doubled-rate shapes mirror the phase before doubling it, so their falling
    // quarters read one ROM entry further down than a plain doubled phase would.
    const std::uint16_t doubled = (p & 128) ? rom[((~p) << 1) & 255] : rom[(p << 1) & 255];
    const auto neg = [](bool n) { return n ? negativeBit : std::uint16_t{0}; };
    t.wave[0][p] = s | neg(secondHalf);
    t.wave[1][p] = secondHalf ? silentWave : s;
    t.wave[2][p] = s;
    t.wave[3][p] = (p & 256) ? silentWave : s;
    t.wave[4][p] = secondHalf ? silentWave : (doubled | neg(p >= 256));
    t.wave[5][p] = secondHalf ? silentWave : doubled;
    t.wave[6][p] = neg(secondHalf);
    t.wave[7][p] = secondHalf ? static_cast<std::uint16_t>((8 * (511 - (p & 511))) | negativeBit)
                              : static_cast<std::uint16_t>(8 * (p & 511));
  }
  const auto& exp = expRom();
  for (int a = 0; a < silentAttenuation; ++a) {
    const int significand = (1024 + exp[static_cast<std::size_t>(255 - (a & 255))]) * 2;
    t.magnitude[static_cast<std::size_t>(a)] = static_cast<std::uint16_t>(significand >> (a >> 8));
  }
  for (std::size_t byte = 0; byte < 3; ++byte) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      std::uint32_t x = (v << (8 * byte)) & 0x7FFFFF;
      for (int k = 0; k < 36; ++k) x = advanceNoise(x);
      t.noiseSample[byte][v] = x;
    }
  }
  // A block's advances, bit by bit of the register, then combined like the above.
  std::array<std::uint32_t, 23> blockOfBit{};
  for (int bit = 0; bit < 23; ++bit) {
    std::uint32_t x = std::uint32_t{1} << bit;
    for (int k = 0; k < 36 * FmCore::maxBlockFrames; ++k) x = advanceNoise(x);
    blockOfBit[static_cast<std::size_t>(bit)] = x;
  }
  for (std::size_t byte = 0; byte < 3; ++byte) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      std::uint32_t x = 0;
      for (std::size_t bit = 0; bit < 8 && 8 * byte + bit < 23; ++bit) {
        if ((v >> bit) & 1) x ^= blockOfBit[8 * byte + bit];
      }
      t.noiseBlock[byte][v] = x;
    }
  }
  for (int odd = 0; odd < 2; ++odd) {
    for (int position = 0; position < clockPositions; ++position) {
      for (unsigned phase = 0; phase < 4; ++phase) {
        for (int rate = 0; rate < 64; ++rate) {
          t.envelopeStep[static_cast<std::size_t>(odd)][static_cast<std::size_t>(position)][phase]
                        [static_cast<std::size_t>(rate)] = envelopeStepOf(rate, odd != 0, position, phase);
        }
      }
    }
  }
  return t;
}

// Built on first use; the hot loops get pointers into it once per block.
const Tables& tables() {
  static const Tables t = buildTables();
  return t;
}

constexpr int rhythmBassDrum = 0x10, rhythmSnare = 0x08, rhythmTom = 0x04, rhythmCymbal = 0x02,
              rhythmHiHat = 0x01;

// Rhythm operators of the first set (slot numbers in computing order).
constexpr int bassDrumModulator = 12, hiHatSlot = 13, tomSlot = 14, bassDrumCarrier = 15,
              snareSlot = 16, cymbalSlot = 17;

// Output A is latched right after this operator, output B after the second.
constexpr int latchA = 14, latchB = 18 + 14;

std::int16_t clip16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// Attack steps: level += ~level >> shift, by step size 1, 2, 4.
constexpr int attackShift[5] = {0, 3, 2, 0, 1};

// One sample of an operator's envelope, after its attenuation was taken. Returns
// true at a key-on, when the phase restarts.
inline bool stepEnvelope(std::uint16_t& level, std::uint8_t& stage, const std::uint8_t* rates,
                         std::uint8_t sustainTarget, bool instantAttack, bool keyed,
                         const std::uint8_t* row) {
  constexpr std::uint8_t attack = 0, decay = 1, sustain = 2, release = 3;
  const int stored = level;
  // A key-on is seen only in release; that sample makes no step of its own.
  const bool restart = keyed && stage == release;
  // Near silence (top six bits set) outside the attack the envelope is off.
  const bool off = stored >= 504;
  int lv = stored;
  if (restart) {
    if (instantAttack) lv = 0;
  } else if (off && stage != attack) {
    lv = 511;
  }
  switch (stage) {
    case attack:
      if (stored == 0) {
        stage = decay;
      } else if (keyed && !instantAttack) {
        // An AR raised to 15 during an attack stalls it until the next key-on; a
        // key-off makes no attack step.
        const int k = row[rates[attack]];
        if (k) lv += (~stored) >> attackShift[k];
      }
      break;
    case decay:
      // Equality, so a sustain level lowered below the current level is never met.
      if ((stored >> 4) == sustainTarget) {
        stage = sustain;
      } else if (!off) {
        lv += row[rates[decay]];
      }
      break;
    default:
      if (!off && !restart) lv += row[rates[stage]];
      break;
  }
  level = static_cast<std::uint16_t>(lv);
  if (restart) {
    stage = attack;
  } else if (!keyed) {
    stage = release;
  }
  return restart;
}

// An operator's envelope levels (plus its base attenuation) through a block, each
// written before the sample's step, as stepEnvelope takes them one by one. Where only
// the stage's own rate can move the level (no key-on, no stage change, far from
// silence) the steps are taken directly until that may change. Returns true if a
// key-on restarted the phase.
bool stepLevels(std::uint16_t& level, std::uint8_t& stage, const std::uint8_t* rates, std::uint8_t sustainTarget,
                bool instantAttack, bool keyed, std::int32_t base, const std::uint8_t* const* rows, int frames,
                std::int32_t* out, int stride) {
  constexpr std::uint8_t attack = 0, decay = 1, release = 3;
  bool restart = false;
  int n = 0;
  while (n < frames) {
    const bool moving = stage == release ? !keyed : keyed;
    if (moving && stage == attack && !instantAttack && level != 0) {
      const std::uint8_t rate = rates[attack];
      int lv = level;
      for (; n < frames;) {
        out[n * stride] = lv + base;
        const int k = rows[n][rate];
        if (k) lv += (~lv) >> attackShift[k];
        ++n;
        if (lv == 0) break;
      }
      level = static_cast<std::uint16_t>(lv);
      continue;
    }
    if (moving && stage != attack && level < 504 && !(stage == decay && (level >> 4) == sustainTarget)) {
      const std::uint8_t rate = rates[stage];
      int lv = level;
      const bool decaying = stage == decay;
      for (; n < frames;) {
        out[n * stride] = lv + base;
        lv += rows[n][rate];
        ++n;
        if (lv >= 504 || (decaying && (lv >> 4) == sustainTarget)) break;
      }
      level = static_cast<std::uint16_t>(lv);
      continue;
    }
    out[n * stride] = level + base;
    if (stepEnvelope(level, stage, rates, sustainTarget, instantAttack, keyed, rows[n])) restart = true;
    ++n;
  }
  return restart;
}

inline std::int16_t operatorOutput(const std::uint16_t* magnitudes, const std::uint16_t* wave, unsigned phase,
                                   int envelope) {
  const std::uint16_t w = wave[phase & 1023];
  const int attenuation = (w & 0x1FFF) + (envelope << 3);
  const int magnitude = magnitudes[std::min(attenuation, silentAttenuation)];
  return static_cast<std::int16_t>(magnitude ^ -static_cast<int>(w >> 15));
}

// A silent operator outputs 0, or -1 in its negative half-waves.
inline std::int16_t silentOutput(const std::uint16_t* wave, unsigned phase) {
  return static_cast<std::int16_t>(-static_cast<int>(wave[phase & 1023] >> 15));
}

}  // namespace

bool corePathAvailable(CorePath path) {
  switch (path) {
    case CorePath::scalar:
      return true;
    case CorePath::sse2:
#if defined(KTR_OPL_FOUR_LANES)
      return true;
#else
      return false;
#endif
    case CorePath::avx2:
#if defined(KTR_OPL_EIGHT_LANES)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

CorePath fastestCorePath() {
  static const CorePath fastest = corePathAvailable(CorePath::avx2)   ? CorePath::avx2
                                  : corePathAvailable(CorePath::sse2) ? CorePath::sse2
                                                                      : CorePath::scalar;
  return fastest;
}

const char* corePathName(CorePath path) {
  switch (path) {
    case CorePath::scalar:
      return "scalar";
    case CorePath::sse2:
      return "sse2";
    case CorePath::avx2:
      return "avx2";
  }
  return "?";
}

FmCore::FmCore(bool opl3) : opl3_(opl3) {
  tables();
  reset();
}

void FmCore::reset() {
  ops_ = {};
  channels_ = {};
  newMode_ = waveSelectEnable_ = noteSelect_ = csm_ = csmKeyPending_ = false;
  deepTremolo_ = deepVibrato_ = rhythm_ = false;
  rhythmKeys_ = fourOp_ = 0;
  sampleCount_ = 0;
  tremoloValue_ = 0;
  noise_ = 1;
  cymbalPhase_ = 0;
  pendingB_ = 0;
  for (auto& o : outputs_) o.fill(0);
  steadyCache_.fill(SteadyCache{});
  for (int ch = 0; ch < channelCount; ++ch) connect(ch);
  dirty_ = true;
  vibratoPhase_ = -1;
}

void FmCore::write(std::uint16_t reg, std::uint8_t v) {
  const unsigned set = (reg >> 8) & 1;
  const unsigned addr = reg & 0xFF;
  if (set == 1 && !opl3_) return;
  dirty_ = true;

  if ((addr >= 0x20 && addr < 0xA0) || addr >= 0xE0) {
    const int slot = slotFromOffset(addr & 0x1F);
    if (slot < 0) return;
    Operator& op = ops_[static_cast<std::size_t>(set * 18 + static_cast<unsigned>(slot))];
    switch (addr & 0xE0) {
      case 0x20:
        op.am = v & 0x80;
        op.vib = v & 0x40;
        op.egt = v & 0x20;
        op.ksr = v & 0x10;
        op.mult = v & 0x0F;
        break;
      case 0x40:
        op.ksl = v >> 6;
        op.tl = v & 0x3F;
        break;
      case 0x60:
        op.ar = v >> 4;
        op.dr = v & 0x0F;
        break;
      case 0x80:
        op.sustainTarget = (v >> 4) == 15 ? 31 : (v >> 4);
        op.rr = v & 0x0F;
        break;
      case 0xE0:
        // The OPL2 takes waveform writes only with WSE set; NEW decides at the
        // moment of the write whether waveforms 4-7 exist.
        if (!opl3_ && !waveSelectEnable_) return;
        op.ws = (opl3_ && newMode_) ? (v & 7) : (v & 3);
        break;
      default:
        break;
    }
    return;
  }

  if (addr >= 0xA0 && addr <= 0xC8 && (addr & 0x0F) < 9 && addr != 0xBD) {
    const int ch = static_cast<int>(set * 9 + (addr & 0x0F));
    if ((addr & 0xF0) == 0xC0) {
      writeConnection(ch, v);
    } else {
      writePitch(ch, addr & 0xF0, v);
    }
    return;
  }

  switch (reg) {
    case 0x001:
      waveSelectEnable_ = v & 0x20;
      break;
    case 0x008:
      noteSelect_ = v & 0x40;
      csm_ = !opl3_ && (v & 0x80);
      break;
    case 0x0BD:
      deepTremolo_ = v & 0x80;
      deepVibrato_ = v & 0x40;
      writeRhythm(v);
      break;
    case 0x104:
      writeFourOp(v);
      break;
    case 0x105:
      newMode_ = v & 1;
      break;
    default:
      break;
  }
}

int FmCore::pairOf(int channel) {
  const int c = channel % 9;
  return channel - c + (c < 3 ? c + 3 : c - 3);
}

void FmCore::writePitch(int ch, unsigned kind, std::uint8_t v) {
  Channel& c = channels_[static_cast<std::size_t>(ch)];
  // The second channel of a 4-op pair takes no pitch and no key of its own.
  if (newMode_ && c.kind == Kind::fourOpSecond) return;
  if (kind == 0xA0) {
    c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | v);
  } else {
    c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((v & 3) << 8));
    c.block = (v >> 2) & 7;
  }
  // The key scale number is taken now, with the note-select bit of this moment.
  const int bit = noteSelect_ ? (c.fnum >> 8) & 1 : (c.fnum >> 9) & 1;
  c.keyScaleNumber = static_cast<std::uint8_t>(c.block * 2 + bit);
  const bool lead = newMode_ && c.kind == Kind::fourOpFirst;
  if (lead) {
    // The pair's second channel gets a copy of what this write set (the F-number
    // and key scale number; the block only from B0).
    Channel& second = channels_[static_cast<std::size_t>(pairOf(ch))];
    second.fnum = c.fnum;
    if (kind == 0xB0) second.block = c.block;
    second.keyScaleNumber = c.keyScaleNumber;
  }
  if (kind != 0xB0) return;
  const bool key = v & 0x20;
  const int op1 = (ch / 9) * 18 + modulatorSlot(ch % 9);
  ops_[static_cast<std::size_t>(op1)].channelKey = ops_[static_cast<std::size_t>(op1 + 3)].channelKey = key;
  if (lead) {
    ops_[static_cast<std::size_t>(op1 + 6)].channelKey = ops_[static_cast<std::size_t>(op1 + 9)].channelKey = key;
  }
}

void FmCore::writeConnection(int ch, std::uint8_t v) {
  Channel& c = channels_[static_cast<std::size_t>(ch)];
  c.feedback = (v >> 1) & 7;
  c.additive = v & 1;
  // The output bits count only if NEW is set when C0 is written.
  c.outputs = newMode_ ? static_cast<std::uint8_t>((v >> 4) & 3) : std::uint8_t{3};
  Channel& pair = channels_[static_cast<std::size_t>(pairOf(ch))];
  if (newMode_ && c.kind == Kind::fourOpFirst) {
    pair.algorithm = static_cast<std::uint8_t>(fourOpAlgorithm | (c.additive << 1) | pair.additive);
    c.algorithm = fourOpLead;
    connect(pairOf(ch));
  } else if (newMode_ && c.kind == Kind::fourOpSecond) {
    c.algorithm = static_cast<std::uint8_t>(fourOpAlgorithm | (pair.additive << 1) | c.additive);
    pair.algorithm = fourOpLead;
    connect(ch);
  } else {
    c.algorithm = c.additive;
    connect(ch);
  }
}

void FmCore::writeFourOp(std::uint8_t v) {
  // Pairs (or parts) channels for key-on and pitch writes, and connects them anew
  // from their latched CNT bits; with NEW clear they connect as 2-op.
  fourOp_ = v & 0x3F;
  for (int pair = 0; pair < 6; ++pair) {
    const int first = (pair / 3) * 9 + pair % 3;
    const bool on = fourOp_ & (1 << pair);
    Channel& a = channels_[static_cast<std::size_t>(first)];
    Channel& b = channels_[static_cast<std::size_t>(first + 3)];
    a.kind = on ? Kind::fourOpFirst : Kind::twoOp;
    b.kind = on ? Kind::fourOpSecond : Kind::twoOp;
    if (on && newMode_) {
      b.algorithm = static_cast<std::uint8_t>(fourOpAlgorithm | (a.additive << 1) | b.additive);
      a.algorithm = fourOpLead;
      connect(first + 3);
    } else {
      a.algorithm = a.additive;
      b.algorithm = b.additive;
      connect(first);
      connect(first + 3);
    }
  }
}

void FmCore::writeRhythm(std::uint8_t v) {
  rhythm_ = v & 0x20;
  rhythmKeys_ = v & 0x1F;
  for (int ch = 6; ch < 9; ++ch) {
    channels_[static_cast<std::size_t>(ch)].kind = rhythm_ ? Kind::drum : Kind::twoOp;
    connect(ch);
  }
  if (rhythm_) {
    // Every drum is heard twice.
    channels_[6].heard = {bassDrumCarrier, bassDrumCarrier, -1, -1};
    channels_[7].heard = {hiHatSlot, hiHatSlot, snareSlot, snareSlot};
    channels_[8].heard = {tomSlot, tomSlot, cymbalSlot, cymbalSlot};
  }
  // The drum keys are cleared while rhythm mode is off.
  ops_[bassDrumModulator].drumKey = ops_[bassDrumCarrier].drumKey = rhythm_ && (v & rhythmBassDrum);
  ops_[hiHatSlot].drumKey = rhythm_ && (v & rhythmHiHat);
  ops_[snareSlot].drumKey = rhythm_ && (v & rhythmSnare);
  ops_[tomSlot].drumKey = rhythm_ && (v & rhythmTom);
  ops_[cymbalSlot].drumKey = rhythm_ && (v & rhythmCymbal);
}

// Sets the modulation inputs (and, but for drums, the heard operators) of a channel
// from its latched connection.
void FmCore::connect(int ch) {
  Channel& c = channels_[static_cast<std::size_t>(ch)];
  const int op1 = (ch / 9) * 18 + modulatorSlot(ch % 9);
  Operator& mod = ops_[static_cast<std::size_t>(op1)];
  Operator& car = ops_[static_cast<std::size_t>(op1 + 3)];
  const auto self = static_cast<std::int8_t>(op1);
  if (c.kind == Kind::drum) {
    // The bass drum is a pair (or its carrier alone); the other drums take no input.
    if (ch == 6) {
      mod.modulator = self;
      car.modulator = (c.algorithm & 1) ? std::int8_t{-1} : self;
    } else {
      mod.modulator = car.modulator = -1;
    }
    return;
  }
  if (c.algorithm & fourOpLead) return;
  if (c.algorithm & fourOpAlgorithm) {
    // The pair's second channel; operators 1-2 are the first channel's.
    const int first = pairOf(ch);
    const int p1 = (first / 9) * 18 + modulatorSlot(first % 9);
    const std::int8_t ops[4] = {static_cast<std::int8_t>(p1), static_cast<std::int8_t>(p1 + 3),
                                static_cast<std::int8_t>(op1), static_cast<std::int8_t>(op1 + 3)};
    const bool cnt1 = c.algorithm & 2, cnt2 = c.algorithm & 1;
    // CNT1 CNT2: 00 1-2-3-4; 01 (1-2)+(3-4); 10 1+(2-3-4); 11 1+(2-3)+4.
    const bool modulated[4] = {false, !cnt1, !(!cnt1 && cnt2), !(cnt1 && cnt2)};
    for (int k = 0; k < 4; ++k) {
      ops_[static_cast<std::size_t>(ops[k])].modulator = k == 0 ? ops[0] : modulated[k] ? ops[k - 1] : std::int8_t{-1};
    }
    channels_[static_cast<std::size_t>(first)].heard = {-1, -1, -1, -1};
    c.heard = {ops[3], -1, -1, -1};
    if (cnt1) c.heard[1] = ops[0];
    if (!cnt1 && cnt2) c.heard[1] = ops[1];
    if (cnt1 && cnt2) c.heard[2] = ops[2];
    return;
  }
  mod.modulator = self;
  if (c.algorithm & 1) {
    car.modulator = -1;
    c.heard = {self, static_cast<std::int8_t>(op1 + 3), -1, -1};
  } else {
    car.modulator = self;
    c.heard = {static_cast<std::int8_t>(op1 + 3), -1, -1, -1};
  }
}

void FmCore::csmKey() {
  for (auto& op : ops_) op.csmKey = true;
  csmKeyPending_ = true;
  dirty_ = true;
}

void FmCore::prepare() {
  // Units from the latched wiring: a channel pair whose third operator is modulated
  // by the second runs as one 4-op chain, any other channel as a 2-op pair; the
  // rhythm hats and cymbal (no inputs, phases from each other) as one group.
  unitCount_ = 0;
  const auto opAt = [](int ch) { return (ch / 9) * 18 + modulatorSlot(ch % 9); };
  for (int ch = 0; ch < channelCount; ++ch) {
    const int op1 = opAt(ch);
    if (rhythm_ && (ch == 7 || ch == 8)) continue;
    const int c = ch % 9;
    if (c < 6) {
      // Channels 0-2 lead a pair with 3-5.
      const int lead = c < 3 ? op1 : opAt(ch - 3);
      const bool chained = ops_[static_cast<std::size_t>(lead + 6)].modulator == lead + 3;
      if (chained) {
        if (c >= 3) continue;
        Unit& u = units_[static_cast<std::size_t>(unitCount_++)];
        u.kind = UnitKind::fourOp;
        for (int k = 0; k < 4; ++k) {
          const int op = op1 + 3 * k;
          u.op[k] = static_cast<std::uint8_t>(op);
          u.modulated[k] = k > 0 && ops_[static_cast<std::size_t>(op)].modulator == op - 3;
        }
        continue;
      }
    }
    Unit& u = units_[static_cast<std::size_t>(unitCount_++)];
    u.kind = UnitKind::twoOp;
    u.op[0] = static_cast<std::uint8_t>(op1);
    u.op[1] = static_cast<std::uint8_t>(op1 + 3);
    u.modulated[0] = false;
    u.modulated[1] = ops_[static_cast<std::size_t>(op1 + 3)].modulator == op1;
  }
  if (rhythm_) units_[static_cast<std::size_t>(unitCount_++)].kind = UnitKind::rhythmHats;

  std::array<std::int8_t, operatorCount> weightA{}, weightB{};
  for (const Channel& c : channels_) {
    for (const std::int8_t op : c.heard) {
      if (op < 0) continue;
      if (c.outputs & 1) ++weightA[static_cast<std::size_t>(op)];
      if (c.outputs & 2) ++weightB[static_cast<std::size_t>(op)];
    }
  }

  for (int i = 0; i < operatorCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    Operator& op = ops_[index];
    Derived& d = derived_[index];
    const int i18 = i % 18;
    d.pitchChannel = static_cast<std::uint8_t>((i / 18) * 9 + channelOfSlot(i18));
    const Channel& pitch = channels_[d.pitchChannel];
    int ksl = 0;
    if (op.ksl) {
      const int k = 8 * pitch.block - keyScaleLevelBase[pitch.fnum >> 6];
      if (k > 0) ksl = k << keyScaleLevelShift[op.ksl];
    }
    d.baseAttenuation = 4 * op.tl + ksl;
    d.amMask = op.am ? -1 : 0;
    d.wave = tables().wave[op.ws].data();
    const int ks = op.ksr ? pitch.keyScaleNumber : pitch.keyScaleNumber >> 2;
    const auto rateOf = [ks](int r) { return static_cast<std::uint8_t>(r == 0 ? 0 : std::min(63, 4 * r + ks)); };
    d.rates[0] = rateOf(op.ar);
    d.rates[1] = rateOf(op.dr);
    d.rates[2] = op.egt ? 0 : rateOf(op.rr);
    d.rates[3] = rateOf(op.rr);
    d.sustainTarget = op.sustainTarget;
    d.instantAttack = (d.rates[0] >> 2) == 15;
    d.keyed = op.channelKey || op.drumKey || op.csmKey;
    // Feedback at the operator's own channel's FB, where it is its own input.
    d.feedback = op.modulator == i ? pitch.feedback : 0;
    d.weightA = weightA[index];
    d.weightB = weightB[index];
  }
  vibratoPhase_ = -1;
  dirty_ = false;
}

void FmCore::updateIncrements() {
  const int vphase = static_cast<int>((sampleCount_ >> 10) & 7);
  vibratoPhase_ = vphase;
  for (int i = 0; i < operatorCount; ++i) {
    const Operator& op = ops_[static_cast<std::size_t>(i)];
    Derived& d = derived_[static_cast<std::size_t>(i)];
    const Channel& pitch = channels_[d.pitchChannel];
    int fnum = pitch.fnum;
    if (op.vib) {
      // Vibrato: 0, r/2, r, r/2, 0, -r/2, -r, -r/2 of r = FNUM >> 7, halved again
      // for the shallow depth; the sign comes last, and the sum may exceed 10 bits.
      const int r = fnum >> 7;
      int offset = (vphase & 3) == 2 ? r : (vphase & 1) ? r >> 1 : 0;
      if (!deepVibrato_) offset >>= 1;
      fnum += (vphase & 4) ? -offset : offset;
    }
    const std::uint32_t base = (static_cast<std::uint32_t>(fnum) << pitch.block) >> 1;
    d.increment = ((base * doubledMultiplier[op.mult]) >> 1) << accumulatorShift;
  }
}

namespace {

// How much of an operator must be computed through a block: nothing but its sign
// (silent), its waveform at a fixed level (steady), the same with tremolo (frozen),
// everything (full), or a lookup in its own table of outputs at a level that has
// held for a while (table).
enum class Mode { idle, steady, frozen, full, table };

// One operator's moving state through a block, in locals.
template <Mode mode>
struct Lane {
  // This sample's output for a modulation input; the envelope and phase move on.
  std::int16_t sample(unsigned modulation, std::int32_t tremolo, const std::uint8_t* row,
                      const std::uint16_t* magnitudes) {
    const unsigned p = (phase >> phaseShift) + modulation;
    if constexpr (mode == Mode::idle) {
      phase = phase + increment;
      return silentOutput(wave, p);
    } else if constexpr (mode == Mode::table) {
      phase = phase + increment;
      return table[p & 1023];
    } else if constexpr (mode == Mode::steady) {
      phase = phase + increment;
      return operatorOutput(magnitudes, wave, p, level + baseAttenuation);
    } else if constexpr (mode == Mode::frozen) {
      phase = phase + increment;
      return operatorOutput(magnitudes, wave, p, level + baseAttenuation + (tremolo & amMask));
    } else {
      const int envelope = level + baseAttenuation + (tremolo & amMask);
      if (stepEnvelope(level, stage, rates, sustainTarget, instantAttack, keyed, row)) phase = 0;
      phase = phase + increment;
      return operatorOutput(magnitudes, wave, p, envelope);
    }
  }

  std::uint16_t level;
  std::uint8_t stage;
  std::uint32_t phase;
  std::uint32_t increment;
  std::int32_t baseAttenuation, amMask;
  const std::uint16_t* wave;
  const std::uint8_t* rates;
  std::uint8_t sustainTarget;
  bool instantAttack, keyed;
  const std::int16_t* table;
};

}  // namespace

template <int modMode, int carMode>
void FmCore::runTwoOp(const Unit& unit, int frames, const std::uint16_t* magnitudes) {
  const auto m = static_cast<std::size_t>(unit.op[0]), c = static_cast<std::size_t>(unit.op[1]);
  Operator& mo = ops_[m];
  Operator& co = ops_[c];
  const Derived& md = derived_[m];
  const Derived& cd = derived_[c];
  Lane<static_cast<Mode>(modMode)> ml{mo.level, static_cast<std::uint8_t>(mo.stage), mo.phase, md.increment,
                                      md.baseAttenuation, md.amMask, md.wave, md.rates, md.sustainTarget,
                                      md.instantAttack, md.keyed, steadyTable_[m].data()};
  Lane<static_cast<Mode>(carMode)> cl{co.level, static_cast<std::uint8_t>(co.stage), co.phase, cd.increment,
                                      cd.baseAttenuation, cd.amMask, cd.wave, cd.rates, cd.sustainTarget,
                                      cd.instantAttack, cd.keyed, steadyTable_[c].data()};
  std::int16_t* mout = outputs_[m].data() + 2;
  std::int16_t* cout = outputs_[c].data() + 2;
  const int fbShift = 9 - md.feedback;
  const bool feedback = md.feedback != 0;
  const bool fm = unit.modulated[1];
  constexpr bool bothIdle = modMode == static_cast<int>(Mode::idle) && carMode == static_cast<int>(Mode::idle);
  if (bothIdle && md.increment == 0 && cd.increment == 0) {
    // Two silent operators that do not move settle on fixed outputs; once settled,
    // the whole block repeats them.
    const int fbIn = feedback ? (mout[-1] + mout[-2]) >> fbShift : 0;
    const std::int16_t mv = silentOutput(md.wave, (ml.phase >> phaseShift) + static_cast<unsigned>(fbIn));
    const std::int16_t cv = silentOutput(cd.wave, (cl.phase >> phaseShift) + static_cast<unsigned>(fm ? mv : 0));
    if (mv == mout[-1] && mv == mout[-2] && cv == cout[-1] && cv == cout[-2]) {
      // Only the last two samples are kept as history; the mix adds the constant.
      for (int n = std::max(0, frames - 2); n < frames; ++n) {
        mout[n] = mv;
        cout[n] = cv;
      }
      settled_[m] = settled_[c] = true;
      return;
    }
  }
  // Modulator through the block, with feedback from its own last two outputs; then
  // the carrier, phase-modulated by the modulator's output of the same sample when
  // the pair is FM.
  for (int n = 0; n < frames; ++n) {
    const int fbIn = feedback ? (mout[n - 1] + mout[n - 2]) >> fbShift : 0;
    mout[n] = ml.sample(static_cast<unsigned>(fbIn), tremolo_[static_cast<std::size_t>(n)],
                        envelopeRow_[static_cast<std::size_t>(n)], magnitudes);
  }
  for (int n = 0; n < frames; ++n) {
    cout[n] = cl.sample(static_cast<unsigned>(fm ? mout[n] : 0), tremolo_[static_cast<std::size_t>(n)],
                        envelopeRow_[static_cast<std::size_t>(n)], magnitudes);
  }
  mo.level = ml.level;
  co.level = cl.level;
  mo.stage = static_cast<EgStage>(ml.stage);
  co.stage = static_cast<EgStage>(cl.stage);
  mo.phase = ml.phase;
  co.phase = cl.phase;
}

// One operator through the block: its own feedback, the output of the operator
// before it in the same sample (input), or no modulation.
template <int mode>
void FmCore::runOperator(int index, const std::int16_t* input, int frames, const std::uint16_t* magnitudes) {
  const auto i = static_cast<std::size_t>(index);
  Operator& o = ops_[i];
  const Derived& d = derived_[i];
  Lane<static_cast<Mode>(mode)> lane{o.level, static_cast<std::uint8_t>(o.stage), o.phase, d.increment,
                                     d.baseAttenuation, d.amMask, d.wave, d.rates, d.sustainTarget,
                                     d.instantAttack, d.keyed, steadyTable_[i].data()};
  std::int16_t* out = outputs_[i].data() + 2;
  if (d.feedback) {
    const int shift = 9 - d.feedback;
    for (int n = 0; n < frames; ++n) {
      out[n] = lane.sample(static_cast<unsigned>((out[n - 1] + out[n - 2]) >> shift), tremolo_[static_cast<std::size_t>(n)],
                           envelopeRow_[static_cast<std::size_t>(n)], magnitudes);
    }
  } else if (input != nullptr) {
    for (int n = 0; n < frames; ++n) {
      out[n] = lane.sample(static_cast<unsigned>(input[n]), tremolo_[static_cast<std::size_t>(n)],
                           envelopeRow_[static_cast<std::size_t>(n)], magnitudes);
    }
  } else {
    for (int n = 0; n < frames; ++n) {
      out[n] = lane.sample(0, tremolo_[static_cast<std::size_t>(n)], envelopeRow_[static_cast<std::size_t>(n)], magnitudes);
    }
  }
  o.level = lane.level;
  o.stage = static_cast<EgStage>(lane.stage);
  o.phase = lane.phase;
}

// Hi-hat, tom, snare and cymbal (operators 13, 14, 16, 17) in rhythm mode. Their
// phases are built from bits of the hi-hat's and cymbal's accumulators and noise.
// Their envelopes go first, each through the whole block (a level that holds is not
// stepped), then the four outputs sample by sample.
void FmCore::runRhythmHats(int frames, const RateSteps& steps, const std::uint16_t* magnitudes) {
  constexpr int hiHat = 0, tom = 1, snare = 2, cymbal = 3;
  constexpr int slots[4] = {hiHatSlot, tomSlot, snareSlot, cymbalSlot};
  std::uint32_t phase[4], increment[4];
  bool restart[4];
  const std::uint16_t* wave[4];
  for (int q = 0; q < 4; ++q) {
    const auto i = static_cast<std::size_t>(slots[q]);
    Operator& op = ops_[i];
    const Derived& d = derived_[i];
    auto& env = hatEnvelopes_[static_cast<std::size_t>(q)];
    phase[q] = op.phase;
    increment[q] = d.increment;
    wave[q] = d.wave;
    restart[q] = false;
    if (levelHolds(slots[q], steps)) {
      const int level = op.level + d.baseAttenuation;
      for (int n = 0; n < frames; ++n) env[static_cast<std::size_t>(n)] = level + (tremolo_[static_cast<std::size_t>(n)] & d.amMask);
      continue;
    }
    // A key-on restarts the phase only in the block's first sample, as in the lanes.
    auto stage = static_cast<std::uint8_t>(op.stage);
    restart[q] = stepLevels(op.level, stage, d.rates, d.sustainTarget, d.instantAttack, d.keyed, d.baseAttenuation,
                            envelopeRow_.data(), frames, env.data(), 1);
    op.stage = static_cast<EgStage>(stage);
    for (int n = 0; n < frames; ++n) env[static_cast<std::size_t>(n)] += tremolo_[static_cast<std::size_t>(n)] & d.amMask;
  }
  std::int16_t* out[4];
  for (int q = 0; q < 4; ++q) out[q] = outputs_[static_cast<std::size_t>(slots[q])].data() + 2;
  unsigned cymbalBefore = cymbalPhase_;
  for (int n = 0; n < frames; ++n) {
    const auto at = static_cast<std::size_t>(n);
    const std::uint32_t noise = noiseAt_[at];
    const unsigned h = phase[hiHat] >> phaseShift, c = phase[cymbal] >> phaseShift;
    const unsigned h2 = (h >> 2) & 1, h3 = (h >> 3) & 1, h7 = (h >> 7) & 1, h8 = (h >> 8) & 1;
    {
      // Noise: bit 0 of the register after 13 of this sample's 36 advances. The
      // cymbal's bits are still those of the previous sample here.
      const unsigned bit = (noise >> 13) & 1;
      const unsigned t3 = (cymbalBefore >> 3) & 1, t5 = (cymbalBefore >> 5) & 1;
      const unsigned x = (h2 ^ h7) | (h3 ^ t5) | (t3 ^ t5);
      const unsigned p = (x << 9) | ((x ^ bit) ? 0xD0u : 0x34u);
      out[hiHat][n] = operatorOutput(magnitudes, wave[hiHat], p, hatEnvelopes_[hiHat][at]);
    }
    out[tom][n] = operatorOutput(magnitudes, wave[tom], phase[tom] >> phaseShift, hatEnvelopes_[tom][at]);
    {
      const unsigned bit = (noise >> 16) & 1;
      const unsigned p = (h8 << 9) | ((h8 ^ bit) << 8);
      out[snare][n] = operatorOutput(magnitudes, wave[snare], p, hatEnvelopes_[snare][at]);
    }
    {
      const unsigned t3 = (c >> 3) & 1, t5 = (c >> 5) & 1;
      const unsigned x = (h2 ^ h7) | (h3 ^ t5) | (t3 ^ t5);
      out[cymbal][n] = operatorOutput(magnitudes, wave[cymbal], (x << 9) | 0x80u, hatEnvelopes_[cymbal][at]);
      cymbalBefore = c;
    }
    for (int q = 0; q < 4; ++q) phase[q] += increment[q];
    if (n == 0) {
      for (int q = 0; q < 4; ++q) {
        if (restart[q]) phase[q] = increment[q];
      }
    }
  }
  cymbalPhase_ = static_cast<std::uint16_t>(cymbalBefore);
  for (int q = 0; q < 4; ++q) ops_[static_cast<std::size_t>(slots[q])].phase = phase[q];
}

// With the lanes, most operators come summed already; the rest add their weighted
// outputs to the same sums, this sample's or the previous one's by the latch timing.
void FmCore::mixLanes(std::int16_t* interleaved, int frames) {
  std::int32_t constantA = 0, constantB = 0;
  for (int i = 0; i < operatorCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const Derived& d = derived_[index];
    if ((!d.weightA && !d.weightB) || ((audible_ >> i) & 1) == 0 || inLanes_[index]) continue;
    // Index k is sample k-1.
    const std::int16_t* src = outputs_[index].data() + 1;
    if (settled_[index]) {
      constantA += d.weightA * src[frames];
      constantB += d.weightB * src[frames];
      continue;
    }
    const int shiftA = i <= latchA ? 1 : 0, shiftB = i <= latchB ? 1 : 0;
    const int wa = d.weightA, wb = d.weightB;
    for (int n = 0; n < frames; ++n) {
      laneSumA_[static_cast<std::size_t>(n)] += wa * src[n + shiftA];
      laneSumB_[static_cast<std::size_t>(n)] += wb * src[n + shiftB];
    }
  }
  std::int16_t latched = pendingB_;
  int n = 0;
#if defined(__SSE2__)
  // Eight frames at a time: packing to 16 bits saturates as clip16 does, and B moves
  // one frame later.
  const __m128i addA = _mm_set1_epi32(constantA), addB = _mm_set1_epi32(constantB);
  const auto at = [](const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; n + 8 <= frames; n += 8) {
    const std::int32_t* a = laneSumA_.data() + n;
    const std::int32_t* b = laneSumB_.data() + n;
    const __m128i outA = _mm_packs_epi32(_mm_add_epi32(at(a), addA), _mm_add_epi32(at(a + 4), addA));
    const __m128i clippedB = _mm_packs_epi32(_mm_add_epi32(at(b), addB), _mm_add_epi32(at(b + 4), addB));
    const __m128i outB = _mm_insert_epi16(_mm_slli_si128(clippedB, 2), latched, 0);
    latched = static_cast<std::int16_t>(_mm_extract_epi16(clippedB, 7));
    auto* out = reinterpret_cast<__m128i*>(interleaved + 2 * n);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(outA, outB));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(outA, outB));
  }
#endif
  for (; n < frames; ++n) {
    interleaved[2 * n] = clip16(laneSumA_[static_cast<std::size_t>(n)] + constantA);
    interleaved[2 * n + 1] = latched;
    latched = clip16(laneSumB_[static_cast<std::size_t>(n)] + constantB);
  }
  pendingB_ = latched;
}

void FmCore::mix(std::int16_t* interleaved, int frames) {
  if (lanesUsed_) {
    mixLanes(interleaved, frames);
    return;
  }
  // Output A of sample n takes operators 0-14 of n and 15-35 of n-1. B latched in
  // sample n takes 0-32 of n and 33-35 of n-1, and is output in sample n+1. So the
  // operators are summed in three groups (0-14, 15-32, 33-35), each over samples
  // n-1..N-1, once for both outputs where their weights agree. Operators settled on
  // one value for the block add a constant.
  constexpr int groups = 3;
  const auto groupOf = [](int i) { return i <= latchA ? 0 : i <= latchB ? 1 : 2; };
  const int span = frames + 1;  // samples -1 .. frames-1
  std::array<std::array<std::int32_t, maxBlock + 1>, groups> both, onlyA, onlyB;
  for (int g = 0; g < groups; ++g) {
    std::fill_n(both[static_cast<std::size_t>(g)].begin(), span, 0);
    std::fill_n(onlyA[static_cast<std::size_t>(g)].begin(), span, 0);
    std::fill_n(onlyB[static_cast<std::size_t>(g)].begin(), span, 0);
  }
  std::int32_t constBoth[groups] = {0, 0, 0}, constA[groups] = {0, 0, 0}, constB[groups] = {0, 0, 0};
  bool split = false;
  for (int i = 0; i < operatorCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const Derived& d = derived_[index];
    if ((!d.weightA && !d.weightB) || ((audible_ >> i) & 1) == 0 || inLanes_[index]) continue;
    const int g = groupOf(i);
    const std::int16_t* src = outputs_[index].data() + 1;
    if (settled_[index]) {
      const int v = src[frames];
      if (d.weightA == d.weightB) {
        constBoth[g] += d.weightA * v;
      } else {
        constA[g] += d.weightA * v;
        constB[g] += d.weightB * v;
      }
      continue;
    }
    const auto accumulate = [src, span](std::array<std::int32_t, maxBlock + 1>& sum, int weight) {
      if (weight == 1) {
        for (int k = 0; k < span; ++k) sum[static_cast<std::size_t>(k)] += src[k];
      } else if (weight) {
        for (int k = 0; k < span; ++k) sum[static_cast<std::size_t>(k)] += weight * src[k];
      }
    };
    if (d.weightA == d.weightB) {
      accumulate(both[static_cast<std::size_t>(g)], d.weightA);
    } else {
      split = true;
      accumulate(onlyA[static_cast<std::size_t>(g)], d.weightA);
      accumulate(onlyB[static_cast<std::size_t>(g)], d.weightB);
    }
  }
  const std::int32_t constantA = constBoth[0] + constBoth[1] + constBoth[2] + constA[0] + constA[1] + constA[2];
  const std::int32_t constantB = constBoth[0] + constBoth[1] + constBoth[2] + constB[0] + constB[1] + constB[2];
  // Index k of a group sum is sample k-1.
  std::int16_t latched = pendingB_;
  for (int n = 0; n < frames; ++n) {
    const auto now = static_cast<std::size_t>(n + 1), before = static_cast<std::size_t>(n);
    std::int32_t a = both[0][now] + both[1][before] + both[2][before] + constantA;
    std::int32_t b = both[0][now] + both[1][now] + both[2][before] + constantB;
    if (split) {
      a += onlyA[0][now] + onlyA[1][before] + onlyA[2][before];
      b += onlyB[0][now] + onlyB[1][now] + onlyB[2][before];
    }
    interleaved[2 * n] = clip16(a);
    interleaved[2 * n + 1] = latched;
    latched = clip16(b);
  }
  pendingB_ = latched;
}

// Whether an operator's envelope level (and stage) stays as it is through the block:
// silent and released, or at a level its rate does not step from in any of the
// block's samples and no stage change can be due.
bool FmCore::levelHolds(int i, const RateSteps& steps) const {
  const Operator& op = ops_[static_cast<std::size_t>(i)];
  const Derived& d = derived_[static_cast<std::size_t>(i)];
  if (op.stage == EgStage::release && op.level == 511 && !d.keyed) return true;
  if (op.level >= 504) return false;
  switch (op.stage) {
    case EgStage::attack:
      return d.keyed && op.level != 0 && (d.instantAttack || !steps[d.rates[0]]);
    case EgStage::decay:
      return d.keyed && !steps[d.rates[1]] && (op.level >> 4) != d.sustainTarget;
    case EgStage::sustain:
      return d.keyed && !steps[d.rates[2]];
    case EgStage::release:
      return !d.keyed && !steps[d.rates[3]];
  }
  return false;
}

// How many blocks (up to 2) an operator's level and waveform have held without
// tremolo, counted once a block; -1 where they do not hold.
int FmCore::blocksHeld(int i, bool still) {
  const Operator& op = ops_[static_cast<std::size_t>(i)];
  const Derived& d = derived_[static_cast<std::size_t>(i)];
  SteadyCache& cache = steadyCache_[static_cast<std::size_t>(i)];
  if (!still || d.amMask) {
    cache.blocks = 0;
    return -1;
  }
  const int envelope = op.level + d.baseAttenuation;
  if (envelope == cache.envelope && d.wave == cache.wave) {
    if (cache.blocks < 2) ++cache.blocks;
  } else {
    cache.envelope = envelope;
    cache.wave = d.wave;
    cache.blocks = 0;
  }
  return cache.blocks;
}

// The operator's outputs at its held level by phase, rebuilt where the level or
// waveform has changed since.
void FmCore::tableOutputs(int i, const std::uint16_t* magnitudes) {
  const Operator& op = ops_[static_cast<std::size_t>(i)];
  const Derived& d = derived_[static_cast<std::size_t>(i)];
  SteadyCache& cache = steadyCache_[static_cast<std::size_t>(i)];
  const int envelope = op.level + d.baseAttenuation;
  if (cache.tableEnvelope == envelope && cache.tableWave == d.wave) return;
  auto& table = steadyTable_[static_cast<std::size_t>(i)];
  if (path_ == CorePath::avx2) {
    lanes::tableEight(table.data(), d.wave, magnitudes, envelope);
  } else if (path_ == CorePath::sse2) {
    lanes::tableFour(table.data(), d.wave, magnitudes, envelope);
  } else {
    for (unsigned p = 0; p < 1024; ++p) table[p] = operatorOutput(magnitudes, d.wave, p, envelope);
  }
  cache.tableEnvelope = envelope;
  cache.tableWave = d.wave;
}

int FmCore::modeOf(int i, const RateSteps& steps, const std::uint16_t* magnitudes) {
  const Operator& op = ops_[static_cast<std::size_t>(i)];
  const Derived& d = derived_[static_cast<std::size_t>(i)];
  if (op.stage == EgStage::release && op.level == 511 && !d.keyed) return static_cast<int>(Mode::idle);
  if (op.level >= 504) return static_cast<int>(Mode::full);
  const bool still = levelHolds(i, steps);
  // A level that has held for two blocks is likely to hold longer: then the
  // operator's outputs at that level are tabled once and looked up.
  const int held = blocksHeld(i, still);
  if (held < 0) return static_cast<int>(still ? Mode::frozen : Mode::full);
  if (held < 2) return static_cast<int>(Mode::steady);
  tableOutputs(i, magnitudes);
  return static_cast<int>(Mode::table);
}

void FmCore::runUnit(const Unit& unit, int frames, const RateSteps& steps, const std::uint16_t* magnitudes) {
  switch (unit.kind) {
    case UnitKind::twoOp: {
      using Run = void (FmCore::*)(const Unit&, int, const std::uint16_t*);
      static constexpr Run variants[5][5] = {
          {&FmCore::runTwoOp<0, 0>, &FmCore::runTwoOp<0, 1>, &FmCore::runTwoOp<0, 2>, &FmCore::runTwoOp<0, 3>, &FmCore::runTwoOp<0, 4>},
          {&FmCore::runTwoOp<1, 0>, &FmCore::runTwoOp<1, 1>, &FmCore::runTwoOp<1, 2>, &FmCore::runTwoOp<1, 3>, &FmCore::runTwoOp<1, 4>},
          {&FmCore::runTwoOp<2, 0>, &FmCore::runTwoOp<2, 1>, &FmCore::runTwoOp<2, 2>, &FmCore::runTwoOp<2, 3>, &FmCore::runTwoOp<2, 4>},
          {&FmCore::runTwoOp<3, 0>, &FmCore::runTwoOp<3, 1>, &FmCore::runTwoOp<3, 2>, &FmCore::runTwoOp<3, 3>, &FmCore::runTwoOp<3, 4>},
          {&FmCore::runTwoOp<4, 0>, &FmCore::runTwoOp<4, 1>, &FmCore::runTwoOp<4, 2>, &FmCore::runTwoOp<4, 3>, &FmCore::runTwoOp<4, 4>},
      };
      (this->*variants[modeOf(unit.op[0], steps, magnitudes)][modeOf(unit.op[1], steps, magnitudes)])(unit, frames,
                                                                                                      magnitudes);
      break;
    }
    case UnitKind::fourOp: {
      // A chain depends within a sample only on the operator before it, so each
      // operator runs through the whole block in turn.
      using Run = void (FmCore::*)(int, const std::int16_t*, int, const std::uint16_t*);
      static constexpr Run variants[5] = {&FmCore::runOperator<0>, &FmCore::runOperator<1>, &FmCore::runOperator<2>,
                                          &FmCore::runOperator<3>, &FmCore::runOperator<4>};
      for (int k = 0; k < 4; ++k) {
        const std::int16_t* input =
            k > 0 && unit.modulated[k] ? outputs_[static_cast<std::size_t>(unit.op[k - 1])].data() + 2 : nullptr;
        (this->*variants[modeOf(unit.op[k], steps, magnitudes)])(unit.op[k], input, frames, magnitudes);
      }
      break;
    }
    case UnitKind::rhythmHats:
      runRhythmHats(frames, steps, magnitudes);
      break;
  }
}

// The vector paths: every chain that is not silent and still in lanes, the rhythm
// group and silent standing pairs (which settle on a constant) as in the scalar path.
void FmCore::runLanes(int frames, const RateSteps& steps, const std::uint16_t* magnitudes) {
  inLanes_.fill(false);
  std::fill_n(laneSumA_.begin(), frames, 0);
  std::fill_n(laneSumB_.begin(), frames, 0);
  lanesUsed_ = true;
  const Unit* chains[channelCount];
  int count = 0, deep = 0;
  const auto silentAndStill = [this](int i) {
    const Operator& op = ops_[static_cast<std::size_t>(i)];
    const Derived& d = derived_[static_cast<std::size_t>(i)];
    return op.stage == EgStage::release && op.level == 511 && !d.keyed && d.increment == 0;
  };
  for (int u = 0; u < unitCount_; ++u) {
    const Unit& unit = units_[static_cast<std::size_t>(u)];
    const int depth = unit.kind == UnitKind::fourOp ? 4 : 2;
    bool scalar = unit.kind == UnitKind::rhythmHats ||
                  (unit.kind == UnitKind::twoOp && silentAndStill(unit.op[0]) && silentAndStill(unit.op[1]));
    // Feedback only ever sits on a chain's first operator; anything else stays scalar.
    for (int k = 1; k < depth && !scalar; ++k) scalar = derived_[unit.op[k]].feedback != 0;
    if (scalar) {
      runUnit(unit, frames, steps, magnitudes);
      continue;
    }
    // 4-op chains first, so that they share the deep groups.
    if (depth == 4) {
      for (int c = count; c > deep; --c) chains[c] = chains[c - 1];
      chains[deep++] = &unit;
      ++count;
    } else {
      chains[count++] = &unit;
    }
  }
  const int wide = path_ == CorePath::avx2 ? 8 : 4;
  // A 2-op chain without feedback needs no first stage: it rides in the idle third and
  // fourth stages of a 2-op chain that shares a group with 4-op chains.
  Unit stacked[channelCount];
  int stackedCount = 0;
  if (deep > 0) {
    const auto free = [this](const Unit* unit) {
      return unit->kind == UnitKind::twoOp && derived_[unit->op[0]].feedback == 0;
    };
    // The free chains to the end, so that a host is never taken from under a stack.
    std::stable_partition(chains + deep, chains + count, [&free](const Unit* unit) { return !free(unit); });
    const int hostsEnd = (deep + wide - 1) / wide * wide;
    for (int p = deep; p < hostsEnd && p + 1 < count && free(chains[count - 1]); ++p) {
      const Unit& low = *chains[p];
      const Unit& high = *chains[count - 1];
      Unit& both = stacked[stackedCount++];
      both.kind = UnitKind::fourOp;
      both.op[0] = low.op[0];
      both.op[1] = low.op[1];
      both.op[2] = high.op[0];
      both.op[3] = high.op[1];
      both.modulated[0] = false;
      both.modulated[1] = low.modulated[1];
      both.modulated[2] = false;
      both.modulated[3] = high.modulated[1];
      chains[p] = &both;
      --count;
    }
  }
  int groupCount = 0;
  // A chain or two left over cost less one at a time than a group of lanes.
  const int leftOver = count % wide < 3 ? count % wide : 0;
  for (int c = count - leftOver; c < count; ++c) runUnit(*chains[c], frames, steps, magnitudes);
  count -= leftOver;
  for (int c = 0; c < count;) {
    // Four chains or fewer at the end fill four lanes, not eight.
    const int width = count - c <= 4 ? 4 : wide;
    const int take = std::min(count - c, width);
    for (int j = 0; j < take; ++j) {
      const Unit& unit = *chains[c + j];
      const int depth = unit.kind == UnitKind::fourOp ? 4 : 2;
      for (int k = 0; k < depth; ++k) inLanes_[unit.op[k]] = true;
    }
    lanes::Group& g = groups_[static_cast<std::size_t>(groupCount)];
    g.width = width;
    g.chains = take;
    fillLaneGroup(g, groupCount, chains + c, take, frames, steps, magnitudes);
    ++groupCount;
    c += take;
  }
  if (groupCount == 0) return;

  const Tables& t = tables();
  const lanes::Block block{frames,
                           tremolo_.data(),
                           t.wave[0].data(),
                           t.magnitude.data(),
                           reinterpret_cast<const std::uint16_t*>(steadyTable_[0].data()),
                           laneSumA_.data(),
                           laneSumB_.data(),
                           &scratch_};
  if (path_ == CorePath::avx2) {
    lanes::runEight(groups_.data(), groupCount, block);
  } else {
    lanes::runFour(groups_.data(), groupCount, block);
  }

  // Phases and the history the next block starts from (the scalar path's too).
  for (int c = 0, group = 0; group < groupCount; ++group) {
    const lanes::Group& g = groups_[static_cast<std::size_t>(group)];
    for (int j = 0; j < g.width && c < count; ++j, ++c) {
      const Unit& unit = *chains[c];
      const int depth = unit.kind == UnitKind::fourOp ? 4 : 2;
      for (int k = 0; k < depth; ++k) {
        const auto index = static_cast<std::size_t>(unit.op[k]);
        ops_[index].phase = static_cast<std::uint32_t>(g.phase[k][j]);
        outputs_[index][static_cast<std::size_t>(frames)] = static_cast<std::int16_t>(g.earlier[k][j]);
        outputs_[index][static_cast<std::size_t>(frames + 1)] = static_cast<std::int16_t>(g.last[k][j]);
      }
    }
  }
}

void FmCore::fillLaneGroup(lanes::Group& g, int group, const Unit* const* chains, int count, int frames,
                           const RateSteps& steps, const std::uint16_t* magnitudes) {
  const std::uint16_t* waves = tables().wave[0].data();
  const auto depthOf = [](const Unit* unit) { return unit == nullptr ? 0 : unit->kind == UnitKind::fourOp ? 4 : 2; };
  g.depth = 2;
  for (int j = 0; j < count; ++j) g.depth = std::max(g.depth, depthOf(chains[j]));
  for (int k = 0; k < g.depth; ++k) {
    bool holds[lanes::maxWidth];
    bool moving = false;
    // Where every operator of the stage has its outputs at its held level tabled (as
    // the scalar path keeps them), the stage looks them up instead.
    bool tabled = true;
    for (int j = 0; j < lanes::maxWidth; ++j) {
      const Unit* unit = j < count ? chains[j] : nullptr;
      holds[j] = true;
      g.table[k][j] = 0;
      if (k >= depthOf(unit)) {
        // An empty lane: silent, unheard, feeding nothing.
        g.phase[k][j] = g.increment[k][j] = g.restart[k][j] = g.wave[k][j] = 0;
        g.level[k][j] = 511;
        g.amMask[k][j] = g.modulated[k][j] = 0;
        g.weightA[k][j] = g.weightB[k][j] = 0;
        g.last[k][j] = g.earlier[k][j] = 0;
        if (k == 0) g.feedback[j] = 0;
        continue;
      }
      const int i = unit->op[k];
      const auto index = static_cast<std::size_t>(i);
      const Operator& op = ops_[index];
      const Derived& d = derived_[index];
      g.phase[k][j] = static_cast<std::int32_t>(op.phase);
      g.increment[k][j] = static_cast<std::int32_t>(d.increment);
      g.restart[k][j] = 0;
      g.wave[k][j] = static_cast<std::int32_t>(d.wave - waves);
      g.level[k][j] = op.level + d.baseAttenuation;
      g.amMask[k][j] = d.amMask;
      g.modulated[k][j] = k > 0 && unit->modulated[k] ? -1 : 0;
      if (k == 0) g.feedback[j] = d.feedback ? 1 << (7 + d.feedback) : 0;
      const bool heard = (audible_ >> i) & 1;
      const int weightA = heard ? d.weightA : 0, weightB = heard ? d.weightB : 0;
      g.weightA[k][j] = i <= latchA ? weightA : weightA << 16;
      g.weightB[k][j] = i <= latchB ? weightB : weightB << 16;
      g.last[k][j] = outputs_[index][1];
      g.earlier[k][j] = outputs_[index][0];
      holds[j] = levelHolds(i, steps);
      moving = moving || !holds[j];
      // Counted as the scalar path counts; a silent operator has no table.
      const bool idle = op.stage == EgStage::release && op.level == 511 && !d.keyed;
      const bool ready = !idle && op.level < 504 && blocksHeld(i, holds[j]) >= 2;
      tabled = tabled && ready;
      g.table[k][j] = i * 1024;
    }
    // Tables are built only where the whole stage can use them.
    for (int j = 0; tabled && j < count; ++j) {
      if (k < depthOf(chains[j])) tableOutputs(chains[j]->op[k], magnitudes);
    }
    g.tabled[k] = tabled ? 1 : 0;
    if (!moving) {
      g.levels[k] = g.level[k];
      g.levelStride[k] = 0;
      continue;
    }
    // Moving envelopes: a level for every sample of the block. A key-on can only
    // restart the phase in the first sample: it is seen in release, and a keyed
    // operator leaves release at once and stays out of it while keyed.
    auto& rows = levelRows_[static_cast<std::size_t>(group)][static_cast<std::size_t>(k)];
    g.levels[k] = rows[0].data();
    g.levelStride[k] = lanes::maxWidth;
    for (int j = 0; j < lanes::maxWidth; ++j) {
      if (holds[j]) {
        for (int n = 0; n < frames; ++n) rows[static_cast<std::size_t>(n)][static_cast<std::size_t>(j)] = g.level[k][j];
        continue;
      }
      const auto index = static_cast<std::size_t>(chains[j]->op[k]);
      Operator& op = ops_[index];
      const Derived& d = derived_[index];
      auto stage = static_cast<std::uint8_t>(op.stage);
      if (stepLevels(op.level, stage, d.rates, d.sustainTarget, d.instantAttack, d.keyed, d.baseAttenuation,
                     envelopeRow_.data(), frames, &rows[0][static_cast<std::size_t>(j)], lanes::maxWidth)) {
        g.restart[k][j] = -1;
      }
      op.stage = static_cast<EgStage>(stage);
    }
  }
}

void FmCore::runBlock(int frames) {
  const Tables& t = tables();
  const std::uint16_t* magnitudes = t.magnitude.data();
  if (dirty_) prepare();
  if (vibratoPhase_ != static_cast<int>((sampleCount_ >> 10) & 7)) updateIncrements();

  // Chip-wide inputs of each sample of the block.
  const unsigned shift = deepTremolo_ ? 2 : 4;
  const auto tremoloAt = [shift](std::uint64_t sample) {
    // A triangle 0..105..1 moving every 64 samples.
    const auto position = static_cast<unsigned>((sample >> 6) % 210);
    return static_cast<std::int32_t>((position <= 105 ? position : 210 - position) >> shift);
  };
  // Which rates step anywhere in this block: an operator whose rate does not, and
  // which cannot change stage, keeps its envelope level for the whole block.
  std::uint64_t seenEven = 0, seenOdd = 0;
  for (int n = 0; n < frames; ++n) {
    const std::uint64_t s = sampleCount_ + static_cast<std::uint64_t>(n);
    // The lowest set bit of the envelope clock counter (positions from 13 on, and a
    // zero counter, never match a rate).
    // The counter runs one count behind the sample pairs (so it reads all ones, then
    // zero, in the first four samples after reset).
    const std::uint64_t counter = (s >> 1) - 1;
    const auto position = static_cast<unsigned>(std::countr_zero(counter | (std::uint64_t{1} << (clockPositions - 1))));
    const unsigned rowIndex = position * 4 + ((s >> 1) & 3);
    // In registers: a store and load of the same word each sample would chain them.
    const std::uint64_t bit = std::uint64_t{1} << rowIndex;
    const std::uint64_t odd = 0 - (s & 1);
    seenOdd |= bit & odd;
    seenEven |= bit & ~odd;
    envelopeRow_[static_cast<std::size_t>(n)] = t.envelopeStep[s & 1][rowIndex / 4][rowIndex % 4].data();
  }
  // The tremolo moves every 64 samples; the first sample uses the value left by the
  // previous block.
  tremolo_[0] = tremoloValue_;
  for (int n = 1; n < frames;) {
    const std::uint64_t s = sampleCount_ + static_cast<std::uint64_t>(n);
    const int until = std::min(frames, n + static_cast<int>(64 - (s & 63)));
    std::fill(tremolo_.begin() + n, tremolo_.begin() + until, tremoloAt(s));
    n = until;
  }
  // Noise: 36 advances per sample, one per operator.
  std::uint32_t noise = noise_;
  const auto advance = [&t](std::uint32_t x) {
    return t.noiseSample[0][x & 0xFF] ^ t.noiseSample[1][(x >> 8) & 0xFF] ^ t.noiseSample[2][x >> 16];
  };
  if (rhythm_) {
    for (int n = 0; n < frames; ++n) {
      noiseAt_[static_cast<std::size_t>(n)] = noise;
      noise = advance(noise);
    }
  } else if (frames == maxBlock) {
    noise = t.noiseBlock[0][noise & 0xFF] ^ t.noiseBlock[1][(noise >> 8) & 0xFF] ^ t.noiseBlock[2][noise >> 16];
  } else {
    for (int n = 0; n < frames; ++n) noise = advance(noise);
  }
  RateSteps steps{};
  const std::uint64_t rowsSeen[2] = {seenEven, seenOdd};
  for (std::size_t odd = 0; odd < 2; ++odd) {
    for (std::uint64_t seen = rowsSeen[odd]; seen != 0; seen &= seen - 1) {
      const auto index = static_cast<std::size_t>(std::countr_zero(seen));
      const auto& row = t.envelopeStep[odd][index / 4][index % 4];
      for (std::size_t r = 0; r < 64; ++r) steps[r] |= row[r];
    }
  }
  settled_.fill(false);
  // Short blocks (a frame at a time) are not worth setting lanes up for.
  constexpr int laneFrames = 16;
  if (path_ != CorePath::scalar && frames >= laneFrames) {
    runLanes(frames, steps, magnitudes);
  } else {
    if (lanesUsed_) {
      inLanes_.fill(false);
      lanesUsed_ = false;
    }
    for (int u = 0; u < unitCount_; ++u) runUnit(units_[static_cast<std::size_t>(u)], frames, steps, magnitudes);
  }

  sampleCount_ += static_cast<std::uint64_t>(frames);
  tremoloValue_ = static_cast<std::uint8_t>(tremoloAt(sampleCount_));
  noise_ = noise;
}

void FmCore::generate(std::int16_t* interleaved, std::size_t frames) {
  while (frames > 0) {
    // Blocks never cross a vibrato step (every 1024 samples).
    const auto toVibratoStep = static_cast<std::size_t>(1024 - (sampleCount_ & 1023));
    const int n = static_cast<int>(std::min({frames, static_cast<std::size_t>(maxBlock), toVibratoStep}));
    runBlock(n);
    mix(interleaved, n);
    for (auto& out : outputs_) {
      out[0] = out[static_cast<std::size_t>(n)];
      out[1] = out[static_cast<std::size_t>(n + 1)];
    }
    if (csmKeyPending_) {
      // A speech-mode key lasts one sample.
      for (auto& op : ops_) op.csmKey = false;
      csmKeyPending_ = false;
      dirty_ = true;
    }
    interleaved += 2 * n;
    frames -= static_cast<std::size_t>(n);
  }
}

}  // namespace ktr::opl
