#include "platform/sdl/audio_output.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "opl/chip.h"

namespace ktr::platform {

AudioOutput::AudioOutput(TickScheduler& scheduler, int deviceRate)
    : scheduler_(scheduler),
      deviceRate_(deviceRate),
      resampler_(std::make_unique<Resampler>(opl::chipSampleRate, deviceRate)) {}

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (ownsAudioSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<AudioOutput> AudioOutput::open(TickScheduler& scheduler, std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error != nullptr) *error = std::string("no audio: ") + SDL_GetError();
    return nullptr;
  }
  // The dummy driver plays nothing and paces its callback in whole milliseconds,
  // so ticks from it ran 5% fast; the clock thread keeps time.
  if (const char* driver = SDL_GetCurrentAudioDriver(); driver != nullptr && std::string_view(driver) == "dummy") {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (error != nullptr) *error = "SDL's dummy audio driver plays nothing";
    return nullptr;
  }
  SDL_AudioSpec want{};
  want.freq = preferredRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = bufferFrames;
  want.callback = &AudioOutput::callback;
  SDL_AudioSpec have{};
  // The callback is not called before the device is unpaused, so the output can be
  // set up for the rate the device settles on after opening.
  auto output = std::unique_ptr<AudioOutput>(new AudioOutput(scheduler, preferredRate));
  output->ownsAudioSubsystem_ = true;
  want.userdata = output.get();
  output->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (output->device_ == 0) {
    if (error != nullptr) *error = std::string("cannot open an audio device: ") + SDL_GetError();
    return nullptr;
  }
  if (have.freq != preferredRate) {
    output->deviceRate_ = have.freq;
    output->resampler_ = std::make_unique<Resampler>(opl::chipSampleRate, have.freq);
  }
  SDL_PauseAudioDevice(output->device_, 0);
  return output;
}

void AudioOutput::callback(void* self, Uint8* stream, int bytes) {
  auto* output = static_cast<AudioOutput*>(self);
  output->fill(reinterpret_cast<std::int16_t*>(stream), bytes / (2 * static_cast<int>(sizeof(std::int16_t))));
}

void AudioOutput::fill(std::int16_t* interleaved, int frames) {
  std::size_t wanted = static_cast<std::size_t>(std::max(frames, 0));
  while (wanted > 0) {
    // Only as many chip samples as this buffer needs: the ticks stay as close to the
    // sound as the filter's delay allows.
    for (std::size_t needed = resampler_->inputNeededFor(wanted); needed > 0;) {
      const std::size_t chunk = std::min(needed, TickScheduler::maxChunkFrames);
      scheduler_.run(chunk_.data(), chunk);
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
