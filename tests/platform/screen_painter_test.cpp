// The window's painter: after any series of frames, what it has painted into a target
// of any size is the adapter's picture scaled with its aspect kept, and the areas it
// reports cover every pixel it changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/frame_dump.h"
#include "platform/screen_painter.h"
#include "platform/text_renderer.h"
#include "platform/vga_model.h"

namespace ktr::platform {
namespace {

std::unique_ptr<VgaFrame> romFrame() {
  auto frame = std::make_unique<VgaFrame>();
  VgaModel vga;
  vga.snapshot(*frame);
  // Letters repeat every 26 cells and attributes every 128, so neighbouring cells differ and a
  // cell painted in the wrong place shows. The attributes stay below 0x80, which leaves the blink
  // bit clear until a test sets it.
  for (std::size_t i = 0; i < frame->text.size(); i += 2) {
    frame->text[i] = static_cast<std::uint8_t>('A' + (i / 2) % 26);
    frame->text[i + 1] = static_cast<std::uint8_t>((i / 2) % 128);
  }
  frame->cursorStart = 13;
  frame->cursorEnd = 14;
  frame->cursorColumn = 10;
  frame->cursorRow = 3;
  return frame;
}

struct Target {
  int width, height, pitch;
  std::vector<std::uint32_t> pixels;
  // The pitch counts pixels, not bytes, and exceeds the width by 3, so code that takes one for the
  // other skews the picture. The fill colour is not black, so a border left unpainted is found.
  Target(int w, int h) : width(w), height(h), pitch(w + 3), pixels(static_cast<std::size_t>((w + 3) * h), 0x123456) {}
  PaintTarget paintTarget() {
    PaintTarget t;
    t.pixels = pixels.data();
    t.pitch = pitch;
    t.width = width;
    t.height = height;
    t.colours = vgaPalette;
    return t;
  }
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * pitch + x)]; }
};

// The pixels the target should hold: each target pixel shows the source pixel it falls
// on, black outside the picture. Returns the first wrong pixel as "x,y", or "".
std::string firstWrongPixel(const Target& t, const VgaFrame& frame, std::uint64_t frameNumber) {
  // The reference is rendered whole from the frame each time and knows nothing of earlier paints,
  // so anything stale that the painter leaves behind differs from it.
  std::vector<std::uint32_t> source(static_cast<std::size_t>(screenWidth * screenHeight));
  renderText(frame, frameNumber, source);
  const PixelRect p = picturePlacement(t.width, t.height);
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      std::uint32_t want = 0;
      if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) {
        // The row must be rounded down before it is multiplied by the source width, or its
        // fraction would shift the column. With a 640x400 source in a 1000x700 target, pixel (500,
        // 349) lies 312 rows into the picture and shows source pixel (320, 199).
        want = source[static_cast<std::size_t>(((y - p.y) * screenHeight / p.height) * screenWidth +
                                                (x - p.x) * screenWidth / p.width)];
      }
      if (t.at(x, y) != want) return std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

bool inside(const std::vector<PixelRect>& rects, int x, int y) {
  for (const PixelRect& r : rects) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

TEST(ScreenPainter, PictureKeepsItsAspectAndIsCentred) {
  struct Case {
    int width, height;
    PixelRect want;
  };
  const Case cases[] = {
      {640, 400, {0, 0, 640, 400}},    {1280, 800, {0, 0, 1280, 800}},   {1000, 700, {0, 37, 1000, 625}},
      {900, 400, {130, 0, 640, 400}},  {1024, 768, {0, 64, 1024, 640}},  {800, 1000, {0, 250, 800, 500}},
  };
  // The tighter side sets the scale and the spare space is halved, rounding down: 1000x700 gives a
  // height of 1000 * 400 / 640 = 625 and a top margin of 75 / 2 = 37.
  for (const Case& c : cases) EXPECT_EQ(picturePlacement(c.width, c.height), c.want) << c.width << "x" << c.height;
}

// Each step changes the frame or the time; after each, the target is checked whole.
TEST(ScreenPainter, ChangesPaintedOneByOneAddUpToTheWholePicture) {
  struct Step {
    const char* what;
    std::function<void(VgaFrame&)> change;
    std::uint64_t frameNumber;
  };
  // The changes accumulate in one frame, so the order matters: the blinking attribute set at frame
  // 2 is what blinks off at 16 and gets a bright background at 36. The cursor's phase flips every
  // 8 frames, so 8 hides it and 16 shows it again. Frames 33 to 39 share one cursor phase, which
  // leaves the later steps to their own change. The altered glyph belongs to 'B', which stands in
  // every 26th cell, so one changed byte must repaint many cells.
  const std::vector<Step> steps = {
      {"unchanged", [](VgaFrame&) {}, 0},
      {"a character", [](VgaFrame& f) { f.text[2 * (5 * 80 + 7)] = '#'; }, 1},
      {"an attribute with blink", [](VgaFrame& f) { f.text[2 * (9 * 80 + 70) + 1] = 0x9E; }, 2},
      {"cursor blinks off", [](VgaFrame&) {}, 8},
      {"characters blink off", [](VgaFrame&) {}, 16},
      {"cursor moves", [](VgaFrame& f) { f.cursorColumn = 79; f.cursorRow = 24; }, 17},
      {"cursor reshaped", [](VgaFrame& f) { f.cursorStart = 0; f.cursorEnd = 15; }, 33},
      {"cursor hidden", [](VgaFrame& f) { f.cursorStart = 0x20; }, 34},
      {"a glyph", [](VgaFrame& f) { f.glyphs['B' * glyphSlotSize + 3] ^= 0xFF; }, 35},
      {"blink off: bright backgrounds", [](VgaFrame& f) { f.blinkEnabled = false; }, 36},
      {"8x8 font, 50 rows", [](VgaFrame& f) { f.charHeight = 8; f.rows = 50; }, 37},
      {"a character on row 49", [](VgaFrame& f) { f.text[2 * (49 * 80)] = '@'; }, 38},
      {"back to 25 rows", [](VgaFrame& f) { f.charHeight = 16; f.rows = 25; }, 39},
  };
  for (const auto& [width, height] : {std::pair{640, 400}, {1280, 800}, {1000, 700}, {700, 460}}) {
    Target target(width, height);
    // The painter and the target live through all the steps of one size, since each paint builds
    // on what the previous one left there.
    ScreenPainter painter;
    auto frame = romFrame();
    painter.paint(*frame, 0, target.paintTarget());
    EXPECT_EQ(firstWrongPixel(target, *frame, 0), "") << width << "x" << height << " first paint";
    for (const Step& step : steps) {
      step.change(*frame);
      const std::vector<std::uint32_t> before = target.pixels;
      const std::vector<PixelRect> rects = painter.paint(*frame, step.frameNumber, target.paintTarget());
      const std::string where = std::to_string(width) + "x" + std::to_string(height) + " " + step.what;
      EXPECT_EQ(firstWrongPixel(target, *frame, step.frameNumber), "") << where;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * target.pitch + x);
          if (before[i] != target.pixels[i] && !inside(rects, x, y)) {
            ADD_FAILURE() << where << ": pixel " << x << "," << y << " changed outside the reported areas";
            // Ends the outer loop as well, so a step reports one stray pixel instead of thousands.
            y = height;
            break;
          }
        }
      }
      if (std::string(step.what) == "unchanged") {
        EXPECT_TRUE(rects.empty());
      }
    }
  }
}

TEST(ScreenPainter, ABlinkingCursorRepaintsOnlyItsCell) {
  Target target(1280, 800);
  ScreenPainter painter;
  auto frame = romFrame();
  for (std::size_t i = 1; i < frame->text.size(); i += 2) frame->text[i] = 0x17;  // nothing blinks
  painter.paint(*frame, 0, target.paintTarget());
  // Frames 0 to 7 share a cursor phase, so nothing is due yet.
  EXPECT_TRUE(painter.paint(*frame, 7, target.paintTarget()).empty());
  for (std::uint64_t n : {8, 16}) {
    const auto rects = painter.paint(*frame, n, target.paintTarget());
    ASSERT_EQ(rects.size(), 1u) << n;
    // At 1280x800 the scale is 2 and an 8x16 cell covers 16x32 pixels; column 10, row 3 starts at
    // (160, 96).
    EXPECT_EQ(rects[0], (PixelRect{10 * 16, 3 * 32, 16, 32})) << n;
  }
  // 16 and 23 both fall in the third group of eight frames; 24 opens the next.
  EXPECT_FALSE(ScreenPainter::phasesDiffer(*frame, 16, 23));
  EXPECT_TRUE(ScreenPainter::phasesDiffer(*frame, 16, 24));
}

TEST(ScreenPainter, ANewTargetSizeRepaintsEverything) {
  auto frame = romFrame();
  ScreenPainter painter;
  Target small(640, 400);
  painter.paint(*frame, 0, small.paintTarget());
  Target large(1000, 700);
  // Frame and time are the same as in the first paint, so only the new size can cause this one.
  // The area must include the black borders, not just the picture at {0, 37, 1000, 625}.
  const auto rects = painter.paint(*frame, 0, large.paintTarget());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (PixelRect{0, 0, 1000, 700}));
  EXPECT_EQ(firstWrongPixel(large, *frame, 0), "");
}

TEST(FrameDump, RoundTripsAndRefusesWhatIsNotADump) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ktr_dump_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "screen.dump").string();
  // The frame number needs more than 32 bits, so a field stored too narrow would not survive the
  // round trip.
  FrameDump dump{*romFrame(), 1234567890123ULL};
  dump.frame.rows = 50;
  dump.frame.charHeight = 8;
  dump.frame.blinkEnabled = false;
  ASSERT_TRUE(writeFrameDump(path, dump));
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  const auto back = readFrameDump(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->frame, dump.frame);
  EXPECT_EQ(back->frameNumber, dump.frameNumber);

  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size - 1);
  EXPECT_FALSE(readFrameDump(path).has_value()) << "truncated";
  // Restores the full length, so that the next refusal can only come from the changed first byte.
  ASSERT_TRUE(writeFrameDump(path, dump));
  {
    // Opening for both reading and writing keeps the contents, so put() replaces just the first
    // byte. The block closes the stream, which flushes it before the file is read.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.put('X');
  }
  EXPECT_FALSE(readFrameDump(path).has_value()) << "wrong signature";
  EXPECT_FALSE(readFrameDump((dir / "missing").string()).has_value());
  EXPECT_FALSE(writeFrameDump((dir / "no" / "such" / "dir").string(), dump));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ktr::platform
