// A page of a property sheet: a dialog from a template, shown inside the
// sheet. It runs its load direction when first shown and its save direction
// when left, on Apply and on OK; Cancel runs none and calls OnSheetCancel.
#pragma once

#include "platform/ui/dialog.h"

namespace vantor::ui {

class PropertySheet;

class PropertyPage : public Dialog {
  Q_OBJECT

 public:
  explicit PropertyPage(const DialogTemplate& dialogTemplate);

  // A changed page enables the sheet's Apply button.
  void SetModified(bool modified);
  bool Modified() const { return modified_; }

  // Called by the sheet.
  void Activate();
  bool Leave() { return UpdateData(true); }

  // After the sheet's Apply or OK took every page; the page is unmodified
  // after.
  virtual void OnApply() {}
  // The sheet was cancelled: undo what earlier saves of this page did.
  virtual void OnSheetCancel() {}

 protected:
  // Enter and Escape on a page are the sheet's OK and Cancel.
  void OnOk() override;
  void OnCancel() override;
  // Return and keypad Enter press the sheet's default button, unless a
  // default button of the page's own (a focused one) takes them.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class PropertySheet;
  PropertySheet* sheet_ = nullptr;
  bool loaded_ = false;
  bool modified_ = false;
};

}  // namespace vantor::ui
