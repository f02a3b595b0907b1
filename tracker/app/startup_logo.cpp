#include "tracker/app/startup_logo.h"

#include <array>

#include "tracker/frame/credits.h"
#include "tracker/frame/key_waits.h"
#include "ui/startup_banner.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

// Banner rows from top to bottom: dark, light, white and back, twice.
constexpr std::array<int, ui::bannerRows> bannerColours = {darkGrey, lightGrey, white, lightGrey, darkGrey,
                                                           lightGrey, white,    lightGrey, darkGrey};
constexpr int bannerTop = 18;
constexpr int bannerLeft = 21;

}  // namespace

void StartupLogo::drawFrame() {
  const std::uint8_t outer = ui::attribute(lightGrey, blue);
  screen_.putCell(18, 15, 200, outer);
  screen_.putCell(62, 15, 201, outer);
  screen_.putCell(18, 34, 202, outer);
  screen_.putCell(62, 34, 203, outer);
  for (int x = 19; x <= 61; ++x) {
    screen_.putCell(x, 15, 198, outer);
    screen_.putCell(x, 34, 193, outer);
  }
  for (int y = 16; y <= 33; ++y) {
    screen_.putCell(18, y, 196, outer);
    screen_.putCell(62, y, 195, outer);
  }
  screen_.fillRect(20, 18, 60, 32, ' ', lightGrey, black);

  const std::uint8_t dark = ui::attribute(darkGrey, blue);
  const std::uint8_t bright = ui::attribute(white, blue);
  screen_.putCell(19, 16, 192, dark);
  screen_.putCell(19, 33, 197, dark);
  screen_.putCell(61, 16, 194, dark);
  screen_.putCell(61, 33, 199, bright);
  for (int x = 20; x <= 60; ++x) {
    screen_.putCell(x, 16, 193, dark);
    screen_.putCell(x, 33, 198, bright);
  }
  for (int y = 17; y <= 32; ++y) {
    screen_.putCell(19, y, 195, dark);
    screen_.putCell(61, y, 196, bright);
  }
}

void StartupLogo::drawBanner() {
  for (int row = 0; row < ui::bannerRows; ++row) {
    const auto& line = ui::startupBanner[static_cast<std::size_t>(row)];
    const int fg = bannerColours[static_cast<std::size_t>(row)];
    for (int column = 0; column < ui::bannerColumns; ++column) {
      const int ch = line[static_cast<std::size_t>(column)];
      if (ch == ' ') continue;
      screen_.putCell(bannerLeft + column, bannerTop + row, ch, ui::attribute(fg, black));
    }
  }
}

void StartupLogo::showStartupLogo() {
  if (!screen_.loadFont("KTR.LGO")) fatal_.fatalError("KTR.LGO file not found.");
  screen_.clearScreen(black);
  screen_.setCursorShape(12, 0);
  drawFrame();
  drawBanner();
  screen_.printAt(35, 29, lightRed, black, "%s", logoVersionText);
  screen_.printAt(29, 31, lightBlue, black, "%s", creditLine);

  waitForAnyKey(keyboard_, display_);
  keyboard_.flushKeys();

  screen_.enterTextMode();
  if (!screen_.loadFont("KTR.FNT")) fatal_.fatalError("KTR.FNT file not found.");
}

}  // namespace ktr::tracker
