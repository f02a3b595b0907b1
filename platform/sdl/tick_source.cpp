/*
 * Gives the scheduler a single driver: the audio device or, if that cannot be opened, a clock
 * thread.
 */
#include "platform/sdl/tick_source.h"

namespace ktr::platform {

std::unique_ptr<TickSource> TickSource::start(TickScheduler& scheduler, std::string* note,
                                              bool dcFilter) {
  std::unique_ptr<TickSource> source(new TickSource());
  source->audio_ = AudioOutput::open(scheduler, note, dcFilter);
  if (!source->audio_) {
    source->clock_ = std::make_unique<ClockThread>(scheduler);
    source->clock_->start();
  }
  return source;
}

TickSource::~TickSource() { stop(); }

// The destructor calls this again after an explicit stop, so clock_->stop() has to tolerate a
// second call.
void TickSource::stop() {
  audio_.reset();  // closing the device ends its callbacks
  if (clock_) clock_->stop();
}

}  // namespace ktr::platform
