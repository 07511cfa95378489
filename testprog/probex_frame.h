// Probex's main frame: the menu of commands, the states the driver tests
// and the initialisation keep, timer 101 and the bar state. Commands of
// the status bars and the run commands come in through ProbexExtensions.
#pragma once

#include <memory>

#include "platform/ui/main_frame.h"
#include "platform/ui/window_placement.h"
#include "platform/ui/window_timers.h"
#include "testprog/driver_session.h"
#include "testprog/probex_extensions.h"

namespace vantor::testprog {

class DriverDialogs;
class LibraryDialogs;

inline constexpr int kStatusTimer = 101;
inline constexpr int kStatusTimerIntervalMs = 500;

// The library side's state: set by a successful initialisation, cleared by
// the complete and the CAN-level exit.
struct LibraryState {
  bool initialised = false;
  int axisCount = 0;
};

class ProbexFrame final : public ui::MainFrame {
  Q_OBJECT

 public:
  explicit ProbexFrame(ProbexExtensions extensions = {}, QWidget* parent = nullptr);
  ~ProbexFrame() override;

  // The creation steps; false when one failed.
  bool Create();

  DriverSession& Driver() { return driver_; }
  LibraryState& Library() { return library_; }
  const ProbexExtensions& Extensions() const { return extensions_; }

  // The placement read at start, whose flags and points go back unchanged.
  void SetStartPlacement(const ui::WindowPlacement& placement) { startPlacement_ = placement; }

 private:
  void InstallShellCommands();
  void InstallExtensionCommands();
  void InstallDriverCommands();
  void InstallLibraryCommands();
  void InstallLibraryPortCommands();
  void InstallMotionCommands();
  void InstallAxisParameterCommands();
  void InstallCanOpenCommands();
  void InstallHandlingCommands();
  bool SaveOnClose();

  ProbexExtensions extensions_;
  DriverSession driver_;
  LibraryState library_;
  ui::WindowTimers timers_;
  ui::WindowPlacement startPlacement_;
  std::unique_ptr<DriverDialogs> driverDialogs_;
  std::unique_ptr<LibraryDialogs> libraryDialogs_;
};

}  // namespace vantor::testprog
