#include "player/song_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ktr {

std::optional<RowStep> comingRowStep(const PlayerSequencer& sequencer) {
  const SequencerState& state = sequencer.state();
  if (state.playMode == playStopped) return std::nullopt;
  if (state.tick + 1 < sequencer.speed()) return std::nullopt;
  const PlayerSongSource& song = sequencer.source();
  RowStep step;
  step.row = state.row + 1u;
  step.order = state.orderIndex;
  if (step.row >= rowsPerTrack) {
    step.row = 0;
    ++step.order;
    if (!namesPattern(song.orderEntry(step.order))) {
      step.order = 0;
      step.offTheEnd = true;
    }
  }
  if (state.jumpPending != 0) {
    if (state.jumpRow != jumpKeep) step.row = state.jumpRow;
    if (state.jumpOrder != jumpKeep) {
      step.order = state.jumpOrder;
      step.offTheEnd = false;
    }
  }
  step.stops = !namesPattern(song.orderEntry(step.order));
  return step;
}

ChipFade::ChipFade(VoiceController& voices) : voices_(voices) {
  for (int voice = 0; voice < tracksPerPattern; ++voice) {
    start_[static_cast<std::size_t>(voice)] = written_[static_cast<std::size_t>(voice)] = voices.voiceLevel(voice);
  }
}

void ChipFade::setGain(double amplitude) {
  // Level units per dB for an operator at full output: 128 units span its 63 steps.
  constexpr double unitsPerDb = 128.0 / (63 * 0.75);
  const double downDb = amplitude > 0 ? -20.0 * std::log10(std::min(amplitude, 1.0)) : 1000.0;
  for (int voice = 0; voice < tracksPerPattern; ++voice) {
    const auto i = static_cast<std::size_t>(voice);
    const int level = std::max(0, static_cast<int>(std::lround(start_[i] - downDb * unitsPerDb)));
    if (level == written_[i]) continue;
    voices_.setVoiceLevel(voice, level);
    written_[i] = level;
  }
}

void ChipFade::silence() {
  setGain(0);
  for (int voice = 0; voice < tracksPerPattern; ++voice) voices_.releaseNow(voice);
}

bool LiveEndGate::beforeTick(const PlayerSequencer& sequencer) {
  if (!ended()) {
    const std::optional<RowStep> step = comingRowStep(sequencer);
    if (!step) return true;
    // An empty first entry: nothing has sounded, the Sequencer stops as it does.
    const bool first = !stepped_;
    stepped_ = true;
    if (!step->stops || first) return true;
    // Keys off but keeps the levels, as the render's end does.
    for (int voice = 0; voice < tracksPerPattern; ++voice) voices_.voiceKeyOff(voice);
    ended_.store(true, std::memory_order_release);
    return false;
  }
  if (silent_) return false;
  std::uint32_t divisor = timer_.timerDivisor();
  if (divisor == 0 || divisor > 65536) divisor = 65536;
  sinceEnd_ += divisor;
  // The render's longest tail, the last second of it faded, in timer input clocks.
  constexpr auto tailEnd = static_cast<std::uint64_t>(longestTailSeconds * pitInputClock);
  constexpr std::uint64_t fadeStart = tailEnd - pitInputClock * tailCutFadeFrames / chipRate;
  if (sinceEnd_ < fadeStart) return false;
  if (!fade_) fade_.emplace(voices_);
  if (sinceEnd_ >= tailEnd) {
    fade_->silence();
    silent_ = true;
    return false;
  }
  fade_->setGain(static_cast<double>(tailEnd - sinceEnd_) / static_cast<double>(tailEnd - fadeStart));
  return false;
}

bool RenderGate::beforeTick(const PlayerSequencer& sequencer) {
  if (ended_) return false;
  // The row step this tick makes: where it will go (as the Sequencer steps), and
  // whether it ends the pass by the play-time walk's rules.
  const std::optional<RowStep> step = comingRowStep(sequencer);
  if (!step) return true;
  const unsigned order = step->order;
  const unsigned row = step->row;
  const bool offTheEnd = step->offTheEnd;
  const bool stops = step->stops;
  const SequencerState& state = sequencer.state();
  const PlayerSongSource& song = sequencer.source();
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

// The end of a fade on the chip: every voice released this long before it.
constexpr std::uint64_t releaseFrames = chipRate / 50;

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

SongRenderStream::SongRenderStream(SongPlayer& player, ChipRunner& machine, const RenderSettings& settings)
    : player_(player), machine_(machine), exact_(settings.exactFrames), fadeOnChip_(settings.fadeOnChip) {
  const SongSlot& slot = player.slot(0);
  result_.playTime = calculatePlayTime(slot, player.trackCount());
  const bool repeating = result_.playTime.result == PlayTimeResult::repeat;
  const int loops = std::max(1, settings.loops);
  fadeFrames_ = framesFor(settings.fadeSeconds);
  maxTail_ = std::max<std::uint64_t>(framesFor(settings.maxTailSeconds), chipRate);
  const double songSeconds = result_.playTime.totalMs / 1000.0;
  totalSeconds_ = repeating ? songSeconds * loops + settings.fadeSeconds : songSeconds;
  // Guards against a song whose passes never end as the walk said they would.
  limit_ = exact_ != 0 ? exact_
                       : framesFor(songSeconds * (loops + 1) + settings.fadeSeconds + settings.maxTailSeconds + 60.0);
  gate_ = std::make_unique<RenderGate>(player.voices(), repeating, loops, fadeFrames_ > 0, settings.passEnded);
  player.setTickGate(gate_.get());
  player.playSlot(0);
}

SongRenderStream::~SongRenderStream() { finish(); }

void SongRenderStream::finish() {
  if (finished_) return;
  finished_ = true;
  if (!inTail_ && !inFade_) result_.songFrames = position_;
  result_.frames = position_;
  player_.stopPlayer();
  player_.setTickGate(nullptr);
}

std::size_t SongRenderStream::next(std::int16_t* interleaved) {
  if (finished_ || position_ >= limit_) return 0;
  if (!inTail_ && gate_->ended()) {
    inTail_ = true;
    tailStart_ = position_;
    result_.songFrames = position_;
  }
  if (!inFade_ && !inTail_ && gate_->fading()) {
    inFade_ = true;
    fadeStart_ = position_;
    result_.songFrames = position_;
  }
  if (exact_ == 0) {
    if (inFade_ && position_ >= fadeStart_ + fadeFrames_) return 0;
    if (inTail_ && (quietRun_ >= silenceFrames || position_ >= tailStart_ + maxTail_)) return 0;
  }

  std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(blockFrames, limit_ - position_));
  if (exact_ == 0) {
    if (inFade_) frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, fadeStart_ + fadeFrames_ - position_));
    if (inTail_) frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, tailStart_ + maxTail_ - position_));
  }
  // The fade this block lies in: the one after the last pass, or the last second
  // of a tail cut at its longest.
  std::uint64_t rampStart = 0;
  std::uint64_t rampFrames = 0;
  if (inFade_) {
    rampStart = fadeStart_;
    rampFrames = fadeFrames_;
  } else if (inTail_) {
    rampStart = tailStart_ + maxTail_ - tailCutFadeFrames;
    rampFrames = tailCutFadeFrames;
  }
  if (fadeOnChip_ && rampFrames > 0) {
    // The levels change at block edges, one falling on the fade's start and one on
    // its last stretch, where every voice releases.
    const std::uint64_t releaseAt = rampStart + rampFrames - std::min<std::uint64_t>(rampFrames, releaseFrames);
    if (position_ < rampStart) {
      frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, rampStart - position_));
    } else if (position_ < releaseAt) {
      frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, releaseAt - position_));
    }
    if (position_ >= rampStart) {
      if (!chipFade_) chipFade_.emplace(player_.voices());
      if (position_ < releaseAt) {
        chipFade_->setGain(1.0 - static_cast<double>(position_ - rampStart) / static_cast<double>(rampFrames));
      } else if (!released_) {
        chipFade_->silence();
        released_ = true;
      }
    }
  }
  machine_.run(interleaved, frames);

  if (inFade_ && !fadeOnChip_) applyRamp(interleaved, frames, position_, fadeStart_, fadeFrames_);
  if (inTail_) {
    if (!fadeOnChip_) applyRamp(interleaved, frames, position_, rampStart, rampFrames);
    quietRun_ = silent(interleaved, frames) ? quietRun_ + frames : 0;
  }
  position_ += frames;
  return frames;
}

RenderResult renderSong(SongPlayer& player, ChipRunner& machine, const RenderSettings& settings,
                        const RenderSink& sink, const RenderProgressSink& progress) {
  SongRenderStream stream(player, machine, settings);
  std::array<std::int16_t, 2 * SongRenderStream::blockFrames> block{};
  std::uint64_t written = 0;
  std::uint64_t lastReport = 0;
  bool sinkFailed = false;
  while (const std::size_t frames = stream.next(block.data())) {
    if (!sink(block.data(), frames)) {
      sinkFailed = true;
      break;
    }
    written += frames;
    if (progress && written - lastReport >= chipRate / 4) {
      lastReport = written;
      progress(RenderProgress{static_cast<double>(written) / chipRate, stream.totalSeconds()});
    }
  }
  stream.finish();
  RenderResult result = stream.result();
  // A block the sink refused is not part of the output.
  result.frames = written;
  result.songFrames = std::min(result.songFrames, written);
  result.sinkFailed = sinkFailed;
  return result;
}

}  // namespace ktr
