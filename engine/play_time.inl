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
  const int lastEntry = source_.orderLength() - 1;
  PlayTime time;
  bool counted = false;
  while (!(cancelRequested && cancelRequested())) {
    const unsigned fromOrder = state_.orderIndex;
    const unsigned fromRow = state_.row;
    state_.row = static_cast<std::uint16_t>(state_.row + 1);
    if (state_.row >= rowsPerTrack) {
      state_.row = 0;
      state_.orderIndex = static_cast<std::uint16_t>(state_.orderIndex + 1);
    }
    if (state_.jumpPending != 0) {
      if (state_.jumpRow != jumpKeep) state_.row = state_.jumpRow;
      if (state_.jumpOrder != jumpKeep) state_.orderIndex = state_.jumpOrder;
      state_.jumpPending = 0;
      // A jump back that no B or C announced (BFF keeps the entry and returns to row
      // 0; C breaks to entry 0 when the order length is stale) would walk forever.
      const bool back = state_.orderIndex < fromOrder ||
                        (state_.orderIndex == fromOrder && state_.row <= fromRow);
      if (counted && back) {
        time.result = PlayTimeResult::repeat;
        break;
      }
    }
    if (!namesPattern(source_.orderEntry(state_.orderIndex))) {
      time.result = PlayTimeResult::ending;
      break;
    }
    const unsigned pattern = source_.orderEntry(state_.orderIndex);
    bool repeats = false;
    const int tracks = source_.trackCount();
    for (int t = 0; t < tracks && !repeats; ++t) {
      const PatternCell& cell = source_.cell(pattern, t, state_.row);
      repeats = (cell.effect == 'B' && cell.effectParam <= state_.orderIndex) ||
                (cell.effect == 'C' && lastEntry <= static_cast<int>(state_.orderIndex));
    }
    processRowEffects();
    time.totalMs += (1000.0 / tickRateForTempo(source_.tempo())) * source_.speed();
    counted = true;
    if (repeats) {
      time.result = PlayTimeResult::repeat;
      break;
    }
  }
  state_.playMode = playStopped;
  return time;
}

}  // namespace ktr
