// Joins the status bars and the run commands to Probex's frame through its
// extension seam: the bars made, docked and hidden at the frame's creation,
// the commands 32802, 32803, 32819, 32825, 32835, 32822 and 32824 with
// their check marks, timer 101, and the hooks of the frame's own reset,
// motion-state and handling-mode commands.
//
//   LinkoraRunsLibrary runs;
//   LinkoraStatusLibrary status;
//   RunsExtension extension(runs, status);
//   RunProbex(argc, argv, extension.Extensions());
//
// The extension must outlive the frame; what it made for the frame goes
// with the frame.
#pragma once

#include <QDockWidget>
#include <QPointer>
#include <memory>

#include "testprog/probex_extensions.h"
#include "testprog/runs/run_commands.h"


namespace vantor::testprog {

class RunsExtension {
 public:
  RunsExtension(RunsLibrary& runs, StatusLibrary& status);
  ~RunsExtension();
  RunsExtension(const RunsExtension&) = delete;
  RunsExtension& operator=(const RunsExtension&) = delete;

  ProbexExtensions Extensions();

  // Null until the frame made its bars, and again once it is gone.
  RunCommands* commands() { return commands_.get(); }
  QDockWidget* positionDock() { return positionDock_; }
  QDockWidget* cncStatusDock() { return cncStatusDock_; }

 private:
  bool CreateBars(ProbexFrame& frame);
  void Command(void (RunCommands::*command)());
  static void Toggle(QDockWidget* dock);

  RunsLibrary& runs_;
  StatusLibrary& status_;
  std::unique_ptr<RunCommands> commands_;
  QPointer<QDockWidget> positionDock_;
  QPointer<QDockWidget> cncStatusDock_;
};

}  // namespace vantor::testprog
