// The pages of the standard velocities sheet and of the CAN sheet.
#pragma once

#include "config/sheets/key_page.h"

namespace vantor::config {

// Teach-in, rapid and processing velocities.
class CPPDlg17 final : public KeyPage {
 public:
  explicit CPPDlg17(SheetContext context);
};
class CPPDlg18 final : public KeyPage {
 public:
  explicit CPPDlg18(SheetContext context);
};
class CPPDlg19 final : public KeyPage {
 public:
  explicit CPPDlg19(SheetContext context);
};

// Two values per handling axis; rows above the document's handling-axis
// count are disabled.
class HandlingAxisPairsPage : public KeyPage {
 public:
  HandlingAxisPairsPage(const ui::DialogTemplate& dialogTemplate, SheetContext context,
                        const char* firstKey, const char* secondKey);

 protected:
  void OnFilled() override;
};

// Norm velocities and accelerations of the handling axes.
class CPPDlg48 final : public HandlingAxisPairsPage {
 public:
  explicit CPPDlg48(SheetContext context);
};

// Wait times.
class CPPDlg22 final : public KeyPage {
 public:
  explicit CPPDlg22(SheetContext context);
};

// Wait times of the handling axes.
class CPPDlg49 final : public HandlingAxisPairsPage {
 public:
  explicit CPPDlg49(SheetContext context);
};

// Timer resolutions: each edit is writable while its box is checked.
class CPPDlg50 final : public KeyPage {
 public:
  explicit CPPDlg50(SheetContext context);

 protected:
  void OnFilled() override;
  void OnControlChanged(const ui::ControlNotification& notification) override;

 private:
  void ShowWritable();
};

// The CAN hardware: interface, bus connection, and the dialogs of the bus
// timing and of the parallel port.
class CPPDlg25 final : public KeyPage {
 public:
  static constexpr int kBus = 1301;
  static constexpr int kDongle = 1400;
  static constexpr int kPc104 = 1401;
  static constexpr int kPci = 1402;
  static constexpr int kTimingButton = 1019;
  static constexpr int kParallelPortButton = 1020;
  explicit CPPDlg25(SheetContext context);

 protected:
  void OnFilled() override;
  void OnControlChanged(const ui::ControlNotification& notification) override;

 private:
  void OfferBuses(int count);
};

}  // namespace vantor::config
