// The handling-axis test dialog: moves and watches one handling axis of the
// outside axis library, refreshing its position and status every 100 ms.
#pragma once

#include "config/controller/handling_axis_actions.h"
#include "config/jog_button.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window_timers.h"

namespace vantor::corvel {

class HandlingAxisDialog final : public ui::Dialog {
 public:
  explicit HandlingAxisDialog(ControllerHost& host, QWidget* parent = nullptr);

  // Ends with 2 when no handling axes are configured.
  static constexpr int kNoHandlingAxes = 2;
  static constexpr int kDisplayTimer = 0;
  static constexpr int kDisplayPeriodMs = 100;

  const HandlingAxisValues& Values() const { return values_; }

 protected:
  void OnInit() override;
  void Exchange(ui::DataExchange& exchange) override;
  bool FilterCommand(int id) override;
  bool OnNotify(const ui::ControlNotification& notification) override;
  void OnPosted(const ui::PostedNotification& notification) override;
  void OnOk() override;
  void OnCancel() override;

 private:
  void RefreshDisplay();
  void RunHoming(bool atActualPosition);
  void CloseDialog(int code);

  ControllerHost& host_;
  HandlingAxisActions actions_;
  HandlingAxisValues values_;
  JogPoster jogs_;
  ui::WindowTimers timers_;
};

}  // namespace vantor::corvel
