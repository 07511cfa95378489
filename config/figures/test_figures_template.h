// The test-figures dialog's template (166) and its control ids.
#pragma once

#include "platform/ui/dialog_template.h"

namespace vantor::corvel::figures {

// The dialog template's id, stored in kTemplate; the test screenshots are named after it.
inline constexpr int kTestFiguresTemplate = 166;

// Unscoped with an int base, so each entry converts to int wherever the template table takes a
// control id. No two entries share a value.
enum TestFiguresControl : int {
  kClose = 1,
  kJogMinus = 1019,
  kJogPlus = 1024,
  kHoming = 1025,
  kStart = 1026,
  kStop = 1027,
  kHelp = 1028,
  kShiftLeft = 1029,
  kResetScale = 1030,
  kShiftRight = 1031,
  kResetAndLeave = 1032,
  kShiftUp = 1033,
  kZoomIn = 1034,
  kZoomOut = 1035,
  kReset = 1044,
  kPointLabelX = 1046,
  kPointLabelY = 1047,
  kSecondLabelX = 1048,
  kSecondLabelY = 1049,
  kPositionText = 1050,
  kPointGroup = 1051,
  kRunGroup = 1052,
  kDiagramGroup = 1053,
  kSecondUnitX = 1054,
  kSecondUnitY = 1055,
  kShiftDown = 1074,
  kJogVelocity = 1101,
  kPointX = 1102,
  kPointY = 1103,
  kFigureVelocity = 1104,
  kLimitXNegative = 1105,
  kLimitXPositive = 1106,
  kSecondX = 1107,
  kSecondY = 1108,
  kLimitYNegative = 1109,
  kLimitYPositive = 1110,
  kLimitZNegative = 1111,
  kLimitZPositive = 1112,
  kMeasure = 1201,
  kClockwise = 1202,
  kFigureList = 1301,
  kAxisX = 1400,
  kAxisY = 1401,
  kAxisZ = 1402,
  kPlaneXY = 1403,
  kPlaneXZ = 1404,
  kPlaneYZ = 1405,
  // Layout and labels without a role of their own.
  kAxisGroup = 1056,
  kPlaneGroup = 1057,
  kLimitsGroup = 1058,
  kPositionLabel = 1059,
  kPlot = 1060,
  // Container of the whole left column in the template; its own container is 0.
  kSettingsColumn = 1061,
};

// Returns the one constant template built in test_figures_template.cpp.
const ui::DialogTemplate& TestFiguresTemplate();

}  // namespace vantor::corvel::figures
