/*
 * Puts the handling-axis test on screen. The dialog owns a HandlingAxisActions that does all the
 * library work, and it sends buttons, combo selections and jog presses to it. Before any move, the
 * four edits are copied into values_. OnInit starts a 100 ms timer that refreshes the position and
 * status labels, then fills both combos from Open. Ok and Cancel both go through CloseDialog,
 * which stops the timer and the watch thread before ending. The homing buttons open a nested
 * HomingDialog on the selected axis.
 */
#include "config/controller/handling_axis_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <array>
#include <limits>

#include "config/controller/controller_templates.h"
#include "config/controller/homing_dialog.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/help_call.h"

namespace vantor::corvel {
namespace {

// The full int range, so the edits accept any value that fits an int.
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

}  // namespace

HandlingAxisDialog::HandlingAxisDialog(ControllerHost& host, QWidget* parent)
    : ui::Dialog(HandlingAxisTestTemplate(), parent), host_(host), actions_(host), jogs_(*this) {}

void HandlingAxisDialog::Exchange(ui::DataExchange& exchange) {
  exchange.Int(kPositionEdit, values_.position, kIntMin, kIntMax);
  exchange.Int(kVelocityEdit, values_.velocity, kIntMin, kIntMax);
  exchange.Int(kAccelerationEdit, values_.rotationAcceleration, kIntMin, kIntMax);
  exchange.Int(kRotationVelocityEdit, values_.rotationVelocity, kIntMin, kIntMax);
}

void HandlingAxisDialog::OnInit() {
  // The timer is set before Open, so it runs even when the axis count cannot be read; it then
  // queries the default axis 1.
  timers_.Set(kDisplayTimer, kDisplayPeriodMs, [this](int) { RefreshDisplay(); });
  const std::optional<QStringList> axes = actions_.Open();
  // When the count cannot be read, the dialog stays open with empty combos.
  if (!axes) return;
  if (axes->isEmpty()) {
    // Ended once the modal run has begun: an end before it would not hold.
    QMetaObject::invokeMethod(
        this, [this] { CloseDialog(kNoHandlingAxes); }, Qt::QueuedConnection);
    return;
  }
  // Both combos get the same names. The partner list therefore includes the selected axis itself,
  // which Synchronise refuses.
  for (int comboId : {kAxisCombo, kPartnerCombo}) {
    auto* combo = ControlAs<QComboBox>(comboId);
    combo->addItems(*axes);
    combo->setCurrentIndex(0);
  }
  // After this call, mouse presses and releases on the two jog buttons arrive as posted
  // notifications in OnPosted.
  jogs_.AttachMouse(std::array{kJogMinusButton, kJogPlusButton});
}

void HandlingAxisDialog::RefreshDisplay() {
  ControlAs<QLabel>(kPositionText)->setText(actions_.PositionText());
  ControlAs<QLabel>(kStatusText)->setText(actions_.StatusText());
}

// first carries the jog direction code and number tells a press from a release. A release aborts
// at once without reading the edits.
void HandlingAxisDialog::OnPosted(const ui::PostedNotification& notification) {
  const int code = static_cast<int>(notification.first);
  // A press or release of any other key on a jog button moves nothing.
  if (code != kJogMinusCode && code != kJogPlusCode) return;
  if (notification.number == kJogReleased) actions_.JogRelease();
  // The edits are read first; a value they refuse ignores the press.
  if (notification.number == kJogPressed && UpdateData(true)) actions_.JogPress(code, values_);
}

// The combo index starts at 0, and SelectAxis and SelectPartner add 1. Returning false leaves the
// default handling of every notification in place.
bool HandlingAxisDialog::OnNotify(const ui::ControlNotification& notification) {
  using ui::NotificationKind;
  if (notification.kind == NotificationKind::kSelectionChanged) {
    if (notification.controlId == kAxisCombo) actions_.SelectAxis(notification.index);
    if (notification.controlId == kPartnerCombo) actions_.SelectPartner(notification.index);
    return false;
  }
  // The jog buttons forward their keys and still handle them (the space bar
  // draws them pressed).
  if (notification.controlId == kJogMinusButton || notification.controlId == kJogPlusButton) {
    jogs_.Forward(notification);
  }
  return false;
}

// True puts the nested dialog in handling-axis mode, so the selection is read as the axis number,
// e.g. 2 for the second combo entry.
void HandlingAxisDialog::RunHoming(bool atActualPosition) {
  HomingDialog homing(host_, actions_.Axis(), true);
  homing.SetAtActualPosition(atActualPosition);
  homing.Run();
}

// Returns true when this dialog handled the id. Moves, rotation and back-and-forth read the edits
// first and do nothing when the edits are refused. Ids not listed here go to Press, which returns
// false for ids it does not know.
bool HandlingAxisDialog::FilterCommand(int id) {
  switch (id) {
    case kHomingButton:
      RunHoming(false);
      return true;
    case kHomingActualButton:
      RunHoming(true);
      return true;
    case kSynchroniseButton:
      actions_.Synchronise();
      return true;
    case kBackAndForthButton:
      if (UpdateData(true)) actions_.BackAndForth(values_);
      return true;
    case kHandlingHelpButton:
      ui::CallHelp(HelpContext(), os::kHelpContext);
      return true;
    case kMoveAbsButton:
    case kMoveRelButton:
    case kRotateButton:
      if (UpdateData(true)) actions_.Press(id, values_);
      return true;
    default:
      return actions_.Press(id, values_);
  }
}

// The display timer is killed before Close, so no refresh queries the library after the watch
// thread has been ended.
void HandlingAxisDialog::CloseDialog(int code) {
  timers_.Kill(kDisplayTimer);
  actions_.Close();
  End(code);
}

void HandlingAxisDialog::OnOk() { CloseDialog(ui::kIdOk); }
void HandlingAxisDialog::OnCancel() { CloseDialog(ui::kIdCancel); }

}  // namespace vantor::corvel
