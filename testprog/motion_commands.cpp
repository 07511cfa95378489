// The motion commands of "Dll-&Funktionen": limit switches, velocities,
// motion state, operating modes, zero points, path coordinates and the
// path buffer, and the master axes' last errors.
#include <array>

#include "interface/include/linkora.h"
#include "testprog/command_ids.h"
#include "testprog/library_command_helpers.h"
#include "testprog/library_dialogs.h"
#include "testprog/library_texts.h"
#include "testprog/parameter_templates.h"
#include "testprog/probex_frame.h"
#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

// Count of axes shown in the error, zero-point and check-box dialogs; it also sizes the error
// array that the library fills.
constexpr std::size_t kShownAxes = 8;

}  // namespace

void ProbexFrame::InstallMotionCommands() {
  auto& commands = Commands();
  LibraryDialogs& dialogs = *libraryDialogs_;

  commands.OnCommand(command::kLeaveLimitSwitch, [this, &dialogs] {
    // The axis boxes from id 1052 start cleared on first use, and later uses offer the last
    // selection.
    auto& dialog = dialogs.Kept(tpl::kAxisSelection,
                                [](ParameterDialog& d) { SetChecksFromMask(d, 1052, 0); });
    // The title is set on every use, before the dialog runs.
    dialog.setWindowTitle(QStringLiteral("Endlageschalter_Verlassen"));
    if (dialog.RunModal() != ui::kIdOk) return;
    // Sends the checked axes as a mask, with 0 as the second argument.
    ShowErrorCode(this, mctl_LeaveHWLS(MaskOfChecks(dialog, 1052), 0));
  });

  commands.OnCommand(command::kAxisErrors, [this, &dialogs] {
    std::array<std::uint32_t, kShownAxes> errors{};
    // Errors are read before a fresh dialog is made, so a failing read shows only its code.
    const LinkoraStatus result = fnCncGetAxisLastOperationError(errors.data());
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    auto dialog = dialogs.Fresh(tpl::kAxisErrors);
    for (std::size_t axis = 0; axis < kShownAxes; ++axis) {
      // A code of 0 reads "Nicht benutzt." in fields 1053 to 1060.
      dialog->texts[1053 + static_cast<int>(axis)] = AxisErrorText(errors[axis]);
    }
    dialog->RunModal();
  });

  commands.OnCommand(command::kVelocity, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kVelocity, [](ParameterDialog& d) {
      // Linear velocities sit in fields 1112 to 1114 and rotation velocities in 1116 to 1118. In
      // each set the order is process, teach-in, then fast, as the record assignments below show.
      d.numbers = {{1112, 20000}, {1116, 40000}, {1113, 20000},
                   {1117, 40000}, {1114, 50000}, {1118, 100000}};
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    LinkoraVelocityRecord record{};
    record.LinearProcessVel = dialog.numbers[1112];
    record.RotationProcessVel = dialog.numbers[1116];
    record.LinearFastVel = dialog.numbers[1114];
    record.RotationFastVel = dialog.numbers[1118];
    record.LinearTeachInVel = dialog.numbers[1113];
    record.RotationTeachInVel = dialog.numbers[1117];
    // The record's byte size is passed with it.
    ShowErrorCode(this, mctl_SetVelocity(&record, sizeof(record)));
  });

  commands.OnCommand(command::kMotionState, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kMotionState, [](ParameterDialog& d) {
      d.radios = {{tpl::kGroupFirst, 0}};
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    // The chosen radio index is sent as the state itself. A negative index sends nothing.
    const int state = dialog.radios[tpl::kGroupFirst];
    if (state < 0) return;
    const LinkoraStatus result = mctl_SetMotionState(static_cast<std::uint32_t>(state));
    // The hook receives the same state, and only after the library accepted it.
    if (result == common::kLibrarySuccess && extensions_.onMotionStateSet) {
      extensions_.onMotionStateSet(static_cast<std::uint32_t>(state));
    }
    ShowErrorCode(this, result);
  });

  commands.OnCommand(command::kOperatingModes, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kOperatingModes, [](ParameterDialog& d) {
      d.radios = {{tpl::kGroupFirst, 0}, {tpl::kGroupSecond, 0}};
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    // Second-group radio 0 means active (1).
    const std::uint32_t active = dialog.radios[tpl::kGroupSecond] == 0 ? 1 : 0;
    switch (dialog.radios[tpl::kGroupFirst]) {
      case 0:
        // The power state is sent inverted: active sends 0 and inactive sends 1.
        return ShowErrorCode(this, mctl_SetPowerState(active != 0 ? 0 : 1));
      case 1:
        return ShowErrorCode(this, mctl_HWLSBridge(active));
      case 2:
        return ShowErrorCode(this, mctl_SetTeachMode(active));
      case 3:
        return ShowErrorCode(this, mctl_SetTestMode(active));
      // A first-group index past 3 sends nothing.
      default:
        return;
    }
  });

  commands.OnCommand(command::kSetZeroPoint, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kSetZeroPoint, [](ParameterDialog& d) {
      d.radios = {{tpl::kGroupFirst, 0}, {tpl::kGroupSecond, 0}};
      for (int id = 1119; id <= 1126; ++id) d.numbers[id] = 0;
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    // First-group radio 0 takes the actual position as the zero point and needs no values.
    if (dialog.radios[tpl::kGroupFirst] == 0) return ShowErrorCode(this, mctl_SetActPosWNP());
    // Nine words are sent. Fields 1119 to 1126 fill the first eight, and the ninth stays 0. The
    // byte size is 36.
    std::array<std::int32_t, 9> zeroPoint{};
    for (std::size_t axis = 0; axis < kShownAxes; ++axis) {
      zeroPoint[axis] = dialog.numbers[1119 + static_cast<int>(axis)];
    }
    const auto size = static_cast<std::uint32_t>(sizeof(zeroPoint));
    // Second-group radio 1 sends the values as relative; any other choice sends them as absolute.
    ShowErrorCode(this, dialog.radios[tpl::kGroupSecond] == 1
                            ? mctl_SetWNPRel(zeroPoint.data(), size)
                            : mctl_SetWNPAbs(zeroPoint.data(), size));
  });

  commands.OnCommand(command::kGetZeroPoint, [this, &dialogs] {
    std::array<std::int32_t, 9> zeroPoint{};
    const LinkoraStatus result =
        mctl_GetWNP(zeroPoint.data(), static_cast<std::uint32_t>(sizeof(zeroPoint)));
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    // The dialog has no set-up; its eight number fields from 1200 are overwritten from the nine
    // words read, on every use.
    auto& dialog = dialogs.Kept(tpl::kZeroPoint, {});
    for (std::size_t axis = 0; axis < kShownAxes; ++axis) {
      dialog.numbers[1200 + static_cast<int>(axis)] = zeroPoint[axis];
    }
    dialog.RunModal();
  });

  commands.OnCommand(command::kPathCoordinates, [this, &dialogs] {
    std::uint32_t mask = 0;
    const LinkoraStatus read = mctl_GetPathCoor(&mask);
    if (read != common::kLibrarySuccess) return ShowErrorCode(this, read);
    auto& dialog = dialogs.Kept(tpl::kPathCoordinates, {});
    // The checks are reset from the library's current mask on every use, so the dialog shows the
    // live state rather than the last entry.
    SetChecksFromMask(dialog, 1120, mask);
    if (dialog.RunModal() != ui::kIdOk) return;
    ShowErrorCode(this, mctl_SetPathCoor(MaskOfChecks(dialog, 1120)));
  });

  commands.OnCommand(command::kPathBufferSize, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kPathBufferSize, [](ParameterDialog& d) {
      // The buffer size defaults to 20 on first use.
      d.numbers = {{1211, 20}};
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    ShowErrorCode(this, mctl_cp_SetBufferSize(dialog.numbers[1211]));
  });

  commands.OnCommand(command::kPathStatus, [this, &dialogs] {
    LinkoraPathBufferStatus status{};
    const LinkoraStatus result = mctl_cp_GetBufferStatus(&status, sizeof(status));
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    auto& dialog = dialogs.Kept(tpl::kPathStatus, {});
    // The numbers and checks are replaced as a whole on each use. The checks show bits 0 and 1 of
    // Flags and bit 0 of PathBusy.
    dialog.numbers = {{1212, static_cast<std::int32_t>(status.MaxBuffer)},
                      {1213, static_cast<std::int32_t>(status.SegmentCount)},
                      {1214, static_cast<std::int32_t>(status.FreeBuffer)},
                      {1215, static_cast<std::int32_t>(status.ActiveSegmentNo)}};
    dialog.checks = {{1216, (status.Flags & 1u) != 0},
                     {1217, (status.Flags & 2u) != 0},
                     {1218, (status.PathBusy & 1u) != 0}};
    dialog.RunModal();
  });
}

}  // namespace vantor::testprog
