#include "platform/offline_renderer.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "opl/chip.h"
#include "platform/replacing_file.h"

namespace ktr::platform {
namespace {

constexpr std::size_t headerBytes = 44;

// The pointer is taken by reference and moves past what was stored, so successive calls lay out
// fields in order, low byte first.
void put16(std::uint8_t*& at, std::uint16_t value) {
  *at++ = static_cast<std::uint8_t>(value & 0xFF);
  *at++ = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::uint8_t*& at, std::uint32_t value) {
  put16(at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(at, static_cast<std::uint16_t>(value >> 16));
}

std::array<std::uint8_t, headerBytes> wavHeader(int sampleRate, std::uint32_t dataBytes) {
  std::array<std::uint8_t, headerBytes> header{};
  std::uint8_t* at = header.data();
  std::memcpy(at, "RIFF", 4);
  at += 4;
  put32(at, 36 + dataBytes);
  std::memcpy(at, "WAVEfmt ", 8);
  at += 8;
  put32(at, 16);
  put16(at, 1);  // PCM
  put16(at, 2);  // stereo
  put32(at, static_cast<std::uint32_t>(sampleRate));
  // Bytes per second: two channels of two bytes make 4 per frame, so 49716 Hz gives 198864.
  put32(at, static_cast<std::uint32_t>(sampleRate) * 4);
  put16(at, 4);
  put16(at, 16);
  std::memcpy(at, "data", 4);
  at += 4;
  put32(at, dataBytes);
  return header;
}

}  // namespace

std::vector<std::int16_t> OfflineRenderer::render(std::size_t frames) {
  std::vector<std::int16_t> samples(2 * frames);
  scheduler_.run(samples.data(), frames);
  return samples;
}

bool OfflineRenderer::renderToWav(const std::string& path, std::size_t frames, std::string* error) {
  WavWriter wav;
  if (!wav.open(path, opl::chipSampleRate, error)) return false;
  // A fixed buffer of 4096 frames keeps memory use independent of the length rendered.
  std::array<std::int16_t, 2 * 4096> buffer{};
  while (frames > 0) {
    const std::size_t chunk = std::min<std::size_t>(frames, buffer.size() / 2);
    scheduler_.run(buffer.data(), chunk);
    // Leaving the loop early is enough, since finish() returns the failure and its message.
    if (!wav.write(buffer.data(), chunk)) break;
    frames -= chunk;
  }
  return wav.finish(error);
}

WavWriter::~WavWriter() = default;

bool WavWriter::open(const std::string& path, int sampleRate, std::string* error) {
  file_ = ReplacingFile::create(path, error);
  if (!file_) return false;
  path_ = path;
  const auto header = wavHeader(sampleRate, 0);
  failed_ = !file_->write(header.data(), header.size());
  sampleRate_ = sampleRate;
  return true;
}

bool WavWriter::write(const std::int16_t* interleaved, std::size_t frames) {
  if (!file_ || failed_) return false;
  if (frames_ + frames > maxWavFrames) {
    failed_ = true;
    tooLong_ = true;
    return false;
  }
  std::array<std::uint8_t, 4 * 1024> bytes{};
  while (frames > 0) {
    const std::size_t chunk = std::min<std::size_t>(frames, bytes.size() / 4);
    std::uint8_t* at = bytes.data();
    for (std::size_t i = 0; i < 2 * chunk; ++i) put16(at, static_cast<std::uint16_t>(interleaved[i]));
    if (!file_->write(bytes.data(), 4 * chunk)) {
      failed_ = true;
      return false;
    }
    frames_ += chunk;
    interleaved += 2 * chunk;
    frames -= chunk;
  }
  return true;
}

bool WavWriter::finish(std::string* error) {
  if (!file_) return false;
  const auto header = wavHeader(sampleRate_, static_cast<std::uint32_t>(frames_ * 4));
  if (!failed_) failed_ = !file_->writeAt(0, header.data(), header.size());
  std::string why;
  const bool committed = !failed_ && file_->commit(&why);
  file_.reset();
  if (!committed) {
    if (error != nullptr) {
      *error = tooLong_ ? "cannot write " + path_ + ": " + wavTooLongReason
               : why.empty() ? "cannot write " + path_
                             : why;
    }
    return false;
  }
  return true;
}

}  // namespace ktr::platform
