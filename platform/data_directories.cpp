#include "platform/data_directories.h"

#include <system_error>

namespace ktr::platform {

std::filesystem::path executableDirectory() {
#ifdef __EMSCRIPTEN__
  // The browser build's file system keeps the program's data where an install under
  // the prefix /kestrune would.
  return "/kestrune/bin";
#endif
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path()) return ".";
  return exe.parent_path();
}

std::vector<std::filesystem::path> dataDirectories() {
  const auto exeDir = executableDirectory();
  std::vector<std::filesystem::path> found;
  // With the fallback ".", parent_path() is empty, so the second candidate becomes share/kestrune
  // under the current directory.
  for (const auto& candidate : {exeDir, exeDir.parent_path() / "share" / "kestrune"}) {
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (std::filesystem::is_directory(candidate, error)) found.push_back(candidate.lexically_normal());
  }
  return found;
}

std::vector<std::string> dataDirectoryNames() {
  std::vector<std::string> names;
  for (const auto& directory : dataDirectories()) names.push_back(directory.string());
  return names;
}

}  // namespace ktr::platform
