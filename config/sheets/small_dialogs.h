// The small configuration dialogs bound to keys: kind of initialisation,
// CAN timing, remark and handwheel.
#pragma once

#include "config/sheets/key_dialog.h"

namespace vantor::config {

class CInitKindDlg final : public KeyDialog {
 public:
  explicit CInitKindDlg(paramfile::ParameterList& list);
};

class CCanTimingDlg final : public KeyDialog {
 public:
  explicit CCanTimingDlg(paramfile::ParameterList& list);
};

class CRemarksDlg final : public KeyDialog {
 public:
  explicit CRemarksDlg(paramfile::ParameterList& list);
};

// "Inhibit Time" and "Guard Time" are editable while the handwheel is
// active; its node and model are shown only.
class CHandwheelDlg final : public KeyDialog {
 public:
  static constexpr int kActive = 1201;
  static constexpr std::uint32_t kHelpContext = 0x200CD;
  explicit CHandwheelDlg(paramfile::ParameterList& list);

 protected:
  void OnInit() override;
  bool OnNotify(const ui::ControlNotification& notification) override;

 private:
  void ShowActive();
};

}  // namespace vantor::config
