// The configuration sheets and small dialogs as the view's commands open
// them: each takes the document's line list and tells whether it changed.
// Cancel leaves the list as it was when the sheet or dialog opened.
#pragma once

#include <memory>
#include <optional>

#include "config/sheets/key_sheet.h"
#include "paramfile/parameter_line.h"

namespace vantor::config {

// Menu commands of the view that open a sheet or dialog of this folder.
enum ConfigurationCommand : int {
  kCommandCoordinatesAndAxes = 32784,  // "Koordinaten und Achsen"
  kCommandInitKind = 32786,            // "Art der Initialisierung"
  kCommandTechnology = 32787,          // "Technologische Parameter" (after the view's hint)
  kCommandVelocities = 32788,          // "Geschwindigkeit und Beschleunigung"
  kCommandCan = 32789,                 // "CAN" (after the view's hint)
  kCommandRemarks = 32790,             // "Bemerkung"
  kCommandHandwheel = 32859,           // "Handrad"
};

// The sheets, built but not yet run (tests drive them page by page).
// `worldCoordinates` gives the coordinates sheet its second caption.
std::unique_ptr<KeySheet> MakeDUZDlg1(paramfile::ParameterList& list,
                                      bool worldCoordinates = false);
std::unique_ptr<KeySheet> MakeDUZDlg2(paramfile::ParameterList& list);
std::unique_ptr<KeySheet> MakeDUZDlg3(paramfile::ParameterList& list);
std::unique_ptr<KeySheet> MakeDUZDlg4(paramfile::ParameterList& list);

// The entry points; true when the list changed.
bool RunCoordinatesAndAxesSheet(paramfile::ParameterList& list, bool worldCoordinates = false);
bool RunTechnologySheet(paramfile::ParameterList& list);
bool RunVelocitySheet(paramfile::ParameterList& list);
bool RunCanSheet(paramfile::ParameterList& list);
bool RunInitKindDialog(paramfile::ParameterList& list);
bool RunRemarksDialog(paramfile::ParameterList& list);
bool RunHandwheelDialog(paramfile::ParameterList& list);

// Runs the sheet or dialog of a command of the table above; nothing for
// other commands.
std::optional<bool> RunConfigurationCommand(int command, paramfile::ParameterList& list);

}  // namespace vantor::config
