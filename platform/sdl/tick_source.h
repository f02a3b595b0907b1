#pragma once
// Starts the machine's clock for the programs: the audio device when one can be
// opened (sound and ticks from its callback), else the real-time clock thread
// (ticks only, samples discarded). Stopping (or destroying) it stops the ticks.
//
// While a device plays, a watcher looks at it every few milliseconds. When the
// device is lost (the sound server ended, the card went away) the clock thread takes
// over at once, so playback keeps its time, and the watcher tries every second to
// open the output again (the one asked for, else the default). The clock thread
// keeps the time until the new device asks for its buffers steadily, then hands
// the ticks over. Each change is told once through `onChange`, on the watcher's
// thread.
//
// Concurrency: start/stop and the destructor from the owner; hasAudio() and
// underruns() from anywhere. At any moment one thread runs the scheduler: the old
// source has stopped before the new one starts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock_thread.h"
#include "platform/sdl/audio_output.h"
#include "platform/tick_scheduler.h"

namespace ktr::platform {

enum class AudioChange {
  lost,      // the device went away; time goes on without sound
  restored,  // sound again; the text names the output ("" for the default)
};

class TickSource {
 public:
  using ChangeHandler = std::function<void(AudioChange, const std::string&)>;
  static constexpr std::chrono::milliseconds watchPeriod{20};
  static constexpr std::chrono::milliseconds retryPeriod{1000};
  static constexpr std::chrono::milliseconds warmUpLimit{3000};

  // `note` receives the reason when there is no audio device. A device asked for by
  // name that cannot be opened is noted and the default one is opened instead,
  // unless `strictDevice`: then there is no sound and `note` says why.
  static std::unique_ptr<TickSource> start(TickScheduler& scheduler, const AudioRequest& request,
                                           std::string* note, ChangeHandler onChange = {},
                                           bool strictDevice = false);
  ~TickSource();
  TickSource(const TickSource&) = delete;
  TickSource& operator=(const TickSource&) = delete;

  bool hasAudio() const { return hasAudio_.load(std::memory_order_acquire); }
  // Breaks in the sound since the start, over every device opened.
  std::uint64_t underruns() const;
  void stop();

 private:
  TickSource(TickScheduler& scheduler, AudioRequest request, ChangeHandler onChange);
  void watch();
  // Under mutex_: the device gives way to the clock thread, or the other way round.
  void fallBackToClock();
  bool reopen();
  // Under mutex_: a reopened output that is warm takes the ticks over.
  void handOver();

  TickScheduler& scheduler_;
  AudioRequest request_;
  ChangeHandler onChange_;
  bool ownsAudioSubsystem_ = false;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unique_ptr<AudioOutput> audio_;
  std::string openedName_;
  std::unique_ptr<AudioOutput> pending_;  // reopened, playing silence until warm
  std::string pendingName_;
  std::chrono::steady_clock::time_point pendingDeadline_{};
  std::unique_ptr<ClockThread> clock_;
  std::uint64_t underrunsBefore_ = 0;
  std::atomic<bool> hasAudio_{false};
  std::thread watcher_;
};

}  // namespace ktr::platform
