#pragma once
// Golden cell dumps under tests/tracker/golden/. With KTR_WRITE_GOLDEN set in the
// environment the dump is written instead of compared (review it before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ktr::testing {

inline void expectGolden(const std::string& name, const std::string& dump) {
  const std::string path = std::string(KTR_SOURCE_DIR) + "/tests/tracker/golden/" + name + ".txt";
  if (std::getenv("KTR_WRITE_GOLDEN") != nullptr) {
    std::ofstream(path) << dump;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << "no golden file " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(dump, expected.str()) << "cells differ from " << path;
}

}  // namespace ktr::testing
