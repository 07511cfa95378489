/*
 * Fills ProbexExtensions with lambdas that forward the frame's commands, check marks, timer and
 * hooks to a RunCommands, which is made only when the frame builds its bars. Each lambda tests
 * commands_ or a dock first, because it can run before CreateBars, after a failed CreateBars, or
 * after the frame's destruction has reset commands_. The docks are QPointers and turn null once Qt
 * deletes them. While either dock is visible, the frame's central view is hidden.
 */
#include "testprog/runs/runs_extension.h"

#include <QDockWidget>

#include "testprog/command_ids.h"
#include "testprog/probex_frame.h"

namespace vantor::testprog {

RunsExtension::RunsExtension(RunsLibrary& runs, StatusLibrary& status)
    : runs_(runs), status_(status) {}

RunsExtension::~RunsExtension() = default;

bool RunsExtension::CreateBars(ProbexFrame& frame) {
  // The commands need the frame as their parent and need its library state, so they are made here
  // rather than in the constructor.
  commands_ = std::make_unique<RunCommands>(frame, frame.Library(), runs_, status_);
  positionDock_ = frame.AddDialogBar(commands_->bars().positionBar(), Qt::TopDockWidgetArea);
  cncStatusDock_ = frame.AddDialogBar(commands_->bars().cncStatusBar(), Qt::RightDockWidgetArea);
  if (positionDock_ == nullptr || cncStatusDock_ == nullptr) return false;
  // Both bars start hidden, and the two view commands show them.
  positionDock_->hide();
  cncStatusDock_->hide();
  // The view draws nothing: while a bar is shown the bars take the whole
  // frame instead of leaving an empty strip beside them.
  QWidget* view = frame.centralWidget();
  for (QDockWidget* dock : {positionDock_.data(), cncStatusDock_.data()}) {
    QObject::connect(dock, &QDockWidget::visibilityChanged, view, [this, view] {
      // For example, with the position bar shown and the status bar hidden the expression is false
      // && true, so the view hides; it shows again only when both docks are hidden.
      view->setVisible(positionDock_->isHidden() && cncStatusDock_->isHidden());
    });
  }
  // The commands and their bars go with the frame.
  QObject::connect(&frame, &QObject::destroyed, [this] { commands_.reset(); });
  return true;
}

void RunsExtension::Command(void (RunCommands::*command)()) {
  // Calls the given member, such as &RunCommands::Exit, on the current commands, and does nothing
  // before the bars exist or after the frame is gone.
  if (commands_ != nullptr) (commands_.get()->*command)();
}

void RunsExtension::Toggle(QDockWidget* dock) {
  if (dock != nullptr) dock->setVisible(!dock->isVisible());
}

ProbexExtensions RunsExtension::Extensions() {
  ProbexExtensions extensions;
  extensions.createBars = [this](ProbexFrame& frame) { return CreateBars(frame); };
  extensions.commands[command::kInitialize] = [this] { Command(&RunCommands::Initialise); };
  extensions.commands[command::kExitLibrary] = [this] { Command(&RunCommands::Exit); };
  extensions.commands[command::kHomingStart] = [this] { Command(&RunCommands::Homing); };
  extensions.commands[command::kMovement] = [this] { Command(&RunCommands::Movement); };
  extensions.commands[command::kMotionControlStatus] = [this] {
    Command(&RunCommands::MotionStatus);
  };
  extensions.commands[command::kViewPositionBar] = [this] { Toggle(positionDock_); };
  extensions.commands[command::kViewStatusBar] = [this] {
    Toggle(cncStatusDock_);
    // After the toggle the status bar is asked to refill, whichever way it went.
    if (commands_ != nullptr) commands_->bars().cncStatusBar().RequestRefill();
  };
  extensions.updaters[command::kViewPositionBar] = [this](ui::CommandState& state) {
    state.checked = positionDock_ != nullptr && positionDock_->isVisible();
  };
  extensions.updaters[command::kViewStatusBar] = [this](ui::CommandState& state) {
    state.checked = cncStatusDock_ != nullptr && cncStatusDock_->isVisible();
  };
  extensions.onTimer = [this] {
    if (commands_ == nullptr) return;
    commands_->OnTimer(positionDock_ != nullptr && positionDock_->isVisible(),
                       cncStatusDock_ != nullptr && cncStatusDock_->isVisible());
  };
  extensions.beforeReset = [this] {
    if (commands_ != nullptr) commands_->pathTest().Abandon();
  };
  extensions.onResetSucceeded = [this] {
    if (commands_ != nullptr) commands_->bars().AfterReset();
  };
  extensions.onMotionStateSet = [this](std::uint32_t state) {
    if (commands_ != nullptr) commands_->pathTest().StopByMotionState(state);
  };
  extensions.onHandlingCoordinatesChanged = [this](int delta) {
    if (commands_ == nullptr) return;
    PositionBar& bar = commands_->bars().positionBar();
    PositionBarCounts counts = bar.counts();
    // Only the coordinate count changes, by the given delta: 3 coordinates with a delta of 1
    // become 4, and the other counts stay.
    counts.coordinates += delta;
    bar.SetCounts(counts);
  };
  return extensions;
}

}  // namespace vantor::testprog
