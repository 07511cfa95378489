// The menu and toolbar commands of the program, by id.
#pragma once

namespace vantor::corvel {

// The framework's file, edit and help commands.
inline constexpr int kCommandFileNew = 57600;
inline constexpr int kCommandFileOpen = 57601;
inline constexpr int kCommandFileSave = 57603;
inline constexpr int kCommandFileSaveAs = 57604;
inline constexpr int kCommandRecentFile1 = 57616;  // ... 57619
inline constexpr int kCommandAppExit = 57665;
inline constexpr int kCommandAppAbout = 57664;
inline constexpr int kCommandEditCopy = 57634;
inline constexpr int kCommandEditCut = 57635;
inline constexpr int kCommandEditPaste = 57637;
inline constexpr int kCommandHelpContents = 57666;  // "&Inhalt"
inline constexpr int kCommandHelpTopics = 57667;    // "&Hilfethemen"
inline constexpr int kCommandContextHelp = 57669;   // Shift+F1
inline constexpr int kCommandHelp = 57670;          // F1

// The view's commands.
inline constexpr int kCommandClearView = 32818;
inline constexpr int kCommandRemark = 32790;
inline constexpr int kCommandInitialisationKind = 32786;
inline constexpr int kCommandCanSheet = 32789;
inline constexpr int kCommandAxesSheet = 32784;
inline constexpr int kCommandHandwheel = 32859;
inline constexpr int kCommandTechnologySheet = 32787;
inline constexpr int kCommandVelocitySheet = 32788;
inline constexpr int kCommandMachineCorrection = 32857;
inline constexpr int kCommandBusOptimisation = 32803;
inline constexpr int kCommandReset = 32795;
inline constexpr int kCommandHomingAll = 32804;  // "ZXY", then X, Y, Z, A, B, C up to 32810
inline constexpr int kCommandHomingC = 32810;
inline constexpr int kCommandLeaveLimitSwitches = 32797;
inline constexpr int kCommandTestFigures = 32792;
inline constexpr int kCommandDiagnosis = 32851;
inline constexpr int kCommandTestHandlingAxes = 32820;
inline constexpr int kCommandHandlingVersion = 32838;
inline constexpr int kCommandSdo = 32815;
inline constexpr int kCommandBusScan = 32813;
inline constexpr int kCommandStatusLog = 32858;
inline constexpr int kCommandConverterAddress = 32844;
inline constexpr int kCommandConverterBaudRate = 32814;
inline constexpr int kCommandAxisCorrection = 32856;
inline constexpr int kCommandSoftwareVersion = 32848;
inline constexpr int kCommandCompatibilityMode = 32847;
inline constexpr int kCommandLanguage = 32852;

// The frame's own.
inline constexpr int kCommandRefInterrupt = 32839;  // Ctrl+M
inline constexpr int kCommandIoModuleTest = 32846;

// Menus: the full one and the standard one.
inline constexpr int kFullMenu = 128;
inline constexpr int kStandardMenu = 195;

}  // namespace vantor::corvel
