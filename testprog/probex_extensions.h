// The seam through which the status bars and the run commands (the
// initialisation, exit, homing and movement commands, the status dialog
// and the two bar views) join the frame. Whoever builds the frame fills it;
// a command id left empty here is still offered and does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/ui/command_table.h"

namespace vantor::testprog {

class ProbexFrame;

struct ProbexExtensions {
  // Frame creation: makes the dialog bars 145 and 146 (docked and hidden);
  // false makes the creation fail.
  std::function<bool(ProbexFrame&)> createBars;
  // Handlers and check-mark updaters of the commands served elsewhere.
  std::map<int, ui::CommandTable::Handler> commands;
  std::map<int, ui::CommandTable::Updater> updaters;
  // Timer 101, every 500 ms on the UI thread.
  std::function<void()> onTimer;
  // Before "&Reset" calls the library, whatever it answers: a running path
  // test ends and the movement editor goes back to "Vector".
  std::function<void()> beforeReset;
  // After "&Reset" succeeded: the override slider is enabled and set to 100.
  std::function<void()> onResetSucceeded;
  // After "&StartStopBreakAbort" succeeded with `state` (0 start, 1 stop,
  // 2 break, 3 abort): a running path test ends and leaves its path, and
  // the movement editor goes to "Vector".
  std::function<void(std::uint32_t state)> onMotionStateSet;
  // After a handling mode change succeeded: the position bar's coordinate
  // count changes by `delta` (-1 or +1).
  std::function<void(int delta)> onHandlingCoordinatesChanged;
};

// The command ids that the extensions serve.
inline constexpr int kExtensionCommandIds[] = {32802, 32803, 32819, 32825, 32835, 32822, 32824};

}  // namespace vantor::testprog
