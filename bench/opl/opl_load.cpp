// opl_load KIND SECONDS [PATH]: renders SECONDS of one of the benchmark's loads
// (melodic, rhythm, fourop, all) through the chip, on its fastest path or the one
// named (scalar, sse2, avx2), and prints a checksum of the samples. A fixed amount of
// work, for timing whole runs side by side and for instruction counts.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bench/opl/loads.h"
#include "opl/chip.h"

namespace {

struct ChipTarget {
  ktr::opl::Chip chip{ktr::opl::ChipModel::opl3};
  void write(std::uint16_t reg, std::uint8_t value) { chip.writeRegister(reg, value); }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace ktr::opl::bench;
  const Load* load = nullptr;
  if (argc == 3 || argc == 4) {
    for (const auto& [name, kind] : loadNames) {
      if (name == argv[1]) load = &kind;
    }
  }
  const double seconds = argc >= 3 ? std::atof(argv[2]) : 0.0;
  if (load == nullptr || !(seconds > 0.0)) {
    std::fprintf(stderr, "usage: opl_load melodic|rhythm|fourop|all SECONDS [scalar|sse2|avx2]\n");
    return 2;
  }
  ChipTarget target;
  if (argc == 4) {
    bool set = false;
    for (const auto path : {ktr::opl::CorePath::scalar, ktr::opl::CorePath::sse2, ktr::opl::CorePath::avx2}) {
      if (std::string_view(argv[3]) == ktr::opl::corePathName(path)) set = target.chip.setCorePath(path);
    }
    if (!set) {
      std::fprintf(stderr, "opl_load: path %s is not available here\n", argv[3]);
      return 2;
    }
  }
  Traffic traffic(target, *load);
  const auto blocks = static_cast<std::size_t>(seconds * ktr::opl::chipSampleRate / blockFrames);
  std::vector<std::int16_t> buffer(2 * blockFrames);
  std::uint64_t hash = 1469598103934665603u;
  for (std::size_t b = 0; b < blocks; ++b) {
    traffic.step();
    target.chip.generate(buffer.data(), blockFrames);
    for (const std::int16_t v : buffer) hash = (hash ^ static_cast<std::uint16_t>(v)) * 1099511628211u;
  }
  std::printf("%zu frames, checksum %016llx\n", blocks * blockFrames, static_cast<unsigned long long>(hash));
  return 0;
}
