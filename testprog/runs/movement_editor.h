// Dialog 149 "Bewegung": the processing type, the DLL path buffer use and
// the fourteen segment slots. Edits go to a working copy that OK hands to
// the movement state; Cancel leaves the state as it was.
#pragma once

#include "platform/ui/dialog.h"
#include "testprog/runs/movement_state.h"
#include "testprog/runs/slot_fields.h"

namespace vantor::testprog {

class MovementEditor final : public ui::Dialog {
 public:
  MovementEditor(MovementState& state, QWidget* parent = nullptr);

 protected:
  void OnInit() override;
  void OnOk() override;
  bool OnNotify(const ui::ControlNotification& notification) override;

 private:
  void LoadSlot(int slot);
  void SaveSlot(int slot);
  void UpdateEnabling();

  MovementState& state_;
  MovementState working_;
  int shownSlot_ = 0;
};

}  // namespace vantor::testprog
