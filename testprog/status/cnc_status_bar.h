// Bar 146: the complete status record bit by bit, with pick lists for the
// master axis, its slave and the PDO entries in error.
#pragma once

#include <optional>

#include "common/complete_status_record.h"
#include "platform/ui/dialog.h"
#include "testprog/status/cnc_status_view.h"
#include "testprog/status/status_library.h"

namespace vantor::testprog {

class CncStatusBar final : public ui::Dialog {
 public:
  explicit CncStatusBar(QWidget* parent = nullptr);

  // The axis count of the last initialisation: the master-axis list's size.
  void SetAxisCount(int axes);
  // The "&CNC_Status" command: the pick lists and versions are refilled on
  // the next refresh.
  void RequestRefill() { refillRequested_ = true; }
  // An exit: the master fields idle and the lists refilled.
  void ResetMasterFields();

  // Timer 101's second step: reads the record and refreshes every panel.
  void Poll(StatusLibrary& library);

  bool recordValid() const { return valid_; }

 protected:
  bool OnNotify(const ui::ControlNotification& notification) override;

 private:
  void Show();
  CncStatusSelection Selection() const;

  common::CompleteStatusRecord record_;
  bool valid_ = false;
  std::optional<bool> versionsShownFor_;
  bool refillRequested_ = true;
  int axisCount_ = 0;
};

}  // namespace vantor::testprog
