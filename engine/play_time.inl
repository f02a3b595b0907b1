// The play-time walk: the song walked along its order list as Song mode plays it,
// row by row, with the first-tick effects (so A and T count where they happen) and
// no notes, until it runs off its order list or jumps back. Included once, by
// sequencer.cpp, before the engine's instantiations.

namespace ktr {

namespace walking {

class NoVoices final : public VoiceLayer {
 public:
  void setRhythmMode(bool) override {}
  void loadVoiceInstrument(int, const VoiceData&) override {}
  void setVoiceLevel(int, int) override {}
  void setVoiceBend(int, int) override {}
  void setVoicePanning(int, std::uint8_t) override {}
  void voiceKeyOn(int, int) override {}
  void voiceKeyOff(int) override {}
};

class NoTimer final : public TimerControl {
 public:
  void setTimerDivisor(std::uint32_t) override {}
  std::uint32_t timeOfDayMs() override { return 0; }
};

}  // namespace walking

template <class Source>
PlayTime BasicSequencer<Source>::walkPlayTime(const Source& source, const CancelPoll& cancelRequested) {
  walking::NoVoices voices;
  walking::NoTimer timer;
  pc::InterruptLine line;
  BasicSequencer walker(source, voices, timer, line);
  walker.stop();
  return walker.walk(cancelRequested);
}

template <class Source>
PlayTime BasicSequencer<Source>::walk(const CancelPoll& cancelRequested) {
  state_.orderIndex = 0;
  state_.row = 0;
  state_.jumpPending = 1;
  state_.jumpOrder = 0;
  state_.jumpRow = 0;
  state_.playMode = playSongMode;
  PlayTime time;
  PassGuard pass;
  while (!(cancelRequested && cancelRequested())) {
    state_.row = static_cast<std::uint16_t>(state_.row + 1);
    if (state_.row >= rowsPerTrack) {
      state_.row = 0;
      state_.orderIndex = static_cast<std::uint16_t>(state_.orderIndex + 1);
    }
    if (state_.jumpPending != 0) {
      if (state_.jumpRow != jumpKeep) state_.row = state_.jumpRow;
      if (state_.jumpOrder != jumpKeep) state_.orderIndex = state_.jumpOrder;
      state_.jumpPending = 0;
    }
    if (!namesPattern(source_.orderEntry(state_.orderIndex))) {
      time.result = PlayTimeResult::ending;
      break;
    }
    if (pass.playedBefore(state_.orderIndex, state_.row)) {
      time.result = PlayTimeResult::repeat;
      break;
    }
    const bool repeats = jumpsBack(source_, state_.orderIndex, state_.row);
    processRowEffects();
    time.totalMs += (1000.0 / tickRateForTempo(source_.tempo())) * ticksPerRow(source_.speed());
    if (repeats) {
      time.result = PlayTimeResult::repeat;
      break;
    }
  }
  state_.playMode = playStopped;
  return time;
}

}  // namespace ktr
