#pragma once
// The synthesis part of the chip: 36 operators in 18 channels, their envelope and
// phase generators, the LFOs, rhythm mode, 4-operator pairs and the output mix.
//
// The chip computes its 36 operators one after another in every sample and latches
// output A after operator 14 and output B after operator 32. The outputs therefore
// mix this sample's value of some operators with last sample's value of others.
// Since channels only meet in that mix, this core runs each channel (or 4-op pair,
// or rhythm group) through a whole block of samples at once, keeps every
// operator's outputs of the block, and mixes afterwards with the latch timing; the
// samples are the same as stepping operator by operator.
//
// Register writes only land between generate() calls; the derived per-operator
// values are rebuilt lazily before the next block. No allocation, no locks.
#include <array>
#include <cstddef>
#include <cstdint>

#include "opl/chip.h"
#include "opl/lanes.h"

namespace ktr::opl {

inline constexpr int operatorCount = 36;
inline constexpr int channelCount = 18;

class FmCore {
 public:
  // The OPL2 ignores the second register set and gates waveform writes with WSE.
  explicit FmCore(bool opl3);
  void reset();
  // reg 0x000-0x1FF; the timer registers are not handled here.
  void write(std::uint16_t reg, std::uint8_t value);
  // Interleaved A/B frames.
  void generate(std::int16_t* interleaved, std::size_t frames);
  // CSM (OPL2 speech mode): a timer 1 overflow keys every operator for one sample.
  bool csmEnabled() const { return csm_; }
  void csmKey();
  static constexpr int maxBlockFrames = lanes::maxBlock;
  // Bit i set: operator i (first set 0-17, second 18-35) reaches the outputs.
  void setAudibleOperators(std::uint64_t mask) { audible_ = mask; }
  // The caller makes sure the path is available.
  void setPath(CorePath path) { path_ = path; }
  CorePath path() const { return path_; }

 private:
  static constexpr int maxBlock = lanes::maxBlock;

  enum class EgStage : std::uint8_t { attack, decay, sustain, release };

  struct Operator {
    // register fields
    bool am = false, vib = false, egt = false, ksr = false;
    std::uint8_t mult = 0, ksl = 0, tl = 0;
    std::uint8_t ar = 0, dr = 0, sustainTarget = 0, rr = 0;
    std::uint8_t ws = 0;  // as latched at the E0 write
    // Key sources, latched when B0 / BD are written: each operator holds its own,
    // so a later change of the pairing does not move them.
    bool channelKey = false, drumKey = false;
    bool csmKey = false;
    // Operator whose output of this sample is the phase input: none (-1), this
    // operator itself (its feedback), or one computed before it. Set when C0, BD or
    // 0x104 is written.
    std::int8_t modulator = -1;
    // envelope generator
    EgStage stage = EgStage::release;
    std::uint16_t level = 511;
    // phase generator: the 19-bit accumulator in the top bits of 32 (its top 10 bits
    // are the waveform phase)
    std::uint32_t phase = 0;
  };

  // What a channel is, as 0x104 and the rhythm bit make it at their writes.
  enum class Kind : std::uint8_t { twoOp, fourOpFirst, fourOpSecond, drum };
  struct Channel {
    std::uint16_t fnum = 0;
    std::uint8_t block = 0;
    std::uint8_t keyScaleNumber = 0;  // taken when A0/B0 is written, with NTS of then
    std::uint8_t feedback = 0;
    bool additive = false;
    std::uint8_t outputs = 0x3;  // bit 0 = A, bit 1 = B, resolved at the C0 write
    Kind kind = Kind::twoOp;
    // The latched connection: CNT alone (2-op), or fourOpAlgorithm plus CNT1 * 2 +
    // CNT2 on the second channel of a pair (fourOpLead on the first).
    std::uint8_t algorithm = 0;
    std::array<std::int8_t, 4> heard{-1, -1, -1, -1};  // operators summed, repeats count
  };
  static constexpr std::uint8_t fourOpAlgorithm = 4, fourOpLead = 8;

  // What an operator's registers and wiring come to, constant within a block.
  struct Derived {
    std::uint32_t increment = 0;
    std::int32_t baseAttenuation = 0;  // 4*TL + KSL, envelope steps
    std::int32_t amMask = 0;
    const std::uint16_t* wave = nullptr;
    std::uint8_t rates[4] = {0, 0, 0, 0};  // effective rate per EgStage
    std::uint8_t sustainTarget = 0;
    bool instantAttack = false;
    bool keyed = false;
    std::uint8_t feedback = 0;  // FB 1..7, or 0 for none
    std::int8_t weightA = 0, weightB = 0;
    std::uint8_t pitchChannel = 0;
  };

  // A group of operators computed together through a block.
  enum class UnitKind : std::uint8_t { twoOp, fourOp, rhythmHats };
  struct Unit {
    UnitKind kind = UnitKind::twoOp;
    std::uint8_t op[4] = {0, 0, 0, 0};
    bool modulated[4] = {false, false, false, false};  // by the previous operator
  };

  void writePitch(int channel, unsigned kind, std::uint8_t value);
  void writeConnection(int channel, std::uint8_t value);
  void writeRhythm(std::uint8_t value);
  void writeFourOp(std::uint8_t value);
  void connect(int channel);
  static int pairOf(int channel);
  void prepare();
  void updateIncrements();
  void runBlock(int frames);
  template <int modMode, int carMode>
  void runTwoOp(const Unit& unit, int frames, const std::uint16_t* magnitudes);
  template <int mode>
  void runOperator(int index, const std::int16_t* input, int frames, const std::uint16_t* magnitudes);
  using RateSteps = std::array<std::uint8_t, 64>;
  void runRhythmHats(int frames, const RateSteps& steps, const std::uint16_t* magnitudes);
  bool levelHolds(int i, const RateSteps& steps) const;
  int modeOf(int i, const RateSteps& steps, const std::uint16_t* magnitudes);
  int blocksHeld(int i, bool still);
  void tableOutputs(int i, const std::uint16_t* magnitudes);
  void runUnit(const Unit& unit, int frames, const RateSteps& steps, const std::uint16_t* magnitudes);
  void runLanes(int frames, const RateSteps& steps, const std::uint16_t* magnitudes);
  void fillLaneGroup(lanes::Group& g, int group, const Unit* const* chains, int count, int frames, const RateSteps& steps,
                     const std::uint16_t* magnitudes);
  void mix(std::int16_t* interleaved, int frames);
  void mixLanes(std::int16_t* interleaved, int frames);

  bool opl3_;
  CorePath path_ = fastestCorePath();
  std::array<Operator, operatorCount> ops_{};
  std::array<Channel, channelCount> channels_{};

  bool newMode_ = false;
  bool waveSelectEnable_ = false;
  bool noteSelect_ = false;
  bool csm_ = false;
  bool csmKeyPending_ = false;
  bool deepTremolo_ = false, deepVibrato_ = false, rhythm_ = false;
  std::uint8_t rhythmKeys_ = 0;
  std::uint8_t fourOp_ = 0;

  std::uint64_t sampleCount_ = 0;
  std::uint64_t audible_ = ~std::uint64_t{0};
  std::uint8_t tremoloValue_ = 0;  // worked out at the end of the previous sample
  std::uint32_t noise_ = 1;
  std::uint16_t cymbalPhase_ = 0;  // cymbal phase of the latest rhythm-mode sample
  std::int16_t pendingB_ = 0;      // B latched in the last sample, output in the next

  // Derived state, rebuilt when dirty_.
  bool dirty_ = true;
  int vibratoPhase_ = -1;
  std::array<Derived, operatorCount> derived_{};
  std::array<Unit, channelCount> units_{};
  int unitCount_ = 0;

  // Per block: every operator's outputs (two samples of history first), and the
  // chip-wide inputs of each sample.
  std::array<std::array<std::int16_t, maxBlock + 2>, operatorCount> outputs_{};
  // Operators whose outputs are one value for the whole block, history included;
  // only the last two samples of theirs are written.
  std::array<bool, operatorCount> settled_{};
  // Per operator: how long its level has held, and its outputs tabled at a level.
  struct SteadyCache {
    std::int32_t envelope = -1;
    const std::uint16_t* wave = nullptr;
    int blocks = 0;
    std::int32_t tableEnvelope = -1;
    const std::uint16_t* tableWave = nullptr;
  };
  std::array<SteadyCache, operatorCount> steadyCache_{};
  std::array<std::array<std::int16_t, 1024>, operatorCount> steadyTable_{};
  std::array<const std::uint8_t*, maxBlock> envelopeRow_{};
  std::array<std::int32_t, maxBlock> tremolo_{};
  std::array<std::uint32_t, maxBlock> noiseAt_{};
  std::array<std::array<std::int32_t, maxBlock>, 4> hatEnvelopes_{};

  // The vector paths: operators computed in lanes this block (the mix takes their
  // sums instead), those sums, the group being run and its moving levels.
  std::array<bool, operatorCount> inLanes_{};
  bool lanesUsed_ = false;
  std::array<std::int32_t, maxBlock> laneSumA_{}, laneSumB_{};
  static constexpr int maxGroups = (channelCount + 3) / 4;
  std::array<lanes::Group, maxGroups> groups_{};
  lanes::Scratch scratch_{};
  alignas(32) std::array<std::array<std::array<std::array<std::int32_t, lanes::maxWidth>, maxBlock>, lanes::maxStages>,
                         maxGroups> levelRows_{};
};

}  // namespace ktr::opl
