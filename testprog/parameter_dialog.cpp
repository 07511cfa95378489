/*
 * Runs a dialog built from a template and keeps its values in maps of one kind each, keyed by
 * control id. Exchange moves those values to and from the widgets, and callbacks supply the
 * enabling rules, the extra buttons and a timed poll. OnInit runs onChange once and may start the
 * poll timer. Each click goes to onButton first and then to onChange. done stops the timer before
 * the dialog closes.
 */
#include "testprog/parameter_dialog.h"

#include <QAbstractButton>
#include <QTimerEvent>

#include "platform/ui/data_exchange.h"
#include "testprog/field_exchange.h"

namespace vantor::testprog {

ParameterDialog::ParameterDialog(const ui::DialogTemplate& dialogTemplate, QWidget* parent)
    : ui::Dialog(dialogTemplate, parent) {}

// Gives the position of the checked button in the list RadioGroup returns. Gives -1 when no button
// is checked or the group has no buttons.
int ParameterDialog::ChosenRadio(int group) const {
  const auto radios = RadioGroup(group);
  for (qsizetype i = 0; i < radios.size(); ++i) {
    if (radios[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

// Gives false both when the id names no control and when the control is not a button, since
// ControlAs then yields null.
bool ParameterDialog::IsChecked(int controlId) const {
  auto* box = ControlAs<QAbstractButton>(controlId);
  return box != nullptr && box->isChecked();
}

// Walks the maps in a fixed order of kinds. Texts are only written into the widgets and never read
// back, so edits made to them are not saved. dataBytes takes up to eight bytes, while allDataBytes
// needs exactly eight.
void ParameterDialog::Exchange(ui::DataExchange& exchange) {
  for (auto& [id, value] : numbers) ExchangeDecimal(*this, exchange, id, value);
  for (auto& [id, value] : unsignedNumbers) ExchangeUnsigned(*this, exchange, id, value);
  for (auto& [id, value] : texts) {
    if (!exchange.Saving()) SetFieldText(*this, id, value);
  }
  for (auto& [id, value] : hexWords) ExchangeHexWord(*this, exchange, id, value);
  for (auto& [id, value] : canIdentifiers) ExchangeCanIdentifier(*this, exchange, id, value);
  for (auto& [id, value] : dataBytes) {
    ExchangeDataBytes(*this, exchange, id, value, DataBytesRule::kUpToEight);
  }
  for (auto& [id, value] : allDataBytes) {
    ExchangeDataBytes(*this, exchange, id, value, DataBytesRule::kAllEight);
  }
  for (auto& [id, value] : bytes) exchange.Byte(id, value);
  for (auto& [group, index] : radios) exchange.Radio(group, index);
  for (auto& [id, value] : checks) exchange.Check(id, value);
}

void ParameterDialog::OnInit() {
  if (onChange) onChange(*this);
  // Starts the timer only when a callback exists and the interval is positive. A handle of 0 means
  // no timer is running.
  if (onPoll && pollIntervalMs > 0) timerHandle_ = startTimer(pollIntervalMs);
}

// Only clicks are handled. If onButton returns true, the click is consumed and onChange is
// skipped. Otherwise onChange runs and false is returned, so the click counts as not consumed.
bool ParameterDialog::OnNotify(const ui::ControlNotification& notification) {
  if (notification.kind != ui::NotificationKind::kClicked) return false;
  if (onButton && onButton(*this, notification.controlId)) return true;
  if (onChange) onChange(*this);
  return false;
}

void ParameterDialog::timerEvent(QTimerEvent* event) {
  // Hands other timers, and any tick that arrives without onPoll, to the base class.
  if (event->timerId() != timerHandle_ || !onPoll) return ui::Dialog::timerEvent(event);
  onPoll(*this);
}

void ParameterDialog::StopPolling() {
  if (timerHandle_ != 0) killTimer(timerHandle_);
  timerHandle_ = 0;
}

// Stops the timer before closing so that no poll can fire after done.
void ParameterDialog::done(int code) {
  StopPolling();
  ui::Dialog::done(code);
}

}  // namespace vantor::testprog
