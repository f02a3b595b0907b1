#pragma once
// Starts the machine's clock for the programs: the audio device when one can be
// opened (sound and ticks from its callback), else the real-time clock thread
// (ticks only, samples discarded). Stopping (or destroying) it stops the ticks.
#include <memory>
#include <string>

#include "platform/clock_thread.h"
#include "platform/sdl/audio_output.h"
#include "platform/tick_scheduler.h"

namespace ktr::platform {

class TickSource {
 public:
  // `note` receives the reason when there is no audio device; `dcFilter` passes the
  // sound through the coupling high-pass.
  static std::unique_ptr<TickSource> start(TickScheduler& scheduler, std::string* note,
                                           bool dcFilter = true);
  ~TickSource();
  TickSource(const TickSource&) = delete;
  TickSource& operator=(const TickSource&) = delete;

  bool hasAudio() const { return audio_ != nullptr; }
  void stop();

 private:
  TickSource() = default;
  std::unique_ptr<AudioOutput> audio_;
  std::unique_ptr<ClockThread> clock_;
};

}  // namespace ktr::platform
