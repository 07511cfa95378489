// The templates of the library commands' parameter dialogs, by number.
#pragma once

#include <span>

#include "platform/ui/dialog_template.h"

namespace vantor::testprog {

namespace tpl {
inline constexpr int kSdo = 139;
inline constexpr int kSdoAnswer = 140;
inline constexpr int kAxisSelection = 143;
inline constexpr int kAxisErrors = 144;
inline constexpr int kVelocity = 150;
inline constexpr int kMotionState = 151;
inline constexpr int kOperatingModes = 152;
inline constexpr int kSetZeroPoint = 153;
inline constexpr int kPathCoordinates = 154;
inline constexpr int kPdoAssign = 155;
inline constexpr int kPdoReadWrite = 156;
inline constexpr int kZeroPoint = 159;
inline constexpr int kPathBufferSize = 160;
inline constexpr int kPathStatus = 161;
inline constexpr int kPdoResult = 162;
inline constexpr int kGearRatio = 164;
inline constexpr int kRamps = 165;
inline constexpr int kCylinder = 166;
inline constexpr int kSoftwareLimits = 167;
inline constexpr int kHandlingMode = 168;
inline constexpr int kHandlingMove = 169;
inline constexpr int kHandlingStatus = 171;
inline constexpr int kHandlingAxis = 172;
inline constexpr int kHandlingMotionState = 173;
inline constexpr int kExchangeAxes = 174;
inline constexpr int kPlaneRotation = 175;

// Group boxes and radio groups (the dialogs' own numbers).
inline constexpr int kGroupFirst = 1400;
inline constexpr int kGroupSecond = 1401;
inline constexpr int kGroupThird = 1402;
inline constexpr int kGroupFourth = 1403;
inline constexpr int kGroupFifth = 1404;
}  // namespace tpl

// The template of that number among the parameter dialogs; null for none.
const ui::DialogTemplate* ParameterTemplate(int templateId);
std::span<const ui::DialogTemplate* const> ParameterTemplates();

}  // namespace vantor::testprog
