#pragma once
// The sound card's output on an SDL2 audio device: the device's callback runs the
// machine's tick path for as many chip samples as its buffer needs and resamples
// them (platform/resampler.h, band-limited, 0.6 ms of delay) from 49716 Hz
// to the device's rate, through the coupling high-pass (dc_blocker.h) unless it is
// switched off. The timer interrupt thus fires on the audio thread at the
// sample where each PIT period ends.
//
// Concurrency: the callback runs on SDL's audio thread; the scheduler takes the
// InterruptLine per chunk of at most 64 chip samples. open/close from the owner.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dc_blocker.h"
#include "platform/resampler.h"
#include "platform/tick_scheduler.h"

namespace ktr::platform {

class AudioOutput {
 public:
  static constexpr int preferredRate = 48000;
  static constexpr int bufferFrames = 512;

  // A converter for `deviceRate` without a device (fill() is then called by hand).
  AudioOutput(TickScheduler& scheduler, int deviceRate, bool dcFilter = true);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the default device (48000 Hz preferred, at most 512 frames a buffer) and
  // starts it; null with SDL's reason in `error` when no device can be opened.
  static std::unique_ptr<AudioOutput> open(TickScheduler& scheduler, std::string* error,
                                           bool dcFilter = true);

  int deviceRate() const { return deviceRate_; }
  // What the callback does: `frames` stereo frames at the device rate.
  void fill(std::int16_t* interleaved, int frames);

 private:
  static void callback(void* self, Uint8* stream, int bytes);

  TickScheduler& scheduler_;
  int deviceRate_;
  std::unique_ptr<Resampler> resampler_;
  std::unique_ptr<DcBlocker> dcBlocker_;
  SDL_AudioDeviceID device_ = 0;
  bool ownsAudioSubsystem_ = false;
  std::array<std::int16_t, 2 * TickScheduler::maxChunkFrames> chunk_{};
};

}  // namespace ktr::platform
