/*
 * Exercises the UI test harness on the sample dialogs. It photographs every registered template to
 * PNG files, ends unscripted or stuck modals with recorded failures, scripts nested modals by
 * template id, and records message boxes with their answers. Each test builds a Harness first;
 * while it exists, dialogs, boxes and failures go to it and are read back through Failures, Boxes
 * and similar accessors. A script is a list of clicks run against the modal in order. ArmFallback
 * bounds each modal test so that a harness bug fails the test instead of hanging it.
 */
#include "platform/ui/testing/harness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_dialog.h"

namespace vantor::ui::sample {
namespace {

using ui::testing::Click;
using ui::testing::Harness;

// A test's own last resort: should the harness fail to end a modal, the
// test ends it long after the harness should have and fails instead of
// hanging.
constexpr int kTestFallbackMs = 60000;

// The dialog is the timer's context object, so the lambda never runs once the dialog is gone. The
// qualified QDialog::done call uses QDialog's own implementation, not any override in Dialog, and
// ends the modal with -1.
void ArmFallback(Dialog& dialog) {
  QTimer::singleShot(kTestFallbackMs, &dialog, [&dialog] {
    ADD_FAILURE() << "the harness left a modal open";
    dialog.QDialog::done(-1);
  });
}

// VANTOR_UI_SCREENSHOT_DIR is a macro that must be defined at build time.
QString ScreenshotRoot() { return QStringLiteral(VANTOR_UI_SCREENSHOT_DIR); }

TEST(Harness, PhotographsEveryTemplateOfTheRegistry) {
  Harness harness(QStringLiteral("sample"), ScreenshotRoot());
  const TemplateRegistry& registry = SampleRegistry();
  for (const DialogTemplate* dialogTemplate : registry.templates) {
    // Old screenshots are removed first, so the image checks below only see files written by this
    // run.
    QFile::remove(harness.ScreenshotPath(*dialogTemplate));
  }
  const QStringList written = harness.PhotographEveryTemplate(registry);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  // One path per template, in registry order; the first, template 140, is written as
  // "<root>/sample/140-every-kind.png".
  ASSERT_EQ(written.size(), static_cast<qsizetype>(registry.templates.size()));
  EXPECT_EQ(written[0], ScreenshotRoot() + QStringLiteral("/sample/140-every-kind.png"));
  for (const QString& path : written) {
    const QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    // A width above 50 pixels rules out an empty or degenerate grab.
    EXPECT_GT(image.width(), 50) << path.toStdString();
  }
}

// A modal nobody scripted is ended at once, as a failure, even when it
// refuses Cancel.
TEST(Harness, UnscriptedModalFailsInsteadOfHanging) {
  Harness harness(QStringLiteral("sample"), QString());
  SampleValues values;
  SampleDialog dialog(values);
  // With cancelRefused set, the sample dialog ignores Cancel, so the harness has to end it some
  // other way; the run still reports kIdCancel.
  dialog.cancelRefused = true;
  ArmFallback(dialog);
  EXPECT_EQ(dialog.RunModal(), kIdCancel);
  ASSERT_EQ(harness.Failures().size(), 1);
  // The failure text names the dialog as "tpl" followed by its template id.
  EXPECT_EQ(harness.Failures()[0], QStringLiteral("unscripted modal tpl140"));
}

TEST(Harness, ModalStillOpenAfterItsScriptFails) {
  Harness harness(QStringLiteral("sample"), QString());
  // Sets the grace the harness allows a scripted modal after its last step. Because Cancel is
  // refused, the dialog outlives that grace, and the harness ends it with exactly one failure.
  harness.SetScriptedModalGrace(200);
  SampleValues values;
  SampleDialog dialog(values);
  dialog.cancelRefused = true;
  ArmFallback(dialog);
  EXPECT_EQ(harness.RunScripted(dialog, {Click(kIdCancel)}), kIdCancel);
  ASSERT_EQ(harness.Failures().size(), 1);
  EXPECT_EQ(harness.Failures()[0], QStringLiteral("tpl140 stayed open after its script"));
}

// A dialog that opens a nested modal and shows a box from its handler.
class NestingDialog : public Dialog {
 public:
  // Built on the every-kind template, so kCheck and kRadioFirst exist as controls.
  NestingDialog() : Dialog(EveryKindTemplate()) {}
  int nestedCode = 0;
  int boxAnswer = 0;

 protected:
  // Only clicks are handled. The check box opens the second bar's template as a nested modal owned
  // by this dialog. The first radio button shows a Yes/No/Cancel question box with No preselected.
  // Every path returns false.
  bool OnNotify(const ControlNotification& notification) override {
    if (notification.kind != NotificationKind::kClicked) return false;
    if (notification.controlId == kCheck) {
      Dialog nested(*FindTemplate(SampleRegistry(), kSecondBarTemplate), this);
      nestedCode = nested.RunModal();
    } else if (notification.controlId == kRadioFirst) {
      boxAnswer = ShowBox(this, {.caption = QStringLiteral("Hinweis"),
                                 .text = QStringLiteral("Weiter?"),
                                 .icon = BoxIcon::kQuestion,
                                 .buttons = BoxButtons::kYesNoCancel,
                                 .defaultAnswer = kAnswerNo});
    }
    return false;
  }
};

TEST(Harness, ScriptsNestedModalsByTemplate) {
  Harness harness(QStringLiteral("sample"), QString());
  NestingDialog dialog;
  ArmFallback(dialog);
  // The expectation is keyed by template id and is taken when the nested modal opens from inside
  // the outer script's Click(kCheck).
  harness.ExpectModal(kSecondBarTemplate, {Click(kIdOk)});
  EXPECT_EQ(harness.RunScripted(dialog, {Click(kCheck), Click(kIdCancel)}), kIdCancel);
  // The nested modal's result comes back to the handler, which shows the scripted kIdOk click ran
  // inside it.
  EXPECT_EQ(dialog.nestedCode, kIdOk);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

TEST(Harness, NestedModalWithoutScriptFails) {
  Harness harness(QStringLiteral("sample"), QString());
  NestingDialog dialog;
  ArmFallback(dialog);
  // The outer dialog runs through RunModal and is scripted by ExpectModal, but nothing scripts the
  // nested template 146. The harness therefore ends it with kIdCancel and records "unscripted
  // modal tpl146".
  harness.ExpectModal(kEveryKindTemplate, {Click(kCheck), Click(kIdCancel)});
  EXPECT_EQ(dialog.RunModal(), kIdCancel);
  EXPECT_EQ(dialog.nestedCode, kIdCancel);
  EXPECT_TRUE(harness.Failures().contains(QStringLiteral("unscripted modal tpl146")));
}

// Boxes are recorded whole; without a scripted answer they take their
// preselected button.
TEST(Harness, RecordsBoxesAndAnswersThem) {
  Harness harness(QStringLiteral("sample"), QString());
  NestingDialog dialog;
  dialog.show();
  // Command sends the radio button's click to OnNotify, which opens the box.
  dialog.Command(kRadioFirst);
  // No answer is queued, so the box takes its defaultAnswer, kAnswerNo.
  EXPECT_EQ(dialog.boxAnswer, kAnswerNo);
  harness.AnswerNextBox(kAnswerYes);
  dialog.Command(kRadioFirst);
  EXPECT_EQ(dialog.boxAnswer, kAnswerYes);

  ASSERT_EQ(harness.Boxes().size(), 2u);
  const ui::testing::RecordedBox& box = harness.Boxes()[0];
  EXPECT_EQ(box.request.caption, QStringLiteral("Hinweis"));
  EXPECT_EQ(box.request.text, QStringLiteral("Weiter?"));
  EXPECT_EQ(box.request.icon, BoxIcon::kQuestion);
  EXPECT_EQ(box.request.buttons, BoxButtons::kYesNoCancel);
  EXPECT_EQ(box.request.defaultAnswer, kAnswerNo);
  EXPECT_EQ(box.answer, kAnswerNo);
  EXPECT_EQ(harness.Boxes()[1].answer, kAnswerYes);

  // An answer the box does not offer is a failing script.
  harness.AnswerNextBox(kAnswerRetry);
  dialog.Command(kRadioFirst);
  // kYesNoCancel offers no Retry button, so the harness records exactly one failure.
  EXPECT_EQ(harness.Failures().size(), 1);
}

// FirstAnswer gives the first button of each set, for example Yes for kYesNo. OffersAnswer rejects
// Cancel for kYesNo and answer 0 for kOk.
TEST(Box, ButtonSetsAndTheirFirstAnswer) {
  EXPECT_EQ(FirstAnswer(BoxButtons::kOk), kAnswerOk);
  EXPECT_EQ(FirstAnswer(BoxButtons::kYesNo), kAnswerYes);
  EXPECT_EQ(FirstAnswer(BoxButtons::kRetryCancel), kAnswerRetry);
  EXPECT_TRUE(OffersAnswer(BoxButtons::kYesNoCancel, kAnswerCancel));
  EXPECT_FALSE(OffersAnswer(BoxButtons::kYesNo, kAnswerCancel));
  EXPECT_FALSE(OffersAnswer(BoxButtons::kOk, 0));
}

}  // namespace
}  // namespace vantor::ui::sample
