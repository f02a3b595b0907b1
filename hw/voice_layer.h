#pragma once
// The musical requests the Sequencer and the editors make of numbered FM voices.
// The VoiceController implements them on the chip; tests substitute a recorder.
//
// Concurrency: called from the tick and from the main loop; main-loop callers hold
// the InterruptLock around each call.
#include <cstdint>

#include "song/song.h"

namespace ktr {

class VoiceLayer {
 public:
  virtual ~VoiceLayer() = default;
  virtual void setRhythmMode(bool on) = 0;
  virtual void loadVoiceInstrument(int voice, const VoiceData& data) = 0;
  virtual void setVoiceLevel(int voice, int level) = 0;      // 0..127, larger taken as 127
  virtual void setVoiceBend(int voice, int bend) = 0;        // 0..16383, 8192 = none
  virtual void setVoicePanning(int voice, std::uint8_t bits) = 0;  // 0x10 L, 0x20 R, 0x30 both
  virtual void voiceKeyOn(int voice, int key) = 0;           // key = note + 11
  virtual void voiceKeyOff(int voice) = 0;
  // A four-operator voice on the voice's pair of joined channels. Where it has none
  // (an OPL2, a voice beyond the pairs) the voice takes the first two operators and
  // the result is false.
  virtual bool loadFourOperatorVoice(int voice, const FourOperatorVoice& data) {
    loadVoiceInstrument(voice, data.firstHalf());
    return false;
  }
};

// Voices 0-2 (tracks 1-3) each have a pair of channels of the OPL3's second
// register set, which no other voice uses: 9+12, 10+13, 11+14.
inline constexpr int fourOperatorVoiceCount = 3;
constexpr bool voiceTakesFourOperators(int voice) { return voice >= 0 && voice < fourOperatorVoiceCount; }

inline constexpr std::uint8_t panLeft = 0x10;
inline constexpr std::uint8_t panRight = 0x20;
inline constexpr std::uint8_t panBoth = 0x30;
inline constexpr int bendCentre = 8192;

}  // namespace ktr
