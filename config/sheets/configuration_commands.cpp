/*
 * Builds the four configuration sheets from their pages and runs them, or the small dialogs,
 * modally for the view's menu commands. Each Make function creates a KeySheet over the caller's
 * line list and adds its pages. The Run functions run the sheet or dialog modally and then report
 * Changed(). RunConfigurationCommand maps a command id to its runner and returns nullopt for
 * unknown ids. That lets a caller tell an unhandled command apart from a list that simply did not
 * change.
 */
#include "config/sheets/configuration_commands.h"

#include "config/exchange/control_exchange.h"
#include "config/sheets/axis_pages.h"
#include "config/sheets/small_dialogs.h"
#include "config/sheets/technology_pages.h"
#include "config/sheets/velocity_can_pages.h"

namespace vantor::config {
namespace {

// Chooses between the German and English text according to the program language.
QString Caption(const char* german, const char* english) {
  return InProgramLanguage({german, english});
}

// Takes ownership of the sheet, so it is destroyed on return, but only after Changed() has been
// read.
bool RunSheet(std::unique_ptr<KeySheet> sheet) {
  sheet->RunModal();
  return sheet->Changed();
}

// The dialog lives on the stack for the modal run. Changed() is read after RunModal returns and
// before the dialog is destroyed.
template <class Dialog>
bool RunDialog(paramfile::ParameterList& list) {
  Dialog dialog(list);
  dialog.RunModal();
  return dialog.Changed();
}

}  // namespace

// worldCoordinates only changes the German caption; the English caption is the same in both cases.
std::unique_ptr<KeySheet> MakeDUZDlg1(paramfile::ParameterList& list, bool worldCoordinates) {
  auto sheet = std::make_unique<KeySheet>(
      QStringLiteral("DUZDlg1"),
      worldCoordinates
          ? Caption("Konfiguration Weltkoordinaten und Achsen",
                    "Configuration Coordinates and Axes")
          : Caption("Konfiguration Koordinaten und Achsen", "Configuration Coordinates and Axes"),
      list);
  // All three pages work on the same list: coordinates, CNC axes, then handling axes.
  sheet->Add<CPPDlg8>();
  sheet->Add<CPPDlg9>();
  sheet->Add<CPPDlg34>();
  return sheet;
}

std::unique_ptr<KeySheet> MakeDUZDlg2(paramfile::ParameterList& list) {
  auto sheet = std::make_unique<KeySheet>(
      QStringLiteral("DUZDlg2"), Caption("Technologische Parameter", "Technological Parameters"),
      list);
  sheet->Add<CPPDlg11>();
  sheet->Add<CPPDlg12>();
  // The Add order does not follow the class numbers here: CPPDlg14 is added before CPPDlg13.
  sheet->Add<CPPDlg14>();
  sheet->Add<CPPDlg13>();
  sheet->Add<CPPDlg15>();
  sheet->Add<CPPDlg16>();
  return sheet;
}

std::unique_ptr<KeySheet> MakeDUZDlg3(paramfile::ParameterList& list) {
  auto sheet = std::make_unique<KeySheet>(QStringLiteral("DUZDlg3"),
                                          Caption("Standard-Geschwindigkeiten und Beschleunigungen",
                                                  "Standard Velocities and Accelerations"),
                                          list);
  sheet->Add<CPPDlg17>();
  sheet->Add<CPPDlg18>();
  sheet->Add<CPPDlg19>();
  sheet->Add<CPPDlg48>();
  return sheet;
}

std::unique_ptr<KeySheet> MakeDUZDlg4(paramfile::ParameterList& list) {
  auto sheet = std::make_unique<KeySheet>(QStringLiteral("DUZDlg4"),
                                          Caption("Konfiguration CAN", "Configuration CAN"), list);
  sheet->Add<CPPDlg25>();
  sheet->Add<CPPDlg22>();
  sheet->Add<CPPDlg49>();
  sheet->Add<CPPDlg50>();
  return sheet;
}

bool RunCoordinatesAndAxesSheet(paramfile::ParameterList& list, bool worldCoordinates) {
  return RunSheet(MakeDUZDlg1(list, worldCoordinates));
}
bool RunTechnologySheet(paramfile::ParameterList& list) { return RunSheet(MakeDUZDlg2(list)); }
bool RunVelocitySheet(paramfile::ParameterList& list) { return RunSheet(MakeDUZDlg3(list)); }
bool RunCanSheet(paramfile::ParameterList& list) { return RunSheet(MakeDUZDlg4(list)); }
bool RunInitKindDialog(paramfile::ParameterList& list) { return RunDialog<CInitKindDlg>(list); }
bool RunRemarksDialog(paramfile::ParameterList& list) { return RunDialog<CRemarksDlg>(list); }
bool RunHandwheelDialog(paramfile::ParameterList& list) { return RunDialog<CHandwheelDlg>(list); }

// Returns nullopt for any id not in the switch, and otherwise whether the list changed.
std::optional<bool> RunConfigurationCommand(int command, paramfile::ParameterList& list) {
  switch (command) {
    case kCommandCoordinatesAndAxes:
      // The default argument applies, so a command always opens the coordinates sheet with the
      // plain caption, never the world-coordinates one.
      return RunCoordinatesAndAxesSheet(list);
    case kCommandInitKind:
      return RunInitKindDialog(list);
    case kCommandTechnology:
      return RunTechnologySheet(list);
    case kCommandVelocities:
      return RunVelocitySheet(list);
    case kCommandCan:
      return RunCanSheet(list);
    case kCommandRemarks:
      return RunRemarksDialog(list);
    case kCommandHandwheel:
      return RunHandwheelDialog(list);
    default:
      return std::nullopt;
  }
}

}  // namespace vantor::config
