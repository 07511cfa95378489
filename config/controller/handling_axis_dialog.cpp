#include "config/controller/handling_axis_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <limits>

#include "config/controller/controller_templates.h"
#include "config/controller/homing_dialog.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/help_call.h"

namespace vantor::corvel {
namespace {

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

}  // namespace

HandlingAxisDialog::HandlingAxisDialog(ControllerHost& host, QWidget* parent)
    : ui::Dialog(HandlingAxisTestTemplate(), parent), host_(host), actions_(host) {}

void HandlingAxisDialog::Exchange(ui::DataExchange& exchange) {
  exchange.Int(kPositionEdit, values_.position, kIntMin, kIntMax);
  exchange.Int(kVelocityEdit, values_.velocity, kIntMin, kIntMax);
  exchange.Int(kAccelerationEdit, values_.rotationAcceleration, kIntMin, kIntMax);
  exchange.Int(kRotationVelocityEdit, values_.rotationVelocity, kIntMin, kIntMax);
}

void HandlingAxisDialog::OnInit() {
  timers_.Set(kDisplayTimer, kDisplayPeriodMs, [this](int) { RefreshDisplay(); });
  const std::optional<QStringList> axes = actions_.Open();
  if (!axes) return;
  if (axes->isEmpty()) {
    // Ended once the modal run has begun: an end before it would not hold.
    QMetaObject::invokeMethod(
        this, [this] { CloseDialog(kNoHandlingAxes); }, Qt::QueuedConnection);
    return;
  }
  for (int comboId : {kAxisCombo, kPartnerCombo}) {
    auto* combo = ControlAs<QComboBox>(comboId);
    combo->addItems(*axes);
    combo->setCurrentIndex(0);
  }
  // The jog buttons act while held.
  for (auto [buttonId, code] :
       {std::pair{kJogMinusButton, kJogMinusCode}, std::pair{kJogPlusButton, kJogPlusCode}}) {
    auto* button = ControlAs<QAbstractButton>(buttonId);
    connect(button, &QAbstractButton::pressed, this, [this, code] { Jog(code, true); });
    connect(button, &QAbstractButton::released, this, [this, code] { Jog(code, false); });
  }
}

void HandlingAxisDialog::RefreshDisplay() {
  ControlAs<QLabel>(kPositionText)->setText(actions_.PositionText());
  ControlAs<QLabel>(kStatusText)->setText(actions_.StatusText());
}

void HandlingAxisDialog::Jog(int code, bool pressed) {
  if (!pressed) {
    actions_.JogRelease();
    return;
  }
  if (UpdateData(true)) actions_.JogPress(code, values_);
}

bool HandlingAxisDialog::OnNotify(const ui::ControlNotification& notification) {
  using ui::NotificationKind;
  if (notification.kind == NotificationKind::kSelectionChanged) {
    if (notification.controlId == kAxisCombo) actions_.SelectAxis(notification.index);
    if (notification.controlId == kPartnerCombo) actions_.SelectPartner(notification.index);
    return false;
  }
  const bool jogButton =
      notification.controlId == kJogMinusButton || notification.controlId == kJogPlusButton;
  const bool jogKey = notification.key == kJogMinusCode || notification.key == kJogPlusCode;
  if (jogButton && jogKey && !notification.autoRepeat) {
    if (notification.kind == NotificationKind::kKeyDown) Jog(notification.key, true);
    if (notification.kind == NotificationKind::kKeyUp) Jog(notification.key, false);
    return true;
  }
  return false;
}

void HandlingAxisDialog::RunHoming(bool atActualPosition) {
  HomingDialog homing(host_, actions_.Axis(), true);
  homing.SetAtActualPosition(atActualPosition);
  homing.Run();
}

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

void HandlingAxisDialog::CloseDialog(int code) {
  timers_.Kill(kDisplayTimer);
  actions_.Close();
  End(code);
}

void HandlingAxisDialog::OnOk() { CloseDialog(ui::kIdOk); }
void HandlingAxisDialog::OnCancel() { CloseDialog(ui::kIdCancel); }

}  // namespace vantor::corvel
