/*
 * Shows the homing dialog while a worker thread runs the blocking homing request: either the CNC
 * reference call, which writes the flag record, or one handling axis of the library. OnInit first
 * resets the handling axis, or marks the controller reset as done, and then starts the worker. The
 * worker posts kHomingEnded with its result, and OnPosted shows any library error and ends the
 * run. Cancel only sends a break. JoinWorker, called after the modal run and again in the
 * destructor, joins the thread.
 */
#include "config/controller/homing_dialog.h"

#include <QMetaObject>

#include "config/controller/controller_templates.h"
#include "config/controller/homing_run.h"
#include "config/controller_link.h"

namespace vantor::corvel {
namespace {

// This is the notification number the worker posts, not the dialog's end code.
constexpr int kHomingEnded = 1;

}  // namespace

HomingDialog::HomingDialog(ControllerHost& host, std::uint32_t selection, bool handlingAxis,
                           QWidget* parent)
    : ui::Dialog(HomingTemplate(), parent),
      host_(host),
      selection_(selection),
      handlingAxis_(handlingAxis) {}

HomingDialog::~HomingDialog() { JoinWorker(); }

int HomingDialog::Run() {
  const int code = RunModal();
  JoinWorker();
  return code;
}

void HomingDialog::OnInit() {
  if (handlingAxis_) {
    // A failed reset stops homing before any worker starts, so Run returns kResetFailed with no
    // thread to join.
    const std::uint32_t reset = host_.Pivex().reset(selection_);
    if (!Succeeded(reset)) {
      host_.ShowMessage("Fehler beim Reset Handlingachse.\nReferenzfahrt wird abgebrochen.",
                        "Error resetting handling axis.\nHoming is interrupted.");
      if (const auto row = host_.Pivex().errorText(reset & 0xFFFFu, host_.English())) {
        host_.ShowText(QString::fromLatin1(row->c_str()));
      }
      // Ended once the modal run has begun: an end before it would not hold.
      QMetaObject::invokeMethod(
          this, [this] { End(kResetFailed); }, Qt::QueuedConnection);
      return;
    }
  } else {
    // For CNC homing, the shared flag record notes the controller reset before the worker starts.
    host_.Flags().controllerResetDone.store(true);
  }
  StartWorker();
}

void HomingDialog::StartWorker() {
  workerEnded_.store(false);
  // Address() is taken on the dialog's thread and copied into the worker, which reports back only
  // by posting through it. For CNC homing, result stays 0, because HomeCncAxes reports through the
  // flags.
  worker_ = std::thread([this, address = Address()] {
    std::uint32_t result = 0;
    if (handlingAxis_) {
      result = HomeHandlingAxis(selection_, atActualPosition_, host_.Pivex());
    } else {
      HomeCncAxes(selection_, host_.Calls().reference, host_.Flags());
    }
    // This is set before the post, so JoinWorker after a run ended by this post sends no break.
    workerEnded_.store(true);
    address.Post(kHomingEnded, static_cast<std::intptr_t>(result), 0);
  });
}

void HomingDialog::OnPosted(const ui::PostedNotification& notification) {
  if (notification.number != kHomingEnded) return;
  // first carries the worker's result. In CNC mode no error row is shown, whatever the value.
  const auto result = static_cast<std::uint32_t>(notification.first);
  if (handlingAxis_ && IsPivexError(result)) ShowErrorRow(result);
  End(kEndedByWorker);
}

void HomingDialog::ShowErrorRow(std::uint32_t result) {
  if (const auto row = host_.Pivex().errorText(result & 0xFFFFu, host_.English())) {
    host_.ShowText(QString::fromLatin1(row->c_str()));
  }
}

void HomingDialog::OnCancel() {
  // The dialog stays open: the worker closes it once the request returns.
  SendBreak();
  // Each further press of Abbrechen sends another break.
  broken_ = true;
}

void HomingDialog::SendBreak() {
  if (handlingAxis_) {
    host_.Pivex().breakMotion(selection_);
  } else {
    host_.Calls().referenceBreak();
  }
}

// Called from Run and again from the destructor; the second call finds the thread no longer
// joinable and returns.
void HomingDialog::JoinWorker() {
  if (!worker_.joinable()) return;
  // A run that ended before the worker did (its window gone) breaks the
  // request first, so the join has an end.
  if (!workerEnded_.load()) SendBreak();
  worker_.join();
}

}  // namespace vantor::corvel
