#pragma once
// Test doubles for the voice and timer seams: each call is recorded as a short line
// ("on 3 60", "level 0 127"), so tests compare tables of expected traffic.
#include <cstdint>
#include <string>
#include <vector>

#include "hw/timer_control.h"
#include "hw/voice_layer.h"

namespace ktr::testing {

class RecordingVoiceLayer final : public VoiceLayer {
 public:
  void setRhythmMode(bool on) override { add("rhythm " + std::to_string(on ? 1 : 0)); }
  void loadVoiceInstrument(int voice, const VoiceData& data) override {
    loaded.push_back(data);
    add("load " + std::to_string(voice));
  }
  void setVoiceLevel(int voice, int level) override { add("level", voice, level); }
  void setVoiceBend(int voice, int bend) override { add("bend", voice, bend); }
  void setVoicePanning(int voice, std::uint8_t bits) override { add("pan", voice, bits); }
  void voiceKeyOn(int voice, int key) override { add("on", voice, key); }
  void voiceKeyOff(int voice) override { add("off " + std::to_string(voice)); }
  // "load4 V" when the voice pairs (as the chip's first voices do when `pairs`).
  bool loadFourOperatorVoice(int voice, const FourOperatorVoice& data) override {
    if (!pairs || !voiceTakesFourOperators(voice)) return VoiceLayer::loadFourOperatorVoice(voice, data);
    loadedFour.push_back(data);
    add("load4 " + std::to_string(voice));
    return true;
  }

  // The calls since the last take, and forgets them.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  std::vector<std::string> calls;
  std::vector<VoiceData> loaded;
  std::vector<FourOperatorVoice> loadedFour;
  bool pairs = true;

 private:
  void add(std::string line) { calls.push_back(std::move(line)); }
  void add(const char* op, int voice, int value) {
    add(std::string(op) + " " + std::to_string(voice) + " " + std::to_string(value));
  }
};

class RecordingTimer final : public TimerControl {
 public:
  void setTimerDivisor(std::uint32_t divisor) override { divisors.push_back(divisor); }
  std::uint32_t timeOfDayMs() override { return now; }

  std::vector<std::uint32_t> divisors;
  std::uint32_t now = 0;
};

}  // namespace ktr::testing
