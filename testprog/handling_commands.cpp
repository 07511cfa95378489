// The handling-axis commands of "Dll-&Handlingfunktionen".
#include <array>

#include "interface/include/linkora.h"
#include "testprog/command_ids.h"
#include "testprog/library_command_helpers.h"
#include "testprog/library_dialogs.h"
#include "testprog/parameter_templates.h"
#include "testprog/probex_frame.h"
#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

// Indices of the first radio group in the handling-mode dialog. Set and reset switch handling mode
// as a whole, while the submode index sends a move mode for one axis.
constexpr int kModeSet = 0;
constexpr int kModeReset = 1;
constexpr int kModeSubmode = 2;
// Radio index 0 picks a position move rather than a turn. It is read from the second group in the
// mode dialog and from the first group in the move dialog.
constexpr int kPositionMode = 0;
// Period of the handling-status dialog's poll callback.
constexpr int kHandlingStatusPollMs = 500;
// Indexed by the chosen radio, so the index is not the value sent: the third radio (index 2) sends
// 3.
constexpr std::array<std::uint32_t, 3> kHandlingStates = {0, 1, 3};  // Start, Stop, Abort

using MovePar = std::array<std::int32_t, 6>;

// Reads into a local and copies only on success, so a failed call leaves `values` exactly as it
// was.
bool ReadMovePar(std::uint32_t axis, MovePar& values) {
  MovePar read{};
  if (mctl_GetHandlingAxisMovePar(axis, read.data(), static_cast<std::uint32_t>(sizeof(read))) !=
      common::kLibrarySuccess) {
    return false;
  }
  values = read;
  return true;
}

// The first word picks the radio: non-zero selects index 0 and zero selects index 1. Words 1 to 5
// go, formatted as bar numbers, into the five text fields in order; for example, values[3] lands
// in field 1297.
void ShowMovePar(ParameterDialog& dialog, const MovePar& values) {
  dialog.radios[tpl::kGroupFifth] = values[0] != 0 ? 0 : 1;
  const int fields[] = {1293, 1296, 1297, 1298, 1299};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    dialog.texts[fields[i]] = FormatBarNumber(values[i + 1]);
  }
}

}  // namespace

// Every handler but the status display keeps its dialog for the whole run, so the values last
// entered are offered again; the status display builds a fresh dialog each time.
void ProbexFrame::InstallHandlingCommands() {
  auto& commands = Commands();
  LibraryDialogs& dialogs = *libraryDialogs_;

  commands.OnCommand(command::kHandlingMode, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kHandlingMode, [](ParameterDialog& d) {
      d.radios = {{tpl::kGroupFirst, kModeSet}, {tpl::kGroupSecond, kPositionMode}};
      d.numbers = {{1275, 1}};
      // The axis-number fields are enabled only while the submode radio is chosen.
      d.onChange = [](ParameterDialog& self) {
        EnableFields(self, {1275, 1273, 1274}, self.ChosenRadio(tpl::kGroupFirst) == kModeSubmode);
      };
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    const int mode = dialog.radios[tpl::kGroupFirst];
    LinkoraStatus result = 0;
    // The axis field is 1-based and is turned into the export's index. A position-mode radio sends
    // 1 and a turn sends 0.
    if (mode == kModeSubmode) {
      result = mctl_SetHandlingMoveMode(AxisIndexOfNumber(dialog.numbers[1275]),
                                        dialog.radios[tpl::kGroupSecond] == kPositionMode ? 1 : 0);
    } else if (mode == kModeSet || mode == kModeReset) {
      result = mctl_SetHandlingMode(mode == kModeSet ? 1 : 0);
      // The hook runs only on success. It is told -1 after set and 1 after reset.
      if (result == common::kLibrarySuccess && extensions_.onHandlingCoordinatesChanged) {
        extensions_.onHandlingCoordinatesChanged(mode == kModeSet ? -1 : 1);
      }
    } else {
      return;
    }
    ShowErrorCode(this, result);
  });

  commands.OnCommand(command::kHandlingMove, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kHandlingMove, [](ParameterDialog& d) {
      d.radios = {{tpl::kGroupFirst, kPositionMode}, {tpl::kGroupThird, 0}};
      d.numbers = {{1278, 1}, {1279, 100000}, {1280, 2000}, {1281, 0}};
      d.onChange = [](ParameterDialog& self) {
        // Fields 1281 to 1283 only matter for a position move, so they are enabled only then.
        EnableFields(self, {1281, 1282, 1283}, self.ChosenRadio(tpl::kGroupFirst) == kPositionMode);
      };
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    const std::uint32_t axis = AxisIndexOfNumber(dialog.numbers[1278]);
    if (dialog.radios[tpl::kGroupFirst] == kPositionMode) {
      // Third-group radio 0 sends 1 as the first word, otherwise 0. The length passed is the
      // array's byte size, 4 × 4 = 16.
      const std::array<std::int32_t, 4> move = {dialog.radios[tpl::kGroupThird] == 0 ? 1 : 0,
                                                dialog.numbers[1279], dialog.numbers[1280],
                                                dialog.numbers[1281]};
      return ShowErrorCode(
          this, mctl_HandlingAxisMove(axis, move.data(), static_cast<std::uint32_t>(sizeof(move))));
    }
    // A turn sends only the two words from fields 1279 and 1280.
    const std::array<std::int32_t, 2> turn = {dialog.numbers[1279], dialog.numbers[1280]};
    ShowErrorCode(
        this, mctl_HandlingAxisTurn(axis, turn.data(), static_cast<std::uint32_t>(sizeof(turn))));
  });

  commands.OnCommand(command::kHandlingMotionState, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kHandlingMotionState, [](ParameterDialog& d) {
      // The eight axis boxes from id 1302 start cleared on first use.
      SetChecksFromMask(d, 1302, 0);
      d.radios = {{tpl::kGroupFirst, 0}};
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    const int chosen = dialog.radios[tpl::kGroupFirst];
    // A chosen index outside 0..2 sends nothing.
    if (chosen < 0 || chosen >= static_cast<int>(kHandlingStates.size())) return;
    ShowErrorCode(
        this, mctl_SetHandlingAxisMotionState(MaskOfChecks(dialog, 1302),
                                              kHandlingStates[static_cast<std::size_t>(chosen)]));
  });

  commands.OnCommand(command::kHandlingStatus, [this, &dialogs] {
    auto& choice = dialogs.Kept(tpl::kHandlingAxis, [](ParameterDialog& d) {
      d.numbers = {{1275, 1}};
    });
    if (choice.RunModal() != ui::kIdOk) return;
    const std::int32_t number = choice.numbers[1275];
    const std::uint32_t axis = AxisIndexOfNumber(number);
    MovePar values{};
    // The parameters are read once before the status dialog exists, so a failing read shows only
    // its error code.
    const LinkoraStatus result = mctl_GetHandlingAxisMovePar(
        axis, values.data(), static_cast<std::uint32_t>(sizeof(values)));
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    auto status = dialogs.Fresh(tpl::kHandlingStatus);
    // Shows the 1-based number as entered, not the export's index.
    status->texts[1300] = std::to_string(number);
    ShowMovePar(*status, values);
    status->pollIntervalMs = kHandlingStatusPollMs;
    // Captures the axis index by value. Each poll rereads the parameters, rewrites the texts and
    // radio, then calls Load on the dialog.
    status->onPoll = [axis](ParameterDialog& self) {
      MovePar polled{};
      // A failed read leaves the fields as they are.
      if (!ReadMovePar(axis, polled)) return;
      ShowMovePar(self, polled);
      self.Load();
    };
    status->RunModal();
  });
}

}  // namespace vantor::testprog
