#include "tests/opl/serial_model.h"

#include <algorithm>
#include <bit>

#include "opl/tables.h"

namespace ktr::opl {
namespace {

// Attenuations at or above this many log steps shift the significand out entirely.
constexpr int silentAttenuation = 12 * 256;
constexpr std::uint16_t negativeBit = 0x8000;
constexpr std::uint16_t silentWave = 0x1000;

struct Tables {
  // Waveform 0..7 at phase 0..1023: attenuation in log steps, negativeBit for the
  // ones' complemented half-waves.
  std::array<std::array<std::uint16_t, 1024>, 8> wave{};
  // Operator magnitude for a total attenuation below silentAttenuation.
  std::array<std::uint16_t, silentAttenuation> magnitude{};
};

std::uint16_t sineQuarter(unsigned p) {
  const auto& rom = logSinRom();
  const unsigned q = p & 255;
  return (p & 256) ? rom[255 - q] : rom[q];
}

Tables buildTables() {
  Tables t;
  for (unsigned p = 0; p < 1024; ++p) {
    const bool secondHalf = p >= 512;
    const std::uint16_t s = sineQuarter(p);
    // The doubled-rate shapes mirror the phase before doubling it, so their falling
    // quarters read one ROM entry further down than a plain doubled phase would.
    const auto& rom = logSinRom();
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
  return t;
}

const Tables& tables() {
  static const Tables t = buildTables();
  return t;
}

constexpr int rhythmBassDrum = 0x10, rhythmSnare = 0x08, rhythmTom = 0x04, rhythmCymbal = 0x02,
              rhythmHiHat = 0x01;

// Rhythm operators of the first set (slot numbers in computing order).
constexpr int bassDrumModulator = 12, hiHatSlot = 13, tomSlot = 14, bassDrumCarrier = 15,
              snareSlot = 16, cymbalSlot = 17;

// Output A is latched after this operator, output B after the second.
constexpr int latchA = 14, latchB = 18 + 14;

std::int16_t clip16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

SerialModel::SerialModel(bool opl3) : opl3_(opl3) {
  tables();
  reset();
}

void SerialModel::reset() {
  ops_ = {};
  channels_ = {};
  newMode_ = waveSelectEnable_ = noteSelect_ = csm_ = false;
  deepTremolo_ = deepVibrato_ = rhythm_ = false;
  rhythmKeys_ = fourOp_ = 0;
  sampleCount_ = 0;
  tremoloValue_ = 0;
  noise_ = 1;
  hiHatBits_ = 0;
  cymbalPhase_ = 0;
  pendingB_ = 0;
  for (int ch = 0; ch < channelCount; ++ch) connect(ch);
  reweigh();
}

int SerialModel::pairOf(int channel) const {
  const int c = channel % 9;
  return channel - c + (c < 3 ? c + 3 : c - 3);
}

void SerialModel::write(std::uint16_t reg, std::uint8_t v) {
  const unsigned set = (reg >> 8) & 1;
  const unsigned addr = reg & 0xFF;
  if (set == 1 && !opl3_) return;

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
      // Pairs (or parts) channels for key-on and pitch writes, and connects them
      // anew from their latched CNT bits; with NEW clear they connect as 2-op.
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
      reweigh();
      break;
    case 0x105:
      newMode_ = v & 1;
      break;
    default:
      break;
  }
}

void SerialModel::writePitch(int ch, unsigned kind, std::uint8_t v) {
  Channel& c = channels_[static_cast<std::size_t>(ch)];
  // The second channel of a 4-op pair takes no pitch and no key of its own.
  if (newMode_ && c.kind == Kind::fourOpSecond) return;
  if (kind == 0xA0) {
    c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | v);
  } else {
    c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((v & 3) << 8));
    c.block = (v >> 2) & 7;
  }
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

void SerialModel::writeConnection(int ch, std::uint8_t v) {
  Channel& c = channels_[static_cast<std::size_t>(ch)];
  c.feedback = (v >> 1) & 7;
  c.additive = v & 1;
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
  reweigh();
}

void SerialModel::writeRhythm(std::uint8_t v) {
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
  ops_[bassDrumModulator].drumKey = ops_[bassDrumCarrier].drumKey = rhythm_ && (v & rhythmBassDrum);
  ops_[hiHatSlot].drumKey = rhythm_ && (v & rhythmHiHat);
  ops_[snareSlot].drumKey = rhythm_ && (v & rhythmSnare);
  ops_[tomSlot].drumKey = rhythm_ && (v & rhythmTom);
  ops_[cymbalSlot].drumKey = rhythm_ && (v & rhythmCymbal);
  reweigh();
}

void SerialModel::csmKey() {
  // Every operator is keyed for one sample, then released.
  for (auto& op : ops_) op.csmKey = true;
}

// Sets the modulation inputs (and, but for drums, the heard operators) of a channel
// from its latched connection.
void SerialModel::connect(int ch) {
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
    // This is the pair's second channel; operators 1-2 are the first channel's.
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

void SerialModel::reweigh() {
  weightA_.fill(0);
  weightB_.fill(0);
  for (const Channel& c : channels_) {
    for (const std::int8_t op : c.heard) {
      if (op < 0) continue;
      if (c.outputs & 1) ++weightA_[static_cast<std::size_t>(op)];
      if (c.outputs & 2) ++weightB_[static_cast<std::size_t>(op)];
    }
  }
}

// Envelope step size (0, 1, 2 or 4) of an effective rate 0..63 in this sample.
int SerialModel::envelopeStep(int rate) const {
  const int rh = rate >> 2, rl = rate & 3;
  if (rh == 0) return 0;
  const bool active = (sampleCount_ & 1) != 0;
  const std::uint64_t counter = (sampleCount_ >> 1) - 1;
  if (rh < 12) {
    if (!active || counter == 0) return 0;
    const int position = std::countr_zero(counter);
    const bool base = position == 11 - rh;
    const bool extra2 = (rl & 2) && position == 12 - rh;
    const bool extra1 = (rl & 1) && position == 13 - rh;
    return (base || extra2 || extra1) ? 1 : 0;
  }
  const unsigned phase = (sampleCount_ >> 1) & 3;
  const bool extra = (rl == 1 && phase == 1) || (rl == 2 && (phase & 1)) || (rl == 3 && phase != 0);
  switch (rh) {
    case 12:
      return (active || extra) ? 1 : 0;
    case 13:
      return extra ? 2 : 1;
    case 14:
      return extra ? 4 : 2;
    default:
      return 4;
  }
}

void SerialModel::computeOperator(int index) {
  const auto& t = tables();
  Operator& op = ops_[static_cast<std::size_t>(index)];
  const int set = index / 18, slot = index % 18;
  const Channel& pitch = channels_[static_cast<std::size_t>(set * 9 + channelOfSlot(slot))];

  // Modulation input from this sample's outputs so far, or the operator's own
  // feedback (at its own channel's FB).
  int mod = 0;
  if (op.modulator == index) {
    if (pitch.feedback) mod = (op.out + op.previous) >> (9 - pitch.feedback);
  } else if (op.modulator >= 0) {
    mod = ops_[static_cast<std::size_t>(op.modulator)].out;
  }

  // Attenuation from the envelope as it stands before this sample's update.
  int kslAtt = 0;
  if (op.ksl) {
    const int k = 8 * pitch.block - keyScaleLevelBase[pitch.fnum >> 6];
    if (k > 0) kslAtt = k << keyScaleLevelShift[op.ksl];
  }
  const int envelope = op.level + 4 * op.tl + kslAtt + (op.am ? tremoloValue_ : 0);

  // Envelope update.
  const bool keyed = op.channelKey || op.drumKey || op.csmKey;
  op.csmKey = false;
  const int ks = op.ksr ? pitch.keyScaleNumber : pitch.keyScaleNumber >> 2;
  const auto rateOf = [ks](int r) { return r == 0 ? 0 : std::min(63, 4 * r + ks); };
  // A key-on is seen only in release; that sample makes no step of its own.
  const bool restart = keyed && op.stage == EgStage::release;
  const bool instant = (rateOf(op.ar) >> 2) == 15;
  // Near silence (top six bits set) outside the attack the envelope is off.
  const bool off = op.level >= 504;
  int level = op.level;
  if (restart && instant) {
    level = 0;
  } else if (off && !restart && op.stage != EgStage::attack) {
    level = 511;
  }
  const bool stepping = !off && !restart;
  switch (op.stage) {
    case EgStage::attack: {
      if (op.level == 0) {
        op.stage = EgStage::decay;
      } else if (keyed && !instant) {
        // An AR raised to 15 during an attack stalls it until the next key-on; a
        // key-off makes no attack step.
        const int k = envelopeStep(rateOf(op.ar));
        if (k) {
          const int shift = k == 1 ? 3 : k == 2 ? 2 : 1;
          level = op.level + ((~op.level) >> shift);
        }
      }
      break;
    }
    case EgStage::decay:
      // Equality, so a sustain level lowered below the current level is never met.
      if ((op.level >> 4) == op.sustainTarget) {
        op.stage = EgStage::sustain;
      } else if (stepping) {
        level += envelopeStep(rateOf(op.dr));
      }
      break;
    case EgStage::sustain:
      if (stepping && !op.egt) level += envelopeStep(rateOf(op.rr));
      break;
    case EgStage::release:
      if (stepping) level += envelopeStep(rateOf(op.rr));
      break;
  }
  op.level = static_cast<std::uint16_t>(level & 511);
  const bool resetPhase = restart;
  if (restart) op.stage = EgStage::attack;
  if (!keyed) op.stage = EgStage::release;

  // Phase: the accumulator as it was, then this sample's increment.
  unsigned p = op.phase >> 9;
  int fnum = pitch.fnum;
  if (op.vib) {
    const int r = fnum >> 7;
    const unsigned vphase = (sampleCount_ >> 10) & 7;
    int offset = (vphase & 3) == 2 ? r : (vphase & 1) ? r >> 1 : 0;
    if (!deepVibrato_) offset >>= 1;
    if (vphase & 4) offset = -offset;
    fnum += offset;
  }
  const std::uint32_t base = (static_cast<std::uint32_t>(fnum) << pitch.block) >> 1;
  const std::uint32_t inc = (base * doubledMultiplier[op.mult]) >> 1;
  if (resetPhase) op.phase = 0;
  op.phase = (op.phase + inc) & 0x7FFFF;

  const int drum = rhythm_ && set == 0 ? slot : -1;
  switch (drum) {
    default:
      p = (p + static_cast<unsigned>(mod)) & 1023;
      break;
    case hiHatSlot: {
      const unsigned h2 = (p >> 2) & 1, h3 = (p >> 3) & 1, h7 = (p >> 7) & 1;
      hiHatBits_ = static_cast<std::uint8_t>(p >> 2);  // keep bits 2.. for snare and cymbal
      const unsigned t3 = (cymbalPhase_ >> 3) & 1, t5 = (cymbalPhase_ >> 5) & 1;
      const unsigned x = (h2 ^ h7) | (h3 ^ t5) | (t3 ^ t5);
      const unsigned n = (noise_ >> 13) & 1;
      p = (x << 9) | ((x ^ n) ? 0xD0u : 0x34u);
      break;
    }
    case snareSlot: {
      const unsigned h8 = (hiHatBits_ >> 6) & 1;
      const unsigned n = (noise_ >> 16) & 1;
      p = (h8 << 9) | ((h8 ^ n) << 8);
      break;
    }
    case cymbalSlot: {
      cymbalPhase_ = static_cast<std::uint16_t>(p);
      const unsigned h2 = hiHatBits_ & 1, h3 = (hiHatBits_ >> 1) & 1, h7 = (hiHatBits_ >> 5) & 1;
      const unsigned t3 = (p >> 3) & 1, t5 = (p >> 5) & 1;
      const unsigned x = (h2 ^ h7) | (h3 ^ t5) | (t3 ^ t5);
      p = (x << 9) | 0x80u;
      break;
    }
  }

  const std::uint16_t wave = t.wave[op.ws][p];
  const int attenuation = (wave & 0x1FFF) + (envelope << 3);
  const int magnitude = attenuation >= silentAttenuation ? 0 : t.magnitude[static_cast<std::size_t>(attenuation)];
  op.previous = op.out;
  op.out = static_cast<std::int16_t>((wave & negativeBit) ? ~magnitude : magnitude);
}

int SerialModel::mix(bool outputB) const {
  int sum = 0;
  for (int i = 0; i < operatorCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    sum += (outputB ? weightB_[k] : weightA_[k]) * ops_[k].out;
  }
  return sum;
}

void SerialModel::step(std::int16_t& a, std::int16_t& b) {
  int sumA = 0;
  for (int i = 0; i < operatorCount; ++i) {
    computeOperator(i);
    if (i == latchA) sumA = mix(false);
    if (i == latchB) {
      b = pendingB_;
      pendingB_ = clip16(mix(true));
    }
  }
  a = clip16(sumA);
  ++sampleCount_;
  // Tremolo: a triangle 0..105..1 moving every 64 samples, for the next sample.
  const unsigned position = (sampleCount_ >> 6) % 210;
  const unsigned triangle = position <= 105 ? position : 210 - position;
  tremoloValue_ = static_cast<std::uint8_t>(deepTremolo_ ? triangle >> 2 : triangle >> 4);
  // Noise: 36 advances of the shift register, nine at a time.
  for (int k = 0; k < 4; ++k) {
    noise_ = (noise_ >> 9) | (((noise_ ^ (noise_ >> 14)) & 0x1FF) << 14);
  }
}

void SerialModel::generate(std::int16_t* interleaved, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) step(interleaved[2 * f], interleaved[2 * f + 1]);
}

}  // namespace ktr::opl
