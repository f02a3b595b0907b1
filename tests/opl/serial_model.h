#pragma once
// A plain model of the chip's synthesis that steps operator by operator, one sample
// at a time, in the chip's own order, latching the outputs where the chip does. It
// is slow and obvious; the block-wise core in opl/ must give exactly its samples.
#include <array>
#include <cstddef>
#include <cstdint>

#include "opl/core.h"  // operatorCount, channelCount

namespace ktr::opl {


class SerialModel {
 public:
  // The OPL2 ignores the second register set and gates waveform writes with WSE.
  explicit SerialModel(bool opl3);
  void reset();
  // reg 0x000-0x1FF; timer registers are not handled here.
  void write(std::uint16_t reg, std::uint8_t value);
  // Interleaved A/B frames.
  void generate(std::int16_t* interleaved, std::size_t frames);
  // CSM: a timer 1 overflow keys every channel on and off again.
  bool csmEnabled() const { return csm_; }
  void csmKey();

 private:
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
    // envelope generator
    EgStage stage = EgStage::release;
    std::uint16_t level = 511;
    // phase generator
    std::uint32_t phase = 0;  // 19-bit accumulator, top 10 bits are the waveform phase
    // Operator whose output of this sample is the phase input: none, this operator
    // itself (its feedback), or an operator computed before it. Set when C0 or BD
    // is written, not when the pairing or NEW changes.
    std::int8_t modulator = -1;
    // output, and the one before (for feedback)
    std::int16_t out = 0, previous = 0;
  };

  // What a channel is, as 0x104, 0x105 and the rhythm bit make it at their writes.
  enum class Kind : std::uint8_t { twoOp, fourOpFirst, fourOpSecond, drum };
  struct Channel {
    std::uint16_t fnum = 0;
    std::uint8_t block = 0;
    std::uint8_t keyScaleNumber = 0;  // taken when A0/B0 is written, with NTS of then
    std::uint8_t feedback = 0;
    bool additive = false;
    std::uint8_t outputs = 0x3;  // bit 0 = A, bit 1 = B, resolved at the C0 write
    Kind kind = Kind::twoOp;
    // The connection latched at the C0 write: CNT alone (2-op), or fourOpAlgorithm
    // plus CNT1 * 2 + CNT2 on the second channel of a pair (fourOpLead on the first).
    std::uint8_t algorithm = 0;
    std::array<std::int8_t, 4> heard{-1, -1, -1, -1};  // operators summed, repeats count
  };
  static constexpr std::uint8_t fourOpAlgorithm = 4, fourOpLead = 8;

  void step(std::int16_t& a, std::int16_t& b);
  void computeOperator(int index);
  void connect(int channel);
  void writeRhythm(std::uint8_t value);
  void writeConnection(int channel, std::uint8_t value);
  void writePitch(int channel, unsigned addr, std::uint8_t value);
  void reweigh();
  int envelopeStep(int rate) const;
  int mix(bool outputB) const;
  int pairOf(int channel) const;

  bool opl3_;
  std::array<Operator, operatorCount> ops_{};
  std::array<Channel, channelCount> channels_{};
  // Per operator: how many times outputs A and B sum it.
  std::array<std::int8_t, operatorCount> weightA_{}, weightB_{};

  bool newMode_ = false;
  bool waveSelectEnable_ = false;
  bool noteSelect_ = false;
  bool csm_ = false;
  bool deepTremolo_ = false, deepVibrato_ = false, rhythm_ = false;
  std::uint8_t rhythmKeys_ = 0;
  std::uint8_t fourOp_ = 0;

  std::uint64_t sampleCount_ = 0;
  std::uint8_t tremoloValue_ = 0;
  std::uint32_t noise_ = 1;
  std::uint8_t hiHatBits_ = 0;    // phase bits 2, 3, 7, 8 of the hi-hat this sample
  std::uint16_t cymbalPhase_ = 0; // cymbal phase of the latest sample it was computed
  std::int16_t pendingB_ = 0;
};

}  // namespace ktr::opl
