/*
 * Builds a VGM file in memory and can wrap it in gzip. VgmBuilder keeps one growing command stream
 * and the sample position it has reached; write, markLoop and finish first emit the waits that
 * bring this position up to the given sample, so calls have to come in time order. finish then
 * puts the header before the stream and the GD3 tag behind it, filling in the offsets as the sizes
 * become known. vgmSampleAt gives callers the sample positions.
 */
#include "player/vgm_file.h"

#include <zlib.h>

#include <algorithm>

namespace ktr {

namespace {

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// UTF-16LE with its terminator; the song's bytes are code page 437, of which only
// ASCII is carried over as it stands.
void appendText(std::vector<std::uint8_t>& bytes, std::string_view text) {
  std::size_t end = text.find('\0');
  if (end == std::string_view::npos) end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::uint16_t unit = c >= 0x20 && c < 0x7F ? c : u'?';
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

}  // namespace

std::uint64_t vgmSampleAt(std::uint64_t frames, std::uint64_t fraction, std::uint32_t chipRate) {
  // (frames + fraction / 1e9) × 44100 / chipRate, split so that nothing overflows.
  constexpr std::uint64_t units = 1'000'000'000ull;
  const std::uint64_t scaled = frames * vgmRate;
  // With frames 3, fraction 0 and chipRate 48000, scaled is 132300, whole is 2 and 36300 remain;
  // adding half the denominator then rounds 2.756 up to 3.
  const std::uint64_t whole = scaled / chipRate;
  const std::uint64_t rest = (scaled % chipRate) * units + fraction * vgmRate;  // in 1e-9 of a 44.1 kHz step × chipRate
  const std::uint64_t denominator = static_cast<std::uint64_t>(chipRate) * units;
  return whole + (rest + denominator / 2) / denominator;
}

// A long gap takes several commands: 100000 samples become a 0x61 wait of 65535 and another of
// 34465. A sample already reached emits nothing, so time does not run back.
void VgmBuilder::waitUntil(std::uint64_t sample) {
  while (position_ < sample) {
    const std::uint64_t left = sample - position_;
    std::uint64_t step = 0;
    if (left == 735) {
      data_.push_back(0x62);
      step = 735;
    } else if (left == 882) {
      data_.push_back(0x63);
      step = 882;
    } else if (left <= 16) {
      data_.push_back(static_cast<std::uint8_t>(0x70 + left - 1));
      step = left;
    } else {
      step = std::min<std::uint64_t>(left, 0xFFFF);
      data_.push_back(0x61);
      data_.push_back(static_cast<std::uint8_t>(step & 0xFF));
      data_.push_back(static_cast<std::uint8_t>(step >> 8));
    }
    position_ += step;
  }
}

void VgmBuilder::write(std::uint16_t reg, std::uint8_t value, std::uint64_t sample) {
  // Tested before waitUntil, so a dropped write adds no wait; the next command covers the whole
  // gap.
  if (chip_ == VgmChip::ym3812 && reg > 0xFF) return;
  waitUntil(sample);
  if (chip_ == VgmChip::ym3812) {
    data_.push_back(0x5A);
  } else {
    data_.push_back(reg > 0xFF ? 0x5F : 0x5E);
  }
  data_.push_back(static_cast<std::uint8_t>(reg & 0xFF));
  data_.push_back(value);
}

void VgmBuilder::markLoop(std::uint64_t sample) {
  waitUntil(sample);
  // The index of the next command in the stream. loopSample_ takes position_ and not sample,
  // because sample may lie behind it.
  loopOffset_ = data_.size();
  loopSample_ = position_;
}

// Call it once and last, as the end command goes into data_ itself.
std::vector<std::uint8_t> VgmBuilder::finish(std::uint64_t totalSamples, const VgmTags& tags) {
  waitUntil(totalSamples);
  data_.push_back(0x66);

  std::vector<std::uint8_t> file(vgmHeaderSize, 0);
  file[0] = 'V';
  file[1] = 'g';
  file[2] = 'm';
  file[3] = ' ';
  put32(file, 0x08, vgmVersion);
  put32(file, 0x18, static_cast<std::uint32_t>(position_));
  if (loopOffset_) {
    // This offset counts from its own field: a loop 100 bytes into the stream is stored as 128 +
    // 100 - 28 = 200.
    put32(file, 0x1C, static_cast<std::uint32_t>(vgmHeaderSize + *loopOffset_ - 0x1C));
    put32(file, 0x20, static_cast<std::uint32_t>(position_ - loopSample_));
  }
  put32(file, 0x34, static_cast<std::uint32_t>(vgmHeaderSize - 0x34));
  put32(file, chip_ == VgmChip::ym3812 ? 0x50 : 0x5C, chip_ == VgmChip::ym3812 ? ym3812Clock : ymf262Clock);
  file.insert(file.end(), data_.begin(), data_.end());

  std::vector<std::uint8_t> strings;
  appendText(strings, tags.title);  // track name
  // The strings of the tag are told apart only by their order, so the empty ones have to stay as
  // bare terminators.
  appendText(strings, "");
  appendText(strings, "");          // game name
  appendText(strings, "");
  appendText(strings, tags.system);
  appendText(strings, "");
  appendText(strings, "");          // composer
  appendText(strings, "");
  appendText(strings, "");          // release date
  appendText(strings, tags.program);  // who made the file
  appendText(strings, "");          // notes
  put32(file, 0x14, static_cast<std::uint32_t>(file.size() - 0x14));
  file.push_back('G');
  file.push_back('d');
  file.push_back('3');
  file.push_back(' ');
  append32(file, 0x100);
  append32(file, static_cast<std::uint32_t>(strings.size()));
  file.insert(file.end(), strings.begin(), strings.end());
  put32(file, 0x04, static_cast<std::uint32_t>(file.size() - 4));
  return file;
}

std::vector<std::uint8_t> gzipBytes(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  // 15 window bits + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflate is called once with Z_FINISH, so the buffer has to hold the whole result; anything but
  // Z_STREAM_END counts as failure.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  const std::size_t made = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  out.resize(made);
  return out;
}

}  // namespace ktr
