/*
 * Base of the sheet pages: it binds controls to keys through a row table, tells the user's edits
 * apart from loading, and reads controls and stored keys. Exchange and OnInit set filling_, so
 * notifications raised while controls are filled do not mark the page modified. OnApply keeps the
 * shared list copy and OnSheetCancel restores it.
 */
#include "config/sheets/key_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "config/exchange/control_exchange.h"
#include "config/exchange/line_list_copy.h"
#include "config/sheets/sheet_texts.h"
#include "paramfile/typed_access.h"
#include "platform/ui/data_exchange.h"

namespace vantor::config {

KeyPage::KeyPage(const ui::DialogTemplate& dialogTemplate, SheetContext context, BoundKeys bound)
    : ui::PropertyPage(dialogTemplate), context_(context), bound_(std::move(bound)) {
  ApplySheetLanguage(*this);
}

void KeyPage::Exchange(ui::DataExchange& exchange) {
  // Loading fills the controls, which is no change of the page; OnInit ends it.
  if (!exchange.Saving()) filling_ = true;
  ExchangeRows(exchange);
}

void KeyPage::ExchangeRows(ui::DataExchange& exchange) {
  KeyBinding binding{exchange, *this, context_.keys};
  for (const BoundKey& bound : bound_) {
    ExchangeBoundKey(binding, bound);
    // Stops at the first failing row and skips AfterRow for it, so no later row is exchanged in
    // that pass.
    if (exchange.Failed()) return;
    AfterRow(binding, bound);
  }
}

void KeyPage::OnInit() {
  // filling_ stays true through OnFilled, so the page's own control updates there do not count as
  // edits. It is cleared only afterwards, which also ends the loading that Exchange began.
  filling_ = true;
  OnFilled();
  filling_ = false;
}

void KeyPage::OnApply() { context_.copy.Keep(); }

void KeyPage::OnSheetCancel() { context_.copy.Restore(); }

bool KeyPage::OnNotify(const ui::ControlNotification& notification) {
  using ui::NotificationKind;
  switch (notification.kind) {
    case NotificationKind::kClicked:
    case NotificationKind::kSelectionChanged:
    case NotificationKind::kTextChanged:
      OnControlChanged(notification);
      // Derived handlers see every change, including those made while filling; only the modified
      // flag is held back.
      if (!filling_) SetModified(true);
      break;
    default:
      break;
  }
  return false;
}

void KeyPage::Enable(int controlId, bool enabled) {
  // An unknown control id is ignored.
  if (QWidget* widget = Control(controlId)) widget->setEnabled(enabled);
}

void KeyPage::SetReadOnly(int controlId, bool readOnly) {
  if (auto* edit = ControlAs<QLineEdit>(controlId)) edit->setReadOnly(readOnly);
}

void KeyPage::SetText(int controlId, const QString& text) {
  if (QWidget* widget = Control(controlId)) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(text);
    }
  }
}

// Any result other than Ok gives nullopt, so a missing key and an unreadable value look the same.
std::optional<int> KeyPage::StoredInt(std::string_view group, std::string_view key) const {
  std::int32_t value = 0;
  if (paramfile::GetParameterLong(context_.keys.List(), group, key, value) !=
      paramfile::AccessResult::Ok) {
    return std::nullopt;
  }
  return value;
}

bool KeyPage::StoredBool(std::string_view group, std::string_view key) const {
  bool value = false;
  // A key that cannot be read counts as false, the same as a stored false.
  return paramfile::GetParameterBool(context_.keys.List(), group, key, value) ==
             paramfile::AccessResult::Ok &&
         value;
}

bool KeyPage::Checked(int controlId) const {
  const auto* box = ControlAs<QAbstractButton>(controlId);
  return box != nullptr && box->isChecked();
}

QString KeyPage::Text(int controlId) const {
  const auto* edit = ControlAs<QLineEdit>(controlId);
  return edit != nullptr ? edit->text() : QString();
}

// Converts the trimmed text to an int. Empty or non-numeric text, or a missing edit, gives 0, so
// "" and "0" read alike.
int KeyPage::DecimalOf(int controlId) const { return Text(controlId).trimmed().toInt(); }

}  // namespace vantor::config
