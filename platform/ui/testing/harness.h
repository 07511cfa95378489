// Drives dialogs headless: plays scripts on modal dialogs by control id,
// records every box, file dialog and beep, photographs templates, and ends
// any modal dialog it has no script for, as a failure, instead of waiting on
// it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSize>
#include <QStringList>
#include <span>
#include <deque>
#include <vector>

#include "platform/ui/box.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/testing/script_step.h"

class QTimer;
class QWidget;

namespace vantor::ui {
class Dialog;
class PropertySheet;
class TextOverlay;
}

namespace vantor::ui::testing {

struct RecordedBox {
  BoxRequest request;
  int answer;
};

class Harness final : public QObject, public BoxSink {
 public:
  // Screenshots go to "<screenshotRoot>/<program>/<id>-<name>.png".
  Harness(QString program, QString screenshotRoot);
  ~Harness() override;

  // The next modal dialog of that template plays these steps once it shows.
  void ExpectModal(int templateId, std::vector<ScriptStep> steps);
  // The same for a modal window known by its object name (a sheet).
  void ExpectModalNamed(const QString& objectName, std::vector<ScriptStep> steps);
  // Runs the dialog or sheet modally with a script; returns its end code.
  int RunScripted(Dialog& dialog, std::vector<ScriptStep> steps);
  int RunScripted(PropertySheet& sheet, std::vector<ScriptStep> steps);

  // How long a modal may stay open after its script has run (it may wait
  // for a worker's notification) before the harness ends it as a failure.
  static constexpr int kDefaultScriptedModalGraceMs = 10000;
  void SetScriptedModalGrace(int milliseconds) { scriptedModalGraceMs_ = milliseconds; }

  // Boxes are answered in order with these; without one, a box gets its
  // preselected answer.
  void AnswerNextBox(int answer);
  const std::vector<RecordedBox>& Boxes() const { return boxes_; }
  int Show(QWidget* parent, const BoxRequest& request) override;

  // File dialogs are answered in order with these (nothing: cancelled); one
  // without an answer is a failure, answered as cancelled.
  void AnswerNextFileDialog(std::optional<QString> path);
  const std::vector<FileDialogRequest>& FileDialogs() const { return fileDialogs_; }
  std::optional<QString> AskForFile(QWidget* parent, const FileDialogRequest& request) override;

  void Beep() override { ++beeps_; }
  int Beeps() const { return beeps_; }

  // Opens every template, checks that each control is found by its id and
  // that no label shows a literal "&" (CheckLabels), and saves a
  // screenshot; returns the files written. With an overlay the
  // dialogs show its texts (photograph English into a program folder of its
  // own, such as "corvel-en").
  QStringList PhotographEveryTemplate(const TemplateRegistry& registry,
                                      const TextOverlay* overlay = nullptr);
  QString ScreenshotPath(const DialogTemplate& dialogTemplate) const;
  // Saves a window as "<screenshotRoot>/<program>/<name>.png" after the
  // label check; returns the path (empty when it could not be saved, a
  // failure).
  QString PhotographWindow(QWidget& window, const QString& name);
  // A failure for each label of `window` that shows its mnemonic's "&" as
  // text: one with a mnemonic and no buddy to take the focus.
  void CheckLabels(QWidget& window);
  // The templates of `registry` whose dialog is larger than `screen`, each
  // as "tpl<id> <width>x<height>".
  static QStringList TemplatesLargerThan(const TemplateRegistry& registry, QSize screen);

  const QStringList& Failures() const { return failures_; }

 private:
  struct Expectation {
    QString objectName;
    std::vector<ScriptStep> steps;
  };
  void GuardModals();
  void Play(QWidget& modal, const std::vector<ScriptStep>& steps);
  void Fail(const QString& failure) { failures_.append(failure); }

  QString program_;
  QString screenshotRoot_;
  ScopedBoxSink boxSink_;
  QTimer* guard_;
  std::deque<Expectation> expected_;
  std::deque<int> boxAnswers_;
  std::vector<RecordedBox> boxes_;
  std::deque<std::optional<QString>> fileAnswers_;
  std::vector<FileDialogRequest> fileDialogs_;
  int beeps_ = 0;
  QStringList failures_;
  struct ScriptedModal {
    QPointer<QWidget> modal;
    QElapsedTimer since;  // since its script started
  };
  std::vector<ScriptedModal> scripted_;
  int scriptedModalGraceMs_ = kDefaultScriptedModalGraceMs;
};

}  // namespace vantor::ui::testing
