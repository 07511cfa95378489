/*
 * Shows a snapshot of the controller status and of each axis's status as read-only check boxes.
 * RunMotionStatusCommand reads the controller status and then each axis's status, stopping at the
 * first failure, and hands copies to the dialog, which never reads the library again. Refresh maps
 * the controller fields, four flag bits and the fields of the axis chosen in the list onto
 * consecutive box ids through tables of member pointers. It runs on init and before every command
 * and notification is passed on to the base dialog, so the axis boxes follow the list's selection.
 */
#include "testprog/status/motion_status_dialog.h"

#include <QComboBox>
#include <algorithm>
#include <array>

#include "common/complete_status_record.h"
#include "common/status_code.h"
#include "testprog/status/bar_widgets.h"
#include "testprog/status/status_templates.h"

namespace vantor::testprog {
namespace {

using ControllerField = std::uint32_t LinkoraMotionControlStatus::*;
using AxisField = std::uint32_t LinkoraAxisStatus::*;

// In the order of the boxes 1152 .. 1173.
constexpr std::array<ControllerField, 22> kControllerFields = {
    &LinkoraMotionControlStatus::InMotion,         &LinkoraMotionControlStatus::InStopMode,
    &LinkoraMotionControlStatus::InTeachMode,      &LinkoraMotionControlStatus::InTestMode,
    &LinkoraMotionControlStatus::CurrentOff,       &LinkoraMotionControlStatus::InPathMotion,
    &LinkoraMotionControlStatus::IsMoving,         &LinkoraMotionControlStatus::NeedReferenceRun,
    &LinkoraMotionControlStatus::HWLSActive,       &LinkoraMotionControlStatus::BreakError,
    &LinkoraMotionControlStatus::SWLSActive,       &LinkoraMotionControlStatus::HWLSDuringMotion,
    &LinkoraMotionControlStatus::AfterRunError,    &LinkoraMotionControlStatus::PowerFail,
    &LinkoraMotionControlStatus::SCFail,           &LinkoraMotionControlStatus::IsBusy,
    &LinkoraMotionControlStatus::IsInitialized,    &LinkoraMotionControlStatus::HardwareFail,
    &LinkoraMotionControlStatus::Disabled,         &LinkoraMotionControlStatus::CommunicationFail,
    &LinkoraMotionControlStatus::DrillCycleActive, &LinkoraMotionControlStatus::CtrlSpecError,
};

// In the order of the boxes 1174 .. 1194.
constexpr std::array<AxisField, 21> kAxisFields = {
    &LinkoraAxisStatus::InMotion,
    &LinkoraAxisStatus::InStopMode,
    &LinkoraAxisStatus::CurrentOff,
    &LinkoraAxisStatus::IsMoving,
    &LinkoraAxisStatus::NeedReferenceRun,
    &LinkoraAxisStatus::HWLSNegActive,
    &LinkoraAxisStatus::HWLSPosActive,
    &LinkoraAxisStatus::AfterRunError,
    &LinkoraAxisStatus::HardwareFail,
    &LinkoraAxisStatus::CommunicationFail,
    &LinkoraAxisStatus::PowerFail,
    &LinkoraAxisStatus::SCFail,
    &LinkoraAxisStatus::CurrentLimiter,
    &LinkoraAxisStatus::IsBusy,
    &LinkoraAxisStatus::Disabled,
    &LinkoraAxisStatus::IsInitialized,
    &LinkoraAxisStatus::Ready,
    &LinkoraAxisStatus::HWLSDuringmotion,
    &LinkoraAxisStatus::HardwareSpecError,
    &LinkoraAxisStatus::SWLSNegActive,
    &LinkoraAxisStatus::SWLSPosActive,
};

// Flag word 2 bit 6; flag word 1 bits 8, 9 and 10.
constexpr std::uint32_t kPowerStateBit = 1u << 6;
constexpr std::uint32_t kSoiInitBit = 1u << 8;
constexpr std::uint32_t kSoiActiveBit = 1u << 9;
constexpr std::uint32_t kSoiInputActiveBit = 1u << 10;
// Upper bound both for the axis list's size and for how many axes RunMotionStatusCommand reads.
constexpr int kMostAxes = static_cast<int>(common::complete_status::kMaxAxes);

}  // namespace

MotionStatusDialog::MotionStatusDialog(const LinkoraMotionControlStatus& status,
                                       std::vector<LinkoraAxisStatus> axes, QWidget* parent)
    : ui::Dialog(MotionStatusTemplate(), parent), status_(status), axes_(std::move(axes)) {
  MakeIndicatorsReadOnly(*this);
}

void MotionStatusDialog::OnInit() {
  // One list entry per axis read; Refresh follows so the boxes match the list's starting
  // selection.
  FillAxisList(*this, motion_status::kAxisList, static_cast<int>(axes_.size()), kMostAxes, "Axis");
  Refresh();
}

void MotionStatusDialog::Refresh() {
  for (std::size_t i = 0; i < kControllerFields.size(); ++i) {
    // Box id is kFirstControlFlag plus the table index, so the table's order must match the box
    // order; a box is checked when its field is nonzero.
    SetChecked(*this, motion_status::kFirstControlFlag + static_cast<int>(i),
               status_.*kControllerFields[i] != 0);
  }
  // Power state comes from bit 6 of Flags2 and the three Soi boxes from bits 8 to 10 of Flags,
  // e.g. Flags 0x300 checks kSoiInit and kSoiActive but not kSoiInputActive.
  SetChecked(*this, motion_status::kPowerState, (status_.Flags2 & kPowerStateBit) != 0);
  SetChecked(*this, motion_status::kSoiInit, (status_.Flags & kSoiInitBit) != 0);
  SetChecked(*this, motion_status::kSoiActive, (status_.Flags & kSoiActiveBit) != 0);
  SetChecked(*this, motion_status::kSoiInputActive, (status_.Flags & kSoiInputActiveBit) != 0);
  // With no axes the list is empty and currentIndex is -1, which `shown` treats as no axis,
  // leaving every axis box clear.
  const int selected = ControlAs<QComboBox>(motion_status::kAxisList)->currentIndex();
  const bool shown = selected >= 0 && selected < static_cast<int>(axes_.size());
  for (std::size_t i = 0; i < kAxisFields.size(); ++i) {
    SetChecked(*this, motion_status::kFirstAxisFlag + static_cast<int>(i),
               shown && axes_[static_cast<std::size_t>(selected)].*kAxisFields[i] != 0);
  }
}

// Refreshes first, then leaves the command's handling and result to the base dialog.
bool MotionStatusDialog::FilterCommand(int id) {
  Refresh();
  return ui::Dialog::FilterCommand(id);
}

bool MotionStatusDialog::OnNotify(const ui::ControlNotification& notification) {
  Refresh();
  return ui::Dialog::OnNotify(notification);
}

void RunMotionStatusCommand(QWidget* parent, StatusLibrary& library, int axisCount,
                            const std::function<void(LinkoraStatus)>& showErrorCode) {
  LinkoraMotionControlStatus status{};
  const LinkoraStatus result = library.GetStatus(status);
  if (!common::IsSuccess(result)) {
    showErrorCode(result);
    return;
  }
  std::vector<LinkoraAxisStatus> axes;
  // Reads axes 0 to axisCount-1 with axisCount clamped to 0..kMostAxes; a negative count reads
  // none and the dialog shows an empty axis list.
  for (int axis = 0; axis < std::clamp(axisCount, 0, kMostAxes); ++axis) {
    LinkoraAxisStatus axisStatus{};
    const LinkoraStatus read = library.GetAxisStatus(axis, axisStatus);
    // The first failed axis read shows its code and returns without opening the dialog, dropping
    // the axes already read.
    if (!common::IsSuccess(read)) {
      showErrorCode(read);
      return;
    }
    axes.push_back(axisStatus);
  }
  MotionStatusDialog dialog(status, std::move(axes), parent);
  // Runs modally; the dialog and its copies of the statuses live until the user closes it.
  dialog.RunModal();
}

}  // namespace vantor::testprog
