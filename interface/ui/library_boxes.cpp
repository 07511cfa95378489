/*
 * Connects the library's box and status-dialog callbacks to the UI thread. The constructor makes a
 * UiThreadCall tied to a private receiver object, ends it when the application quits or is
 * destroyed, or at once without an application, and registers a callback table whose context holds
 * a shared reference to that call. Each callback converts the library's request, runs the display
 * on the UI thread through the call and maps a missing answer to a not-shown result.
 */
#include "interface/ui/library_boxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QObject>
#include <QString>

#include "interface/ui/cnc_status_dialog.h"
#include "interface/ui/ui_thread_call.h"
#include "platform/ui/box.h"

namespace vantor::interface::ui {
namespace {

using vantor::ui::BoxButtons;
using vantor::ui::BoxIcon;

// Unknown icon codes show no icon.
BoxIcon IconOf(std::uint32_t icon) {
  switch (icon) {
    case LINKORA_BOX_ICON_INFORMATION:
      return BoxIcon::kInformation;
    case LINKORA_BOX_ICON_EXCLAMATION:
      return BoxIcon::kExclamation;
    case LINKORA_BOX_ICON_STOP:
      return BoxIcon::kStop;
    case LINKORA_BOX_ICON_QUESTION:
      return BoxIcon::kQuestion;
    default:
      return BoxIcon::kNone;
  }
}

// Unknown button codes fall back to a single OK.
BoxButtons ButtonsOf(std::uint32_t buttons) {
  switch (buttons) {
    case LINKORA_BOX_BUTTONS_OK_CANCEL:
      return BoxButtons::kOkCancel;
    case LINKORA_BOX_BUTTONS_YES_NO:
      return BoxButtons::kYesNo;
    default:
      return BoxButtons::kOk;
  }
}

// The library's context: the bridge, kept until the library hands it back.
struct Context {
  // Shared with LibraryBoxes, so the call lives until both this object and its owner let it go.
  std::shared_ptr<UiThreadCall> call;
};

std::uint32_t ShowBox(void* context, const LinkoraBox* box) {
  if (box == nullptr || box->Caption == nullptr || box->Text == nullptr) {
    return LINKORA_BOX_NOT_SHOWN;
  }
  vantor::ui::BoxRequest request;
  request.caption = QString::fromUtf8(box->Caption);
  request.text = QString::fromUtf8(box->Text);
  request.icon = IconOf(box->Icon);
  request.buttons = ButtonsOf(box->Buttons);
  const auto answer = static_cast<Context*>(context)->call->Run(
      [request] { return vantor::ui::ShowBox(QApplication::activeWindow(), request); });
  // No value from the call, or a zero or negative answer, counts as not shown.
  if (!answer || *answer <= 0) return LINKORA_BOX_NOT_SHOWN;
  return static_cast<std::uint32_t>(*answer);
}

// The CNC_Status dialog of mctl_Diagnosis, on the UI thread; the library's
// thread waits for it.
std::uint32_t ShowStatusDialog(void* context, const LinkoraStatusSnapshot* snapshot) {
  // A null snapshot returns 0 without involving the UI thread.
  if (snapshot == nullptr) return 0;
  const auto shown = static_cast<Context*>(context)->call->Run([snapshot] {
    RunCncStatusDialog(*snapshot, QApplication::activeWindow());
    return 1;
  });
  // 1 only when the lambda ran; 0 when the call gave no value.
  return shown.value_or(0) != 0 ? 1u : 0u;
}

void Release(void* context) { delete static_cast<Context*>(context); }

}  // namespace

LibraryBoxes::LibraryBoxes(std::chrono::milliseconds pickUpBound)
    : receiver_(std::make_unique<QObject>()),
      call_(std::make_shared<UiThreadCall>(receiver_.get(), pickUpBound)) {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    // Held weakly, so the connections keep nothing alive once every shared owner has let the call
    // go.
    const std::weak_ptr<UiThreadCall> call = call_;
    const auto end = [call] {
      if (const auto alive = call.lock()) alive->End();
    };
    // Both connections use receiver_ as context, so they are dropped when receiver_ is destroyed
    // with this object.
    QObject::connect(application, &QCoreApplication::aboutToQuit, receiver_.get(), end);
    QObject::connect(application, &QObject::destroyed, receiver_.get(), end);
  } else {
    call_->End();
  }
  callbacks_ = {new Context{call_}, ShowBox, Release, ShowStatusDialog};
  registered_ = linkora_RegisterUi(&callbacks_, sizeof callbacks_) == LINKORA_SUCCESS;
  if (!registered_) {
    // The library did not take the table, so the context is freed here and its pointer cleared.
    Release(callbacks_.Context);
    callbacks_.Context = nullptr;
  }
}

LibraryBoxes::~LibraryBoxes() {
  // The call is ended before the registration is withdrawn, so calls still waiting on it end
  // headless.
  call_->End();
  if (registered_) linkora_RegisterUi(nullptr, 0);
}

}  // namespace vantor::interface::ui
