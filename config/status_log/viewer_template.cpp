// Template 211: the status displays, the log file and entry choice, the
// slave list and the buttons.
#include "config/status_log/status_log_viewer.h"
#include "interface/ui/status_display_rows.h"

namespace vantor::config::status_log {
namespace {

using vantor::ui::ControlEntry;
using vantor::ui::ControlKind;
using vantor::ui::kNoFlags;
namespace display = interface::ui::display;

// The fourth field of each entry is its group: the slave label and list sit in
// display::kSlaveGroup, and every other control has 0 there. The array's declared size of 9 is its
// entry count, so adding a control means raising it.
constexpr std::array<ControlEntry, 9> kOwnControls = {{
    {kLogFileLabel, ControlKind::kLabel, "Logfile:", 0, 0, 0, kNoFlags},
    {kLogPath, ControlKind::kLabel, "cnc_status.log", 0, 0, 1, kNoFlags},
    {kBrowse, ControlKind::kButton, "&Browse Files", 0, 0, 2, kNoFlags},
    {kEntryListLabel, ControlKind::kLabel, "&Status_Data_Set:", 0, 4, 0, kNoFlags},
    {kEntryList, ControlKind::kComboList, "", 0, 4, 1, kNoFlags},
    {kSlaveListLabel, ControlKind::kLabel, "N&o.:", display::kSlaveGroup, 0, 0, kNoFlags},
    {kSlaveList, ControlKind::kComboList, "", display::kSlaveGroup, 0, 1, kNoFlags},
    {kQuit, ControlKind::kButton, "&Quit", 0, 4, 2, kNoFlags},
    {kHelp, ControlKind::kButton, "&Help", 0, 4, 3, kNoFlags},
}};

// WithDisplay joins the shared status display controls with the viewer's own nine into one
// constant list, built at compile time.
constexpr auto kControls = display::WithDisplay(display::kDisplayControls, kOwnControls);

constexpr vantor::ui::DialogTemplate kViewer{kViewerTemplateId, "Cnc_Status", "Cnc_Status",
                                             kControls};

}  // namespace

// Returns the single constexpr template, so every caller gets the same object at a stable address;
// CorvelTemplates adds that address to the program's registry.
const vantor::ui::DialogTemplate& ViewerTemplate() { return kViewer; }

}  // namespace vantor::config::status_log
