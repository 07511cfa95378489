#include "testprog/runs/homing_run.h"

#include <atomic>
#include <memory>

#include "common/status_code.h"
#include "platform/os/thread.h"
#include "platform/os/wait.h"
#include "testprog/runs/runs_templates.h"

namespace vantor::testprog {
namespace {

constexpr const char* kNoResources = "Nicht genug Systemresourcen!";
constexpr const char* kErrorCaption = "Error";

}  // namespace

HomingWaitDialog::HomingWaitDialog(RunsLibrary& library, QWidget* parent)
    : ui::Dialog(HomingWaitTemplate(), parent), library_(library) {}

bool HomingWaitDialog::OnNotify(const ui::ControlNotification& notification) {
  if (notification.kind == ui::NotificationKind::kClicked &&
      notification.controlId == homing::kBreak) {
    library_.ReferenceBreak();
    return true;
  }
  return ui::Dialog::OnNotify(notification);
}

// Escape and the close button break the run; the dialog stays until the
// worker says the run has ended.
void HomingWaitDialog::OnCancel() { library_.ReferenceBreak(); }

// Enter presses the break button too.
void HomingWaitDialog::OnOk() { library_.ReferenceBreak(); }

void HomingWaitDialog::OnPosted(const ui::PostedNotification& notification) {
  if (notification.number == kHomingEnded) End(ui::kIdOk);
}

void RunHoming(QWidget* parent, HomingAxesDialog& axes, RunsLibrary& library, FrameLink& frame) {
  if (axes.RunModal() != ui::kIdOk) return;
  const std::uint32_t mask = axes.axisMask();

  HomingWaitDialog wait(library, parent);
  const ui::NotificationAddress address = wait.Address();
  auto result = std::make_shared<std::atomic<LinkoraStatus>>(common::kLibrarySuccess);
  // Set before the worker can take the channel: no tick of the status timer
  // may wait for it from then on.
  frame.SetHomingRuns(true);
  auto worker = os::Thread::Start(
      [&library, mask, result, address]() -> std::uint32_t {
        result->store(library.Reference(mask));
        address.Post(HomingWaitDialog::kHomingEnded, 0, 0);
        return 0;
      },
      os::ThreadPriority::Idle);
  if (!worker) {
    frame.SetHomingRuns(false);
    frame.ShowBox(kErrorCaption, kNoResources);
    return;
  }
  wait.RunModal();
  // The worker posted its end as its last act: this wait watches it finish.
  os::WaitForOne(*worker, os::kInfinite);
  frame.SetHomingRuns(false);
  frame.ShowErrorCode(result->load());
}

}  // namespace vantor::testprog
