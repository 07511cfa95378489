/*
 * Shows one status snapshot in a dialog. The constructor parses the snapshot's bytes into a
 * StatusSnapshot and caps the axis counts; OnInit then resets the shared StatusDisplay and fills
 * it through ShowSnapshot. Later clicks and selection changes re-show the chosen axis, handling
 * axis or PDO entry through that display. The axis list and the handling-axis list feed the same
 * master controls, so handlingShown_ records which list last filled them, and the other list is
 * left without a selection. FilterCommand restores display boxes a click changed, and Save hands
 * the snapshot to its Save callback.
 */
#include "interface/ui/cnc_status_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <algorithm>

#include "common/diagnosis_texts.h"
#include "common/status_log.h"
#include "interface/ui/status_display_rows.h"
#include "platform/ui/box.h"

namespace vantor::interface::ui {
namespace {

using vantor::ui::ControlEntry;
using vantor::ui::ControlKind;
using vantor::ui::kNoFlags;
using vantor::ui::NotificationKind;

// The dialog's own controls, added to the status display's: the handling-axis list and its label
// sit in the master group, and the German box and the Save and Quit buttons in group 0.
constexpr std::array<ControlEntry, 5> kOwnControls = {{
    {kHandlingAxisListLabel, ControlKind::kLabel, "N&o.:", display::kMasterGroup, 1, 0, kNoFlags},
    {kHandlingAxisList, ControlKind::kComboList, "", display::kMasterGroup, 1, 1, kNoFlags},
    {kCncStatusGerman, ControlKind::kCheckBox, "&German", 0, 4, 1, kNoFlags},
    {kCncStatusSave, ControlKind::kButton, "&Save", 0, 4, 2, kNoFlags},
    {kCncStatusQuit, ControlKind::kButton, "&Quit", 0, 4, 3, kNoFlags},
}};

// The template's full control set is built from the display's controls and these; FilterCommand
// looks clicked ids up in this template.
constexpr auto kControls = display::WithDisplay(display::kDisplayControls, kOwnControls);
constexpr vantor::ui::DialogTemplate kTemplate{kCncStatusTemplateId, "CNC_Status", "CNC_Status",
                                               kControls};

// Commands that act; a click on any other control is a display box's.
constexpr std::array<int, 11> kActingControls = {kCncStatusQuit,
                                                 kCncStatusSave,
                                                 display::kAxisList,
                                                 kHandlingAxisList,
                                                 display::kPdoList,
                                                 display::kMasterAmplifierBox,
                                                 display::kMasterOperationBox,
                                                 display::kSlaveAmplifierBox,
                                                 display::kSlaveOperationBox,
                                                 display::kPdoOperationBox,
                                                 kCncStatusGerman};

// These boxes choose which explanation is shown; OnNotify passes their clicks to the display
// instead of restoring them.
bool IsExplanationBox(int id) {
  return std::ranges::find(display::kExplanationBoxes, id) != display::kExplanationBoxes.end();
}

// Fills a list without notifying; `selected` is the selection to start with.
void FillList(QComboBox* list, const QString& stem, std::size_t count, int selected) {
  // Blocks the list's signals while it is rebuilt, so the clear and the new selection emit no
  // change that could reach OnNotify halfway through.
  const QSignalBlocker quiet(list);
  list->clear();
  // Items are numbered from 1: with stem "Axis " and count 3 the list holds Axis 1, Axis 2 and
  // Axis 3, and index 0 is Axis 1.
  for (std::size_t n = 1; n <= count; ++n) list->addItem(stem + QString::number(n));
  // An empty list gets no selection whatever `selected` is; a `selected` of -1 leaves a filled
  // list unselected.
  list->setCurrentIndex(count > 0 ? selected : -1);
  list->setEnabled(count > 0);
}

// The axis and the handling-axis list share the master groups: the one
// whose axis is shown has the selection.
void Unselect(QComboBox* list) {
  // Clears the selection with signals blocked, so no selection change follows from this list
  // giving up the master group.
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(-1);
}

// Copies the record only when the pointer is set and its size equals SnapshotBytes exactly;
// otherwise the view is built from zeroed bytes instead of a partial copy.
StatusSnapshot SnapshotOf(const LinkoraStatusSnapshot& shown) {
  common::status_log::SnapshotBytes bytes{};
  if (shown.Bytes != nullptr && shown.Size == bytes.size()) {
    std::copy_n(shown.Bytes, bytes.size(), bytes.begin());
  }
  return StatusSnapshot(bytes);
}

}  // namespace

const vantor::ui::DialogTemplate& CncStatusTemplate() { return kTemplate; }

// Keeps a reference to the caller's record for Save and a parsed copy for display; the counts are
// capped at kMostAxes and kMostHandlingAxes, and a null DeviceName becomes empty.
CncStatusDialog::CncStatusDialog(const LinkoraStatusSnapshot& snapshot, QWidget* parent)
    : vantor::ui::Dialog(kTemplate, parent),
      shown_(snapshot),
      snapshot_(SnapshotOf(snapshot)),
      deviceName_(snapshot.DeviceName != nullptr ? snapshot.DeviceName : ""),
      axisCount_(std::min<std::size_t>(snapshot.AxisCount, kMostAxes)),
      handlingAxisCount_(std::min<std::size_t>(snapshot.HandlingAxisCount, kMostHandlingAxes)),
      display_(*this, common::TextLanguage::German) {
  setWindowTitle(QString::fromStdString(common::DiagnosisWindowTitle(deviceName_)));
}

// German is ticked to match the language display_ was made with; Clear disables every display
// group and ClearSlave(false) empties the slave group before ShowSnapshot enables what the
// snapshot holds.
void CncStatusDialog::OnInit() {
  ControlAs<QAbstractButton>(kCncStatusGerman)->setChecked(true);
  display_.Clear();
  display_.ClearSlave(false);
  ShowSnapshot();
}

// With 2 axes and 1 handling axis, the axis list selects Axis 1, the handling list none,
// handlingShown_ is false and axis 0 is shown; with 0 axes and 1 handling axis, the handling list
// selects EH_Axis 1 and that axis is shown.
void CncStatusDialog::ShowSnapshot() {
  display_.Reset();
  FillList(ControlAs<QComboBox>(display::kAxisList), QStringLiteral("Axis "), axisCount_, 0);
  FillList(ControlAs<QComboBox>(kHandlingAxisList), QStringLiteral("EH_Axis "), handlingAxisCount_,
           axisCount_ == 0 ? 0 : -1);
  Control(kHandlingAxisListLabel)->setEnabled(handlingAxisCount_ > 0);
  const std::size_t pdoEntries = snapshot_.PdoEntryCount();
  FillList(ControlAs<QComboBox>(display::kPdoList), QStringLiteral("PDO "), pdoEntries, 0);
  // The PDO group is enabled only when entries exist; the first entry is shown further down, after
  // the master group.
  if (pdoEntries > 0) display_.EnablePdo();
  display_.ShowController(snapshot_);
  if (axisCount_ + handlingAxisCount_ > 0) {
    display_.EnableMaster();
    handlingShown_ = axisCount_ == 0;
    if (handlingShown_) {
      ShowSelectedHandlingAxis();
    } else {
      ShowSelectedAxis();
    }
  } else {
    // With no axis of either kind the master group stays disabled from Clear, and only the
    // explanation is refreshed.
    display_.UpdateExplanation();
  }
  if (pdoEntries > 0) ShowSelectedPdo();
  VersionView versions = snapshot_.Versions();
  // The device name comes from the dialog, not from the bytes; ShowVersions also keeps it for
  // explaining operation codes.
  versions.deviceName = deviceName_;
  display_.ShowVersions(versions);
}

void CncStatusDialog::ShowSelectedAxis() {
  const int selected = ControlAs<QComboBox>(display::kAxisList)->currentIndex();
  // Rejects -1 (no selection) and any index past the capped count before the list is unselected or
  // the snapshot read.
  if (selected < 0 || static_cast<std::size_t>(selected) >= axisCount_) return;
  handlingShown_ = false;
  Unselect(ControlAs<QComboBox>(kHandlingAxisList));
  const AxisView axis = snapshot_.CncAxis(static_cast<std::size_t>(selected));
  display_.ShowAxis(axis);
  // Only the first slave (index 0) of an axis with slaves is shown; without slaves the slave group
  // is disabled.
  if (axis.slaveCount > 0) {
    display_.ClearSlave(true);
    display_.ShowSlave(snapshot_.Slave(static_cast<std::size_t>(selected), 0));
  } else {
    display_.ClearSlave(false);
    display_.UpdateExplanation();
  }
}

void CncStatusDialog::ShowSelectedHandlingAxis() {
  const int selected = ControlAs<QComboBox>(kHandlingAxisList)->currentIndex();
  // Same bounds check as for ordinary axes, against the capped handling-axis count.
  if (selected < 0 || static_cast<std::size_t>(selected) >= handlingAxisCount_) return;
  handlingShown_ = true;
  Unselect(ControlAs<QComboBox>(display::kAxisList));
  display_.ShowAxis(snapshot_.HandlingAxis(static_cast<std::size_t>(selected)));
  // A handling axis never shows a slave, so the slave group is cleared and disabled.
  display_.ClearSlave(false);
  display_.UpdateExplanation();
}

void CncStatusDialog::ShowSelectedPdo() {
  const int selected = ControlAs<QComboBox>(display::kPdoList)->currentIndex();
  // The list was filled with PdoEntryCount items, so a non-negative index names one of them.
  if (selected < 0) return;
  display_.ShowPdoEntry(snapshot_.PdoEntry(static_cast<std::size_t>(selected)));
}

// Always returns false. A click on a template control outside kActingControls, which is a display
// box, is undone by re-ticking the controller boxes and then the current handling axis or axis;
// with no axes nothing re-ticks the clicked box, so a checkable one is unticked directly.
bool CncStatusDialog::FilterCommand(int id) {
  const bool acting = std::ranges::find(kActingControls, id) != kActingControls.end();
  if (acting || vantor::ui::FindControl(Template(), id) == nullptr) return false;
  // A display box shows the snapshot, whatever the click did.
  display_.ShowController(snapshot_);
  if (handlingShown_) {
    ShowSelectedHandlingAxis();
  } else if (axisCount_ > 0) {
    ShowSelectedAxis();
  } else if (auto* box = ControlAs<QAbstractButton>(id); box != nullptr && box->isCheckable()) {
    box->setChecked(false);
  }
  return false;
}

bool CncStatusDialog::OnNotify(const vantor::ui::ControlNotification& notification) {
  const int id = notification.controlId;
  // Every click is reported handled, whether or not it changed anything.
  if (notification.kind == NotificationKind::kClicked) {
    if (IsExplanationBox(id)) {
      display_.ClickExplanationBox(id);
    } else if (id == kCncStatusGerman) {
      // Reads the box's state after the click, so ticking it selects German and unticking it
      // English.
      display_.SetLanguage(ControlAs<QAbstractButton>(kCncStatusGerman)->isChecked()
                               ? common::TextLanguage::German
                               : common::TextLanguage::English);
    }
    return true;
  }
  // A selection change to a negative index, like any other notification kind, is passed on
  // unhandled.
  if (notification.kind != NotificationKind::kSelectionChanged || notification.index < 0) {
    return false;
  }
  if (id == display::kAxisList) {
    ShowSelectedAxis();
  } else if (id == kHandlingAxisList) {
    ShowSelectedHandlingAxis();
  } else if (id == display::kPdoList) {
    ShowSelectedPdo();
  } else {
    return false;
  }
  return true;
}

// OnCancel saves; reject, which Qt calls for Esc and the window's close, ends the dialog with the
// Quit id.
void CncStatusDialog::OnCancel() { Save(); }

void CncStatusDialog::reject() { End(kCncStatusQuit); }

// Without a Save callback nothing happens. Outcomes up to LINKORA_SAVE_LOG_FILE_NOT_OPENED may
// have a message in the current display language, shown in a warning box when non-empty; larger
// outcomes show nothing.
void CncStatusDialog::Save() {
  if (shown_.Save == nullptr) return;
  const std::uint32_t outcome = shown_.Save(&shown_);
  const auto saveOutcome = static_cast<common::status_log::SaveOutcome>(outcome);
  if (outcome <= LINKORA_SAVE_LOG_FILE_NOT_OPENED) {
    const std::string_view message =
        common::status_log::SaveOutcomeMessage(saveOutcome, display_.Language());
    if (!message.empty()) {
      vantor::ui::BoxRequest request;
      request.caption = windowTitle();
      request.text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
      request.icon = vantor::ui::BoxIcon::kExclamation;
      vantor::ui::ShowBox(this, request);
    }
  }
  // After a save that wrote the log, with or without dropping old entries, Save is disabled; after
  // any other outcome it stays enabled.
  if (outcome == LINKORA_SAVE_DONE || outcome == LINKORA_SAVE_OLD_ENTRIES_DROPPED) {
    Control(kCncStatusSave)->setEnabled(false);
  }
}

// The dialog lives on this stack frame for the modal run, so the snapshot need only outlive this
// call.
void RunCncStatusDialog(const LinkoraStatusSnapshot& snapshot, QWidget* parent) {
  CncStatusDialog dialog(snapshot, parent);
  dialog.RunModal();
}

}  // namespace vantor::interface::ui
