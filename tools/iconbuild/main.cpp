// ktr_iconbuild: the desktop icon, drawn from the start-up logo: the banner's first
// letter in its row colours inside the logo window's frame, with the glyphs of KTR.LGO,
// the frame's outer corners rounded off into transparency.
//   ktr_iconbuild KTR.LGO OUT_DIR NAME SIZE...
//       writes OUT_DIR/hicolor/SIZExSIZE/apps/NAME.png for each SIZE (8-bit RGBA)
//   ktr_iconbuild --source KTR.LGO OUT.cpp SIZE
//       writes the picture at SIZE as C++: the window's icon (platform/sdl/window_icon.h)
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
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

// The outer corners' radius in glyph pixels.
constexpr double cornerRadius = 6.0;

struct Canvas {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(side * side, platform::vgaPalette[black]);
  std::vector<double> alpha = std::vector<double>(side * side, 1.0);  // how much of the pixel is covered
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

void roundCorners(Canvas& c);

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
  roundCorners(c);
  return c;
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, double share) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double v = ((a >> shift) & 0xFF) * (1 - share) + ((b >> shift) & 0xFF) * share;
    out |= static_cast<std::uint32_t>(v + 0.5) << shift;
  }
  return out;
}

// Outside a quarter circle in each corner the icon is transparent, so that it sits on
// any background as a rounded tile; the frame's outer line follows the arc.
void roundCorners(Canvas& c) {
  constexpr int samples = 4;
  const int r = static_cast<int>(cornerRadius);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if ((x >= r && x < side - r) || (y >= r && y < side - r)) continue;
      int inside = 0, line = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double px = x + (sx + 0.5) / samples, py = y + (sy + 0.5) / samples;
          const double cx = std::clamp(px, cornerRadius, side - cornerRadius);
          const double cy = std::clamp(py, cornerRadius, side - cornerRadius);
          const double d = std::hypot(px - cx, py - cy);
          if (d > cornerRadius) continue;
          ++inside;
          if (d > cornerRadius - 1) ++line;
        }
      }
      const auto i = static_cast<std::size_t>(y * side + x);
      c.alpha[i] = static_cast<double>(inside) / (samples * samples);
      c.pixels[i] = inside == 0 ? 0 : mix(platform::vgaPalette[blue], platform::vgaPalette[lightGrey],
                                          static_cast<double>(line) / inside);
    }
  }
}

// Each icon pixel is the area-weighted mean of the picture pixels it covers (their
// colours weighted by coverage), so small sizes keep the letter's weight and large
// ones stay sharp-edged. Four bytes a pixel: red, green, blue, alpha.
std::vector<std::uint8_t> scaled(const Canvas& canvas, int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * 4));
  const double step = static_cast<double>(side) / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::array<double, 3> sum{};
      double area = 0, covered = 0;
      const double x0 = x * step, x1 = (x + 1) * step, y0 = y * step, y1 = (y + 1) * step;
      for (int sy = static_cast<int>(y0); sy < side && sy < y1; ++sy) {
        const double h = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
        for (int sx = static_cast<int>(x0); sx < side && sx < x1; ++sx) {
          const double area1 = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) * h;
          const auto i = static_cast<std::size_t>(sy * side + sx);
          const double w = area1 * canvas.alpha[i];
          const std::uint32_t p = canvas.pixels[i];
          sum[0] += w * ((p >> 16) & 0xFF);
          sum[1] += w * ((p >> 8) & 0xFF);
          sum[2] += w * (p & 0xFF);
          area += area1;
          covered += w;
        }
      }
      std::uint8_t* out = rgba.data() + static_cast<std::size_t>((y * size + x) * 4);
      for (std::size_t k = 0; k < 3; ++k) {
        out[k] = covered > 0 ? static_cast<std::uint8_t>(sum[k] / covered + 0.5) : 0;
      }
      out[3] = static_cast<std::uint8_t>(covered / area * 255 + 0.5);
    }
  }
  return rgba;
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

// An 8-bit RGBA PNG, each scan line with filter 0.
std::string png(const std::vector<std::uint8_t>& rgba, int size) {
  std::string raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(rgba.data()) + static_cast<std::ptrdiff_t>(y) * size * 4,
               static_cast<std::size_t>(size * 4));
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
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

// The picture as the window icon's pixels, 0xAARRGGBB, row by row.
std::string source(const std::vector<std::uint8_t>& rgba, int size) {
  std::string out =
      "// Generated by ktr_iconbuild from the logo's glyphs; do not edit.\n"
      "#include \"platform/sdl/window_icon.h\"\n\nnamespace ktr::platform::sdl {\n\n"
      "static_assert(windowIconSize == " + std::to_string(size) + ");\n"
      "const std::uint32_t windowIcon[windowIconSize * windowIconSize] = {\n";
  char word[16];
  for (int i = 0; i < size * size; ++i) {
    const std::uint8_t* p = rgba.data() + static_cast<std::size_t>(i) * 4;
    const std::uint32_t argb = static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
                               static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    std::snprintf(word, sizeof word, "0x%08Xu,", static_cast<unsigned>(argb));
    out += word;
    out += (i + 1) % 8 == 0 ? "\n" : " ";
  }
  out += "};\n\n}  // namespace ktr::platform::sdl\n";
  return out;
}

std::vector<std::uint8_t> readGlyphs(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> glyphs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (glyphs.size() != ui::glyphFileSize) fail(std::string(path) + ": not a 4096-byte glyph file");
  return glyphs;
}

int sizeArgument(const char* text) {
  const int size = std::atoi(text);
  if (size < 8 || size > 1024) fail(std::string("bad size ") + text);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--source") {
    const std::vector<std::uint8_t> glyphs = readGlyphs(argv[2]);
    const int size = sizeArgument(argv[4]);
    std::ofstream out(argv[3], std::ios::binary);
    out << source(scaled(drawLogo(glyphs), size), size);
    if (!out.flush()) fail(std::string("cannot write ") + argv[3]);
    return 0;
  }
  if (argc < 5) fail("usage: ktr_iconbuild KTR.LGO OUT_DIR NAME SIZE... | --source KTR.LGO OUT.cpp SIZE");
  const std::vector<std::uint8_t> glyphs = readGlyphs(argv[1]);
  const Canvas logo = drawLogo(glyphs);
  for (int i = 4; i < argc; ++i) {
    const int size = sizeArgument(argv[i]);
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
