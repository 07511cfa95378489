// Bar 145: positions, coordinates, control times, velocities, queued path
// segments and the override slider.
#pragma once

#include "platform/ui/dialog.h"
#include "testprog/status/position_bar_view.h"
#include "testprog/status/status_library.h"

namespace vantor::testprog {

class PositionBar final : public ui::Dialog {
 public:
  explicit PositionBar(QWidget* parent = nullptr);

  PositionBarCounts counts() const { return counts_; }
  void SetCounts(PositionBarCounts counts) { counts_ = counts; }

  // Timer 101's first step: the reads, their texts and the override rule.
  // With `homingRuns` the check times are not read: their export waits for
  // the channel, which this program's homing holds for its whole run.
  void Poll(StatusLibrary& library, bool homingRuns);

  // The slider as reset and exit leave it.
  void EnableOverride(int position);
  void DisableOverride();
  int sliderPosition() const;
  bool sliderEnabled() const;

 private:
  void TickOverride(StatusLibrary& library);

  PositionBarCounts counts_;
  OverrideRule override_;
};

}  // namespace vantor::testprog
