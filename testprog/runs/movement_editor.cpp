/*
 * Runs the movement dialog on a working copy of the shared movement state. OnInit copies the state
 * and shows the current slot. A change in the slot list saves the shown slot's fields into the
 * copy before loading the new one, and OK saves the shown slot, reads the type and buffer buttons,
 * and writes the whole copy back. Fields pass through SlotFields in both directions, and the arc
 * and helix controls are enabled by the chosen shape after each load and click.
 */
#include "testprog/runs/movement_editor.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

#include "testprog/input_helpers.h"
#include "testprog/runs/runs_templates.h"

namespace vantor::testprog {
namespace {

namespace id = movement;

// Ids of the radio buttons this dialog reads and sets directly; the other ids come from the
// movement namespace.
constexpr int kVector = 1102;
constexpr int kPath = 1103;
constexpr int kBufferYes = 1220;
constexpr int kBufferNo = 1221;
constexpr int kRelative = 1106;
constexpr int kAbsolute = 1107;
constexpr int kLinear = 1083;
constexpr int kCircular = 1084;
constexpr int kHelix = 1085;
constexpr int kClockwise = 1096;
constexpr int kCounterClockwise = 1097;

}  // namespace

MovementEditor::MovementEditor(MovementState& state, QWidget* parent)
    : ui::Dialog(MovementTemplate(), parent), state_(state) {}

void MovementEditor::OnInit() {
  // Edits land only in working_; state_ is written only in OnOk, so leaving the dialog any other
  // way keeps it unchanged.
  working_ = state_;
  ControlAs<QAbstractButton>(working_.path ? kPath : kVector)->setChecked(true);
  ControlAs<QAbstractButton>(working_.dllBuffer ? kBufferYes : kBufferNo)->setChecked(true);
  // A stored slot outside the list is clamped; for example, -1 shows slot 0.
  shownSlot_ = std::clamp(working_.currentSlot, 0, kSegmentSlotCount - 1);
  {
    auto* list = ControlAs<QComboBox>(id::kSlotList);
    // Blocking the list's signals keeps this programmatic index change from counting as a user's
    // slot switch.
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(shownSlot_);
  }
  LoadSlot(shownSlot_);
}

void MovementEditor::LoadSlot(int slot) {
  const SlotFields fields = FieldsOfSlot(working_.segments[static_cast<std::size_t>(slot)]);
  ControlAs<QAbstractButton>(id::kUsed)->setChecked(fields.used);
  ControlAs<QAbstractButton>(fields.relative ? kRelative : kAbsolute)->setChecked(true);
  // Any type other than line or circle shows as helix.
  const int shape = fields.type == SegmentType::kLine     ? kLinear
                    : fields.type == SegmentType::kCircle ? kCircular
                                                          : kHelix;
  ControlAs<QAbstractButton>(shape)->setChecked(true);
  ControlAs<QAbstractButton>(fields.counterClockwise ? kCounterClockwise : kClockwise)
      ->setChecked(true);
  // Each number field shows its integer as decimal text.
  const auto setNumber = [this](int control, std::int32_t value) {
    ControlAs<QLineEdit>(control)->setText(QString::number(value));
  };
  for (std::size_t i = 0; i < fields.end.size(); ++i) {
    setNumber(id::kFirstEnd + static_cast<int>(i), fields.end[i]);
  }
  setNumber(id::kPlaneFirst, fields.planeFirst);
  setNumber(id::kPlaneSecond, fields.planeSecond);
  setNumber(id::kCentreFirst, fields.centre[0]);
  setNumber(id::kCentreSecond, fields.centre[1]);
  setNumber(id::kAngle, fields.angle);
  UpdateEnabling();
}

void MovementEditor::SaveSlot(int slot) {
  const auto checked = [this](int control) {
    return ControlAs<QAbstractButton>(control)->isChecked();
  };
  const auto number = [this](int control) {
    return DecimalFieldValue(ControlAs<QLineEdit>(control)->text().toStdString());
  };
  SlotFields fields;
  fields.used = checked(id::kUsed);
  fields.relative = checked(kRelative);
  // Circular wins over helix, and line is the fallback when neither is checked, matching the
  // choice in LoadSlot.
  fields.type = checked(kCircular) ? SegmentType::kCircle
                : checked(kHelix)  ? SegmentType::kHelix
                                   : SegmentType::kLine;
  fields.counterClockwise = checked(kCounterClockwise);
  for (std::size_t i = 0; i < fields.end.size(); ++i) {
    fields.end[i] = number(id::kFirstEnd + static_cast<int>(i));
  }
  fields.planeFirst = number(id::kPlaneFirst);
  fields.planeSecond = number(id::kPlaneSecond);
  fields.centre = {number(id::kCentreFirst), number(id::kCentreSecond)};
  fields.angle = number(id::kAngle);
  // Converted back through SlotOfFields and stored in the working copy only.
  working_.segments[static_cast<std::size_t>(slot)] = SlotOfFields(fields);
}

void MovementEditor::UpdateEnabling() {
  const bool circle = ControlAs<QAbstractButton>(kCircular)->isChecked();
  const bool helix = ControlAs<QAbstractButton>(kHelix)->isChecked();
  for (const int control : {id::kPlaneFirst, id::kPlaneSecond, id::kCentreFirst, id::kCentreSecond,
                            kClockwise, kCounterClockwise}) {
    // Plane, centre and direction belong to arcs: they are on for circle and helix and off for a
    // line.
    Control(control)->setEnabled(circle || helix);
  }
  // The angle is on only for a helix.
  Control(id::kAngle)->setEnabled(helix);
}

void MovementEditor::OnOk() {
  // The shown slot is saved first, because its edits are otherwise taken only on a slot switch.
  SaveSlot(shownSlot_);
  working_.currentSlot = shownSlot_;
  working_.path = ControlAs<QAbstractButton>(kPath)->isChecked();
  working_.dllBuffer = ControlAs<QAbstractButton>(kBufferYes)->isChecked();
  // The whole working copy, with each slot saved at its switch, replaces the state in one
  // assignment.
  state_ = working_;
  End(ui::kIdOk);
}

bool MovementEditor::OnNotify(const ui::ControlNotification& notification) {
  // A negative index is ignored, so no slot is saved or loaded for it.
  if (notification.kind == ui::NotificationKind::kSelectionChanged &&
      notification.controlId == id::kSlotList && notification.index >= 0) {
    // The outgoing slot is saved before shownSlot_ moves, or its edits would be lost.
    SaveSlot(shownSlot_);
    shownSlot_ = std::clamp(notification.index, 0, kSegmentSlotCount - 1);
    LoadSlot(shownSlot_);
    return true;
  }
  // Any click may have changed the shape, so enabling is recomputed before the base class handles
  // the notification.
  if (notification.kind == ui::NotificationKind::kClicked) UpdateEnabling();
  return ui::Dialog::OnNotify(notification);
}

}  // namespace vantor::testprog
