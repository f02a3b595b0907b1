// The screen path per display frame: drawing a full screen of text through the adapter,
// and the window's snapshot plus pixel rendering of one frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/text_renderer.h"
#include "platform/vga_model.h"
#include "ui/text_screen.h"

namespace {

// Answers each request with failure or an empty result, so the TextScreen under test can be built
// without the disk having a part in the timing.
class NoFiles final : public ktr::pc::DosServices {
 public:
  std::unique_ptr<ktr::pc::DosFile> openRead(std::string_view) override { return nullptr; }
  std::unique_ptr<ktr::pc::DosFile> create(std::string_view) override { return nullptr; }
  bool exists(std::string_view) override { return false; }
  std::vector<ktr::pc::DirectoryEntry> findFiles(std::string_view, std::uint8_t) override { return {}; }
  std::string currentDirectory() override { return {}; }
  bool changeDirectory(std::string_view) override { return false; }
  int runCommandInterpreter() override { return -1; }
  ktr::pc::TimeOfDay timeOfDay() override { return {}; }
};

// Text mode is entered once before the loop, so the mode change is not timed. Each iteration
// clears the screen, writes 50 rows and draws one window over them.
void BM_FullScreenOfText(benchmark::State& state) {
  ktr::platform::VgaModel vga;
  NoFiles files;
  ktr::pc::InterruptLine line;
  ktr::ui::TextScreen screen(vga, files, line);
  screen.enterTextMode();
  for (auto _ : state) {
    screen.clearScreen(9);
    // Two left-justified fields of 40 fill all 80 columns: "Pattern row" has 11 characters and
    // gets 29 blanks. With 50 rows that is 4000 character cells.
    for (int row = 0; row < 50; ++row) screen.printAt(0, row, 7, 0, "%-40s%-40s", "Pattern row", "C-4 01 40 A06");
    screen.drawWindow(18, 23, 62, 32, "                  Message                  ");
  }
}
BENCHMARK(BM_FullScreenOfText);

// The frame and the pixel buffer are allocated once and reused, so allocation stays out of the
// measured time.
void BM_SnapshotAndRenderFrame(benchmark::State& state) {
  ktr::platform::VgaModel vga;
  auto frame = std::make_unique<ktr::platform::VgaFrame>();
  std::vector<std::uint32_t> pixels(ktr::platform::screenWidth * ktr::platform::screenHeight);
  std::uint64_t n = 0;
  for (auto _ : state) {
    vga.snapshot(*frame);
    // The frame number rises by one per iteration, as it would from one displayed frame to the
    // next.
    ktr::platform::renderText(*frame, n++, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_SnapshotAndRenderFrame);

}  // namespace
