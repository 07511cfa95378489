// Probex's command ids (menu 128), by menu.
#pragma once

namespace vantor::testprog::command {

// The ids below are grouped by the menu they appear in, not sorted by value. Handlers are
// registered per id, so every value must stay distinct.
inline constexpr int kMenu = 128;

// "&Datei" and "&?"
inline constexpr int kExit = 57665;
// These two sit at 57664 and 57665, apart from the 327xx–328xx range used by every other command
// here.
inline constexpr int kAbout = 57664;

// "&Treiberfunktionen"
inline constexpr int kDriverOpen = 32772;
// The driver ids run from 32772 to 32810 with gaps, and their order in the menu does not follow
// their values.
inline constexpr int kDriverClose = 32773;
// Claim and Release form a pair whose check marks come from the same claimed state, so at most one
// of them is checked.
inline constexpr int kDriverClaim = 32778;
inline constexpr int kDriverRelease = 32779;
inline constexpr int kDriverDynPortIn = 32776;
inline constexpr int kDriverDynPortOut = 32777;
inline constexpr int kDriverStaPortDefine = 32785;
inline constexpr int kDriverStaPortAccess = 32782;
inline constexpr int kDriverStaPortQuery = 32784;
// Start and Stop form a checked pair driven by the session's run state.
inline constexpr int kDriverStartRun = 32786;
inline constexpr int kDriverStopRun = 32787;
// The watchdog pair is checked from one flag, so exactly one of the two is checked.
inline constexpr int kDriverWatchdogEnable = 32790;
inline constexpr int kDriverWatchdogDisable = 32791;
inline constexpr int kDriverRunTime = 32792;
// 32810 lies numerically among the "Dll-&Funktionen" ids but differs from each of them.
inline constexpr int kDriverLatency = 32810;

// "Dll-&Funktionen"
inline constexpr int kInitialize = 32802;
inline constexpr int kExitLibrary = 32803;
inline constexpr int kDllDynPortIn = 32805;
inline constexpr int kDllDynPortOut = 32806;
inline constexpr int kDllStaPortDefine = 32807;
inline constexpr int kDllStaPortAccess = 32808;
inline constexpr int kDllStaPortQuery = 32809;
// The SDO and the two PDO ids below are wired up by InstallCanOpenCommands.
inline constexpr int kSdo = 32804;
inline constexpr int kReset = 32815;
inline constexpr int kHomingStart = 32819;
inline constexpr int kHomingBreak = 32820;
inline constexpr int kMovement = 32825;
inline constexpr int kLeaveLimitSwitch = 32837;
inline constexpr int kVelocity = 32826;
inline constexpr int kMotionState = 32828;
inline constexpr int kOperatingModes = 32829;
inline constexpr int kSetZeroPoint = 32830;
inline constexpr int kGetZeroPoint = 32836;
inline constexpr int kSoftwareLimits = 32845;
inline constexpr int kClearSoftwareLimits = 32847;
inline constexpr int kPathCoordinates = 32831;
inline constexpr int kPathBufferSize = 32838;
inline constexpr int kPathStatus = 32839;
inline constexpr int kAxisErrors = 32821;
inline constexpr int kGearRatio = 32842;
inline constexpr int kExchangeAxes = 32854;
inline constexpr int kRamps = 32843;
inline constexpr int kCylinder = 32844;
inline constexpr int kPlaneRotation = 32856;
inline constexpr int kMotionControlStatus = 32835;
inline constexpr int kDiagnosis = 32840;
inline constexpr int kPdoAssign = 32833;
inline constexpr int kPdoReadWrite = 32834;
inline constexpr int kLibraryLatency = 32841;
inline constexpr int kDataRecord = 32855;
inline constexpr int kTest = 32848;

// "Dll-&Handlingfunktionen"
inline constexpr int kHandlingMode = 32849;
// The handling commands take the next consecutive values after kTest's 32848.
inline constexpr int kHandlingMove = 32850;
inline constexpr int kHandlingMotionState = 32851;
inline constexpr int kHandlingStatus = 32852;

// "&Ansicht"
inline constexpr int kViewPositionBar = 32822;
// The view commands lie between the library ids numerically but belong to "&Ansicht".
inline constexpr int kViewStatusBar = 32824;

}  // namespace vantor::testprog::command
