#include "platform/frame_dump.h"

#include "platform/replacing_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace ktr::platform {
namespace {

constexpr char magic[8] = {'K', 'T', 'R', 'V', 'G', 'A', '1', '\n'};
// 8 bytes of magic, 8 of frame number and 7 fields make 23 bytes before the text.
constexpr std::size_t headerSize = sizeof(magic) + 8 + 7;
constexpr std::size_t dumpSize = headerSize + sizeof(VgaFrame::text) + sizeof(VgaFrame::glyphs);

}  // namespace

bool writeFrameDump(const std::string& path, const FrameDump& dump) {
  std::vector<char> bytes(magic, magic + sizeof(magic));
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((dump.frameNumber >> (8 * i)) & 0xFF));
  const VgaFrame& f = dump.frame;
  for (int v : {f.rows, f.charHeight, f.blinkEnabled ? 1 : 0, int{f.cursorStart}, int{f.cursorEnd},
                int{f.cursorColumn}, int{f.cursorRow}}) {
    bytes.push_back(static_cast<char>(v));
  }
  bytes.insert(bytes.end(), f.text.begin(), f.text.end());
  bytes.insert(bytes.end(), f.glyphs.begin(), f.glyphs.end());
  return replaceFile(path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, nullptr);
}

std::optional<FrameDump> readFrameDump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields no bytes and fails the size test. That test comes first,
  // so the comparison and the fixed offsets below stay inside the buffer.
  if (bytes.size() != dumpSize || std::memcmp(bytes.data(), magic, sizeof(magic)) != 0) return std::nullopt;
  FrameDump dump;
  const unsigned char* p = bytes.data() + sizeof(magic);
  for (int i = 0; i < 8; ++i) dump.frameNumber |= std::uint64_t{p[i]} << (8 * i);
  p += 8;
  VgaFrame& f = dump.frame;
  f.rows = p[0];
  f.charHeight = p[1];
  f.blinkEnabled = p[2] != 0;
  f.cursorStart = p[3];
  f.cursorEnd = p[4];
  f.cursorColumn = p[5];
  f.cursorRow = p[6];
  p += 7;
  std::memcpy(f.text.data(), p, f.text.size());
  std::memcpy(f.glyphs.data(), p + f.text.size(), f.glyphs.size());
  return dump;
}

}  // namespace ktr::platform
