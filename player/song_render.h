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
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// A release that never falls silent is cut after this long.
inline constexpr double longestTailSeconds = 10.0;

struct RenderSettings {
  int loops = 1;
  double fadeSeconds = 5.0;
  // A release that never falls silent (release rate 0) is cut after this, faded
  // over its last second.
  double maxTailSeconds = longestTailSeconds;
  // Nonzero: exactly this many frames, whatever the tail does (the stems take the
  // mix's length); the fade and the tail's cut fall where they would anyway.
  std::uint64_t exactFrames = 0;
  // The fades lower the chip's levels (ChipFade) instead of scaling the samples, so
  // that a log of the register writes holds them (the VGM export).
  bool fadeOnChip = false;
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

// The length of the fade of a release tail that never falls silent, at its end.
inline constexpr std::size_t tailCutFadeFrames = chipRate;

// Lowers the chip's own levels to silence, where no samples can be scaled (a VGM,
// live playback): each voice's level as it stood at the start, times the gain; then
// a release at the chip's fastest rate, which a level of 0 alone does not reach (it
// leaves the operators 47 dB down).
class ChipFade {
 public:
  explicit ChipFade(VoiceController& voices);
  // The sound's amplitude from 1 (as at the start) down to 0, as the WAV's fades
  // scale their samples: a level step is 0.75 dB of a loud operator, so each voice's
  // level falls by the steps the amplitude is down, and 47 dB down is level 0.
  void setGain(double amplitude);
  // Every voice released at once; nothing sounds a few milliseconds later.
  void silence();

 private:
  VoiceController& voices_;
  std::array<int, tracksPerPattern> start_{};
  std::array<int, tracksPerPattern> written_{};
};

// Where the row step the coming tick makes goes, by the Sequencer's rules; none when
// the tick makes no row step.
struct RowStep {
  unsigned order = 0;
  unsigned row = 0;
  bool offTheEnd = false;  // past the last entry, back to the first
  bool stops = false;      // onto an entry that names no pattern: playback stops
};
std::optional<RowStep> comingRowStep(const PlayerSequencer& sequencer);

// Live playback's end. A song that reaches an empty order entry after its first row
// (a jump to one) has its voices keyed off with their levels kept, so its last notes release as in
// the render; a release still sounding when the render would cut its tail fades out
// over the same last second. Every other row plays as the Sequencer plays it: a song
// that runs off the end of its order list starts again.
class LiveEndGate final : public TickGate {
 public:
  LiveEndGate(VoiceController& voices, TickTimer& timer) : voices_(voices), timer_(timer) {}
  bool beforeTick(const PlayerSequencer& sequencer) override;
  bool ended() const { return ended_.load(std::memory_order_acquire); }

 private:
  VoiceController& voices_;
  TickTimer& timer_;
  std::atomic<bool> ended_ = false;
  bool stepped_ = false;
  bool silent_ = false;
  // Time since the end, in 1/pitInputClock seconds.
  std::uint64_t sinceEnd_ = 0;
  std::optional<ChipFade> fade_;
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

// The render as a stream: from construction (which starts slot 0 of an initialised
// player with a loaded slot 0) each next() makes the following block of finished
// frames, 0 once the song is over; finish() (or the destructor) stops the player.
class SongRenderStream {
 public:
  static constexpr std::size_t blockFrames = 512;

  SongRenderStream(SongPlayer& player, ChipRunner& machine, const RenderSettings& settings);
  ~SongRenderStream();
  SongRenderStream(const SongRenderStream&) = delete;
  SongRenderStream& operator=(const SongRenderStream&) = delete;

  // Up to blockFrames stereo frames into `interleaved`; 0 at the end.
  std::size_t next(std::int16_t* interleaved);
  void finish();

  // Complete after finish(); before, the play time and the frames so far.
  const RenderResult& result() const { return result_; }
  std::uint64_t frames() const { return position_; }
  // The length expected in all (an estimate for a repeating song).
  double totalSeconds() const { return totalSeconds_; }
  const RenderGate& gate() const { return *gate_; }

 private:
  SongPlayer& player_;
  ChipRunner& machine_;
  std::unique_ptr<RenderGate> gate_;
  RenderResult result_;
  std::uint64_t exact_;
  bool fadeOnChip_;
  std::uint64_t fadeFrames_ = 0;
  std::uint64_t maxTail_ = 0;
  std::uint64_t limit_ = 0;
  double totalSeconds_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t tailStart_ = 0;  // frame where the song ended, keys off
  std::uint64_t fadeStart_ = 0;  // frame where the fade began
  std::size_t quietRun_ = 0;
  bool inTail_ = false;
  bool inFade_ = false;
  bool finished_ = false;
  std::optional<ChipFade> chipFade_;
  bool released_ = false;
};

// Plays slot 0 of an initialised player with a loaded slot 0 and renders it; the
// player is stopped again at the end.
RenderResult renderSong(SongPlayer& player, ChipRunner& machine, const RenderSettings& settings,
                        const RenderSink& sink, const RenderProgressSink& progress = {});

}  // namespace ktr
