// The library's port functions under "Dll-&Funktionen": the same dialogs
// as the driver requests, with the library's records.
#include <cstring>

#include "interface/include/linkora.h"
#include "platform/ui/dialog_template.h"
#include "testprog/command_ids.h"
#include "testprog/input_helpers.h"
#include "testprog/library_dialogs.h"
#include "testprog/probex_frame.h"
#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

// Ties the library's record sizes to the byte spans the conversion helpers take, so a size
// mismatch stops the build instead of copying the wrong number of bytes.
static_assert(sizeof(LinkoraPortValue) == 4);
static_assert(sizeof(LinkoraPortReport) == kPortTableBytes);
static_assert(sizeof(LinkoraPortAccess) == kAccessSlotsBytes);

// The port table is decoded from, and encoded into, the report's raw Bytes.
PortTable TableOf(const LinkoraPortReport& report) {
  return PortTableFromBytes(std::span<const std::uint8_t, kPortTableBytes>(report.Bytes));
}
LinkoraPortReport ReportOf(const PortTable& table) {
  LinkoraPortReport report{};
  PortTableToBytes(table, std::span<std::uint8_t, kPortTableBytes>(report.Bytes));
  return report;
}

}  // namespace

void ProbexFrame::InstallLibraryPortCommands() {
  auto& commands = Commands();
  LibraryDialogs& dialogs = *libraryDialogs_;

  commands.OnCommand(command::kDllDynPortIn, [this, &dialogs] {
    if (dialogs.portIn.RunModal() != ui::kIdOk) return;
    LinkoraPortValue port{};
    port.Address = dialogs.portIn.address;
    const LinkoraStatus result = fnDynPortIn(&port);
    if (result == common::kLibrarySuccess) {
      // The read value is shown as eight binary digits, most significant first.
      ShowResultText(this, std::string("Eingabewert = ") + FormatBinaryByte(port.Value));
    } else {
      ShowErrorCode(this, result);
    }
  });
  commands.OnCommand(command::kDllDynPortOut, [this, &dialogs] {
    if (dialogs.portOut.RunModal() != ui::kIdOk) return;
    LinkoraPortValue port{};
    port.Address = dialogs.portOut.address;
    port.Value = dialogs.portOut.value;
    ShowErrorCode(this, fnDynPortOut(&port));
  });
  commands.OnCommand(command::kDllStaPortDefine, [this, &dialogs] {
    // The shared table dialog is made editable before each run, because the query command leaves
    // it read-only.
    dialogs.table.editable = true;
    if (dialogs.table.RunModal() != ui::kIdOk) return;
    const LinkoraPortReport report = ReportOf(dialogs.table.table);
    ShowErrorCode(this, fnStaPortReport(&report));
  });
  commands.OnCommand(command::kDllStaPortQuery, [this, &dialogs] {
    LinkoraPortReport report{};
    // The configuration is read before the dialog opens, so a failure shows only its code and the
    // table stays as last shown.
    const LinkoraStatus result = fnStaPortGetCon(&report);
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    dialogs.table.editable = false;
    dialogs.table.table = TableOf(report);
    dialogs.table.RunModal();
  });
  commands.OnCommand(command::kDllStaPortAccess, [this, &dialogs] {
    LinkoraPortReport report{};
    // The current configuration is read first so the access dialog can show the port table beside
    // the slots.
    const LinkoraStatus configuration = fnStaPortGetCon(&report);
    if (configuration != common::kLibrarySuccess) return ShowErrorCode(this, configuration);
    dialogs.access.table = TableOf(report);
    dialogs.access.resultMode = false;
    if (dialogs.access.RunModal() != ui::kIdOk) return;
    LinkoraPortAccess access{};
    AccessSlotsToBytes(dialogs.access.accessSlots,
                       std::span<std::uint8_t, kAccessSlotsBytes>(access.Bytes));
    // The library writes its results back into the same access record that was sent.
    const LinkoraStatus result = fnStaPortAccess(&access);
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    // The entered slots are saved here, the results are shown in result mode, and the entered
    // slots are then restored. This way the next use offers what the user typed rather than what
    // the library returned.
    const AccessSlots entered = dialogs.access.accessSlots;
    dialogs.access.accessSlots =
        AccessSlotsFromBytes(std::span<const std::uint8_t, kAccessSlotsBytes>(access.Bytes));
    dialogs.access.resultMode = true;
    dialogs.access.RunModal();
    dialogs.access.accessSlots = entered;
  });
}

}  // namespace vantor::testprog
