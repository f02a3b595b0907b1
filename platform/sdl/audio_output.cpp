#include "platform/sdl/audio_output.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "opl/chip.h"

namespace ktr::platform {

namespace {

// The audio thread is the machine's clock. SDL gives it the best nice value it may;
// on a busy machine such a thread still wakes late enough to break the sound, so
// it asks for real time where the system grants it (root, an rtprio limit), just
// below a sound server's own threads (PulseAudio's run at 5), and keeps SDL's
// choice where it does not. KTR_AUDIO_REALTIME=0 leaves it as SDL made it.
constexpr int realtimePriority = 4;

bool realTimeWanted() {
  const char* wanted = std::getenv("KTR_AUDIO_REALTIME");
  return wanted == nullptr || std::string_view(wanted) != "0";
}

void askForRealTime() {
  sched_param param{};
  param.sched_priority = realtimePriority;
  pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

}  // namespace

AudioOutput::AudioOutput(TickScheduler& scheduler, int deviceRate, bool dcFilter)
    : scheduler_(scheduler),
      deviceRate_(deviceRate),
      resampler_(std::make_unique<Resampler>(opl::chipSampleRate, deviceRate)) {
  if (dcFilter) dcBlocker_ = std::make_unique<DcBlocker>(opl::chipSampleRate);
}

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);  // joins SDL's audio thread
}

std::unique_ptr<AudioOutput> AudioOutput::open(TickScheduler& scheduler, const AudioRequest& request,
                                               std::string* error) {
  // The dummy driver plays nothing and paces its callback in whole milliseconds,
  // so ticks from it ran 5% fast; the clock thread keeps time.
  if (const char* driver = SDL_GetCurrentAudioDriver(); driver == nullptr || std::string_view(driver) == "dummy") {
    if (error != nullptr) *error = driver == nullptr ? "no audio driver" : "SDL's dummy audio driver plays nothing";
    return nullptr;
  }
  SDL_AudioSpec want{};
  want.freq = preferredRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(request.bufferFrames);
  want.callback = &AudioOutput::callback;
  SDL_AudioSpec have{};
  // The callback is not called before the device is unpaused, so the output can be
  // set up for the rate and buffer the device settles on after opening.
  auto output = std::unique_ptr<AudioOutput>(new AudioOutput(scheduler, preferredRate, request.dcFilter));
  want.userdata = output.get();
  const char* name = request.device.empty() ? nullptr : request.device.c_str();
  output->device_ = SDL_OpenAudioDevice(name, 0, &want, &have,
                                        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (output->device_ == 0) {
    if (error != nullptr) {
      *error = (name == nullptr ? std::string("cannot open the default sound output: ")
                                : "cannot open the sound output \"" + request.device + "\": ") +
               SDL_GetError();
    }
    return nullptr;
  }
  if (have.freq != preferredRate) {
    output->deviceRate_ = have.freq;
    output->resampler_ = std::make_unique<Resampler>(opl::chipSampleRate, have.freq);
  }
  output->bufferFrames_ = have.samples;
  output->realTime_ = realTimeWanted();
  output->watch_ = std::make_unique<UnderrunWatch>(have.freq, have.samples);
  return output;
}

void AudioOutput::start(bool armed) {
  armed_.store(armed, std::memory_order_release);
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

bool AudioOutput::lost() const { return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

std::vector<std::string> AudioOutput::outputNames() {
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  }
  return names;
}

void AudioOutput::callback(void* self, Uint8* stream, int bytes) {
  auto* output = static_cast<AudioOutput*>(self);
  if (!output->threadPrepared_) {
    output->threadPrepared_ = true;
    if (output->realTime_) askForRealTime();
  }
  const int frames = bytes / (2 * static_cast<int>(sizeof(std::int16_t)));
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  if (output->watch_) output->watch_->request(now, output->framesDelivered_);
  if (!output->warm_.load(std::memory_order_relaxed)) {
    constexpr int steadyNeeded = 8;
    const auto twoBuffers = std::chrono::nanoseconds(2'000'000'000LL * std::max(frames, 1) / output->deviceRate_);
    output->steadyRequests_ = now - output->lastRequest_ <= twoBuffers ? output->steadyRequests_ + 1 : 0;
    output->lastRequest_ = now;
    if (output->steadyRequests_ >= steadyNeeded) output->warm_.store(true, std::memory_order_release);
  }
  if (output->armed_.load(std::memory_order_acquire)) {
    output->fill(reinterpret_cast<std::int16_t*>(stream), frames);
  } else {
    std::memset(stream, 0, static_cast<std::size_t>(std::max(bytes, 0)));
  }
  output->framesDelivered_ += static_cast<std::uint64_t>(std::max(frames, 0));
}

void AudioOutput::fill(std::int16_t* interleaved, int frames) {
  std::size_t wanted = static_cast<std::size_t>(std::max(frames, 0));
  while (wanted > 0) {
    // Only as many chip samples as this buffer needs: the ticks stay as close to the
    // sound as the filter's delay allows.
    for (std::size_t needed = resampler_->inputNeededFor(wanted); needed > 0;) {
      const std::size_t chunk = std::min(needed, TickScheduler::maxChunkFrames);
      scheduler_.run(chunk_.data(), chunk);
      if (dcBlocker_) dcBlocker_->process(chunk_.data(), chunk);
      resampler_->push(chunk_.data(), chunk);
      needed -= chunk;
    }
    const std::size_t made = resampler_->pull(interleaved, wanted);
    if (made == 0) break;
    interleaved += 2 * made;
    wanted -= made;
  }
  if (wanted > 0) std::memset(interleaved, 0, 2 * wanted * sizeof(std::int16_t));
}

}  // namespace ktr::platform
