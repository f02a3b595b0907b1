// The desktop icon drawn from the logo: valid PNG files of the asked sizes that show
// the logo's frame, its black field and the banner's letter, on a tile whose rounded
// corners are transparent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh directory for one test, removed with its contents when the test ends, also after a
// failed ASSERT. mkdtemp replaces the X characters in place, so it needs a writable string. The
// error code keeps remove_all from throwing inside the destructor.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ktr-icons-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// On POSIX, system returns a wait status and not the exit code itself. A command ended by a signal
// gives -1, which no expected exit code matches.
int run(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The paths are quoted for the shell so that blanks survive. The sizes are left unquoted on
// purpose, so that "16 48 256" arrives as three arguments.
std::string iconBuild(const fs::path& lgo, const fs::path& out, const std::string& sizes) {
  return std::string("'") + KTR_ICONBUILD + "' '" + lgo.string() + "' '" + out.string() + "' test.icon " + sizes +
         " 2>/dev/null";
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
  std::vector<std::uint8_t> alpha;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  int alphaAt(int x, int y) const { return alpha[static_cast<std::size_t>(y * width + x)]; }
};

// Reads a big-endian number, as PNG stores them: bytes 00 00 01 00 give 256. The cast matters
// where char is signed, because a byte such as 0xAA would otherwise extend its sign over the
// higher bits.
std::uint32_t be32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// Reads the 8-bit RGBA, filter-0 PNG files the tool writes; none (with a failure) for
// anything else, a bad CRC or a short picture.
std::optional<Image> readPng(const fs::path& path) {
  const std::string bytes = readFile(path);
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    ADD_FAILURE() << path << ": no PNG signature";
    return std::nullopt;
  }
  Image image;
  std::string packed;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = be32(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    const std::string data = bytes.substr(at + 8, length);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), static_cast<uInt>(length + 4)));
    if (crc != be32(bytes, at + 8 + length)) {
      ADD_FAILURE() << path << ": bad CRC in " << type;
      return std::nullopt;
    }
    if (type == "IHDR") {
      image.width = static_cast<int>(be32(data, 0));
      image.height = static_cast<int>(be32(data, 4));
      if (data.substr(8) != std::string("\x08\x06\x00\x00\x00", 5)) {
        ADD_FAILURE() << path << ": not 8-bit RGBA";
        return std::nullopt;
      }
    } else if (type == "IDAT") {
      packed += data;
    }
    at += 12 + length;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4 + 1;
  std::vector<std::uint8_t> raw(rowBytes * static_cast<std::size_t>(image.height));
  uLongf rawSize = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      rawSize != raw.size()) {
    ADD_FAILURE() << path << ": picture data does not inflate to " << raw.size() << " bytes";
    return std::nullopt;
  }
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * rowBytes;
    EXPECT_EQ(row[0], 0) << "filter of row " << y;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = row + 1 + x * 4;
      image.pixels.push_back((static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]);
      image.alpha.push_back(p[3]);
    }
  }
  return image;
}

constexpr std::uint32_t blue = 0x0000AA;
constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t white = 0xFFFFFF;

TEST(IconBuild, DrawsTheLogoAtEverySize) {
  TempDir out;
  ASSERT_EQ(run(iconBuild(KTR_GLYPH_DIR "/KTR.LGO", out.path, "16 48 256")), 0);
  std::map<int, Image> icons;
  for (int size : {16, 48, 256}) {
    SCOPED_TRACE(size);
    const auto path = out.path / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "test.icon.png";
    auto image = readPng(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, size);
    EXPECT_EQ(image->height, size);
    icons[size] = *image;
  }
  // Full size: the blue frame around the edge, a black field, the letter in white
  // among its grey bands at the middle.
  const Image& big = icons[256];
  std::map<std::uint32_t, int> edge, middle;
  for (int i = 0; i < 256; ++i) {
    ++edge[big.at(i, 6)];
    ++edge[big.at(6, i)];
  }
  for (int y = 40; y < 216; ++y) {
    for (int x = 40; x < 216; ++x) ++middle[big.at(x, y)];
  }
  EXPECT_GT(edge[blue], 400) << "the frame is blue";
  EXPECT_GT(middle[black], 176 * 176 / 2) << "the field is black";
  EXPECT_GT(middle[white], 500) << "the letter's white band";
  EXPECT_GT(middle[0xAAAAAA], 500) << "the letter's light grey bands";
  EXPECT_GT(middle[0x555555], 500) << "the letter's dark grey bands";
  // The tile's corners are cut round: clear at the very corner, solid where the edges
  // run straight and everywhere inside.
  for (const auto& [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {1, 1}}) {
    EXPECT_EQ(big.alphaAt(x, y), 0) << x << "," << y;
  }
  int opaque = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) opaque += big.alphaAt(x, y) == 255 ? 1 : 0;
  }
  EXPECT_GT(opaque, 256 * 256 - 4 * 14 * 14) << "only the corners let the background through";
  EXPECT_EQ(big.alphaAt(128, 0), 255);
  EXPECT_EQ(big.alphaAt(0, 128), 255);
  EXPECT_EQ(big.alphaAt(20, 20), 255);
  // Smallest: still a blue border and a lighter letter at the centre.
  const Image& small = icons[16];
  // The frame's thin grey lines mix in a little red and green; blue must dominate.
  const std::uint32_t border = small.at(0, 8);
  EXPECT_GT(border & 0xFF, 0x60u) << std::hex << border;
  EXPECT_LT(border >> 16 & 0xFF, 0x40u) << std::hex << border;
  EXPECT_LT(border >> 8 & 0xFF, 0x40u) << std::hex << border;
  int bright = 0;
  for (int y = 4; y < 12; ++y) {
    for (int x = 4; x < 12; ++x) bright += (small.at(x, y) >> 8 & 0xFF) > 0x40 ? 1 : 0;
  }
  EXPECT_GT(bright, 4) << "the letter shows at 16 pixels";
  EXPECT_LT(small.alphaAt(0, 0), 255) << "the corner lets some background through";
  EXPECT_EQ(small.alphaAt(8, 0), 255);
}

TEST(IconBuild, RefusesWhatIsNotAGlyphFileAndWritesNothing) {
  TempDir dir;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool reads it.
  std::ofstream(dir.path / "short.lgo", std::ios::binary) << std::string(100, 'x');
  struct Case {
    const char* what;
    fs::path lgo;
    const char* sizes;
  };
  const Case cases[] = {
      {"short glyph file", dir.path / "short.lgo", "32"},
      {"missing glyph file", dir.path / "none.lgo", "32"},
      {"size out of range", KTR_GLYPH_DIR "/KTR.LGO", "4"},
  };
  // The output directory is shared by the cases, so both possible size directories are checked
  // after each run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = dir.path / "out";
    EXPECT_EQ(run(iconBuild(c.lgo, out, c.sizes)), 1);
    EXPECT_FALSE(fs::exists(out / "hicolor" / "32x32"));
    EXPECT_FALSE(fs::exists(out / "hicolor" / "4x4"));
  }
}

}  // namespace
