/*
 * Computes the two ROM tables from their formulas, each once on first use, and returns references
 * to the same static arrays from then on.
 */
#include "opl/tables.h"

#include <cmath>
#include <numbers>

namespace ktr::opl {
namespace {

std::array<std::uint16_t, 256> buildLogSin() {
  std::array<std::uint16_t, 256> rom{};
  for (int x = 0; x < 256; ++x) {
    // The half step keeps the sine above zero, so the logarithm stays finite: entry 0 is 2137 and
    // entry 255 is 0.
    const double s = std::sin((x + 0.5) * std::numbers::pi / 512.0);
    rom[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
  }
  return rom;
}

std::array<std::uint16_t, 256> buildExp() {
  std::array<std::uint16_t, 256> rom{};
  for (int x = 0; x < 256; ++x) {
    rom[static_cast<std::size_t>(x)] =
        static_cast<std::uint16_t>(std::lround((std::exp2(x / 256.0) - 1.0) * 1024.0));
  }
  return rom;
}

}  // namespace

const std::array<std::uint16_t, 256>& logSinRom() {
  static const auto rom = buildLogSin();
  return rom;
}

const std::array<std::uint16_t, 256>& expRom() {
  static const auto rom = buildExp();
  return rom;
}

}  // namespace ktr::opl
