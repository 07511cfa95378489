/*
 * Turns a BoxRequest into a Qt message box through the default sink, and sends ShowBox, Beep and
 * file requests to whichever sink is installed. The button table lists each BoxButtons value with
 * its answers in display order. SetOf finds a row, and FirstAnswer and OffersAnswer read the same
 * row. The current sink is a file-level pointer that starts at the Qt sink; ScopedBoxSink swaps it
 * in and restores it.
 */
#include "platform/ui/box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <utility>

#include "platform/ui/file_dialog.h"

namespace vantor::ui {
namespace {

// One row of the button table. Unused slots hold 0, so every row has three entries.
struct ButtonSet {
  BoxButtons buttons;
  std::array<int, 3> answers;  // in display order, 0 where unused
};

constexpr std::array<ButtonSet, 5> kButtonSets = {{
    {BoxButtons::kOk, {kAnswerOk, 0, 0}},
    {BoxButtons::kOkCancel, {kAnswerOk, kAnswerCancel, 0}},
    {BoxButtons::kYesNo, {kAnswerYes, kAnswerNo, 0}},
    {BoxButtons::kYesNoCancel, {kAnswerYes, kAnswerNo, kAnswerCancel}},
    {BoxButtons::kRetryCancel, {kAnswerRetry, kAnswerCancel, 0}},
}};

// Searches the table in order. A value missing from the table yields the kOk row, so such a
// request shows a single OK button.
const ButtonSet& SetOf(BoxButtons buttons) {
  for (const ButtonSet& set : kButtonSets) {
    if (set.buttons == buttons) return set;
  }
  return kButtonSets[0];
}

// Answer 0 or any unknown value gives NoButton.
QMessageBox::StandardButton StandardButtonOf(int answer) {
  switch (answer) {
    case kAnswerOk: return QMessageBox::Ok;
    case kAnswerCancel: return QMessageBox::Cancel;
    case kAnswerRetry: return QMessageBox::Retry;
    case kAnswerYes: return QMessageBox::Yes;
    case kAnswerNo: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}

QMessageBox::Icon QtIconOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kInformation: return QMessageBox::Information;
    case BoxIcon::kExclamation: return QMessageBox::Warning;
    case BoxIcon::kStop: return QMessageBox::Critical;
    case BoxIcon::kQuestion: return QMessageBox::Question;
    case BoxIcon::kNone: break;
  }
  return QMessageBox::NoIcon;
}

class QtBoxSink final : public BoxSink {
 public:
  // Adds the set's buttons in table order and preselects the requested default when the set offers
  // it, otherwise the set's first answer. Example: kYesNo with defaultAnswer kAnswerCancel
  // preselects Yes, since Cancel is not in the set.
  int Show(QWidget* parent, const BoxRequest& request) override {
    QMessageBox box(QtIconOf(request.icon), request.caption, request.text, QMessageBox::NoButton,
                    parent);
    const ButtonSet& set = SetOf(request.buttons);
    for (int answer : set.answers) {
      if (answer != 0) box.addButton(StandardButtonOf(answer));
    }
    const int preselected =
        OffersAnswer(request.buttons, request.defaultAnswer) ? request.defaultAnswer
                                                             : FirstAnswer(request.buttons);
    box.setDefaultButton(StandardButtonOf(preselected));
    // The return value of exec is not used; the answer comes from clickedButton, compared with
    // each added standard button.
    box.exec();
    for (int answer : set.answers) {
      if (answer != 0 && box.clickedButton() == box.button(StandardButtonOf(answer))) return answer;
    }
    // Closed without a button: Escape's answer where the set has Cancel.
    return OffersAnswer(request.buttons, kAnswerCancel) ? kAnswerCancel : preselected;
  }
  std::optional<QString> AskForFile(QWidget* parent, const FileDialogRequest& request) override {
    return RunQtFileDialog(parent, request);
  }
  void Beep() override { QApplication::beep(); }
};

QtBoxSink qtBoxSink;
// Every free function here calls through this pointer; only ScopedBoxSink changes it.
BoxSink* currentSink = &qtBoxSink;

}  // namespace

int FirstAnswer(BoxButtons buttons) { return SetOf(buttons).answers[0]; }

// 0 is refused up front because the unused table slots also hold 0 and would otherwise match.
bool OffersAnswer(BoxButtons buttons, int answer) {
  if (answer == 0) return false;
  for (int offered : SetOf(buttons).answers) {
    if (offered == answer) return true;
  }
  return false;
}

BoxSink& CurrentBoxSink() { return *currentSink; }

int ShowBox(QWidget* parent, const BoxRequest& request) {
  return currentSink->Show(parent, request);
}

void Beep() { currentSink->Beep(); }

// std::exchange installs the new sink and keeps the old one in one step. Scopes must end in
// reverse order of creation for each destructor to restore the right sink.
ScopedBoxSink::ScopedBoxSink(BoxSink& sink) : previous_(std::exchange(currentSink, &sink)) {}

ScopedBoxSink::~ScopedBoxSink() { currentSink = previous_; }

}  // namespace vantor::ui
