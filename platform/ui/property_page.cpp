#include "platform/ui/property_page.h"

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

void PropertyPage::Activate() {
  if (loaded_) return;
  loaded_ = true;
  UpdateData(false);
  OnInit();
}

}  // namespace vantor::ui
