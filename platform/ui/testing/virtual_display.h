// An X server of a test's own, for tests of what a real desktop delivers
// (a held key's repeats, a window manager's windows): Xvfb on a display
// number it picks itself, and xdotool to play keys and the mouse on it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantor::ui::testing {

class VirtualDisplay {
 public:
  // Starts the server; Running() is false, with the reason in Failure(),
  // when Xvfb is not installed or does not come up within a bound.
  VirtualDisplay();
  // Ends the server (it removes its lock files) and waits for it.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool Running() const { return server_ > 0; }
  const std::string& Failure() const { return failure_; }
  // ":<number>", for DISPLAY.
  const std::string& Name() const { return name_; }

  // Whether xdotool can be run.
  static bool CanPlay();
  // Runs xdotool with these arguments on this display while the Qt event
  // loop goes on, so the program under test sees the input as it comes;
  // false when it failed or did not end within the bound (then it is
  // killed).
  bool Play(const std::vector<std::string>& arguments, int deadlineMs = 20000) const;

 private:
  pid_t server_ = -1;
  std::string name_;
  std::string failure_;
};

}  // namespace vantor::ui::testing
