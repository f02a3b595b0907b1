// bankbuild: turns a bank's text source (see bank_source.h) into a .BNK file.
//   bankbuild SOURCE.txt OUT.BNK
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/bank.h"
#include "platform/posix_dos.h"
#include "tools/bankbuild/bank_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bankbuild SOURCE.txt OUT.BNK\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bankbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<ktr::Instrument> patches;
  std::string error;
  if (!ktr::bankbuild::parseBankSource(text.str(), patches, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[2]);
  ktr::platform::PosixDos dos;
  if (!dos.changeDirectory(out.parent_path().string()) ||
      !ktr::writeBank(dos, out.filename().string(), patches, true)) {
    std::fprintf(stderr, "bankbuild: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
