// The small modal dialog shown while axes are homed: a worker thread runs
// the homing request so that "Abbrechen" can break it; the dialog closes
// once the worker has ended and joins it before Run returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "config/controller/controller_host.h"
#include "platform/ui/dialog.h"

namespace vantor::corvel {

class HomingDialog final : public ui::Dialog {
 public:
  // `selection`: a CNC selection of homing_run.h, or with `handlingAxis`
  // the handling axis's number.
  HomingDialog(ControllerHost& host, std::uint32_t selection, bool handlingAxis,
               QWidget* parent = nullptr);
  ~HomingDialog() override;

  // Handling axis only: home at the actual position instead of a run.
  void SetAtActualPosition(bool atActualPosition) { atActualPosition_ = atActualPosition; }

  // 1 when the worker ended the dialog, 2 when the handling axis's reset
  // failed. The worker has ended when it returns.
  int Run();

  // The user broke the homing (the worker's own close is no break).
  bool Broken() const { return broken_; }

  static constexpr int kEndedByWorker = 1;
  static constexpr int kResetFailed = 2;

 protected:
  void OnInit() override;
  void OnCancel() override;
  void OnPosted(const ui::PostedNotification& notification) override;

 private:
  void StartWorker();
  void SendBreak();
  void JoinWorker();
  void ShowErrorRow(std::uint32_t result);

  ControllerHost& host_;
  const std::uint32_t selection_;
  const bool handlingAxis_;
  bool atActualPosition_ = false;
  bool broken_ = false;
  std::atomic<bool> workerEnded_{false};
  std::thread worker_;
};

}  // namespace vantor::corvel
