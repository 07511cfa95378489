/*
 * Runs the initialisation dialog: it exchanges the radio groups, byte fields and names with its
 * members, and enables only the fields of the chosen method and level. It shows a help text for
 * the field that has focus, and it fills the program and file fields from a file chooser. choice()
 * then turns the radio indices into InitialiseChoice's enums and flags.
 */
#include "testprog/runs/initialise_dialog.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <array>

#include "platform/ui/data_exchange.h"
#include "platform/ui/file_dialog.h"
#include "testprog/runs/runs_templates.h"

namespace vantor::testprog {
namespace {

namespace id = initialise;

// Help text per control; a control without an entry shows no help.
struct FieldHelp {
  int controlId;
  const char* text;
};
constexpr std::array<FieldHelp, 4> kFieldHelp = {{
    {id::kDriverName, "\nName \n\nohne\n\nExtension"},
    {id::kBitRate,
     "  \n0 : 10KBit\n\n1 : 20KBit\n\n2 : 50KBit\n\n3 : 125KBit\n\n4 : 250KBit\n\n5 : "
     "500KBit\n\n6 : 800KBit\n\n7 : 1MBit"},
    {id::kChannel, "\n0: No Can \n\n1: Can 1\n\n2: Can 2\n\n3: Can 3\n\n4: Can 4"},
    {id::kInterface, "\n0: Dongle\n\n1: PC104\n\n2: PCI"},
}};

// Filters are pairs of a description and a pattern, separated by '|' and ended by '||'.
constexpr const char* kProgramFilter =
    "Programme (*.exe ; *.com)|*.exe;*.com|Alle Dateien (*.*)|*.*||";
constexpr const char* kIniFilter = "Initialisierungsdateien (*.ini)|*.ini|Alle Dateien (*.*)|*.*||";
// Maximum lengths passed to the text exchange for the two program names and the file path.
constexpr int kNameLength = 255;
constexpr int kWatchNameLength = 256;
constexpr int kPathLength = 259;

// False when no button is found for the id, as well as when it is unchecked.
bool RadioChecked(const ui::Dialog& dialog, int controlId) {
  const auto* radio = dialog.ControlAs<QAbstractButton>(controlId);
  return radio != nullptr && radio->isChecked();
}

}  // namespace

InitialiseDialog::InitialiseDialog(QWidget* parent) : ui::Dialog(InitialiseTemplate(), parent) {}

InitialiseChoice InitialiseDialog::choice() const {
  InitialiseChoice choice = choice_;
  // Radio indices outside 0 to 2 are clamped: -1 becomes the manual method and 3 the declare
  // method.
  choice.method = static_cast<InitialiseChoice::Method>(std::clamp(method_, 0, 2));
  // Only index 1 selects the CNC level; any other index, -1 included, means the CAN level.
  choice.part = part_ == 1 ? InitialiseChoice::Part::kCncLevel : InitialiseChoice::Part::kCanLevel;
  // The first button of the shared group stands for a shared kernel.
  choice.kernelShared = shared_ == 0;
  return choice;
}

void InitialiseDialog::Exchange(ui::DataExchange& exchange) {
  exchange.Radio(id::kMethodGroup, method_);
  exchange.Radio(id::kPartGroup, part_);
  exchange.Radio(id::kSharedGroup, shared_);
  exchange.Byte(id::kInterface, choice_.interfaceType);
  exchange.Byte(id::kBitRate, choice_.bitRate);
  exchange.Text(id::kDriverName, choice_.driverName, kNameLength);
  exchange.Byte(id::kChannel, choice_.channel);
  exchange.Byte(id::kCoordinates, choice_.coordinates);
  exchange.Byte(id::kAxes, choice_.axes);
  exchange.Byte(id::kInterpolatedAxes, choice_.interpolatedAxes);
  exchange.Text(id::kKernelProgram, choice_.kernelProgram, kNameLength);
  exchange.Text(id::kWatchProgram, choice_.watchProgram, kWatchNameLength);
  exchange.Text(id::kInitialisationFile, choice_.initialisationFile, kPathLength);
}

// Hides the help and sets the enabling to match the radios before the user acts.
void InitialiseDialog::OnInit() {
  ShowHelp(0);
  UpdateEnabling();
}

// Reads the buttons' live state rather than method_ or part_, so it follows clicks made since the
// last exchange; the CAN and CNC fields need the manual method plus their level, and the file
// fields need only the file method.
void InitialiseDialog::UpdateEnabling() {
  const bool manual = RadioChecked(*this, id::kManual);
  const bool canLevel = manual && RadioChecked(*this, id::kCanLevel);
  const bool cncLevel = manual && RadioChecked(*this, id::kCncLevel);
  const bool file = RadioChecked(*this, id::kFile);
  for (const int control : {id::kCanLevel, id::kCncLevel}) Control(control)->setEnabled(manual);
  for (const int control :
       {id::kInterface, id::kBitRate, id::kDriverName, id::kChannel, 1043, 1044, id::kKernelProgram,
        id::kBrowseKernel, id::kWatchProgram, id::kBrowseWatch}) {
    Control(control)->setEnabled(canLevel);
  }
  for (const int control : {id::kCoordinates, id::kAxes, id::kInterpolatedAxes}) {
    Control(control)->setEnabled(cncLevel);
  }
  for (const int control : {id::kInitialisationFile, id::kBrowseFile}) {
    Control(control)->setEnabled(file);
  }
}

// The last matching entry wins; id 0 or an unlisted control clears the text and hides the help
// frame.
void InitialiseDialog::ShowHelp(int controlId) {
  const char* text = nullptr;
  for (const FieldHelp& help : kFieldHelp) {
    if (help.controlId == controlId) text = help.text;
  }
  ControlAs<QLabel>(id::kHelpText)->setText(text != nullptr ? QString::fromUtf8(text) : QString());
  Control(id::kHelpFrame)->setVisible(text != nullptr);
}

// The chooser starts from the edit's current text; when the chooser returns no path, the edit
// keeps its text.
void InitialiseDialog::Browse(int editId, bool program) {
  ui::FileDialogRequest request;
  request.filter = QString::fromUtf8(program ? kProgramFilter : kIniFilter);
  request.defaultExtension = program ? QStringLiteral(".exe") : QStringLiteral(".ini");
  request.initialPath = ControlAs<QLineEdit>(editId)->text();
  if (const auto path = ui::AskForFile(this, request)) ControlAs<QLineEdit>(editId)->setText(*path);
}

bool InitialiseDialog::OnNotify(const ui::ControlNotification& notification) {
  switch (notification.kind) {
    case ui::NotificationKind::kFocusIn:
      ShowHelp(notification.controlId);
      break;
    case ui::NotificationKind::kFocusOut:
      ShowHelp(0);
      break;
    // Any click, not only one on a radio, reruns UpdateEnabling, and a browse finishes before it
    // runs.
    case ui::NotificationKind::kClicked:
      if (notification.controlId == id::kBrowseKernel) Browse(id::kKernelProgram, true);
      if (notification.controlId == id::kBrowseWatch) Browse(id::kWatchProgram, true);
      if (notification.controlId == id::kBrowseFile) Browse(id::kInitialisationFile, false);
      UpdateEnabling();
      break;
    default:
      break;
  }
  // Every notification also goes on to the base dialog, so the handling here never swallows one.
  return ui::Dialog::OnNotify(notification);
}

}  // namespace vantor::testprog
