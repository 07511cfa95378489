// The templates of the initialisation, exit, homing and movement dialogs.
#pragma once

#include "platform/ui/dialog_template.h"
#include "testprog/parameter_templates.h"

namespace vantor::testprog {

inline constexpr int kInitialiseTemplate = 138;
// The axis selection of the parameter dialogs serves homing too.
inline constexpr int kHomingAxesTemplate = tpl::kAxisSelection;
inline constexpr int kMovementTemplate = 149;
inline constexpr int kExitTemplate = 157;
inline constexpr int kHomingWaitTemplate = 163;

const ui::DialogTemplate& InitialiseTemplate();
const ui::DialogTemplate& MovementTemplate();
const ui::DialogTemplate& ExitTemplate();
const ui::DialogTemplate& HomingWaitTemplate();

namespace initialise {
inline constexpr int kMethodGroup = 33100;  // radios 1208 "Manual", 1209 "Datei", 1210 "Declare"
inline constexpr int kPartGroup = 33101;    // radios 1053 "Dll", 1146 "Cnc"
inline constexpr int kSharedGroup = 33102;  // radios 1043 "Ja", 1044 "Nein"
inline constexpr int kManual = 1208;
inline constexpr int kFile = 1209;
inline constexpr int kDeclare = 1210;
inline constexpr int kCanLevel = 1053;
inline constexpr int kCncLevel = 1146;
inline constexpr int kInterface = 1037;
inline constexpr int kBitRate = 1035;
inline constexpr int kDriverName = 1036;
inline constexpr int kChannel = 1048;
inline constexpr int kCoordinates = 1038;
inline constexpr int kAxes = 1056;
inline constexpr int kInterpolatedAxes = 1057;
inline constexpr int kKernelProgram = 1042;
inline constexpr int kBrowseKernel = 1047;
inline constexpr int kWatchProgram = 1045;
inline constexpr int kBrowseWatch = 1049;
inline constexpr int kInitialisationFile = 1046;
inline constexpr int kBrowseFile = 1050;
inline constexpr int kHelpText = 1040;
inline constexpr int kHelpFrame = 1041;
}  // namespace initialise

namespace exit_dialog {
inline constexpr int kLevelGroup = 34100;  // radios 1147 "Dll", 1148 "Cnc", 1149 "Komplett"
}

namespace homing {
inline constexpr int kFirstAxis = 1052;  // "Achse 1" .. "Achse 8": 1052 .. 1059
inline constexpr int kBreak = 1229;
}  // namespace homing

namespace movement {
inline constexpr int kTypeGroup = 35100;      // radios 1102 "Vector", 1103 "Path"
inline constexpr int kBufferGroup = 35101;    // radios 1220 "Ja", 1221 "Nein"
inline constexpr int kRelativeGroup = 35102;  // radios 1106 "Relativ", 1107 "Absolut"
inline constexpr int kShapeGroup = 35103;     // radios 1083 "Linear", 1084 "Circular", 1085 "Helix"
inline constexpr int kDirectionGroup = 35104;  // radios 1096 "CW", 1097 "CCW"
inline constexpr int kSlotList = 1082;
inline constexpr int kUsed = 1105;
inline constexpr int kFirstEnd = 1086;  // end coordinates 1086 .. 1093
inline constexpr int kPlaneFirst = 1094;
inline constexpr int kPlaneSecond = 1095;
inline constexpr int kCentreFirst = 1098;
inline constexpr int kCentreSecond = 1099;
inline constexpr int kAngle = 1101;
}  // namespace movement

}  // namespace vantor::testprog
