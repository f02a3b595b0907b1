// Any text through the register-log reader; a log it accepts is rendered (capped in
// length), so arbitrary register traffic also goes through the chip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opl/register_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ktr::opl::RegisterLog log;
  std::string error;
  if (!ktr::opl::parseRegisterLog(text, log, error)) return 0;
  if (log.frames > 20000) log.frames = 20000;
  for (const auto model : {ktr::opl::ChipModel::opl3, ktr::opl::ChipModel::opl2}) {
    ktr::opl::renderRegisterLog(log, model, [](const std::int16_t*, std::size_t) {});
  }
  return 0;
}
