#include "player/vgm_file.h"

#include <algorithm>

#include "song/code_page_437.h"

namespace ktr {

namespace {

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// UTF-16LE with its terminator; the song's bytes are code page 437, each taken as
// the character the screen shows for it (all of them lie in the 16-bit plane).
void appendText(std::vector<std::uint8_t>& bytes, std::string_view text) {
  std::size_t end = text.find('\0');
  if (end == std::string_view::npos) end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  for (std::size_t i = 0; i < end; ++i) {
    const auto unit = static_cast<std::uint16_t>(codePage437[static_cast<unsigned char>(text[i])].codePoints[0]);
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

bool VgmMemory::append(const std::uint8_t* data, std::size_t size) {
  bytes.insert(bytes.end(), data, data + size);
  return true;
}

bool VgmMemory::patch(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  if (offset + size > bytes.size()) return false;
  std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

VgmBuilder::VgmBuilder(VgmChip chip, VgmOutput& out) : chip_(chip), out_(out) {
  // The header's place; its fields are known at the end.
  pending_.assign(vgmHeaderSize, 0);
  written_ = vgmHeaderSize;
}

void VgmBuilder::put(std::initializer_list<std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes);
  written_ += bytes.size();
  if (pending_.size() >= 1 << 16) flush();
}

bool VgmBuilder::flush() {
  if (!failed_ && !pending_.empty() && !out_.append(pending_.data(), pending_.size())) failed_ = true;
  pending_.clear();
  return !failed_;
}

void VgmBuilder::waitUntil(std::uint64_t sample) {
  while (position_ < sample) {
    const std::uint64_t left = sample - position_;
    std::uint64_t step = 0;
    if (left == 735) {
      put({0x62});
      step = 735;
    } else if (left == 882) {
      put({0x63});
      step = 882;
    } else if (left <= 16) {
      put({static_cast<std::uint8_t>(0x70 + left - 1)});
      step = left;
    } else {
      step = std::min<std::uint64_t>(left, 0xFFFF);
      put({0x61, static_cast<std::uint8_t>(step & 0xFF), static_cast<std::uint8_t>(step >> 8)});
    }
    position_ += step;
  }
}

void VgmBuilder::write(std::uint16_t reg, std::uint8_t value, std::uint64_t sample) {
  if (chip_ == VgmChip::ym3812 && reg > 0xFF) return;
  waitUntil(sample);
  std::uint8_t command = 0x5A;
  if (chip_ == VgmChip::ymf262) command = reg > 0xFF ? 0x5F : 0x5E;
  put({command, static_cast<std::uint8_t>(reg & 0xFF), value});
}

void VgmBuilder::markLoop(std::uint64_t sample, int loopBase) {
  waitUntil(sample);
  loopOffset_ = written_;
  loopSample_ = position_;
  loopBase_ = loopBase;
}

bool VgmBuilder::finish(std::uint64_t totalSamples, const VgmTags& tags) {
  waitUntil(totalSamples);
  put({0x66});

  std::vector<std::uint8_t> strings;
  appendText(strings, tags.title);  // track name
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
  const std::uint64_t tagAt = written_;
  std::vector<std::uint8_t> tag = {'G', 'd', '3', ' '};
  append32(tag, 0x100);
  append32(tag, static_cast<std::uint32_t>(strings.size()));
  tag.insert(tag.end(), strings.begin(), strings.end());
  pending_.insert(pending_.end(), tag.begin(), tag.end());
  written_ += tag.size();
  if (!flush()) return false;

  std::vector<std::uint8_t> header(vgmHeaderSize, 0);
  header[0] = 'V';
  header[1] = 'g';
  header[2] = 'm';
  header[3] = ' ';
  put32(header, 0x04, static_cast<std::uint32_t>(written_ - 4));
  put32(header, 0x08, vgmVersion);
  put32(header, 0x14, static_cast<std::uint32_t>(tagAt - 0x14));
  put32(header, 0x18, static_cast<std::uint32_t>(position_));
  if (loopOffset_) {
    put32(header, 0x1C, static_cast<std::uint32_t>(*loopOffset_ - 0x1C));
    put32(header, 0x20, static_cast<std::uint32_t>(position_ - loopSample_));
    header[0x7E] = static_cast<std::uint8_t>(static_cast<std::int8_t>(loopBase_));
  }
  put32(header, 0x34, static_cast<std::uint32_t>(vgmHeaderSize - 0x34));
  put32(header, chip_ == VgmChip::ym3812 ? 0x50 : 0x5C, chip_ == VgmChip::ym3812 ? ym3812Clock : ymf262Clock);
  // The offsets are 32 bits: a file beyond them cannot be described.
  if (written_ > 0xFFFFFFFFull) return false;
  return out_.patch(0, header.data(), header.size());
}

}  // namespace ktr
