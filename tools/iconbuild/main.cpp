// ktr_iconbuild: the desktop icon, drawn from the start-up logo: the banner's first
// letter in its row colours inside the logo window's frame, with the glyphs of KTR.LGO,
// written as PNG files in the icon theme's layout.
//   ktr_iconbuild KTR.LGO OUT_DIR NAME SIZE...
//   writes OUT_DIR/hicolor/SIZExSIZE/apps/NAME.png for each SIZE
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text_renderer.h"
#include "ui/startup_banner.h"
#include "ui/text_screen.h"

namespace {

using namespace ktr;
using namespace ktr::ui::colour;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "ktr_iconbuild: %s\n", message.c_str());
  std::exit(1);
}

// The picture in glyph pixels: a frame of two rings of cells around a black field.
constexpr int cells = 14;
constexpr int side = cells * 8;
// The banner's first letter: its first four columns, all nine rows.
constexpr int letterColumns = 4;

// Banner row colours, as on the logo screen.
constexpr std::array<int, ui::bannerRows> rowColours = {darkGrey, lightGrey, white, lightGrey, darkGrey,
                                                        lightGrey, white,    lightGrey, darkGrey};

struct Canvas {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(side * side, platform::vgaPalette[black]);
  const std::vector<std::uint8_t>& glyphs;

  void glyph(int px, int py, int code, int fg, int bg) {
    for (int row = 0; row < 8; ++row) {
      const std::uint8_t bits = glyphs[static_cast<std::size_t>(code) * ui::glyphRecordSize + static_cast<std::size_t>(row)];
      for (int x = 0; x < 8; ++x) {
        const bool lit = (bits & (0x80 >> x)) != 0;
        if (!lit && bg < 0) continue;
        pixels[static_cast<std::size_t>((py + row) * side + px + x)] = platform::vgaPalette[lit ? fg : bg];
      }
    }
  }
  void cell(int cx, int cy, int code, int fg, int bg) { glyph(cx * 8, cy * 8, code, fg, bg); }
};

Canvas drawLogo(const std::vector<std::uint8_t>& glyphs) {
  Canvas c{.glyphs = glyphs};
  const int last = cells - 1;
  // The outer window frame, light grey on blue.
  c.cell(0, 0, 200, lightGrey, blue);
  c.cell(last, 0, 201, lightGrey, blue);
  c.cell(0, last, 202, lightGrey, blue);
  c.cell(last, last, 203, lightGrey, blue);
  for (int i = 1; i < last; ++i) {
    c.cell(i, 0, 198, lightGrey, blue);
    c.cell(i, last, 193, lightGrey, blue);
    c.cell(0, i, 196, lightGrey, blue);
    c.cell(last, i, 195, lightGrey, blue);
  }
  // The bevel inside it: dark at the top and left, bright at the bottom and right.
  c.cell(1, 1, 192, darkGrey, blue);
  c.cell(1, last - 1, 197, darkGrey, blue);
  c.cell(last - 1, 1, 194, darkGrey, blue);
  c.cell(last - 1, last - 1, 199, white, blue);
  for (int i = 2; i < last - 1; ++i) {
    c.cell(i, 1, 193, darkGrey, blue);
    c.cell(i, last - 1, 198, white, blue);
    c.cell(1, i, 195, darkGrey, blue);
    c.cell(last - 1, i, 196, white, blue);
  }
  const int left = (side - letterColumns * 8) / 2;
  const int top = (side - ui::bannerRows * 8) / 2;
  for (int row = 0; row < ui::bannerRows; ++row) {
    for (int column = 0; column < letterColumns; ++column) {
      const int code = ui::startupBanner[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      if (code == ' ') continue;
      c.glyph(left + column * 8, top + row * 8, code, rowColours[static_cast<std::size_t>(row)], -1);
    }
  }
  return c;
}

// Each icon pixel is the area-weighted mean of the picture pixels it covers, so
// small sizes keep the letter's weight and large ones stay sharp-edged.
std::vector<std::uint8_t> scaled(const Canvas& canvas, int size) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size * size * 3));
  const double step = static_cast<double>(side) / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::array<double, 3> sum{};
      double area = 0;
      const double x0 = x * step, x1 = (x + 1) * step, y0 = y * step, y1 = (y + 1) * step;
      for (int sy = static_cast<int>(y0); sy < side && sy < y1; ++sy) {
        const double h = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
        for (int sx = static_cast<int>(x0); sx < side && sx < x1; ++sx) {
          const double w = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) * h;
          const std::uint32_t p = canvas.pixels[static_cast<std::size_t>(sy * side + sx)];
          sum[0] += w * ((p >> 16) & 0xFF);
          sum[1] += w * ((p >> 8) & 0xFF);
          sum[2] += w * (p & 0xFF);
          area += w;
        }
      }
      for (int k = 0; k < 3; ++k) {
        rgb[static_cast<std::size_t>((y * size + x) * 3 + k)] = static_cast<std::uint8_t>(sum[static_cast<std::size_t>(k)] / area + 0.5);
      }
    }
  }
  return rgb;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG, each scan line with filter 0.
std::string png(const std::vector<std::uint8_t>& rgb, int size) {
  std::string raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::ptrdiff_t>(y) * size * 3,
               static_cast<std::size_t>(size * 3));
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK) {
    fail("compression failed");
  }
  packed.resize(packedSize);
  std::string header;
  put32(header, static_cast<std::uint32_t>(size));
  put32(header, static_cast<std::uint32_t>(size));
  header += std::string("\x08\x02\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) fail("usage: ktr_iconbuild KTR.LGO OUT_DIR NAME SIZE...");
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> glyphs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (glyphs.size() != ui::glyphFileSize) fail(std::string(argv[1]) + ": not a 4096-byte glyph file");
  const Canvas logo = drawLogo(glyphs);
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 8 || size > 1024) fail(std::string("bad size ") + argv[i]);
    const std::string dimension = std::to_string(size) + "x" + std::to_string(size);
    const auto dir = std::filesystem::path(argv[2]) / "hicolor" / dimension / "apps";
    std::filesystem::create_directories(dir);
    const auto path = dir / (std::string(argv[3]) + ".png");
    std::ofstream out(path, std::ios::binary);
    out << png(scaled(logo, size), size);
    if (!out.flush()) fail("cannot write " + path.string());
  }
  return 0;
}
