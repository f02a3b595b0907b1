#include "platform/sdl/tick_source.h"

#include <SDL.h>

#include <pthread.h>

namespace ktr::platform {

TickSource::TickSource(TickScheduler& scheduler, AudioRequest request, ChangeHandler onChange)
    : scheduler_(scheduler), request_(std::move(request)), onChange_(std::move(onChange)) {}

std::unique_ptr<TickSource> TickSource::start(TickScheduler& scheduler, const AudioRequest& request,
                                              std::string* note, ChangeHandler onChange, bool strictDevice) {
  std::unique_ptr<TickSource> source(new TickSource(scheduler, request, std::move(onChange)));
  std::string error;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    source->ownsAudioSubsystem_ = true;
    source->audio_ = AudioOutput::open(scheduler, request, &error);
    if (!source->audio_ && !request.device.empty() && !strictDevice) {
      AudioRequest fallback = request;
      fallback.device.clear();
      std::string defaultError;
      source->audio_ = AudioOutput::open(scheduler, fallback, &defaultError);
      if (source->audio_) {
        error += "; playing on the default output";
      } else {
        error += "; " + defaultError;
      }
    } else if (source->audio_) {
      source->openedName_ = request.device;
    }
  } else {
    error = std::string("no audio: ") + SDL_GetError();
  }
  if (note != nullptr) *note = error;
  if (source->audio_) {
    source->audio_->start();
    source->hasAudio_.store(true, std::memory_order_release);
  } else {
    source->clock_ = std::make_unique<ClockThread>(scheduler);
    source->clock_->start();
  }
  // Without an audio driver there is nothing to watch or to reopen.
  if (source->ownsAudioSubsystem_) source->watcher_ = std::thread([s = source.get()] { s->watch(); });
  return source;
}

TickSource::~TickSource() { stop(); }

std::uint64_t TickSource::underruns() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return underrunsBefore_ + (audio_ ? audio_->underruns() : 0);
}

void TickSource::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard<std::mutex> guard(mutex_);
  if (audio_) {
    underrunsBefore_ += audio_->underruns();
    audio_.reset();  // closing the device ends its callbacks
  }
  pending_.reset();
  hasAudio_.store(false, std::memory_order_release);
  if (clock_) clock_->stop();
  if (ownsAudioSubsystem_) {
    ownsAudioSubsystem_ = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void TickSource::fallBackToClock() {
  underrunsBefore_ += audio_->underruns();
  audio_.reset();
  hasAudio_.store(false, std::memory_order_release);
  clock_ = std::make_unique<ClockThread>(scheduler_);
  clock_->start();
}

bool TickSource::reopen() {
  std::string ignored;
  std::unique_ptr<AudioOutput> output = AudioOutput::open(scheduler_, request_, &ignored);
  std::string name = request_.device;
  if (!output && !request_.device.empty()) {
    AudioRequest fallback = request_;
    fallback.device.clear();
    output = AudioOutput::open(scheduler_, fallback, &ignored);
    name.clear();
  }
  if (!output) return false;
  output->start(false);
  pending_ = std::move(output);
  pendingName_ = name;
  pendingDeadline_ = std::chrono::steady_clock::now() + warmUpLimit;
  return true;
}

void TickSource::handOver() {
  clock_->stop();  // joined: it runs the machine no more
  clock_.reset();
  audio_ = std::move(pending_);
  openedName_ = pendingName_;
  audio_->arm();
  hasAudio_.store(true, std::memory_order_release);
}

void TickSource::watch() {
  pthread_setname_np(pthread_self(), "ktr-audio-watch");
  std::unique_lock<std::mutex> guard(mutex_);
  while (!stopping_) {
    if (audio_) {
      if (audio_->lost()) {
        fallBackToClock();
        guard.unlock();
        if (onChange_) onChange_(AudioChange::lost, {});
        guard.lock();
        continue;
      }
      wake_.wait_for(guard, watchPeriod, [this] { return stopping_; });
    } else if (pending_) {
      if (pending_->lost() || std::chrono::steady_clock::now() > pendingDeadline_) {
        pending_.reset();  // gone again, or never steady: tried anew later
        wake_.wait_for(guard, retryPeriod, [this] { return stopping_; });
      } else if (pending_->warm()) {
        handOver();
        const std::string name = openedName_;
        guard.unlock();
        if (onChange_) onChange_(AudioChange::restored, name);
        guard.lock();
      } else {
        wake_.wait_for(guard, watchPeriod, [this] { return stopping_; });
      }
    } else {
      wake_.wait_for(guard, retryPeriod, [this] { return stopping_; });
      if (!stopping_) reopen();
    }
  }
}

}  // namespace ktr::platform
