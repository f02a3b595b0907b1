// Every shared reference vector renders byte-identical: the register log through the
// render tool's own code path, compared with the decompressed reference output.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "opl/register_log.h"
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
  std::string log, reference;
  std::uint32_t frames = 0;
};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.log; }

std::vector<Vector> readManifest(const std::filesystem::path& dir) {
  std::vector<Vector> vectors;
  std::istringstream manifest(readFile(dir / "MANIFEST"));
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    Vector v;
    if (fields >> v.log >> v.reference >> v.frames) vectors.push_back(v);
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
  if (root && std::filesystem::is_regular_file(*root / "opl" / "MANIFEST")) vectors = readManifest(*root / "opl");
  if (vectors.empty()) vectors.push_back({"absent", "", 0});
  return vectors;
}

#ifdef KTR_HAVE_ZLIB
::testing::AssertionResult rendersIdentical(const std::filesystem::path& dir, const Vector& v) {
  RegisterLog log;
  std::string error;
  if (!parseRegisterLog(readFile(dir / v.log), log, error)) return ::testing::AssertionFailure() << v.log << ": " << error;
  if (log.frames != v.frames) return ::testing::AssertionFailure() << v.log << ": length differs from the MANIFEST";
  const std::vector<std::int16_t> ours = renderRegisterLog(log, ChipModel::opl3);
  const std::vector<unsigned char> reference = gunzip(dir / v.reference);
  if (reference.size() != 4u * v.frames) return ::testing::AssertionFailure() << v.reference << " unreadable";
  std::size_t first = 0;
  while (first < ours.size() && ours[first] == sampleAt(reference, first)) ++first;
  if (first == ours.size()) return ::testing::AssertionSuccess();
  const std::size_t frame = first / 2;
  return ::testing::AssertionFailure() << v.log << " differs first at frame " << frame << ": A ours "
                                       << ours[2 * frame] << " reference " << sampleAt(reference, 2 * frame)
                                       << ", B ours " << ours[2 * frame + 1] << " reference "
                                       << sampleAt(reference, 2 * frame + 1);
}
#endif

class ReferenceVector : public ::testing::TestWithParam<Vector> {};

TEST_P(ReferenceVector, RendersByteIdentical) {
  KTR_REQUIRE_TESTDATA(dir, "opl");
#ifndef KTR_HAVE_ZLIB
  GTEST_SKIP() << "built without zlib; cannot read the .raw.gz references";
#else
  if (GetParam().log != "absent") {
    EXPECT_TRUE(rendersIdentical(dir, GetParam()));
    return;
  }
  // The data appeared after the tests were listed: check every vector here.
  const auto vectors = readManifest(dir);
  ASSERT_FALSE(vectors.empty()) << "no vectors listed in " << dir / "MANIFEST";
  for (const Vector& v : vectors) EXPECT_TRUE(rendersIdentical(dir, v));
#endif
}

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
