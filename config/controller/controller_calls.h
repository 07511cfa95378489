// The interface library's calls the controller tests and the homing dialog
// make. The program uses the real exports; tests script them.
#pragma once

#include <cstdint>
#include <functional>

#include "interface/include/linkora.h"

namespace vantor::corvel {

struct ControllerCalls {
  std::function<std::uint32_t()> reset;
  std::function<std::uint32_t(std::uint32_t axisMask, std::uint32_t unused)> leaveHwls;
  std::function<std::uint32_t()> diagnosis;
  std::function<std::uint32_t(LinkoraVersionRecord& record)> getVersion;
  std::function<std::uint32_t(std::uint32_t axisMask)> reference;
  std::function<std::uint32_t()> referenceBreak;
};

// libLinkora.so's exports.
ControllerCalls LibraryControllerCalls();

}  // namespace vantor::corvel
