#pragma once
// Musical requests on numbered FM voices, turned into register writes through the
// OplDriver: instruments, levels, pitch bends, OPL3 panning, keys, and the two
// voice layouts (9 melodic voices, or 6 melodic voices and 5 rhythm voices).
//
// Concurrency: each public operation holds the InterruptLock from its first state
// change to its last register write, so a main-loop call (auditioning, mute, stop)
// is atomic against the tick, including the 0xC0 read-modify-write of the panning.
// The tick holds the line already and re-enters it.
#include <array>
#include <cstdint>

#include "hw/opl_driver.h"
#include "hw/voice_layer.h"
#include "song/song.h"

namespace ktr {

class VoiceController final : public VoiceLayer {
 public:
  explicit VoiceController(OplDriver& driver);

  void initChip();
  void shutdownChip();

  void setRhythmMode(bool on) override;
  void loadVoiceInstrument(int voice, const VoiceData& data) override;
  void setVoiceLevel(int voice, int level) override;
  void setVoiceBend(int voice, int bend) override;
  void setVoicePanning(int voice, std::uint8_t bits) override;
  void voiceKeyOn(int voice, int key) override;
  void voiceKeyOff(int voice) override;
  bool loadFourOperatorVoice(int voice, const FourOperatorVoice& data) override;

  // Keys the voice off and lets its operators release at the chip's fastest rate, so
  // it falls silent within milliseconds whatever its instrument's release; the next
  // instrument load writes the instrument's own rate again.
  void releaseNow(int voice);

  bool rhythmMode() const { return rhythmMode_; }
  int voiceKeyNumber(int voice) const { return voices_.at(static_cast<std::size_t>(voice)).keyNumber; }
  // The voice sounds on its pair of channels.
  bool voicePaired(int voice) const {
    return voiceTakesFourOperators(voice) && paired_[static_cast<std::size_t>(voice)].on;
  }
  int voiceLevel(int voice) const { return voices_.at(static_cast<std::size_t>(voice)).level; }

 private:
  struct OperatorState {
    OperatorParams params;
    std::uint8_t wave = 0;
  };
  struct VoiceState {
    int keyNumber = 0;
    int bend = bendCentre;
    std::uint8_t keyOn = 0;
    int level = 0;
    std::uint8_t blockByte = 0;
    std::uint8_t panBits = panBoth;
  };

  bool voiceExists(int voice) const;
  bool isRhythmVoice(int voice) const;
  const std::array<int, 2>& operatorsOf(int voice) const;

  void loadOperator(int slot, const OperatorParams& params, std::uint8_t wave);
  void loadDefaultOperators();
  void writeLevel(int slot);
  void writeOutputBits(int voice);
  void updateFrequency(int voice);
  void writeRhythmRegister();
  void silenceAll();
  // The voice's pair: levels, output bits, and leaving it for its own channel.
  void writePairLevel(int voice, int op);
  void writePairOutputBits(int voice);
  void unpair(int voice);
  void loadTwoOperators(int voice, const VoiceData& data);

  OplDriver& driver_;
  std::array<OperatorState, 18> operators_{};
  std::array<VoiceState, 11> voices_{};
  struct PairState {
    bool on = false;
    std::array<OperatorParams, 4> params{};
    int algorithm = 0;
  };
  std::array<PairState, fourOperatorVoiceCount> paired_{};
  std::uint8_t fourOperatorBits_ = 0;  // second set's register 0x04
  bool rhythmMode_ = false;
  std::uint8_t rhythmBits_ = 0;
};

}  // namespace ktr
