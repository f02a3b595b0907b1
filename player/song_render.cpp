#include "player/song_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ktr {

bool RenderGate::beforeTick(const PlayerSequencer& sequencer) {
  if (ended_) return false;
  const SequencerState& state = sequencer.state();
  if (state.playMode == playStopped) return true;
  if (state.tick + 1 < sequencer.speed()) return true;

  // The row step this tick makes: where it will go (as the Sequencer steps), and
  // whether it ends the pass by the play-time walk's rules.
  const PlayerSongSource& song = sequencer.source();
  unsigned row = state.row + 1u;
  unsigned order = state.orderIndex;
  bool offTheEnd = false;
  if (row >= rowsPerTrack) {
    row = 0;
    ++order;
    if (!namesPattern(song.orderEntry(order))) {
      order = 0;
      offTheEnd = true;
    }
  }
  if (state.jumpPending != 0) {
    if (state.jumpRow != jumpKeep) row = state.jumpRow;
    if (state.jumpOrder != jumpKeep) {
      order = state.jumpOrder;
      offTheEnd = false;
    }
  }
  const bool stops = !namesPattern(song.orderEntry(order));
  const bool first = !started_;
  started_ = true;
  const bool passEnds =
      stops || (!first && (offTheEnd || jumpsBack(song, state.orderIndex, state.row)));
  if (!passEnds && !pass_.playedBefore(order, row)) return true;

  ++passes_;
  if (passEnded_) passEnded_(passes_);
  if (stops || !repeating_) {
    end();
    return false;
  }
  pass_.restart();
  pass_.playedBefore(order, row);
  if (!fading_ && passes_ >= loops_) {
    if (!fade_) {
      end();
      return false;
    }
    fading_ = true;
  }
  return true;
}

void RenderGate::end() {
  ended_ = true;
  // Keys off but keeps the levels, so the release is heard.
  for (int voice = 0; voice < tracksPerPattern; ++voice) voices_.voiceKeyOff(voice);
}

namespace {

constexpr std::size_t blockFrames = 512;

std::uint64_t framesFor(double seconds) {
  return static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * chipRate));
}

// Quiet when each channel stays within a narrow band: a silent chip in rhythm mode
// still puts out the signs of its silent operators, a small residue that wanders a few
// steps below zero and would otherwise hold every tail to its longest.
bool silent(const std::int16_t* interleaved, std::size_t frames) {
  for (std::size_t channel = 0; channel < 2; ++channel) {
    int low = 0;
    int high = 0;
    for (std::size_t f = 0; f < frames; ++f) {
      const int sample = interleaved[2 * f + channel];
      low = std::min(low, sample);
      high = std::max(high, sample);
    }
    if (high - low > silenceSpan) return false;
  }
  return true;
}

// Scales the block linearly from gain `from` at its first frame towards `to`.
void applyRamp(std::int16_t* interleaved, std::size_t frames, std::uint64_t position,
               std::uint64_t rampStart, std::uint64_t rampFrames) {
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint64_t at = position + f;
    double gain = 1.0;
    if (at >= rampStart) {
      const double done = static_cast<double>(at - rampStart) / static_cast<double>(rampFrames);
      gain = std::max(0.0, 1.0 - done);
    }
    for (int c = 0; c < 2; ++c) {
      std::int16_t& sample = interleaved[2 * f + static_cast<std::size_t>(c)];
      sample = static_cast<std::int16_t>(std::lround(sample * gain));
    }
  }
}

}  // namespace

double renderSecondsAtMost(const PlayTime& time, const RenderSettings& settings) {
  const double song = time.totalMs / 1000.0;
  if (time.result != PlayTimeResult::repeat) return song + settings.maxTailSeconds;
  const double passes = song * std::max(1, settings.loops);
  return passes + (settings.fadeSeconds > 0 ? settings.fadeSeconds : settings.maxTailSeconds);
}

std::string audioLengthText(double seconds) {
  const auto whole = static_cast<long long>(std::max(0.0, seconds));
  char text[40];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

RenderResult renderSong(SongPlayer& player, ChipRunner& machine, const RenderSettings& settings,
                        const RenderSink& sink, const RenderProgressSink& progress) {
  RenderResult result;
  const SongSlot& slot = player.slot(0);
  result.playTime = calculatePlayTime(slot, player.trackCount());
  const bool repeating = result.playTime.result == PlayTimeResult::repeat;
  const int loops = std::max(1, settings.loops);
  const std::uint64_t fadeFrames = framesFor(settings.fadeSeconds);
  const std::uint64_t maxTail = std::max<std::uint64_t>(framesFor(settings.maxTailSeconds), chipRate);
  const double songSeconds = result.playTime.totalMs / 1000.0;

  RenderProgress shown;
  shown.totalSeconds = repeating ? songSeconds * loops + settings.fadeSeconds : songSeconds;
  // Guards against a song whose passes never end as the walk said they would.
  const std::uint64_t exact = settings.exactFrames;
  const std::uint64_t limit =
      exact != 0 ? exact
                 : framesFor(songSeconds * (loops + 1) + settings.fadeSeconds + settings.maxTailSeconds + 60.0);

  RenderGate gate(player.voices(), repeating, loops, fadeFrames > 0, settings.passEnded);
  player.setTickGate(&gate);
  player.playSlot(0);

  std::array<std::int16_t, 2 * blockFrames> block{};
  std::uint64_t position = 0;
  std::uint64_t tailStart = 0;   // frame where the song ended, keys off
  std::uint64_t fadeStart = 0;   // frame where the fade began
  std::size_t quietRun = 0;
  bool inTail = false;
  bool inFade = false;
  std::uint64_t lastReport = 0;

  while (position < limit) {
    if (!inTail && gate.ended()) {
      inTail = true;
      tailStart = position;
      result.songFrames = position;
    }
    if (!inFade && !inTail && gate.fading()) {
      inFade = true;
      fadeStart = position;
      result.songFrames = position;
    }
    if (exact == 0) {
      if (inFade && position >= fadeStart + fadeFrames) break;
      if (inTail && (quietRun >= silenceFrames || position >= tailStart + maxTail)) break;
    }

    std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(blockFrames, limit - position));
    if (exact == 0) {
      if (inFade) frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, fadeStart + fadeFrames - position));
      if (inTail) frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, tailStart + maxTail - position));
    }
    machine.run(block.data(), frames);

    if (inFade) {
      applyRamp(block.data(), frames, position, fadeStart, fadeFrames);
    } else if (inTail) {
      const std::uint64_t cutFade = chipRate;
      applyRamp(block.data(), frames, position, tailStart + maxTail - cutFade, cutFade);
      quietRun = silent(block.data(), frames) ? quietRun + frames : 0;
    }
    if (!sink(block.data(), frames)) {
      result.sinkFailed = true;
      break;
    }
    position += frames;
    if (progress && position - lastReport >= chipRate / 4) {
      lastReport = position;
      shown.seconds = static_cast<double>(position) / chipRate;
      progress(shown);
    }
  }
  if (!inTail && !inFade) result.songFrames = position;
  result.frames = position;

  player.stopPlayer();
  player.setTickGate(nullptr);
  return result;
}

}  // namespace ktr
