#pragma once
// Rendering a song offline: the machine's tick path run as fast as it goes, the
// chip's samples handed on at the chip's rate (49716 Hz, 16-bit stereo).
//
// How long: the play-time walk says whether the song ends or repeats. A song that
// ends plays to the row step that would leave it (off the end of its order list, or
// to an empty entry), then every voice is keyed off and the release rings out until
// the output is silent. A repeating song plays `loops` passes, a pass ending where
// the walk would stop (PassGuard; the first pass from the start), then goes on
// playing while it fades out over `fadeSeconds`; a fade of 0 ends it like a song
// that ends.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/sequencer.h"
#include "player/song_player.h"

namespace ktr {

inline constexpr int chipRate = 49716;

// The machine: runs `frames` chip samples of time (ticks included) into
// `interleaved`.
class ChipRunner {
 public:
  virtual ~ChipRunner() = default;
  virtual void run(std::int16_t* interleaved, std::size_t frames) = 0;
};

struct RenderSettings {
  int loops = 1;
  double fadeSeconds = 5.0;
  // A release that never falls silent (release rate 0) is cut after this, faded
  // over its last second.
  double maxTailSeconds = 10.0;
  // Nonzero: exactly this many frames, whatever the tail does (the stems take the
  // mix's length); the fade and the tail's cut fall where they would anyway.
  std::uint64_t exactFrames = 0;
  // Called in the tick where a pass ends (1 for the first), before the end's key-offs.
  std::function<void(int pass)> passEnded;
};

struct RenderProgress {
  double seconds = 0;       // rendered so far
  double totalSeconds = 0;  // expected in all (an estimate for a repeating song)
};

// Takes each block of finished frames; false stops the rendering (a write error).
using RenderSink = std::function<bool(const std::int16_t* interleaved, std::size_t frames)>;
using RenderProgressSink = std::function<void(const RenderProgress&)>;

struct RenderResult {
  PlayTime playTime;
  std::uint64_t songFrames = 0;  // up to the end of the song or the start of the fade
  std::uint64_t frames = 0;      // in all
  bool sinkFailed = false;
};

// Output that stays within this band around zero (about -66 dBFS peak to peak) for
// `silenceFrames` ends a release tail.
inline constexpr int silenceSpan = 24;
inline constexpr std::size_t silenceFrames = chipRate / 10;

// Decides, tick by tick, where the song's passes end. Used through TickGate.
class RenderGate final : public TickGate {
 public:
  RenderGate(VoiceLayer& voices, bool repeating, int loops, bool fadeAfterLoops,
             std::function<void(int pass)> passEnded = {})
      : voices_(voices), repeating_(repeating), loops_(loops), fade_(fadeAfterLoops),
        passEnded_(std::move(passEnded)) {}

  bool beforeTick(const PlayerSequencer& sequencer) override;

  // The song is over: no further Sequencer ticks, every voice keyed off.
  bool ended() const { return ended_; }
  // The last pass is complete and playing goes on into the fade.
  bool fading() const { return fading_; }
  int passes() const { return passes_; }

 private:
  void end();

  VoiceLayer& voices_;
  bool repeating_;
  int loops_;
  bool fade_;
  std::function<void(int pass)> passEnded_;
  bool started_ = false;
  bool ended_ = false;
  bool fading_ = false;
  int passes_ = 0;
  PassGuard pass_;
};

// The longest a render of a song with this play time runs: its passes, then the
// fade or the release tail cut at its limit.
double renderSecondsAtMost(const PlayTime& time, const RenderSettings& settings);

// Renders and exports longer than this are told first (ktrplay refuses them
// without --force, the tracker asks).
inline constexpr double longRenderSeconds = 24.0 * 3600.0;

// H:MM:SS.
std::string audioLengthText(double seconds);

// Plays slot 0 of an initialised player with a loaded slot 0 and renders it; the
// player is stopped again at the end.
RenderResult renderSong(SongPlayer& player, ChipRunner& machine, const RenderSettings& settings,
                        const RenderSink& sink, const RenderProgressSink& progress = {});

}  // namespace ktr
