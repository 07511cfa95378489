/*
 * Makes a property sheet page a child-widget dialog that leaves the sheet-wide steps to its sheet.
 * Modification, OK and Cancel go to the sheet once one is set, Enter is passed on unless the page
 * shows a default button of its own, and the page's data loads only on its first activation.
 */
#include "platform/ui/property_page.h"

#include <QKeyEvent>
#include <algorithm>
#include <QPushButton>

#include "platform/ui/property_sheet.h"

namespace vantor::ui {

PropertyPage::PropertyPage(const DialogTemplate& dialogTemplate) : Dialog(dialogTemplate) {
  setWindowFlags(Qt::Widget);
}

void PropertyPage::SetModified(bool modified) {
  modified_ = modified;
  if (sheet_ != nullptr) sheet_->PageModifiedChanged();
}

void PropertyPage::OnOk() {
  if (sheet_ != nullptr) sheet_->accept();
}

void PropertyPage::OnCancel() {
  if (sheet_ != nullptr) sheet_->reject();
}

void PropertyPage::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const QList<QPushButton*> buttons = findChildren<QPushButton*>();
  // Only a visible default button counts; a hidden one cannot take Enter.
  const bool ownDefault = std::any_of(buttons.begin(), buttons.end(), [](const QPushButton* button) {
    return button->isDefault() && button->isVisible();
  });
  if (enter && modifiers == Qt::NoModifier && !ownDefault) {
    // Passed on to the sheet, which presses its default button.
    event->ignore();
    return;
  }
  Dialog::keyPressEvent(event);
}

void PropertyPage::Activate() {
  // Later activations keep what was typed on the page instead of loading it again.
  if (loaded_) return;
  loaded_ = true;
  UpdateData(false);
  OnInit();
}

}  // namespace vantor::ui
