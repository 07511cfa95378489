// The axis parameter commands of "Dll-&Funktionen": software limit
// switches, gear ratios, axis exchange, ramps, cylinder and plane rotation.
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

// Field ids step per axis: negative limits 1244–1251, positive limits 1252–1259, enable checks
// starting at 1261.
constexpr int kLimitAxes = 8;
constexpr int kNegativeLimitFirst = 1244;
constexpr int kPositiveLimitFirst = 1252;
constexpr int kLimitOnFirst = 1261;
constexpr int kLimitsOn = 0;  // "Ein"
constexpr std::uint32_t kAllCoordinates = 255;

// These pin the record layouts passed to the library together with their sizeof, so a layout
// change fails the build.
static_assert(sizeof(LinkoraSwlsRecord) == 88);
static_assert(sizeof(LinkoraGearRatio) == 8 && sizeof(LinkoraSynAxisGearRatio) == 16);
static_assert(sizeof(LinkoraPlaneRotation) == 8);

void SetUpSoftwareLimits(ParameterDialog& dialog) {
  // The limit fields are editable only while the second radio group is on index 0, "Ein".
  dialog.onChange = [](ParameterDialog& d) {
    const bool on = d.ChosenRadio(tpl::kGroupSecond) == kLimitsOn;
    for (int axis = 0; axis < kLimitAxes; ++axis) {
      EnableFields(d, {kNegativeLimitFirst + axis, kPositiveLimitFirst + axis}, on);
    }
  };
}

}  // namespace

void ProbexFrame::InstallAxisParameterCommands() {
  auto& commands = Commands();
  // Every handler captures this reference, so *libraryDialogs_ must outlive the installed
  // commands.
  LibraryDialogs& dialogs = *libraryDialogs_;

  commands.OnCommand(command::kSoftwareLimits, [this, &dialogs] {
    LinkoraSwlsRecord record{};
    // The current record is read first; on failure the error is shown and no dialog opens.
    const LinkoraStatus read = mctl_GetSWLSStatus(&record, sizeof(record));
    if (read != common::kLibrarySuccess) return ShowErrorCode(this, read);
    auto& dialog = dialogs.Kept(tpl::kSoftwareLimits, SetUpSoftwareLimits);
    SetChecksFromMask(dialog, kLimitOnFirst, record.EnableMask);
    for (int axis = 0; axis < kLimitAxes; ++axis) {
      dialog.numbers[kNegativeLimitFirst + axis] = record.NegLimit[axis];
      dialog.numbers[kPositiveLimitFirst + axis] = record.PosLimit[axis];
    }
    // Reset to "Ein" on every opening, even though the dialog is kept between uses.
    dialog.radios[tpl::kGroupSecond] = kLimitsOn;
    if (dialog.RunModal() != ui::kIdOk) return;
    const std::uint32_t onMask = MaskOfChecks(dialog, kLimitOnFirst);
    if (dialog.radios[tpl::kGroupSecond] != kLimitsOn) {
      // Any other radio choice sends only the enable mask for all coordinates and leaves the limit
      // values untouched.
      return ShowErrorCode(this, mctl_EnableSWLS(kAllCoordinates, onMask));
    }
    EditedSoftwareLimits edited;
    edited.onMask = onMask;
    for (int axis = 0; axis < kLimitAxes; ++axis) {
      edited.negative[static_cast<std::size_t>(axis)] = dialog.numbers[kNegativeLimitFirst + axis];
      edited.positive[static_cast<std::size_t>(axis)] = dialog.numbers[kPositiveLimitFirst + axis];
    }
    // The edits are merged into the record read at the start, which is then written back whole.
    ApplySoftwareLimits(record, edited);
    ShowErrorCode(this, mctl_SetSWLS(&record, sizeof(record)));
  });

  commands.OnCommand(command::kGearRatio, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kGearRatio, [this](ParameterDialog& d) {
      d.numbers = {{1233, 1}};
      d.unsignedNumbers = {{1234, 1}, {1235, 1}, {1238, 1}, {1239, 1}};
      d.checks = {{1316, false}};
      d.onChange = [](ParameterDialog& self) {
        EnableFields(self, {1238, 1239}, self.IsChecked(1316));
      };
      d.onButton = [this](ParameterDialog& self, int id) {
        // 1236 reads and 1237 writes without closing the dialog; returning false hands every other
        // button back to default handling.
        if (id != 1236 && id != 1237) return false;
        // A failed Save consumes the click without calling the library.
        if (!self.Save()) return true;
        const std::uint32_t axis = AxisIndexOfNumber(self.numbers[1233]);
        const bool synchronous = self.checks[1316];
        LinkoraSynAxisGearRatio ratio{self.unsignedNumbers[1234], self.unsignedNumbers[1235],
                                      self.unsignedNumbers[1238], self.unsignedNumbers[1239]};
        // The plain ratio reuses the first two fields; the slave pair matters only in synchronous
        // mode.
        LinkoraGearRatio plain{ratio.Numerator, ratio.Denominator};
        LinkoraStatus result = 0;
        if (id == 1236) {
          result = synchronous ? mctl_GetSynAxisGearRatio(axis, &ratio, sizeof(ratio))
                               : mctl_GetAxisGearRatio(axis, &plain, sizeof(plain));
          if (result == common::kLibrarySuccess) {
            self.unsignedNumbers[1234] = synchronous ? ratio.Numerator : plain.Numerator;
            self.unsignedNumbers[1235] = synchronous ? ratio.Denominator : plain.Denominator;
            if (synchronous) {
              self.unsignedNumbers[1238] = ratio.SlaveNumerator;
              self.unsignedNumbers[1239] = ratio.SlaveDenominator;
            }
            // Load pushes the fetched values back into the controls; it runs only on a successful
            // read.
            self.Load();
          }
        } else {
          result = synchronous ? mctl_SetSynAxisGearRatio(axis, &ratio, sizeof(ratio))
                               : mctl_SetAxisGearRatio(axis, &plain, sizeof(plain));
        }
        if (result != common::kLibrarySuccess) ShowErrorCode(this, result);
        return true;
      };
    });
    dialog.RunModal();
  });

  commands.OnCommand(command::kExchangeAxes, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kExchangeAxes, [](ParameterDialog& d) {
      // Defaults to exchanging axes 1 and 2; AxisIndexOfNumber converts the typed numbers before
      // the call.
      d.numbers = {{1313, 1}, {1314, 2}};
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    ShowErrorCode(this, mctl_ExchangeInterAxis(AxisIndexOfNumber(dialog.numbers[1313]),
                                               AxisIndexOfNumber(dialog.numbers[1314])));
  });

  commands.OnCommand(command::kRamps, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kRamps, [this](ParameterDialog& d) {
      d.unsignedNumbers = {{1240, 10000}, {1241, 10000}, {1242, 100000}, {1243, 100000}};
      d.onButton = [this](ParameterDialog& self, int id) {
        // Here 1238 reads and 1239 writes the four ramp words, stored unsigned in the dialog but
        // passed as signed 32-bit values.
        if (id != 1238 && id != 1239) return false;
        if (!self.Save()) return true;
        std::array<std::int32_t, 4> ramp{};
        for (int word = 0; word < 4; ++word) {
          ramp[static_cast<std::size_t>(word)] =
              static_cast<std::int32_t>(self.unsignedNumbers[1240 + word]);
        }
        // Four words of 4 bytes each give a size of 16.
        const auto size = static_cast<std::uint32_t>(sizeof(ramp));
        const LinkoraStatus result =
            id == 1238 ? mctl_GetRamp(ramp.data(), size) : mctl_SetRamp(ramp.data(), size);
        if (result != common::kLibrarySuccess) {
          ShowErrorCode(this, result);
        } else if (id == 1238) {
          for (int word = 0; word < 4; ++word) {
            self.unsignedNumbers[1240 + word] =
                static_cast<std::uint32_t>(ramp[static_cast<std::size_t>(word)]);
          }
          self.Load();
        }
        return true;
      };
    });
    dialog.RunModal();
  });

  commands.OnCommand(command::kCylinder, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kCylinder, [](ParameterDialog& d) {
      d.numbers = {{1242, 1}, {1243, 0}};
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    // The radius is copied to a local because the library takes it by pointer and size.
    const std::int32_t radius = dialog.numbers[1243];
    ShowErrorCode(this, mctl_SetCylinderPar(AxisIndexOfNumber(dialog.numbers[1242]), &radius,
                                            sizeof(radius)));
  });

  commands.OnCommand(command::kPlaneRotation, [this, &dialogs] {
    LinkoraPlaneRotation rotation{};
    const LinkoraStatus read = mctl_GetPlaneRotPar(&rotation, sizeof(rotation));
    if (read != common::kLibrarySuccess) return ShowErrorCode(this, read);
    // Unlike the other commands this dialog is created fresh each time, so nothing carries over
    // between openings.
    auto dialog = dialogs.Fresh(tpl::kPlaneRotation);
    // The radios stand in the order of the plane numbers: "Kein", XY, ZX, YZ.
    dialog->radios = {
        {tpl::kGroupFirst, rotation.Plane <= 3 ? static_cast<int>(rotation.Plane) : 0}};
    dialog->numbers = {{1320, rotation.Angle}};
    if (dialog->RunModal() != ui::kIdOk) return;
    // std::max turns a negative radio value into plane 0, so only 0 to 3 are sent.
    rotation.Plane = static_cast<std::uint32_t>(std::max(0, dialog->radios[tpl::kGroupFirst]));
    rotation.Angle = dialog->numbers[1320];
    ShowErrorCode(this, mctl_SetPlaneRotPar(&rotation, sizeof(rotation)));
  });
}

}  // namespace vantor::testprog
