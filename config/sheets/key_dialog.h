// A small modal dialog whose controls are bound to keys of the line list.
// OK writes them (a fault keeps the dialog open); Cancel, also after a
// failed OK, puts back the list as it was when the dialog opened.
#pragma once

#include "config/exchange/key_exchange.h"
#include "config/exchange/line_list_copy.h"
#include "config/sheets/key_bindings.h"
#include "platform/ui/dialog.h"

namespace vantor::config {

// The help button of the small dialogs.
inline constexpr int kIdHelp = 9;

class KeyDialog : public ui::Dialog {
  Q_OBJECT

 public:
  KeyDialog(const ui::DialogTemplate& dialogTemplate, paramfile::ParameterList& list,
            BoundKeys bound, int helpButtonId = kIdHelp);

  const BoundKeys& Bound() const { return bound_; }
  bool Changed() const { return copy_.ChangedSinceOpening(); }

 protected:
  void Exchange(ui::DataExchange& exchange) override;
  void OnCancel() override;
  bool OnNotify(const ui::ControlNotification& notification) override;

 private:
  KeyExchange keys_;
  LineListCopy copy_;
  BoundKeys bound_;
  int helpButtonId_;
};

}  // namespace vantor::config
