// The pages of the technological parameters sheet.
#pragma once

#include "config/sheets/key_page.h"

namespace vantor::config {

// Circle interpolation.
class CPPDlg11 final : public KeyPage {
 public:
  explicit CPPDlg11(SheetContext context);
};

// Path interpolation: path smoothing warns when switched on.
class CPPDlg12 final : public KeyPage {
 public:
  explicit CPPDlg12(SheetContext context);

 protected:
  void OnControlChanged(const ui::ControlNotification& notification) override;
};

// Velocity.
class CPPDlg13 final : public KeyPage {
 public:
  explicit CPPDlg13(SheetContext context);
};

// Look ahead: the edits are writable only in the write mode, which asks first.
class CPPDlg14 final : public KeyPage {
 public:
  static constexpr int kWriteMode = 1201;
  explicit CPPDlg14(SheetContext context);

 protected:
  void OnFilled() override;
  void OnControlChanged(const ui::ControlNotification& notification) override;

 private:
  void ShowWriteMode();
};

// Following error.
class CPPDlg15 final : public KeyPage {
 public:
  explicit CPPDlg15(SheetContext context);
};

// Miscellaneous: the angle conversion's kind sets its factor.
class CPPDlg16 final : public KeyPage {
 public:
  static constexpr int kFactorKind = 1301;
  static constexpr int kFactor = 1101;
  explicit CPPDlg16(SheetContext context);

 protected:
  void OnFilled() override;
  void OnControlChanged(const ui::ControlNotification& notification) override;

 private:
  void ShowFactorOfKind(int kind);
};

}  // namespace vantor::config
