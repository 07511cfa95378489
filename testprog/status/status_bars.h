// The two status bars with what they share: the counts of the last
// initialisation, the timer's polling and the changes that initialisation,
// exit and reset make to them.
#pragma once

#include "testprog/status/cnc_status_bar.h"
#include "testprog/status/position_bar.h"
#include "testprog/status/status_library.h"

namespace vantor::testprog {

class StatusBars {
 public:
  // The bars are children of `parent` (the frame, whose docks take them).
  StatusBars(StatusLibrary& library, QWidget& parent);

  PositionBar& positionBar() { return *positionBar_; }
  CncStatusBar& cncStatusBar() { return *cncStatusBar_; }

  // Timer 101, steps 1 and 2, for the bars that are visible.
  void Poll(bool positionBarVisible, bool cncStatusBarVisible);
  // From the start of this program's homing thread until it has ended: the
  // polls leave out the reads that would wait for the run's end.
  void SetHomingRuns(bool runs) { homingRuns_ = runs; }

  // A successful initialisation.
  void SetCounts(int coordinates, int axes);
  int axisCount() const { return positionBar_->counts().axes; }
  // A successful exit: counts 0, the master fields idle, the slider at 0
  // and disabled.
  void AfterExit();
  // A successful reset: the slider enabled at 100, the coordinate count
  // set to the axis count.
  void AfterReset();

 private:
  StatusLibrary& library_;
  // Owned by the parent.
  PositionBar* positionBar_;
  CncStatusBar* cncStatusBar_;
  bool homingRuns_ = false;
};

}  // namespace vantor::testprog
