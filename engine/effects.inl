// The pattern effects: the first-tick part of each letter on the row tick, before
// the row's notes, and the every-tick part on every tick, the row tick included.
// Included once, by sequencer.cpp, before the engine's instantiations.

namespace ktr {

namespace effects {

constexpr int lowestPitch = 64;
constexpr int highestPitch = 3103;
constexpr int highestVolume = 64;
constexpr int highestGlobalVolume = 100;

constexpr int high(std::uint8_t param) { return param >> 4; }
constexpr int low(std::uint8_t param) { return param & 15; }

// Q's volume modifiers by x: v × num / den + add, truncating.
struct VolumeModifier {
  int num;
  int den;
  int add;
};
constexpr std::array<VolumeModifier, 16> retriggerVolume = {{
    {1, 1, 0},   // 0 unchanged
    {1, 1, -1},  // 1
    {1, 1, -2},  // 2
    {1, 1, -4},  // 3
    {1, 1, -8},  // 4
    {1, 1, -16}, // 5
    {2, 3, 0},   // 6 × 2/3
    {1, 2, 0},   // 7 × 1/2
    {1, 1, 0},   // 8 unchanged
    {1, 1, 1},   // 9
    {1, 1, 2},   // A
    {1, 1, 4},   // B
    {1, 1, 8},   // C
    {1, 1, 16},  // D
    {3, 2, 0},   // E × 3/2
    {2, 1, 0},   // F × 2
}};

// The letters whose active flag a row clears unless it carries one of the keepers.
struct ActiveRule {
  char letter;
  char keep1;
  char keep2;
};
constexpr std::array<ActiveRule, 5> activeRules = {{
    {'F', 'F', 'F'},
    {'G', 'G', 'L'},
    {'H', 'H', 'K'},
    {'P', 'P', 'P'},
    {'R', 'R', 'R'},
}};

}  // namespace effects

template <class Source>
std::uint8_t BasicSequencer<Source>::withMemory(int track, char letter, std::uint8_t param) {
  EffectSlot& slot = state_.tracks[static_cast<std::size_t>(track)].slot(letter);
  if (param == 0) param = slot.lastParam;
  slot.lastParam = param;
  return param;
}

template <class Source>
int BasicSequencer<Source>::pitch(int track) const {
  const auto i = static_cast<std::size_t>(track);
  return state_.trackNote[i] * 32 + state_.trackFine[i];
}

template <class Source>
void BasicSequencer<Source>::writePitch(int track, int value) {
  const auto i = static_cast<std::size_t>(track);
  state_.trackNote[i] = static_cast<std::uint8_t>(value / 32);
  state_.trackFine[i] = static_cast<std::uint8_t>(value % 32);
  voices_.voiceKeyOn(track, state_.trackNote[i] + 11);
  voices_.setVoiceBend(track, state_.trackFine[i] * 256);
}

template <class Source>
void BasicSequencer<Source>::processRowEffects() {
  unsigned pattern = 0;
  if (!currentPattern(pattern)) {
    stop();
    return;
  }
  const int tracks = source_.trackCount();
  for (int t = 0; t < tracks; ++t) {
    const PatternCell& cell = source_.cell(pattern, t, state_.row);
    TrackState& ts = state_.tracks[static_cast<std::size_t>(t)];
    for (const effects::ActiveRule& rule : effects::activeRules) {
      if (cell.effect != rule.keep1 && cell.effect != rule.keep2) ts.slot(rule.letter).active = 0;
    }
    rowEffect(t, cell);
  }
}

template <class Source>
void BasicSequencer<Source>::processTickEffects() {
  unsigned pattern = 0;
  if (!currentPattern(pattern)) {
    stop();
    return;
  }
  const int tracks = source_.trackCount();
  for (int t = 0; t < tracks; ++t) tickEffect(t, source_.cell(pattern, t, state_.row));
}

template <class Source>
void BasicSequencer<Source>::rowEffect(int t, const PatternCell& cell) {
  const std::uint8_t param = cell.effectParam;
  const auto i = static_cast<std::size_t>(t);
  TrackState& ts = state_.tracks[i];
  switch (cell.effect) {
    case 'A':
      if (param != 0) source_.setSpeed(param);
      break;
    case 'B':
      state_.jumpPending = 1;
      state_.jumpRow = 0;
      state_.jumpOrder = state_.playMode == playSongMode ? param : jumpKeep;
      break;
    case 'C':
      if (param >= rowsPerTrack) break;
      state_.jumpPending = 1;
      if (state_.playMode == playPatternMode) {
        state_.jumpRow = 0;
        state_.jumpOrder = jumpKeep;
      } else {
        state_.jumpRow = param;
        const unsigned next = state_.orderIndex + 1u;
        state_.jumpOrder =
            static_cast<std::uint16_t>(namesPattern(source_.orderEntry(next)) ? next : 0);
      }
      break;
    case 'D':
      volumeSlideRow(t, withMemory(t, 'D', param));
      break;
    case 'E': {
      const std::uint8_t p = withMemory(t, 'E', param);
      int value = pitch(t);
      if (effects::high(p) == 15 && effects::low(p) != 0) value -= effects::low(p);
      if (effects::high(p) != 0 && effects::low(p) == 15) value += effects::high(p);
      writePitch(t, std::clamp(value, effects::lowestPitch, effects::highestPitch));
      break;
    }
    case 'F':
      if (param > 63) break;
      if (cell.note != noteNone && cell.note != noteKeyOff) ts.slot('F').active = 1;
      state_.trackFine[i] = param;
      voices_.setVoiceBend(t, param * 256);
      break;
    case 'G':
      portamentoRow(t, cell);
      break;
    case 'H':
      vibratoRow(t, cell, withMemory(t, 'H', param));
      break;
    case 'K':
      vibratoRow(t, cell, withMemory(t, 'H', 0));
      volumeSlideRow(t, withMemory(t, 'D', param));
      break;
    case 'L':
      portamentoRow(t, cell);
      volumeSlideRow(t, withMemory(t, 'D', param));
      break;
    case 'P': {
      const int panning = param == 0x10 ? 1 : (param == 0x01 ? 2 : 0);
      state_.trackPanning[i] = static_cast<std::uint8_t>(panning);
      voices_.setVoicePanning(t, panning == 1 ? panLeft : (panning == 2 ? panRight : panBoth));
      ts.slot('P').active = 1;
      break;
    }
    case 'R':
      tremoloRow(t, cell, withMemory(t, 'R', param));
      break;
    case 'T':
      setTempoEffect(t, param);
      break;
    case 'V':
      state_.globalVolume = static_cast<std::uint8_t>(std::min<int>(param, effects::highestGlobalVolume));
      reapplyVolumes();
      break;
    case 'W':
      globalVolumeSlide(t, param, true);
      break;
    default:
      break;
  }
}

template <class Source>
void BasicSequencer<Source>::tickEffect(int t, const PatternCell& cell) {
  const std::uint8_t param = cell.effectParam;
  switch (cell.effect) {
    case 'D':
      volumeSlideTick(t, withMemory(t, 'D', param));
      break;
    case 'E': {
      const std::uint8_t p = withMemory(t, 'E', param);
      int value = pitch(t);
      if (effects::high(p) == 0 && effects::low(p) != 0) value -= effects::low(p);
      if (effects::high(p) != 0 && effects::low(p) == 0) value += effects::high(p);
      writePitch(t, std::clamp(value, effects::lowestPitch, effects::highestPitch));
      break;
    }
    case 'G':
      portamentoTick(t, param);
      break;
    case 'H':
      vibratoTick(t, param);
      break;
    case 'K':
      vibratoTick(t, 0);
      volumeSlideTick(t, withMemory(t, 'D', param));
      break;
    case 'L':
      portamentoTick(t, 0);
      volumeSlideTick(t, withMemory(t, 'D', param));
      break;
    case 'Q':
      retrigger(t, param);
      break;
    case 'R':
      tremoloTick(t, param);
      break;
    case 'W':
      globalVolumeSlide(t, param, false);
      break;
    default:
      break;
  }
}

// D, and the volume half of K and L. `p` has been through D's memory.
template <class Source>
void BasicSequencer<Source>::volumeSlideRow(int t, std::uint8_t p) {
  int v = state_.trackVolume[static_cast<std::size_t>(t)];
  const int x = effects::high(p);
  const int y = effects::low(p);
  if (x == 15 && y != 0) {
    v = std::max(v - y, 0);
  } else if (x != 0 && y == 15) {
    v = std::min(v + x, effects::highestVolume);
  }
  setVolume(t, v);
}

template <class Source>
void BasicSequencer<Source>::volumeSlideTick(int t, std::uint8_t p) {
  int v = state_.trackVolume[static_cast<std::size_t>(t)];
  const int x = effects::high(p);
  const int y = effects::low(p);
  if (x == 0 && y != 0) v = std::max(v - y, 0);
  if (x != 0 && y == 0) v = std::min(v + x, effects::highestVolume);
  setVolume(t, v);
}

// G, and the pitch half of L.
template <class Source>
void BasicSequencer<Source>::portamentoRow(int t, const PatternCell& cell) {
  const auto i = static_cast<std::size_t>(t);
  TrackState& ts = state_.tracks[i];
  const int sounding = state_.trackNote[i];
  if (sounding == 0) {
    ts.portamento.low = 0;
    return;
  }
  const int target = cell.note;
  if (target == noteNone || target == noteKeyOff) return;
  ts.slot('G').active = 1;
  const int fine = state_.trackFine[i];
  const bool up = target > sounding || (target == sounding && fine < 32);
  if (up) {
    ts.portamento.low = sounding * 32 + fine;
    ts.portamento.high = target * 32 + 31;
    ts.portamento.direction = 1;
  } else {
    ts.portamento.low = target * 32 + 31;
    ts.portamento.high = sounding * 32 + fine;
    ts.portamento.direction = 0;
  }
}

// `param` is G's own (with its memory); L passes 0, i.e. G's remembered speed.
template <class Source>
void BasicSequencer<Source>::portamentoTick(int t, std::uint8_t param) {
  const auto i = static_cast<std::size_t>(t);
  const SweepState& sweep = state_.tracks[i].portamento;
  if (state_.trackNote[i] == 0 || sweep.low == 0) return;
  const int speed = withMemory(t, 'G', param);
  int value = pitch(t) + (sweep.direction == 1 ? speed : -speed);
  value = std::clamp<int>(value, sweep.low, sweep.high);
  writePitch(t, value);
}

// H, and the pitch half of K. `p` has been through H's memory.
template <class Source>
void BasicSequencer<Source>::vibratoRow(int t, const PatternCell& cell, std::uint8_t p) {
  if (p == 0) return;
  TrackState& ts = state_.tracks[static_cast<std::size_t>(t)];
  SweepState& sweep = ts.vibrato;
  const bool hasNote = cell.note != noteNone && cell.note != noteKeyOff;
  const bool continues = !hasNote && p == sweep.lastParam && ts.slot('H').active != 0;
  if (!continues) {
    const int centre = hasNote ? cell.note * 32 + 32 : pitch(t);
    const int depth = effects::low(p) * 2;
    sweep.low = centre - depth > effects::lowestPitch ? centre - depth : effects::lowestPitch;
    sweep.high = centre + depth < effects::highestPitch ? centre + depth : effects::highestPitch;
    sweep.lastParam = p;
  }
  ts.slot('H').active = 1;
}

template <class Source>
void BasicSequencer<Source>::vibratoTick(int t, std::uint8_t param) {
  TrackState& ts = state_.tracks[static_cast<std::size_t>(t)];
  if (ts.slot('H').active == 0) return;
  const int speed = effects::high(withMemory(t, 'H', param));
  SweepState& sweep = ts.vibrato;
  int value = pitch(t) + (sweep.direction == 1 ? -speed : speed);
  if (value <= sweep.low) {
    value = sweep.low;
    sweep.direction = 0;
  }
  if (value >= sweep.high) {
    value = sweep.high;
    sweep.direction = 1;
  }
  writePitch(t, value);
}

template <class Source>
void BasicSequencer<Source>::tremoloRow(int t, const PatternCell& cell, std::uint8_t p) {
  if (p == 0) return;
  const auto i = static_cast<std::size_t>(t);
  TrackState& ts = state_.tracks[i];
  SweepState& sweep = ts.tremolo;
  const bool hasNote = cell.note != noteNone && cell.note != noteKeyOff;
  const bool continues = !hasNote && cell.volume == volumeNone && p == sweep.lastParam &&
                         ts.slot('R').active != 0;
  if (!continues) {
    int centre = state_.trackVolume[i];
    if (cell.volume != volumeNone) {
      centre = cell.volume;
    } else if (namesInstrument(cell.instrument)) {
      centre = source_.defaultVolume(cell.instrument);
    }
    const int depth = effects::low(p) * 2;
    sweep.low = centre - depth > 0 ? centre - depth : 0;
    sweep.high = centre + depth < effects::highestVolume ? centre + depth : effects::highestVolume;
    sweep.direction = sweep.direction != 0 ? 0 : 1;
    sweep.lastParam = p;
  }
  ts.slot('R').active = 1;
}

template <class Source>
void BasicSequencer<Source>::tremoloTick(int t, std::uint8_t param) {
  const auto i = static_cast<std::size_t>(t);
  TrackState& ts = state_.tracks[i];
  if (ts.slot('R').active == 0) return;
  const int speed = effects::high(withMemory(t, 'R', param));
  SweepState& sweep = ts.tremolo;
  int v = state_.trackVolume[i] + (sweep.direction == 1 ? -speed : speed);
  if (v <= sweep.low) {
    v = sweep.low;
    sweep.direction = 0;
  }
  if (v >= sweep.high) {
    v = sweep.high;
    sweep.direction = 1;
  }
  state_.trackVolume[i] = static_cast<std::uint8_t>(v);
  setVolume(t, v);
}

template <class Source>
void BasicSequencer<Source>::retrigger(int t, std::uint8_t param) {
  int interval = effects::low(param);
  if (interval == 0) interval = 1;
  if (state_.tick % interval != 0) return;
  const auto i = static_cast<std::size_t>(t);
  const effects::VolumeModifier& m = effects::retriggerVolume[static_cast<std::size_t>(effects::high(param))];
  const int v = std::clamp(state_.trackVolume[i] * m.num / m.den + m.add, 0, effects::highestVolume);
  voices_.voiceKeyOff(t);
  setVolume(t, v);
  noteOn(t, state_.trackNote[i]);
}

template <class Source>
void BasicSequencer<Source>::setTempoEffect(int t, std::uint8_t param) {
  const std::uint8_t p = withMemory(t, 'T', param);
  int tempo = source_.tempo();
  const int x = effects::high(p);
  const int y = effects::low(p);
  if (x == 0) {
    tempo = tempo - y > 50 ? tempo - y : 50;
  } else if (x == 1) {
    tempo = tempo + y < 255 ? tempo + y : 255;
  } else if (p >= 50) {
    tempo = p;
  }
  source_.setTempo(static_cast<std::uint8_t>(tempo));
  changeTimerRate();
}

template <class Source>
void BasicSequencer<Source>::globalVolumeSlide(int t, std::uint8_t param, bool firstTick) {
  const std::uint8_t p = withMemory(t, 'W', param);
  int g = state_.globalVolume;
  const int x = effects::high(p);
  const int y = effects::low(p);
  if (firstTick) {
    if (x == 15 && y != 0) {
      g = std::max(g - y, 0);
    } else if (x != 0 && y == 15) {
      g = std::min(g + x, effects::highestGlobalVolume);
    }
  } else {
    if (x == 0 && y != 0) {
      g = std::max(g - y, 0);
    } else if (x != 0 && y == 0) {
      g = std::min(g + x, effects::highestGlobalVolume);
    }
  }
  state_.globalVolume = static_cast<std::uint8_t>(g);
  reapplyVolumes();
}

template <class Source>
void BasicSequencer<Source>::reapplyVolumes() {
  const int tracks = source_.trackCount();
  for (int t = 0; t < tracks; ++t) setVolume(t, state_.trackVolume[static_cast<std::size_t>(t)]);
}

}  // namespace ktr
