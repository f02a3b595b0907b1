#pragma once
// The outlines of the song panel and the instrument panel as drawPicture tables:
// white cells in layer 1, blue cells in layer 2, each byte the character code + 8.
#include <array>
#include <cstdint>

namespace ktr::tracker {

// A horizontal or vertical run of one code; positions are screen cells.
struct PictureRun {
  int x1, y1, x2, y2;
  std::uint8_t code;
  bool white;  // layer 1; blue cells are layer 2
};

template <int X, int Y, int W, int H>
struct PanelPicture {
  static constexpr int x = X, y = Y, width = W, height = H;
  std::array<std::uint8_t, 2 * W * H> cells{};
};

template <int X, int Y, int W, int H, std::size_t N>
constexpr PanelPicture<X, Y, W, H> buildPicture(const std::array<PictureRun, N>& runs) {
  PanelPicture<X, Y, W, H> picture;
  for (const PictureRun& run : runs) {
    for (int row = run.y1; row <= run.y2; ++row) {
      for (int column = run.x1; column <= run.x2; ++column) {
        const int layer = run.white ? 0 : 1;
        picture.cells[static_cast<std::size_t>(layer * W * H + (row - Y) * W + (column - X))] =
            static_cast<std::uint8_t>(run.code + 8);
      }
    }
  }
  return picture;
}

// Picture A: the song panel, drawn at (10, 5), 32 by 7 cells.
inline constexpr std::array<PictureRun, 18> songPanelRuns = {{
    {10, 5, 10, 5, 204, false},
    {11, 5, 40, 5, 205, false},
    {41, 5, 41, 5, 206, false},
    {10, 6, 10, 10, 207, false},
    {10, 11, 10, 11, 209, false},
    {41, 6, 41, 6, 208, true},
    {23, 7, 23, 7, 212, true},
    {24, 7, 40, 7, 210, true},
    {41, 7, 41, 7, 211, true},
    {18, 8, 18, 8, 212, true},
    {19, 8, 22, 8, 210, true},
    {23, 8, 23, 8, 211, true},
    {16, 9, 16, 9, 212, true},
    {17, 9, 17, 9, 210, true},
    {18, 9, 18, 9, 211, true},
    {16, 10, 16, 10, 208, true},
    {11, 11, 15, 11, 210, true},
    {16, 11, 16, 11, 211, true},
}};

// Picture B: the instrument panel, drawn at (67, 5), 13 by 5 cells.
inline constexpr std::array<PictureRun, 14> instrumentPanelRuns = {{
    {67, 5, 67, 5, 204, false},
    {68, 5, 78, 5, 205, false},
    {79, 5, 79, 5, 206, false},
    {67, 6, 67, 8, 207, false},
    {67, 9, 67, 9, 209, false},
    {79, 6, 79, 6, 208, true},
    {75, 7, 75, 7, 212, true},
    {76, 7, 78, 7, 210, true},
    {79, 7, 79, 7, 211, true},
    {69, 8, 69, 8, 212, true},
    {70, 8, 74, 8, 210, true},
    {75, 8, 75, 8, 211, true},
    {68, 9, 68, 9, 210, true},
    {69, 9, 69, 9, 211, true},
}};

inline constexpr auto songPanelPicture = buildPicture<10, 5, 32, 7>(songPanelRuns);
inline constexpr auto instrumentPanelPicture = buildPicture<67, 5, 13, 5>(instrumentPanelRuns);

}  // namespace ktr::tracker
