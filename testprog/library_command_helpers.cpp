/*
 * Connects the dialog's check-box map to the axis-mask helpers, using ids firstId through firstId
 * + 7 for axes 1 to 8. When reading, a box missing from the map counts as unchecked; when writing,
 * all eight entries are set.
 */
#include "testprog/library_command_helpers.h"

#include <array>

#include "testprog/field_exchange.h"
#include "testprog/input_helpers.h"

namespace vantor::testprog {

std::uint32_t MaskOfChecks(const ParameterDialog& dialog, int firstId) {
  std::array<bool, kAxisChecks> checks{};
  for (std::size_t axis = 0; axis < kAxisChecks; ++axis) {
    const auto found = dialog.checks.find(firstId + static_cast<int>(axis));
    checks[axis] = found != dialog.checks.end() && found->second;
  }
  return AxisMaskFromChecks(checks);
}

void SetChecksFromMask(ParameterDialog& dialog, int firstId, std::uint32_t mask) {
  const auto checks = ChecksFromAxisMask(mask);
  for (std::size_t axis = 0; axis < kAxisChecks; ++axis) {
    dialog.checks[firstId + static_cast<int>(axis)] = checks[axis];
  }
}

void EnableFields(ParameterDialog& dialog, std::initializer_list<int> controlIds, bool enabled) {
  for (const int id : controlIds) EnableField(dialog, id, enabled);
}

}  // namespace vantor::testprog
