// Small helpers shared by the library commands' handlers.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "testprog/parameter_dialog.h"

namespace vantor::testprog {

// Eight check boxes with consecutive ids from `firstId` in the dialog's
// fields, as an axis mask.
std::uint32_t MaskOfChecks(const ParameterDialog& dialog, int firstId);
void SetChecksFromMask(ParameterDialog& dialog, int firstId, std::uint32_t mask);
// Enables or disables the fields.
void EnableFields(ParameterDialog& dialog, std::initializer_list<int> controlIds, bool enabled);

}  // namespace vantor::testprog
