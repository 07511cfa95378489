// The templates of the two status bars and the motion-control status
// dialog.
#pragma once

#include "platform/ui/dialog_template.h"

namespace vantor::testprog {

inline constexpr int kPositionBarTemplate = 145;
inline constexpr int kCncStatusBarTemplate = 146;
inline constexpr int kMotionStatusTemplate = 158;

const ui::DialogTemplate& PositionBarTemplate();
const ui::DialogTemplate& CncStatusBarTemplate();
const ui::DialogTemplate& MotionStatusTemplate();

// Controls of the bars that their code addresses.
namespace position_bar {
inline constexpr int kOverrideSlider = 1078;
inline constexpr int kOverrideValue = 1079;
}  // namespace position_bar
namespace cnc_status_bar {
inline constexpr int kMasterAxisList = 1071;
inline constexpr int kSlaveList = 1121;
inline constexpr int kPdoList = 1122;
// The "Master_Axis" group box; its three mode radios form one group.
inline constexpr int kMasterAxisGroup = 31106;
}  // namespace cnc_status_bar
namespace motion_status {
inline constexpr int kAxisList = 1199;
inline constexpr int kFirstControlFlag = 1152;  // "InMotion" .. "CtrlSpecError": 22 boxes
inline constexpr int kPowerState = 1195;
inline constexpr int kSoiInit = 1196;
inline constexpr int kSoiActive = 1197;
inline constexpr int kSoiInputActive = 1198;
inline constexpr int kFirstAxisFlag = 1174;  // "InMotion" .. "SWLSPosActive": 21 boxes
}  // namespace motion_status

}  // namespace vantor::testprog
