// The handling-axis library's calls, as the homing dialog and the
// handling-axis test make them. The program uses libpivex.so; tests script
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/pivex/include/pivex.h"

namespace vantor::corvel {

struct PivexCalls {
  using AxisValue = std::function<std::uint32_t(std::uint32_t axis, std::int32_t value)>;
  using AxisOnly = std::function<std::uint32_t(std::uint32_t axis)>;
  using AxisRead = std::function<std::uint32_t(std::uint32_t axis, std::int32_t* value)>;

  AxisValue setVelocity, setAcceleration, moveAbs, moveRel, rotate;
  AxisOnly breakMotion, reset, start, stop, abort, leaveHwls, reference, referenceActPos,
      enableSupervision;
  std::function<std::uint32_t(std::uint32_t axis, std::uint32_t partner)> synchronize;
  AxisRead getPosition, getPositionNc, getActVelocity;
  std::function<std::uint32_t(std::uint32_t axis, PivexAxisStatus& status)> getStatus;
  std::function<std::uint32_t(std::uint32_t axis, std::uint32_t event, std::int32_t timeout,
                              std::uint32_t sleepTime)>
      waitForEvent;
  std::function<std::uint32_t()> initSystemWatchThread, exitSystemWatchThread;
  // Row `row` of the library's English or German error texts; nothing for a
  // row at or past the exported row count.
  std::function<std::optional<std::string>(std::uint32_t row, bool english)> errorText;
};

// libpivex.so's exports.
PivexCalls LibraryPivexCalls();

// A result is an error worth a box when its low 16 bits are not 0 and its
// two top bits are both set; warnings and information show nothing.
constexpr bool IsPivexError(std::uint32_t result) {
  return (result & 0xFFFFu) != 0 && (result & PIVEX_SEVERITY_MASK) == PIVEX_SEVERITY_ERROR;
}

}  // namespace vantor::corvel
