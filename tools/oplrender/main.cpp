// oplrender: renders a register-write log through the chip, to a WAV file or, with
// --raw, to raw PCM on standard output (signed 16-bit little-endian stereo, 49716 Hz,
// left = output A, right = output B).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "opl/register_log.h"
#include "platform/replacing_file.h"

namespace {

constexpr const char* usage =
    "usage: oplrender [--opl2] LOG OUT.wav\n"
    "       oplrender [--opl2] --raw LOG > OUT.raw\n"
    "LOG may be '-' for standard input.\n";

// Low byte first, as WAV files and the raw output need on any host: 0x1234 goes out as 34 12.
void putLe16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// The low half goes first: 0x12345678 becomes 78 56 34 12.
void putLe32(std::vector<unsigned char>& out, std::uint32_t v) {
  putLe16(out, v & 0xFFFF);
  putLe16(out, v >> 16);
}

// Builds the 44 bytes that come before the samples. Both sizes derive from the frame count at 4
// bytes a frame (two channels of 16 bits).
std::vector<unsigned char> wavHeader(std::uint32_t frames) {
  const std::uint32_t dataBytes = frames * 4;
  std::vector<unsigned char> h;
  const auto tag = [&](const char* s) { h.insert(h.end(), s, s + 4); };
  tag("RIFF");
  // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes. For 1000 frames
  // there are 4000 data bytes, so 4036 is stored here.
  putLe32(h, 36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  putLe32(h, 16);
  putLe16(h, 1);  // PCM
  putLe16(h, 2);
  putLe32(h, ktr::opl::chipSampleRate);
  putLe32(h, ktr::opl::chipSampleRate * 4);
  putLe16(h, 4);
  putLe16(h, 16);
  tag("data");
  putLe32(h, dataBytes);
  return h;
}

bool readAll(const std::string& path, std::string& text) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // Inserting an empty buffer sets the fail bit on s, not the bad bit on in, so an empty file
  // still counts as read and gives empty text.
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  bool raw = false;
  auto model = ktr::opl::ChipModel::opl3;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--raw") {
      raw = true;
    } else if (arg == "--opl2") {
      model = ktr::opl::ChipModel::opl2;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << usage;
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "oplrender: unknown option " << arg << "\n" << usage;
      return 2;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != (raw ? 1u : 2u)) {
    std::cerr << usage;
    return 2;
  }

  std::string text;
  if (!readAll(paths[0], text)) {
    std::cerr << "oplrender: cannot read " << paths[0] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  ktr::opl::RegisterLog log;
  std::string error;
  if (!ktr::opl::parseRegisterLog(text, log, error)) {
    std::cerr << "oplrender: " << paths[0] << ": " << error << "\n";
    return 1;
  }

  // A file goes through a temporary of its own beside it, renamed when whole.
  std::unique_ptr<ktr::platform::ReplacingFile> file;
  if (!raw) {
    file = ktr::platform::ReplacingFile::create(paths[1], &error);
    if (!file) {
      std::cerr << "oplrender: " << error << "\n";
      return 1;
    }
    const auto header = wavHeader(log.frames);
    file->write(header.data(), header.size());
  }
  bool failed = false;
  std::vector<unsigned char> bytes;
  ktr::opl::renderRegisterLog(log, model, [&](const std::int16_t* data, std::size_t frames) {
    bytes.clear();
    for (std::size_t i = 0; i < 2 * frames; ++i) putLe16(bytes, static_cast<std::uint16_t>(data[i]));
    if (file) {
      file->write(bytes.data(), bytes.size());
    } else {
      failed = failed || std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size();
    }
  });
  if (file) {
    if (!file->commit(&error)) {
      std::cerr << "oplrender: " << error << "\n";
      return 1;
    }
  } else if (failed || std::fflush(stdout) != 0) {
    std::cerr << "oplrender: write error on standard output\n";
    return 1;
  }
  return 0;
}
