#pragma once
// Finds the shared test data (register logs, ROL songs, banks). The directory is
// KTR_TESTDATA from the environment, else the one the build was configured with.
// Tests that need it skip with a message when it is absent.
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace ktr::testing {

inline std::optional<std::filesystem::path> testDataDir() {
  std::filesystem::path dir;
  if (const char* fromEnv = std::getenv("KTR_TESTDATA"); fromEnv != nullptr && *fromEnv != '\0') {
    dir = fromEnv;
  } else {
#ifdef KTR_TESTDATA_DEFAULT
    dir = KTR_TESTDATA_DEFAULT;
#else
    return std::nullopt;
#endif
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace ktr::testing

// Skips the current test when the shared data (or a subfolder of it) is absent.
#define KTR_REQUIRE_TESTDATA(var, subfolder)                                                   \
  auto var##Root = ::ktr::testing::testDataDir();                                              \
  if (!var##Root || !std::filesystem::is_directory(*var##Root / (subfolder)))                  \
    GTEST_SKIP() << "shared test data not found (set KTR_TESTDATA); skipping: " << (subfolder); \
  const std::filesystem::path var = *var##Root / (subfolder)
