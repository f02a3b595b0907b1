// Every shared reference vector (the focused ones and the random traffic logs)
// renders byte-identical on every path of the chip the machine can run: the register
// log through the render tool's own code path, compared with the decompressed
// reference output. The operator-at-a-time model of the tests renders them
// identically too, so the core can be held against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "opl/register_log.h"
#include "tests/opl/serial_model.h"
#include "testing/testdata.h"

#ifdef KTR_HAVE_ZLIB
#include <zlib.h>
#endif

namespace ktr::opl {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef KTR_HAVE_ZLIB
std::vector<unsigned char> gunzip(const std::filesystem::path& path) {
  std::vector<unsigned char> out;
  gzFile file = gzopen(path.string().c_str(), "rb");
  if (file == nullptr) return out;
  unsigned char buffer[1 << 16];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + got);
  gzclose(file);
  return out;
}
#endif

struct Vector {
  std::string folder;  // below the shared data: "opl" or "opl/random"
  std::string log, reference;
  std::uint32_t frames = 0;
};

constexpr const char* vectorFolders[] = {"opl", "opl/random"};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.log; }

std::vector<Vector> readManifest(const std::filesystem::path& root, const std::string& folder) {
  std::vector<Vector> vectors;
  std::istringstream manifest(readFile(root / folder / "MANIFEST"));
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    Vector v;
    v.folder = folder;
    if (fields >> v.log >> v.reference >> v.frames) vectors.push_back(v);
  }
  return vectors;
}

std::vector<Vector> readManifests(const std::filesystem::path& root) {
  std::vector<Vector> vectors;
  for (const char* folder : vectorFolders) {
    if (!std::filesystem::is_regular_file(root / folder / "MANIFEST")) continue;
    for (Vector& v : readManifest(root, folder)) vectors.push_back(std::move(v));
  }
  return vectors;
}

std::int16_t sampleAt(const std::vector<unsigned char>& raw, std::size_t index) {
  return static_cast<std::int16_t>(raw[2 * index] | (raw[2 * index + 1] << 8));
}

// One test per vector listed in the MANIFEST (a single placeholder when the shared
// data is absent, which skips).
std::vector<Vector> vectorsOrPlaceholder() {
  const auto root = ::ktr::testing::testDataDir();
  std::vector<Vector> vectors;
  if (root) vectors = readManifests(*root);
  if (vectors.empty()) vectors.push_back({"", "absent", "", 0});
  return vectors;
}

// The same log through the operator-at-a-time model (writes stamped n before frame n).
std::vector<std::int16_t> renderWithModel(const RegisterLog& log) {
  SerialModel model(true);
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(log.frames));
  std::size_t next = 0;
  std::uint32_t frame = 0;
  while (frame < log.frames) {
    while (next < log.writes.size() && log.writes[next].sample <= frame) {
      const RegisterWrite& w = log.writes[next++];
      // The timers are not part of the synthesis.
      if (w.reg != 0x02 && w.reg != 0x03 && w.reg != 0x04) model.write(w.reg, w.value);
    }
    std::uint32_t until = log.frames;
    if (next < log.writes.size()) until = std::min(until, log.writes[next].sample);
    model.generate(out.data() + 2 * static_cast<std::size_t>(frame), until - frame);
    frame = until;
  }
  return out;
}

enum class Renderer { chip, model };

#ifdef KTR_HAVE_ZLIB
::testing::AssertionResult rendersIdentical(const std::filesystem::path& root, const Vector& v, Renderer renderer,
                                            CorePath path) {
  const std::filesystem::path dir = root / v.folder;
  RegisterLog log;
  std::string error;
  if (!parseRegisterLog(readFile(dir / v.log), log, error)) return ::testing::AssertionFailure() << v.log << ": " << error;
  if (log.frames != v.frames) return ::testing::AssertionFailure() << v.log << ": length differs from the MANIFEST";
  const std::vector<std::int16_t> ours =
      renderer == Renderer::chip ? renderRegisterLog(log, ChipModel::opl3, path) : renderWithModel(log);
  const std::vector<unsigned char> reference = gunzip(dir / v.reference);
  if (reference.size() != 4u * v.frames) return ::testing::AssertionFailure() << v.reference << " unreadable";
  std::size_t first = 0;
  while (first < ours.size() && ours[first] == sampleAt(reference, first)) ++first;
  if (first == ours.size()) return ::testing::AssertionSuccess();
  const std::size_t frame = first / 2;
  auto failure = ::testing::AssertionFailure();
  if (renderer == Renderer::chip) failure << corePathName(path) << " path: ";
  failure << v.folder << "/" << v.log << " differs first at frame " << frame << ": A ours " << ours[2 * frame]
          << " reference " << sampleAt(reference, 2 * frame) << ", B ours " << ours[2 * frame + 1] << " reference "
          << sampleAt(reference, 2 * frame + 1) << "; the writes just before:";
  // Where to look: the writes of the few frames up to the difference.
  for (const RegisterWrite& w : log.writes) {
    if (w.sample + 8 >= frame && w.sample <= frame) {
      failure << "\n  " << w.sample << " " << std::hex << w.reg << " " << unsigned{w.value} << std::dec;
    }
  }
  return failure;
}
#endif

void checkVector(const Vector& v, Renderer renderer) {
  KTR_REQUIRE_TESTDATA(opl, "opl");
  const std::filesystem::path root = opl.parent_path();
#ifndef KTR_HAVE_ZLIB
  (void)v;
  (void)renderer;
  GTEST_SKIP() << "built without zlib; cannot read the .raw.gz references";
#else
  // The chip on every path this machine can run; the model has one.
  std::vector<CorePath> paths;
  for (const CorePath path : {CorePath::scalar, CorePath::sse2, CorePath::avx2}) {
    if (corePathAvailable(path) && (renderer == Renderer::chip || paths.empty())) paths.push_back(path);
  }
  std::vector<Vector> vectors{v};
  if (v.log == "absent") {
    // The data appeared after the tests were listed: check every vector here.
    vectors = readManifests(root);
    if (vectors.empty()) GTEST_SKIP() << "no reference vectors in " << root / "opl";
  }
  for (const Vector& each : vectors) {
    for (const CorePath path : paths) EXPECT_TRUE(rendersIdentical(root, each, renderer, path));
  }
#endif
}

class ReferenceVector : public ::testing::TestWithParam<Vector> {};

TEST_P(ReferenceVector, RendersByteIdentical) { checkVector(GetParam(), Renderer::chip); }

TEST_P(ReferenceVector, SerialModelRendersByteIdentical) { checkVector(GetParam(), Renderer::model); }

INSTANTIATE_TEST_SUITE_P(Shared, ReferenceVector, ::testing::ValuesIn(vectorsOrPlaceholder()),
                         [](const ::testing::TestParamInfo<Vector>& param) {
                           std::string name = param.param.log.substr(0, param.param.log.find('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace ktr::opl
