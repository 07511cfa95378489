/*
 * Drives the status controls of a diagnosis dialog: controller, handwheel, master axis, slave, PDO
 * entry and version fields, each reached by control id through the owning dialog. Clear disables
 * every group and Reset empties lists, ticks and texts; EnableMaster and EnablePdo switch groups
 * back on, and the Show methods write a view's values. Every helper skips an id whose control is
 * missing or of another kind. Some check boxes select an explanation: UpdateExplanation takes the
 * first ticked one and explains the number or code text beside it in the current language, so each
 * Show method writes its texts before it calls UpdateExplanation.
 */
#include "interface/ui/status_display.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSizePolicy>
#include <charconv>
#include <climits>

#include "common/diagnosis_texts.h"
#include "interface/ui/status_display_rows.h"
#include "platform/ui/dialog.h"
#include "platform/ui/string_table.h"

namespace vantor::interface::ui {
namespace {

using namespace display;
using common::TextLanguage;
using vantor::ui::ToQString;

// Every control of the master axis group, switched together by Clear, EnableMaster and ShowAxis.
constexpr std::array<int, 14> kMasterControls = {
    kMasterNodeLabel, kMasterNode, kMasterAmplifierBox, kMasterAmplifier, kMasterOperationBox,
    kMasterOperation, kMoveActive, kTargetReached,      kModeBox,         kModeLabel,
    kPosition,        kVelocity,   kHwConnect,          kMasterVersion};
// Axis state boxes unticked whenever no axis status is shown.
constexpr std::array<int, 7> kMotionBoxes = {kMoveActive, kTargetReached, kModeBox,  kModeLabel,
                                             kPosition,   kVelocity,      kHwConnect};
constexpr std::array<int, 7> kSlaveControls = {
    kSlaveNodeLabel,    kSlaveNode,      kSlaveAmplifierBox, kSlaveAmplifier,
    kSlaveOperationBox, kSlaveOperation, kSlaveVersion};
constexpr std::array<int, 8> kPdoControls = {kPdoNodeLabel,    kPdoNode,      kPdoObjectLabel,
                                             kPdoObject,       kPdoTypeLabel, kPdoType,
                                             kPdoOperationBox, kPdoOperation};
// The handwheel group; the raw ids 1125 to 1130 are handwheel boxes, and the static_assert checks
// kHandwheelBoxes starts at 1125 and holds 1130 at index 5.
constexpr std::array<int, 9> kHandwheelControls = {
    kHandwheelNodeLabel, kHandwheelNode, 1125, 1126, 1127, 1128, 1129, 1130, kHandwheelModel};
static_assert(kHandwheelBoxes[0] == 1125 && kHandwheelBoxes[5] == 1130);

bool German(TextLanguage language) { return language == TextLanguage::German; }

QString ShownCode(common::StatusCode code) {
  return QString::fromStdString(common::ShownCodeForm(code));
}

// Texts from the record are 8-bit characters.
QString RecordText(const std::string& text) {
  // Latin-1 maps each byte to one character, so a byte-string of length n gives n characters.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Room for the longest explanation, wrapped in its column.
constexpr int kExplanationLines = 3;

}  // namespace

QString ExplanationHint(TextLanguage language) {
  return German(language)
             ? QStringLiteral(
                   "Wählen Sie das Kontrolkästchen links einer Fehleranzeige, um die "
                   "Fehlererklärung zu bekommen!")
             : QStringLiteral(
                   "Click on the checkbox left of the error to get the error-explanation! ");
}

// Parses the whole text as a decimal int: "12" gives 12, while "", "12a" or an out-of-range value
// give INT_MIN, and DriveErrorText receives that number.
std::string ExplainAmplifierNumber(std::string_view shown, TextLanguage language) {
  int number = INT_MIN;
  const auto [end, error] = std::from_chars(shown.data(), shown.data() + shown.size(), number);
  if (error != std::errc{} || end != shown.data() + shown.size()) number = INT_MIN;
  return std::string(common::DriveErrorText(number, language));
}

StatusDisplay::StatusDisplay(vantor::ui::Dialog& dialog, TextLanguage language)
    : dialog_(dialog), language_(language) {
  // A long explanation wraps within its column instead of widening the
  // dialog past a small screen.
  if (auto* explanation = dialog_.ControlAs<QLabel>(kExplanation)) {
    explanation->setWordWrap(true);
    explanation->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Reserves kExplanationLines lines of the label's own font, so a wrapped explanation has room
    // in the layout.
    explanation->setMinimumHeight(kExplanationLines * explanation->fontMetrics().lineSpacing());
  }
}

// Null when the id is not a check box, which makes Tick do nothing for it.
QCheckBox* StatusDisplay::Box(int id) const { return dialog_.ControlAs<QCheckBox>(id); }

void StatusDisplay::Tick(int id, bool ticked) const {
  if (QCheckBox* box = Box(id)) box->setChecked(ticked);
}

void StatusDisplay::Enable(int id, bool enabled) const {
  if (QWidget* control = dialog_.Control(id)) control->setEnabled(enabled);
}

// A label gets text, a group box a title; any other control is left unchanged.
void StatusDisplay::SetText(int id, const QString& text) const {
  if (auto* label = dialog_.ControlAs<QLabel>(id)) {
    label->setText(text);
  } else if (auto* group = dialog_.ControlAs<QGroupBox>(id)) {
    group->setTitle(text);
  }
}

// Only labels are read; any other id gives an empty text, which explains as an unparsed number or
// code.
QString StatusDisplay::Text(int id) const {
  if (auto* label = dialog_.ControlAs<QLabel>(id)) return label->text();
  return {};
}

// The shown explanation is rewritten at once in the new language.
void StatusDisplay::SetLanguage(TextLanguage language) {
  language_ = language;
  UpdateExplanation();
}

// Starts from Reset, then disables every group, including the handwheel, and empties the
// explanation.
void StatusDisplay::Clear() {
  Reset();
  for (const int id : kMasterControls) Enable(id, false);
  for (const int id : kSlaveControls) Enable(id, false);
  for (const int id : kPdoControls) Enable(id, false);
  for (const int id : kHandwheelControls) Enable(id, false);
  Enable(kAxisListLabel, false);
  Enable(kPdoListLabel, false);
  SetText(kExplanation, {});
}

// Unticks every display check box and puts placeholder texts in the number, code, object, type and
// mode fields; besides the two lists it disables, enabled state is left as it was.
void StatusDisplay::Reset() {
  for (const vantor::ui::ControlEntry& entry : kDisplayControls) {
    if (entry.kind == vantor::ui::ControlKind::kCheckBox) Tick(entry.id, false);
  }
  for (const int list : {kAxisList, kPdoList}) {
    if (auto* combo = dialog_.ControlAs<QComboBox>(list)) {
      // Blocked so clearing the list emits no selection change.
      const QSignalBlocker quiet(combo);
      combo->clear();
      combo->setEnabled(false);
    }
  }
  for (const int id :
       {kMasterNode, kMasterAmplifier, kSlaveNode, kSlaveAmplifier, kPdoNode, kHandwheelNode}) {
    SetText(id, ToQString(kNoNumber));
  }
  for (const int id : {kMasterOperation, kSlaveOperation, kPdoOperation}) {
    SetText(id, ToQString(kNoCode));
  }
  SetText(kPdoObject, ToQString(kNoObject));
  SetText(kPdoType, ToQString(kNoType));
  SetText(kModeLabel, ToQString(kInterpolation));
  for (const int id : {kLibraryVersion, kKernelVersion, kDriverLabel, kDriverVersion,
                       kMasterVersion, kSlaveVersion}) {
    SetText(id, {});
  }
}

// Enables the group with all its status boxes unticked; ShowAxis ticks them from an axis.
void StatusDisplay::EnableMaster() {
  for (const int id : kMasterControls) Enable(id, true);
  Enable(kAxisListLabel, true);
  Tick(kMasterAmplifierBox, false);
  Tick(kMasterOperationBox, false);
  for (const int id : kMotionBoxes) Tick(id, false);
}

void StatusDisplay::EnablePdo() {
  for (const int id : kPdoControls) Enable(id, true);
  Enable(kPdoListLabel, true);
  Enable(kPdoList, true);
  Tick(kPdoOperationBox, false);
}

void StatusDisplay::ShowController(const StatusSnapshot& snapshot) {
  const ControllerView controller = snapshot.Controller();
  for (std::size_t box = 0; box < kControllerBoxes.size(); ++box) {
    // Controller boxes and controller.status are indexed in parallel.
    Tick(kControllerBoxes[box], controller.status[box]);
  }
  Tick(kCurrentSoBoxes[0], controller.currentSynObjError);
  Tick(kCurrentSoBoxes[1], controller.currentTimeStampObjError);
  Tick(kPastSoBoxes[0], controller.pastSynObjError);
  Tick(kPastSoBoxes[1], controller.pastTimeStampObjError);
  Tick(kPdoCurrentError, controller.pdoCurrentError);
  Tick(kPdoPastError, controller.pdoPastError);

  const HandwheelView handwheel = snapshot.Handwheel();
  // Handwheel boxes are unticked first, so an absent handwheel leaves none ticked and only its
  // model text is cleared.
  for (const int id : kHandwheelBoxes) Tick(id, false);
  for (const int id : kHandwheelControls) Enable(id, handwheel.present);
  if (!handwheel.present) {
    SetText(kHandwheelModel, {});
    return;
  }
  for (std::size_t flag = 0; flag < kHandwheelBoxes.size(); ++flag) {
    Tick(kHandwheelBoxes[flag], handwheel.flags[flag]);
  }
  SetText(kHandwheelNode, QString::number(handwheel.nodeId));
  SetText(kHandwheelModel, RecordText(handwheel.model));
}

// Undoes everything the previous axis set before writing the new one, since both lists show their
// axis in these controls.
void StatusDisplay::ShowAxis(const AxisView& axis) {
  for (const int id : kCurrentAxisBoxes) Tick(id, false);
  for (const int id : kPastAxisBoxes) Tick(id, false);
  for (const int id : {kModeBox, kPosition, kVelocity}) Tick(id, false);
  SetText(kModeLabel, ToQString(kInterpolation));
  SetText(kMasterVersion, {});
  SetText(kMasterAmplifier, ToQString(kNoNumber));
  SetText(kMasterOperation, ToQString(kNoCode));

  // Only a handling axis whose status is invalid is hidden: ordinary axes always show; a handling
  // axis shows only with statusValid.
  const bool shown = !axis.handling || axis.statusValid;
  for (const int id : kMasterControls) Enable(id, shown);
  // Node and version stay readable even when the rest of the group is disabled.
  Enable(kMasterNodeLabel, true);
  Enable(kMasterNode, true);
  Enable(kMasterVersion, true);
  for (const int id : kCurrentAxisBoxes) Enable(id, shown);
  // Past error boxes belong to ordinary axes only.
  for (const int id : kPastAxisBoxes) Enable(id, !axis.handling);
  if (!shown) {
    Tick(kMasterAmplifierBox, false);
    Tick(kMasterOperationBox, false);
  }
  SetText(kMasterNode, QString::number(axis.nodeId));
  SetText(kMasterVersion, RecordText(axis.version));
  if (shown) {
    for (std::size_t box = 0; box < kAxisBoxCount; ++box) {
      Tick(kCurrentAxisBoxes[box], axis.current[box]);
      if (!axis.handling) Tick(kPastAxisBoxes[box], axis.past[box]);
    }
    SetText(kMasterAmplifier, QString::number(axis.amplifierNumber));
    SetText(kMasterOperation, ShownCode(axis.operationError));
    Tick(kMoveActive, axis.moveActive);
    Tick(kTargetReached, axis.targetReached);
    Tick(kHwConnect, axis.hwConnect);
    if (axis.handling) SetText(kModeLabel, ToQString(kOtherOperationMode));
    // kModeBox stands for both interpolation and other modes; its label reads kOtherOperationMode
    // for a handling axis and keeps kInterpolation otherwise.
    switch (axis.mode) {
      case AxisMode::kInterpolation:
      case AxisMode::kOther:
        Tick(kModeBox, true);
        break;
      case AxisMode::kPosition:
        Tick(kPosition, true);
        break;
      case AxisMode::kVelocity:
        Tick(kVelocity, true);
        break;
      case AxisMode::kNone:
        break;
    }
  } else {
    for (const int id : kMotionBoxes) Tick(id, false);
  }
  // Re-explains because the amplifier and operation texts just changed.
  UpdateExplanation();
}

void StatusDisplay::ClearSlave(bool enabled) {
  for (const int id : kSlaveControls) Enable(id, enabled);
  Tick(kSlaveAmplifierBox, false);
  Tick(kSlaveOperationBox, false);
  SetText(kSlaveNode, ToQString(kNoNumber));
  SetText(kSlaveAmplifier, ToQString(kNoNumber));
  SetText(kSlaveOperation, ToQString(kNoCode));
  SetText(kSlaveVersion, {});
}

void StatusDisplay::ShowSlave(const SlaveView& slave) {
  SetText(kSlaveNode, QString::number(slave.nodeId));
  SetText(kSlaveAmplifier, QString::number(slave.amplifierNumber));
  SetText(kSlaveOperation, ShownCode(slave.operationError));
  SetText(kSlaveVersion, RecordText(slave.version));
  UpdateExplanation();
}

void StatusDisplay::ShowPdoEntry(const PdoEntryView& entry) {
  SetText(kPdoNode, QString::number(entry.nodeId));
  // The object id in upper-case hex, padded to three digits: 0x1A gives "0x01A", while 0x1800
  // stays "0x1800".
  SetText(kPdoObject, QStringLiteral("0x") +
                          QString::number(entry.objectId, 16).toUpper().rightJustified(3, u'0'));
  SetText(kPdoType, entry.transmit ? QStringLiteral("Transmit") : QStringLiteral("Receive"));
  SetText(kPdoOperation, ShownCode(entry.operationError));
  UpdateExplanation();
}

void StatusDisplay::ShowVersions(const VersionView& versions) {
  // Kept for ExplainShownCode, which receives it with every operation code.
  deviceName_ = versions.deviceName;
  SetText(kLibraryVersion, RecordText(versions.library));
  SetText(kKernelVersion, RecordText(versions.kernel));
  SetText(kDriverLabel, RecordText(versions.deviceName) + QLatin1Char(':'));
  SetText(kDriverVersion, RecordText(versions.driver));
}

// Reads the clicked box's state after the click, unticks all explanation boxes and re-ticks only
// that one, so at most one stays ticked; unticking the ticked box leaves none, and the hint
// returns.
void StatusDisplay::ClickExplanationBox(int id) {
  const QCheckBox* clicked = Box(id);
  const bool ticked = clicked != nullptr && clicked->isChecked();
  for (const int box : kExplanationBoxes) Tick(box, false);
  SetText(kExplanation, {});
  if (ticked) Tick(id, true);
  UpdateExplanation();
}

void StatusDisplay::UpdateExplanation() {
  const bool german = German(language_);
  int decider = 0;
  // The first ticked box in kExplanationBoxes order decides; with none ticked, decider stays 0 and
  // the default case runs.
  for (const int box : kExplanationBoxes) {
    const QCheckBox* check = Box(box);
    if (check != nullptr && check->isChecked()) {
      decider = box;
      break;
    }
  }
  std::string explanation;
  switch (decider) {
    case kMasterAmplifierBox:
    case kSlaveAmplifierBox: {
      SetText(kExplanationGroup, ToQString(common::DriveErrorCaption(language_)));
      const int number = decider == kMasterAmplifierBox ? kMasterAmplifier : kSlaveAmplifier;
      // Explains the number shown in the amplifier field beside the ticked box.
      explanation = ExplainAmplifierNumber(Text(number).toStdString(), language_);
      break;
    }
    case kMasterOperationBox:
    case kSlaveOperationBox:
    case kPdoOperationBox: {
      const bool pdo = decider == kPdoOperationBox;
      SetText(kExplanationGroup, pdo ? (german ? QStringLiteral("PDO-Kommunikation")
                                               : QStringLiteral("PDO-Communication"))
                                     : (german ? QStringLiteral("Kommunikation mit Endstufe")
                                               : QStringLiteral("Communication with Amplify")));
      const int code = decider == kMasterOperationBox  ? kMasterOperation
                       : decider == kSlaveOperationBox ? kSlaveOperation
                                                       : kPdoOperation;
      // Explains the code text shown beside the ticked box, with the device name kept by
      // ShowVersions.
      explanation = common::ExplainShownCode(Text(code).toStdString(), language_, deviceName_);
      break;
    }
    default:
      // No box ticked: the group title is cleared and the hint asks the user to tick one.
      SetText(kExplanationGroup, {});
      SetText(kExplanation, ExplanationHint(language_));
      return;
  }
  SetText(kExplanation, QString::fromStdString(explanation));
}

}  // namespace vantor::interface::ui
