/*
 * Shows a diagnosis status log. Browse asks for a file, Load reads it and lists its entry dates,
 * and ShowEntry decodes the chosen entry into snapshot_ and fills the axis, slave and PDO lists,
 * whose selections ShowSelectedAxis, ShowSelectedSlave and ShowSelectedPdo draw through display_.
 * Lists are refilled under a QSignalBlocker, so filling never runs those methods midway, and each
 * caller shows the selection itself afterwards. entryShown_ keeps the show methods idle until an
 * entry decodes. Messages and some labels follow language_.
 */
#include "config/status_log/status_log_viewer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSizePolicy>
#include <algorithm>
#include <filesystem>

#include "common/diagnosis_texts.h"
#include "interface/include/linkora.h"
#include "interface/ui/status_display_controls.h"
#include "platform/os/help_viewer.h"
#include "platform/os/library_path.h"
#include "platform/ui/box.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help_call.h"

namespace vantor::config::status_log {
namespace {

namespace display = interface::ui::display;
using common::TextLanguage;
using vantor::ui::ControlKind;
using vantor::ui::NotificationKind;

// Handed as it is to the file dialog, which also gets .log as its default extension.
constexpr std::string_view kFileFilter =
    "can_cnc_log_file (*.log) | *.log| All Files (*.*) | *.*||";

// The controls whose commands act; a click on any other control (a
// display box, Help) must not change what the entry says.
constexpr std::array<int, 11> kActingControls = {kQuit,
                                                 kBrowse,
                                                 kEntryList,
                                                 display::kAxisList,
                                                 display::kMasterAmplifierBox,
                                                 display::kMasterOperationBox,
                                                 kSlaveList,
                                                 display::kSlaveAmplifierBox,
                                                 display::kSlaveOperationBox,
                                                 display::kPdoList,
                                                 display::kPdoOperationBox};

bool IsExplanationBox(int id) {
  return std::ranges::find(display::kExplanationBoxes, id) != display::kExplanationBoxes.end();
}

// The logs sit in the library's diagnosis folder.
std::filesystem::path LogFolder() {
  // The log folder is derived from the folder that os::FolderOfAddress gives for the address of
  // mctl_Diagnosis.
  return common::status_log::LogFolder(
      os::FolderOfAddress(reinterpret_cast<const void*>(&mctl_Diagnosis)));
}

// Fills a list without notifying; the caller shows the selection itself.
void FillList(QComboBox* list, const QString& stem, std::size_t first, std::size_t count) {
  if (list == nullptr) return;
  const QSignalBlocker quiet(list);
  list->clear();
  // Items count from first + 1, so stem Axis, first 0 and count 3 give Axis 1 to Axis 3. A null
  // list is left alone.
  for (std::size_t n = 1; n <= count; ++n) list->addItem(stem + QString::number(first + n));
}

}  // namespace

StatusLogViewer::StatusLogViewer(TextLanguage language, QWidget* parent)
    : vantor::ui::Dialog(ViewerTemplate(), parent), language_(language), display_(*this, language) {
  SetHelpContext(kViewerHelpContext);
  // The log's path does not widen the dialog past a small screen.
  Control(kLogPath)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Returns the dialog to its empty state: no snapshot, no path, and both lists empty and disabled
// without notifications. Only German replaces these four texts.
void StatusLogViewer::OnInit() {
  snapshot_ = {};
  display_.Clear();
  for (const int list : {kEntryList, kSlaveList}) {
    auto* combo = ControlAs<QComboBox>(list);
    const QSignalBlocker quiet(combo);
    combo->clear();
    combo->setEnabled(false);
  }
  display_.ClearSlave(false);
  Control(kSlaveListLabel)->setEnabled(false);
  ControlAs<QLabel>(kLogPath)->clear();
  if (language_ == TextLanguage::German) {
    ControlAs<QGroupBox>(display::kExplanationGroup)->setTitle(QStringLiteral("Fehlererklärung"));
    ControlAs<QLabel>(kEntryListLabel)->setText(QStringLiteral("&Statusdatensatz:"));
    ControlAs<QLabel>(kLogFileLabel)->setText(QStringLiteral("Logdatei:"));
    ControlAs<QAbstractButton>(kBrowse)->setText(QStringLiteral("&Durchsuchen"));
  }
}

// The caption is the current window title, which ShowEntry may have set from the device name.
void StatusLogViewer::Message(const char* german, const char* english) {
  vantor::ui::BoxRequest request;
  request.caption = windowTitle();
  request.text = QString::fromUtf8(language_ == TextLanguage::German ? german : english);
  request.icon = vantor::ui::BoxIcon::kExclamation;
  vantor::ui::ShowBox(this, request);
}

// Gives -1 when the control is not a combo box or nothing is selected, and callers treat that as
// no selection.
int StatusLogViewer::Selected(int listId) const {
  const auto* list = ControlAs<QComboBox>(listId);
  return list == nullptr ? -1 : list->currentIndex();
}

// A click on a template control that carries no command redraws the controller and the selected
// axis while an entry with axes is shown, so a display box goes back to what the snapshot says.
// With nothing shown, a check box is unticked again. Every path returns false.
bool StatusLogViewer::FilterCommand(int id) {
  const bool acting = std::ranges::find(kActingControls, id) != kActingControls.end();
  const vantor::ui::ControlEntry* control = vantor::ui::FindControl(Template(), id);
  if (acting || control == nullptr) return false;
  if (entryShown_ && axisCount_ + handlingAxisCount_ > 0) {
    display_.ShowController(snapshot_);
    ShowSelectedAxis();
  } else if (control->kind == ControlKind::kCheckBox) {
    // Nothing is shown: a display box stays unticked.
    ControlAs<QAbstractButton>(id)->setChecked(false);
  }
  return false;
}

bool StatusLogViewer::OnNotify(const vantor::ui::ControlNotification& notification) {
  const int id = notification.controlId;
  // Every click returns true, whether handled or not. Selection changes with a negative index, as
  // from a cleared list, are ignored.
  if (notification.kind == NotificationKind::kClicked) {
    if (id == kBrowse) {
      Browse();
    } else if (id == kHelp) {
      vantor::ui::CallHelp(HelpContext(), os::kHelpContext);
    } else if (IsExplanationBox(id)) {
      display_.ClickExplanationBox(id);
    }
    return true;
  }
  if (notification.kind != NotificationKind::kSelectionChanged || notification.index < 0) {
    return false;
  }
  switch (id) {
    case kEntryList:
      ShowEntry(notification.index);
      return true;
    case display::kAxisList:
      ShowSelectedAxis();
      return true;
    case kSlaveList:
      ShowSelectedSlave();
      return true;
    case display::kPdoList:
      ShowSelectedPdo();
      return true;
    default:
      return false;
  }
}

void StatusLogViewer::Browse() {
  vantor::ui::FileDialogRequest request;
  request.filter =
      QString::fromUtf8(kFileFilter.data(), static_cast<qsizetype>(kFileFilter.size()));
  request.defaultExtension = QStringLiteral(".log");
  request.initialPath = QString::fromStdString(LogFolder().string());
  const std::optional<QString> path = vantor::ui::AskForFile(this, request);
  if (path) Load(*path);
}

// A long path is clipped at its start, so that the file's name stays in
// sight; it shows whole on hover.
void StatusLogViewer::ShowLogPath(const QString& path) {
  // Right alignment, used when the text is wider than the label, lets the start of the path fall
  // off instead of its end.
  auto* shown = ControlAs<QLabel>(kLogPath);
  shown->setText(path);
  shown->setToolTip(path);
  const bool clipped = shown->fontMetrics().horizontalAdvance(path) > shown->width();
  shown->setAlignment((clipped ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

// Any load problem shows its message and leaves the previous log and its display as they were.
void StatusLogViewer::Load(const QString& path) {
  StatusLogText loaded;
  switch (StatusLogText::Load(std::filesystem::path(path.toStdString()), loaded)) {
    case LoadProblem::kNotOpened:
      Message("Öffnen der Datei nicht möglich!", "Not possible to open the file!");
      return;
    case LoadProblem::kWrongHeader:
      Message("Falsches Dateiformat!", "Incorrect file format!");
      return;
    case LoadProblem::kNoEntries:
      Message("Keine gültigen Daten in der Datei!", "No valid data in the file !");
      return;
    case LoadProblem::kNone:
      break;
  }
  log_ = std::move(loaded);
  auto* entries = ControlAs<QComboBox>(kEntryList);
  {
    const QSignalBlocker quiet(entries);
    entries->clear();
    for (std::size_t i = 0; i < log_.EntryCount(); ++i) {
      const std::string_view date = log_.Date(i);
      entries->addItem(QString::fromLatin1(date.data(), static_cast<qsizetype>(date.size())));
    }
    entries->setCurrentIndex(0);
  }
  ShowLogPath(path);
  entries->setEnabled(true);
  entries->setFocus();
  // The blocker kept setCurrentIndex(0) silent, so the first entry is shown explicitly.
  ShowEntry(0);
}

void StatusLogViewer::ShowEntry(int index) {
  // Clears the previous entry first, so a snapshot that fails to decode leaves nothing of it on
  // screen and entryShown_ false.
  display_.Reset();
  display_.ClearSlave(false);
  {
    auto* slaves = ControlAs<QComboBox>(kSlaveList);
    const QSignalBlocker quiet(slaves);
    slaves->clear();
    slaves->setEnabled(false);
  }
  entryShown_ = false;
  const auto bytes = log_.Snapshot(static_cast<std::size_t>(index));
  if (!bytes) {
    Message("Keine gültigen Daten!", "No valid data!");
    return;
  }
  snapshot_ = interface::ui::StatusSnapshot(*bytes);
  entryShown_ = true;
  axisCount_ = snapshot_.AxisCount();
  handlingAxisCount_ = snapshot_.HandlingAxisCount();
  const bool axes = axisCount_ + handlingAxisCount_ > 0;
  // The axis list holds CNC axes, then handling axes. With 3 and 2 it reads Axis 1 to Axis 3,
  // EH_Axis 1, EH_Axis 2, and index 4 (EH_Axis 2) is handling axis 1 of the snapshot.
  if (axes) {
    auto* list = ControlAs<QComboBox>(display::kAxisList);
    FillList(list, QStringLiteral("Axis "), 0, axisCount_);
    // FillList's blocker ended when it returned, so this one keeps the handling-axis items and the
    // selection silent.
    const QSignalBlocker quiet(list);
    for (std::size_t n = 1; n <= handlingAxisCount_; ++n) {
      list->addItem(QStringLiteral("EH_Axis ") + QString::number(n));
    }
    list->setCurrentIndex(0);
    list->setEnabled(true);
    display_.EnableMaster();
  }
  const std::size_t pdoEntries = snapshot_.PdoEntryCount();
  if (pdoEntries > 0) {
    auto* list = ControlAs<QComboBox>(display::kPdoList);
    FillList(list, QStringLiteral("PDO "), 0, pdoEntries);
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(0);
    display_.EnablePdo();
  }
  // Drawn only after both lists are filled, so the axis and PDO selections are in place.
  if (axes) {
    display_.ShowController(snapshot_);
    ShowSelectedAxis();
  }
  if (pdoEntries > 0) ShowSelectedPdo();
  const interface::ui::VersionView versions = snapshot_.Versions();
  display_.ShowVersions(versions);
  const std::string title = common::DiagnosisWindowTitle(versions.deviceName);
  // The title changes only when the device name yields a title different from that of an empty
  // name.
  if (title != common::DiagnosisWindowTitle({})) setWindowTitle(QString::fromStdString(title));
}

// An index below axisCount_ is a CNC axis. A CNC axis with slaves fills and enables the slave list
// and shows slave 1. Any other axis empties and disables that list and refreshes the explanation.
void StatusLogViewer::ShowSelectedAxis() {
  const int selected = Selected(display::kAxisList);
  if (!entryShown_ || selected < 0) return;
  const auto index = static_cast<std::size_t>(selected);
  auto* slaves = ControlAs<QComboBox>(kSlaveList);
  if (index < axisCount_) {
    const interface::ui::AxisView axis = snapshot_.CncAxis(index);
    display_.ShowAxis(axis);
    if (axis.slaveCount > 0) {
      display_.ClearSlave(true);
      Control(kSlaveListLabel)->setEnabled(true);
      FillList(slaves, QStringLiteral("Axis "), 0, axis.slaveCount);
      const QSignalBlocker quiet(slaves);
      slaves->setCurrentIndex(0);
      slaves->setEnabled(true);
      ShowSelectedSlave();
      return;
    }
  } else {
    display_.ShowAxis(snapshot_.HandlingAxis(index - axisCount_));
  }
  {
    const QSignalBlocker quiet(slaves);
    slaves->clear();
    slaves->setEnabled(false);
  }
  Control(kSlaveListLabel)->setEnabled(false);
  display_.ClearSlave(false);
  display_.UpdateExplanation();
}

void StatusLogViewer::ShowSelectedSlave() {
  const int axis = Selected(display::kAxisList);
  const int slave = Selected(kSlaveList);
  // Slaves exist only for CNC axes, so a handling-axis index shows nothing.
  if (!entryShown_ || axis < 0 || slave < 0 || static_cast<std::size_t>(axis) >= axisCount_) return;
  display_.ShowSlave(
      snapshot_.Slave(static_cast<std::size_t>(axis), static_cast<std::size_t>(slave)));
}

void StatusLogViewer::ShowSelectedPdo() {
  const int entry = Selected(display::kPdoList);
  if (!entryShown_ || entry < 0) return;
  display_.ShowPdoEntry(snapshot_.PdoEntry(static_cast<std::size_t>(entry)));
}

void ShowStatusLogViewer(QWidget* parent, TextLanguage language) {
  StatusLogViewer viewer(language, parent);
  viewer.RunModal();
}

}  // namespace vantor::config::status_log
