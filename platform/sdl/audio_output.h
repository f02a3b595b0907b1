#pragma once
// The sound card's output on an SDL2 audio device: the device's callback runs the
// machine's tick path for as many chip samples as its buffer needs and resamples
// them (platform/resampler.h, band-limited, 0.6 ms of delay) from 49716 Hz
// to the device's rate, through the coupling high-pass (dc_blocker.h) unless it is
// switched off. The timer interrupt thus fires on the audio thread at the
// sample where each PIT period ends, and a register written between two callbacks
// sounds from the first sample of the next buffer: the buffer size is the delay a
// key adds beyond the sound server's own.
//
// Concurrency: the callback runs on SDL's audio thread; the scheduler takes the
// InterruptLine per chunk of at most 64 chip samples. open/start/close from the
// owner; lost() and underruns() from anywhere. The caller holds SDL's audio
// subsystem (SDL_InitSubSystem) while outputs are open.
#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dc_blocker.h"
#include "platform/resampler.h"
#include "platform/tick_scheduler.h"
#include "platform/underrun_watch.h"

namespace ktr::platform {

struct AudioRequest {
  std::string device;  // SDL's name of an output; empty: the default
  int bufferFrames = 256;
  bool dcFilter = true;
};

class AudioOutput {
 public:
  static constexpr int preferredRate = 48000;

  // A converter for `deviceRate` without a device (fill() is then called by hand).
  AudioOutput(TickScheduler& scheduler, int deviceRate, bool dcFilter = true);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the device (48000 Hz preferred, the buffer as asked) paused; null with
  // the reason in `error` when it cannot be opened or plays nothing (SDL's dummy).
  static std::unique_ptr<AudioOutput> open(TickScheduler& scheduler, const AudioRequest& request,
                                           std::string* error);
  // The callbacks begin. An output started unarmed plays silence and leaves the
  // machine alone until arm(): another clock may run it meanwhile.
  void start(bool armed = true);
  void arm() { armed_.store(true, std::memory_order_release); }
  // The device asks for its buffers steadily: eight requests in a row, none more
  // than two buffers after the one before (a sound server may take the first
  // buffer and wait most of a second before it plays).
  bool warm() const { return warm_.load(std::memory_order_acquire); }
  // SDL has given the device up (the sound server ended, the card was pulled).
  bool lost() const;

  int deviceRate() const { return deviceRate_; }
  int bufferFrames() const { return bufferFrames_; }
  std::uint64_t underruns() const { return watch_ ? watch_->underruns() : 0; }

  // What the callback does: `frames` stereo frames at the device rate.
  void fill(std::int16_t* interleaved, int frames);

  // The names of the outputs SDL's current driver offers (the subsystem must be up).
  static std::vector<std::string> outputNames();

 private:
  static void callback(void* self, Uint8* stream, int bytes);

  TickScheduler& scheduler_;
  int deviceRate_;
  int bufferFrames_ = 0;
  std::unique_ptr<Resampler> resampler_;
  std::unique_ptr<DcBlocker> dcBlocker_;
  std::unique_ptr<UnderrunWatch> watch_;
  std::uint64_t framesDelivered_ = 0;  // audio thread only
  bool threadPrepared_ = false;        // audio thread only
  bool realTime_ = false;              // set before the callbacks begin
  std::chrono::nanoseconds lastRequest_{};  // audio thread only
  int steadyRequests_ = 0;                  // audio thread only
  std::atomic<bool> armed_{true};
  std::atomic<bool> warm_{false};
  SDL_AudioDeviceID device_ = 0;
  std::array<std::int16_t, 2 * TickScheduler::maxChunkFrames> chunk_{};
};

}  // namespace ktr::platform
