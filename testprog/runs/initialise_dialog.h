// Dialog 138: the way of initialisation and its values, kept between
// openings; help texts for the fields that need them, and only the fields
// of the chosen way enabled.
#pragma once

#include "platform/ui/dialog.h"
#include "testprog/runs/init_records.h"

namespace vantor::testprog {

class InitialiseDialog final : public ui::Dialog {
 public:
  explicit InitialiseDialog(QWidget* parent = nullptr);

  // The values as the last OK took them.
  InitialiseChoice choice() const;

 protected:
  void OnInit() override;
  void Exchange(ui::DataExchange& exchange) override;
  bool OnNotify(const ui::ControlNotification& notification) override;

 private:
  void UpdateEnabling();
  void ShowHelp(int controlId);
  void Browse(int editId, bool program);

  InitialiseChoice choice_;
  int method_ = 0;
  int part_ = 0;
  int shared_ = 0;
};

}  // namespace vantor::testprog
