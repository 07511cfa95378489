// The commissioning commands' host as the view gives it: the document's
// list, the program's controller link and flags, the view's log and the
// program's boxes.
#pragma once

#include <memory>

#include "config/commissioning/commissioning_host.h"
#include "config/commissioning/scan_log_view.h"
#include "config/view_commands.h"

namespace vantor::ui {
class EscapePump;
}

namespace vantor::corvel {

class ViewCommissioningHost final : public config::CommissioningHost {
 public:
  // The document must have a line list.
  explicit ViewCommissioningHost(ViewContext& context);
  ~ViewCommissioningHost() override;

  paramfile::ParameterList& Configuration() override;
  void ConfigurationModified() override;
  bool English() const override;
  QWidget* Window() override { return context_.window; }

  bool InitCncControl() override;
  void ExitControl() override;
  std::uint32_t InitCanBus(std::uint8_t baudRate) override;
  void ExitCanBus() override;

  // Also watches the keyboard for Escape while the scan runs.
  void SetBusScanRunning(bool running) override;
  void ClearLogForScan() override;
  config::ScanLog& Log() override { return log_; }
  bool EscapePressed() override;

  void ShowCanError(std::uint32_t code) override;
  void ShowMessage(const config::BilingualText& text) override;
  bool ConfirmLatencyMeasurement() override;
  void ShowOptimisationDone() override;

 private:
  ViewContext& context_;
  config::ScanLogOnView log_;
  std::unique_ptr<ui::EscapePump> escape_;
};

}  // namespace vantor::corvel
