/*
 * Forwards the timer's poll to whichever bars are visible and applies the counts and slider
 * changes of initialisation, exit and reset. The bars are created with the frame as their parent,
 * and this class never deletes them.
 */
#include "testprog/status/status_bars.h"

#include <algorithm>

namespace vantor::testprog {

StatusBars::StatusBars(StatusLibrary& library, QWidget& parent)
    : library_(library),
      positionBar_(new PositionBar(&parent)),
      cncStatusBar_(new CncStatusBar(&parent)) {}

void StatusBars::Poll(bool positionBarVisible, bool cncStatusBarVisible) {
  if (positionBarVisible) positionBar_->Poll(library_, homingRuns_);
  if (cncStatusBarVisible) cncStatusBar_->Poll(library_);
}

void StatusBars::SetCounts(int coordinates, int axes) {
  positionBar_->SetCounts({coordinates, axes});
  cncStatusBar_->SetAxisCount(axes);
}

void StatusBars::AfterExit() {
  positionBar_->SetCounts({0, 0});
  cncStatusBar_->ResetMasterFields();
  positionBar_->DisableOverride();
}

void StatusBars::AfterReset() {
  positionBar_->EnableOverride(OverrideRule::kAfterReset);
  PositionBarCounts counts = positionBar_->counts();
  // With 3 axes the bar then shows three coordinates, whatever the coordinate count was before.
  counts.coordinates = counts.axes;
  positionBar_->SetCounts(counts);
}

}  // namespace vantor::testprog
