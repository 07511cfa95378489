/*
 * Drives modal windows in tests from a repeating guard timer. Each tick, GuardModals takes the
 * active modal widget, matches a dialog by object name to the first queued expectation, and plays
 * that script from a zero-delay call of its own. A modal with no expectation, or one still open
 * once the grace period after its script began has passed, is recorded as a failure and ended. As
 * a BoxSink it answers boxes and file dialogs from queues and records every request. Screenshot
 * helpers grab templates and windows; all problems are collected as failures for the test to read.
 */
#include "platform/ui/testing/harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

#include "platform/ui/control_factory.h"
#include "platform/ui/dialog.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/string_table.h"
#include "platform/ui/testing/event_wait.h"
#include "platform/ui/text_overlay.h"

namespace vantor::ui::testing {
namespace {

// The guard's period; a newly shown modal is picked up on the next tick.
constexpr int kGuardIntervalMs = 20;

QString Describe(const QWidget& modal) {
  // An unnamed window is described by its class name.
  return modal.objectName().isEmpty() ? QString::fromUtf8(modal.metaObject()->className())
                                      : modal.objectName();
}

// Ends a modal dialog without asking it: a refused Cancel cannot hold it.
void ForceEnd(QWidget& modal) {
  if (auto* dialog = qobject_cast<QDialog*>(&modal)) {
    // The qualified call is not virtual, so a subclass's done override does not run; the end code
    // is kIdCancel.
    dialog->QDialog::done(kIdCancel);
  } else {
    modal.close();
  }
}

// A push button clicked as the mouse does it, so that what watches the
// button's mouse (a jog button) sees the click too.
void ClickWithTheMouse(QPushButton& button) {
  const QPointF centre = QRectF(button.rect()).center();
  const QPointF global = button.mapToGlobal(centre);
  // The press holds the left button; the release reports no button held, as after a real release.
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&button, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&button, &release);
}

// Controls are found through the one window they belong to.
QWidget* ScriptControl(QWidget& modal, int controlId) {
  // Id 0 is the modal itself, so keys can go to the dialog.
  if (controlId == 0) return &modal;
  if (auto* dialog = qobject_cast<Dialog*>(&modal)) return dialog->Control(controlId);
  if (auto* sheet = qobject_cast<PropertySheet*>(&modal)) return sheet->Control(controlId);
  // Other windows are searched among all their children by the object name made from the id.
  return modal.findChild<QWidget*>(ControlObjectName(controlId));
}

}  // namespace

Harness::Harness(QString program, QString screenshotRoot)
    : program_(std::move(program)),
      screenshotRoot_(std::move(screenshotRoot)),
      boxSink_(*this),
      guard_(new QTimer(this)) {
  // Started here, so the guard ticks in every event loop, also in the nested loop of a modal's
  // exec.
  connect(guard_, &QTimer::timeout, this, &Harness::GuardModals);
  guard_->start(kGuardIntervalMs);
}

Harness::~Harness() = default;

void Harness::ExpectModal(int templateId, std::vector<ScriptStep> steps) {
  // Expectations are matched by object name, so the template id is turned into one.
  ExpectModalNamed(TemplateObjectName(templateId), std::move(steps));
}

void Harness::ExpectModalNamed(const QString& objectName, std::vector<ScriptStep> steps) {
  // The guard takes the first expectation with a matching name, so two for the same name are used
  // in order.
  expected_.push_back({objectName, std::move(steps)});
}

int Harness::RunScripted(Dialog& dialog, std::vector<ScriptStep> steps) {
  // Queued before RunModal, so the guard finds the expectation once the dialog shows.
  ExpectModal(dialog.Template().id, std::move(steps));
  return dialog.RunModal();
}

int Harness::RunScripted(PropertySheet& sheet, std::vector<ScriptStep> steps) {
  ExpectModalNamed(sheet.objectName(), std::move(steps));
  return sheet.RunModal();
}

void Harness::GuardModals() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  // Entries of destroyed windows are dropped.
  std::erase_if(scripted_, [](const ScriptedModal& s) { return s.modal.isNull(); });
  const auto scripted = std::find_if(scripted_.begin(), scripted_.end(),
                                     [modal](const ScriptedModal& s) { return s.modal == modal; });
  if (scripted != scripted_.end()) {
    // Still within the grace period, counted from when its script was taken; with the default of
    // 10000 ms and a 20 ms guard, about 500 ticks pass before it fails.
    if (scripted->since.elapsed() < scriptedModalGraceMs_) return;
    // Removed before ending it, so the overrun is reported once.
    scripted_.erase(scripted);
    Fail(QStringLiteral("%1 stayed open after its script").arg(Describe(*modal)));
    ForceEnd(*modal);
    return;
  }
  auto* dialog = qobject_cast<QDialog*>(modal);
  // Only a QDialog with an object name can match; any other modal is unscripted.
  const auto expectation =
      dialog == nullptr || modal->objectName().isEmpty()
          ? expected_.end()
          : std::find_if(expected_.begin(), expected_.end(),
                         [modal](const auto& e) { return e.objectName == modal->objectName(); });
  if (expectation == expected_.end()) {
    Fail(QStringLiteral("unscripted modal %1").arg(Describe(*modal)));
    ForceEnd(*modal);
    return;
  }
  // Moved out and erased, so each expectation plays once.
  std::vector<ScriptStep> steps = std::move(expectation->steps);
  expected_.erase(expectation);
  scripted_.push_back({modal, {}});
  scripted_.back().since.start();
  // A dialog object may run again later, with a script of its own.
  connect(
      dialog, &QDialog::finished, this,
      [this, dialog] {
        // Without this removal, the next run of the same dialog object would be found here and
        // failed once the grace period is over.
        std::erase_if(scripted_, [dialog](const ScriptedModal& s) { return s.modal == dialog; });
      },
      Qt::SingleShotConnection);
  // Played from a call of its own: a step that opens a nested modal runs an
  // event loop in which this guard must fire again, and a timer is never
  // re-entered from its own handler.
  QPointer<QWidget> target(modal);
  QTimer::singleShot(0, this, [this, target, steps = std::move(steps)] {
    // The window may be destroyed before this call runs; then nothing is played.
    if (target != nullptr) Play(*target, steps);
  });
}

void Harness::Play(QWidget& modal, const std::vector<ScriptStep>& steps) {
  for (const ScriptStep& step : steps) {
    // Checked before each step: a step that ends the dialog, such as a click on OK, before the
    // last step makes the remaining steps one failure.
    if (!modal.isVisible()) {
      Fail(QStringLiteral("%1 ended before its script did").arg(modal.objectName()));
      return;
    }
    QWidget* control = ScriptControl(modal, step.controlId);
    if (control == nullptr) {
      Fail(QStringLiteral("no control %1 in %2").arg(step.controlId).arg(modal.objectName()));
      // A missing control is a failure, but the later steps still run.
      continue;
    }
    switch (step.action) {
      case ScriptStep::Action::kSetText:
        if (auto* line = qobject_cast<QLineEdit*>(control)) {
          // setText emits textChanged but not textEdited.
          line->setText(step.text);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
          combo->setEditText(step.text);
        } else {
          Fail(QStringLiteral("control %1 takes no text").arg(step.controlId));
        }
        break;
      case ScriptStep::Action::kClick:
        if (auto* push = qobject_cast<QPushButton*>(control)) {
          ClickWithTheMouse(*push);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
          // Check boxes and radios get click(), which also toggles them.
          button->click();
        } else {
          Fail(QStringLiteral("control %1 is no button").arg(step.controlId));
        }
        break;
      case ScriptStep::Action::kSelect:
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
          combo->setCurrentIndex(step.value);
        } else if (auto* list = qobject_cast<QListWidget*>(control)) {
          list->setCurrentRow(step.value);
        } else {
          Fail(QStringLiteral("control %1 has no selection").arg(step.controlId));
        }
        break;
      case ScriptStep::Action::kPressKey: {
        // Sent straight to the control, without modifiers, and handled before sendEvent returns.
        QKeyEvent press(QEvent::KeyPress, step.value, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, step.value, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &release);
        break;
      }
      case ScriptStep::Action::kWait:
        // The condition never holds, so the loop runs for the whole wait.
        ProcessEventsUntil([] { return false; }, step.value);
        break;
    }
  }
}

void Harness::AnswerNextBox(int answer) { boxAnswers_.push_back(answer); }

int Harness::Show(QWidget* /*parent*/, const BoxRequest& request) {
  // Default: the preselected answer when the buttons offer it, else the first one they offer.
  int answer = OffersAnswer(request.buttons, request.defaultAnswer) ? request.defaultAnswer
                                                                    : FirstAnswer(request.buttons);
  if (!boxAnswers_.empty()) {
    answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    // A queued answer that is not offered is still returned, with a failure recorded.
    if (!OffersAnswer(request.buttons, answer)) {
      Fail(QStringLiteral("box \"%1\" has no answer %2").arg(request.text).arg(answer));
    }
  }
  boxes_.push_back({request, answer});
  return answer;
}

void Harness::AnswerNextFileDialog(std::optional<QString> path) {
  fileAnswers_.push_back(std::move(path));
}

std::optional<QString> Harness::AskForFile(QWidget* /*parent*/, const FileDialogRequest& request) {
  // Recorded before answering, so an unscripted dialog is listed too.
  fileDialogs_.push_back(request);
  if (fileAnswers_.empty()) {
    Fail(QStringLiteral("unscripted file dialog \"%1\"").arg(request.caption));
    return std::nullopt;
  }
  std::optional<QString> answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  // Only a chosen path of a save dialog gets the default extension; a cancel stays nullopt.
  if (answer && request.save) return WithDefaultExtension(*answer, request.defaultExtension);
  return answer;
}

QString Harness::ScreenshotPath(const DialogTemplate& dialogTemplate) const {
  // Root "shots", program "app", id 101 and name "ABOUT" give "shots/app/101-ABOUT.png".
  return QStringLiteral("%1/%2/%3-%4.png")
      .arg(screenshotRoot_, program_)
      .arg(dialogTemplate.id)
      .arg(ToQString(dialogTemplate.name));
}

void Harness::CheckLabels(QWidget& window) {
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    // A label with a buddy is skipped.
    if (label->buddy() == nullptr && HasMnemonic(label->text())) {
      Fail(QStringLiteral("label %1 in %2 shows \"%3\"")
               .arg(label->objectName(), window.objectName(), label->text()));
    }
  }
}

QStringList Harness::TemplatesLargerThan(const TemplateRegistry& registry, QSize screen) {
  QStringList larger;
  for (const DialogTemplate* dialogTemplate : registry.templates) {
    Dialog dialog(*dialogTemplate);
    // The larger of both hints in each dimension; either dimension over the screen's counts.
    const QSize size = dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
    if (size.width() > screen.width() || size.height() > screen.height()) {
      larger.append(QStringLiteral("%1 %2x%3")
                        .arg(dialog.objectName())
                        .arg(size.width())
                        .arg(size.height()));
    }
  }
  return larger;
}

QString Harness::PhotographWindow(QWidget& window, const QString& name) {
  const QString folder = QStringLiteral("%1/%2").arg(screenshotRoot_, program_);
  const QString path = QStringLiteral("%1/%2.png").arg(folder, name);
  // Pending layout and paint events run before the grab.
  QCoreApplication::processEvents();
  CheckLabels(window);
  if (!QDir().mkpath(folder) || !window.grab().save(path)) {
    Fail(QStringLiteral("cannot save %1").arg(path));
    return {};
  }
  return path;
}

QStringList Harness::PhotographEveryTemplate(const TemplateRegistry& registry,
                                             const TextOverlay* overlay) {
  QStringList written;
  // The folder is made once; if it cannot be, nothing is photographed.
  if (!QDir().mkpath(QStringLiteral("%1/%2").arg(screenshotRoot_, program_))) {
    Fail(QStringLiteral("cannot make the screenshot folder under %1").arg(screenshotRoot_));
    return written;
  }
  for (const DialogTemplate* dialogTemplate : registry.templates) {
    Dialog dialog(*dialogTemplate);
    // The overlay's texts are set before the dialog shows.
    if (overlay != nullptr) ApplyOverlay(dialog, *overlay);
    dialog.show();
    // Lets the shown dialog lay out before its children are checked and grabbed.
    QCoreApplication::processEvents();
    for (const ControlEntry& entry : dialogTemplate->controls) {
      if (dialog.findChild<QWidget*>(ControlObjectName(entry.id)) == nullptr) {
        Fail(QStringLiteral("control %1 missing in %2").arg(entry.id).arg(dialog.objectName()));
      }
    }
    CheckLabels(dialog);
    const QString path = ScreenshotPath(*dialogTemplate);
    if (dialog.grab().save(path)) {
      written.append(path);
    } else {
      Fail(QStringLiteral("cannot save %1").arg(path));
    }
    // Each dialog is ended before the next template is opened.
    dialog.QDialog::done(kIdCancel);
  }
  return written;
}

}  // namespace vantor::ui::testing
