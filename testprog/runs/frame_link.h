// What the initialisation, exit, reset, homing and movement commands need
// of the main frame and its bars. The frame implements it; tests record it.
#pragma once

#include <string>

#include "interface/include/linkora.h"

namespace vantor::testprog {

class FrameLink {
 public:
  virtual ~FrameLink() = default;

  virtual void SetInitialised(bool initialised) = 0;
  // The bars' coordinate and axis counts; the axis count is also the
  // status commands' and the master-axis list's.
  virtual void SetCounts(int coordinates, int axes) = 0;
  // After a successful exit: counts 0, the master fields idle, the
  // override slider at 0 and disabled.
  virtual void AfterExit() = 0;
  // After a successful reset: the slider enabled at 100, the coordinate
  // count set to the axis count.
  virtual void AfterReset() = 0;
  // True from just before the homing thread starts until it has ended:
  // meanwhile the window's thread must not wait for the channel, which the
  // run holds, or the wait dialog's break would wait for the run's end.
  virtual void SetHomingRuns(bool runs) = 0;

  // The result box "Ergebniss" with a code's text, or with a text.
  virtual void ShowErrorCode(LinkoraStatus code) = 0;
  virtual void ShowResultText(const std::string& text) = 0;
  // A box with its own caption ("Error").
  virtual void ShowBox(const std::string& caption, const std::string& text) = 0;
};

}  // namespace vantor::testprog
