// Compares a screenshot of the tracker's window with the frame the program says it
// presented (its frame dump): the dump is drawn as the adapter scans it out, and each
// of its pixels must have exactly its colour at the centre of where the window scaled
// it to. Cells that differ are listed with their character and attribute, so a fault
// in the window path (scaling, palette, glyphs, blink, dirty cells left unpainted)
// shows as the cells it spoils.
//
// Usage: frame_compare DUMP SCREENSHOT.ppm
//        frame_compare --text DUMP      the characters of the dump, a line a row
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/frame_dump.h"
#include "platform/text_renderer.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::uint32_t at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
};

// Binary PPM (P6) with 8-bit samples, as ImageMagick writes it.
bool readPpm(const std::string& path, Picture& picture) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> picture.width >> picture.height >> maxValue;
  if (!in || magic != "P6" || maxValue != 255 || picture.width <= 0 || picture.height <= 0 ||
      picture.width > 16384 || picture.height > 16384)
    return false;
  in.get();  // the one white space before the samples
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
  return static_cast<std::size_t>(in.gcount()) == picture.rgb.size();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ktr::platform;
  if (argc == 3 && std::string(argv[1]) == "--text") {
    const auto dump = readFrameDump(argv[2]);
    if (!dump) {
      std::fprintf(stderr, "frame_compare: %s: not a frame dump\n", argv[2]);
      return 2;
    }
    for (int row = 0; row < dump->frame.rows; ++row) {
      std::string line;
      for (int column = 0; column < textColumns; ++column) {
        const auto c = dump->frame.text[static_cast<std::size_t>((row * textColumns + column) * 2)];
        line += c >= 32 && c < 127 ? static_cast<char>(c) : ' ';
      }
      std::printf("%s\n", line.c_str());
    }
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: frame_compare DUMP SCREENSHOT.ppm\n");
    return 2;
  }
  const auto dump = readFrameDump(argv[1]);
  if (!dump) {
    std::fprintf(stderr, "frame_compare: %s: not a frame dump\n", argv[1]);
    return 2;
  }
  Picture shot;
  if (!readPpm(argv[2], shot)) {
    std::fprintf(stderr, "frame_compare: %s: not an 8-bit binary PPM\n", argv[2]);
    return 2;
  }
  std::vector<std::uint32_t> expected(static_cast<std::size_t>(screenWidth) * screenHeight);
  renderText(dump->frame, dump->frameNumber, expected);

  // The picture fills the largest rectangle of its aspect that fits, centred.
  const double scale = std::min(static_cast<double>(shot.width) / screenWidth,
                                static_cast<double>(shot.height) / screenHeight);
  const double left = (shot.width - screenWidth * scale) / 2;
  const double top = (shot.height - screenHeight * scale) / 2;
  const int cellHeight = dump->frame.charHeight;

  std::set<std::pair<int, int>> badCells;
  for (int y = 0; y < screenHeight; ++y) {
    for (int x = 0; x < screenWidth; ++x) {
      const int sx = static_cast<int>(left + (x + 0.5) * scale);
      const int sy = static_cast<int>(top + (y + 0.5) * scale);
      if (shot.at(sx, sy) != expected[static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x)])
        badCells.insert({y / cellHeight, x / 8});
    }
  }
  if (badCells.empty()) {
    std::printf("frame_compare: all %d cells match (%dx%d at %.2fx)\n", 80 * dump->frame.rows, shot.width,
                shot.height, scale);
    return 0;
  }
  std::fprintf(stderr, "frame_compare: %zu cells differ from the frame dump:", badCells.size());
  int shown = 0;
  for (const auto& [row, column] : badCells) {
    if (shown++ == 12) break;
    const std::size_t i = (static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(column)) * 2;
    std::fprintf(stderr, " (%d,%d char %02X attr %02X)", column, row, dump->frame.text[i], dump->frame.text[i + 1]);
  }
  std::fprintf(stderr, "\n");
  return 1;
}
