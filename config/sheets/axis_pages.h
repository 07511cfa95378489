// The pages of the coordinates and axes sheet: coordinates, CNC axes and
// handling axes, with their row logic and the checks before saving.
#pragma once

#include <array>

#include "config/sheets/axis_checks.h"
#include "config/sheets/key_page.h"

namespace vantor::config {

// Coordinates: count, kind, path membership and software limits per row.
class CPPDlg8 final : public KeyPage {
 public:
  explicit CPPDlg8(SheetContext context);

 protected:
  void Exchange(ui::DataExchange& exchange) override;
  void AfterRow(KeyBinding& binding, const BoundKey& bound) override;
  void OnFilled() override;
  void OnControlChanged(const ui::ControlNotification& notification) override;

 private:
  void ShowUnits(int n);
  void ShowRows();
};

// CNC axes: count, nodes, gantry slaves and the synchronisation node.
class CPPDlg9 final : public KeyPage {
 public:
  explicit CPPDlg9(SheetContext context);

 protected:
  void Exchange(ui::DataExchange& exchange) override;
  void OnFilled() override;
  void OnControlChanged(const ui::ControlNotification& notification) override;

 private:
  void ShowRows();
  AxisSet AxesOfPage() const;
};

// Handling axes: count, node or port, mode, device, serial link, limits.
class CPPDlg34 final : public KeyPage {
 public:
  explicit CPPDlg34(SheetContext context);

 protected:
  void Exchange(ui::DataExchange& exchange) override;
  void AfterRow(KeyBinding& binding, const BoundKey& bound) override;
  void OnFilled() override;
  void OnControlChanged(const ui::ControlNotification& notification) override;

 private:
  void ShowRows();
  AxisSet AxesOfPage() const;
  void ResetWaitTimesOfNewDevices();

  std::array<bool, kAxisRows> deviceChanged_{};
};

}  // namespace vantor::config
