// The parts' commands as the program runs them: each plugged command id,
// invoked through the view's command table, opens its dialog or sheet or
// shows its box; the sheets' pages show the program's English set; a bus
// scan refuses the program's close while it runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "config/command_ids.h"
#include "config/commissioning/commissioning_commands.h"
#include "config/commissioning/commissioning_templates.h"
#include "config/controller/controller_templates.h"
#include "config/controller_flags.h"
#include "config/current_ini_file.h"
#include "config/figures/test_figures_template.h"
#include "config/sheets/configuration_commands.h"
#include "config/sheets/sheet_texts.h"
#include "config/sheets/small_dialogs.h"
#include "config/sheets/templates.h"
#include "config/status_log/status_log_viewer.h"
#include "config/strings.h"
#include "platform/os/runtime_dir.h"
#include "config/tests/app_fixture.h"
#include "config/view_commands.h"
#include "paramfile/typed_access.h"
#include "platform/ui/log_view.h"
#include "platform/ui/testing/script_step.h"

namespace vantor::corvel::testing {
namespace {

using ui::testing::Click;
using ui::testing::ScriptStep;
using ui::testing::SetText;

// The object names of the modal windows as they show.
class ModalLog final : public QObject {
 public:
  ModalLog() { QApplication::instance()->installEventFilter(this); }
  ~ModalLog() override { QApplication::instance()->removeEventFilter(this); }
  QStringList names;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow() &&
        widget->isModal()) {
      names.append(widget->objectName());
    }
    return false;
  }
};

QString Tpl(int templateId) { return QStringLiteral("tpl%1").arg(templateId); }

struct PluggedCase {
  int commandId;
  QString modal;  // the dialog or sheet that opens; empty for none
  std::vector<ScriptStep> steps;
  QStringList boxes;   // the boxes' texts in order, German
  bool ready = false;  // the controller initialised, reset and homed
};

// The library's error box for a call before its initialisation.
const QString kLibraryNotInitialised = QStringLiteral("Fehlercode 3-2324-2 von LINKORA.DLL");

std::vector<PluggedCase> PluggedCases() {
  const std::vector<ScriptStep> cancel{Click(ui::kIdCancel)};
  return {
      {kCommandAxesSheet, QStringLiteral("DUZDlg1"), cancel, {}},
      {kCommandInitialisationKind, Tpl(config::kInitKindDialog), cancel, {}},
      {kCommandTechnologySheet,
       QStringLiteral("DUZDlg2"),
       cancel,
       {ProgramString(kStringTechnologyHint)}},
      {kCommandVelocitySheet, QStringLiteral("DUZDlg3"), cancel, {}},
      {kCommandCanSheet, QStringLiteral("DUZDlg4"), cancel, {ProgramString(kStringCanHint)}},
      {kCommandRemark, Tpl(config::kRemarksDialog), cancel, {}},
      {kCommandHandwheel, Tpl(config::kHandwheelDialog), cancel, {}},
      {kCommandStatusLog,
       Tpl(config::status_log::kViewerTemplateId),
       {Click(config::status_log::kQuit)},
       {}},
      {kCommandSdo, Tpl(config::kSdoDialogTemplate), cancel, {}},
      {kCommandConverterAddress,
       Tpl(config::kSdoDialogTemplate),
       cancel,
       {QString::fromStdString(config::kKebAddressDone.german)}},
      {kCommandConverterBaudRate, QStringLiteral("DUZDlg6"), cancel, {}},
      // "No" is preselected: the question is all.
      {kCommandBusOptimisation, {}, {}, {ProgramString(kStringMeasureLatency)}},
      // The controller's commands reach the library, here without a kernel;
      // the test figures read the destination as they open.
      {kCommandTestFigures,
       Tpl(figures::kTestFiguresTemplate),
       {Click(figures::kClose)},
       {kLibraryNotInitialised},
       true},
      {kCommandReset, {}, {}, {kLibraryNotInitialised}},
      {kCommandHomingAll, Tpl(kHomingTemplate), {}, {}, true},
      {kCommandHomingAll + 1, Tpl(kHomingTemplate), {}, {}, true},
      {kCommandHomingAll + 2, Tpl(kHomingTemplate), {}, {}, true},
      {kCommandHomingAll + 3, Tpl(kHomingTemplate), {}, {}, true},
      {kCommandHomingAll + 4, Tpl(kHomingTemplate), {}, {}, true},
      {kCommandHomingAll + 5, Tpl(kHomingTemplate), {}, {}, true},
      {kCommandHomingC, Tpl(kHomingTemplate), {}, {}, true},
      {kCommandLeaveLimitSwitches, {}, {}, {kLibraryNotInitialised}, true},
      {kCommandDiagnosis, {}, {}, {}},
      // Ends by itself: the new document has no handling axes.
      {kCommandTestHandlingAxes,
       Tpl(kHandlingAxisTestTemplate),
       {},
       {QStringLiteral("Keine Handlingachsen")}},
      {kCommandSoftwareVersion,
       {},
       {},
       {QStringLiteral("Vantor CAN-CNC-Control\n\nMotion Control Version: ")}},
  };
}

// Every plugged command with a handler has a case here.
TEST(PluggedCommands, EveryHandlerIsTested) {
  for (const PluggedCommand& command : PluggedViewCommands()) {
    // The bus scan writes into the view; a test of its own follows.
    if (command.handler == nullptr || command.commandId == kCommandBusScan) continue;
    const auto cases = PluggedCases();
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const PluggedCase& c) {
      return c.commandId == command.commandId;
    })) << command.commandId;
  }
}

TEST_F(AppTest, EachPluggedCommandOpensItsDialogOrShowsItsBox) {
  // The software version asks the CAN driver, whose opening makes the
  // namespace's runtime folder: a namespace of the test's own, removed after.
  const std::string ownNamespace = "corvel-plugged-" + std::to_string(::getpid());
  ::setenv("VANTOR_NAMESPACE", ownNamespace.c_str(), 1);
  ProvideHelpAndTexts();
  ASSERT_TRUE(Start());
  for (const PluggedCase& c : PluggedCases()) {
    SCOPED_TRACE(c.commandId);
    Flags().controllerInitialised.store(c.ready);
    Flags().controllerResetDone.store(c.ready);
    Flags().Homed(HomedAxis::kAll).store(c.ready);
    ModalLog modals;
    ForgetBoxes();
    if (!c.modal.isEmpty()) harness_->ExpectModalNamed(c.modal, c.steps);
    ASSERT_TRUE(Frame().Commands().Invoke(c.commandId));
    EXPECT_EQ(modals.names, c.modal.isEmpty() ? QStringList{} : QStringList{c.modal});
    const QStringList shown = NewBoxTexts();
    EXPECT_EQ(shown.size(), c.boxes.size()) << shown.join(u'|').toStdString();
    for (qsizetype i = 0; i < std::min(shown.size(), c.boxes.size()); ++i) {
      EXPECT_TRUE(shown[i].startsWith(c.boxes[i])) << shown[i].toStdString();
    }
    EXPECT_FALSE(app_->Document().IsModified());
  }
  Flags().ClearHoming();
  Flags().controllerResetDone.store(false);
  os::RemoveRuntimeDirectoryIfUnused();
  ::unsetenv("VANTOR_NAMESPACE");
}

// The test figures' homing button homes all axes in the homing dialog.
TEST_F(AppTest, TheTestFiguresHomingButtonOpensTheHomingDialog) {
  ASSERT_TRUE(Start());
  Flags().controllerInitialised.store(true);
  Flags().controllerResetDone.store(true);
  Flags().Homed(HomedAxis::kAll).store(true);
  ModalLog modals;
  harness_->ExpectModal(figures::kTestFiguresTemplate,
                        {Click(figures::kHoming), Click(figures::kClose)});
  // Without a kernel the homing request fails at once and ends the dialog.
  harness_->ExpectModal(kHomingTemplate, {});
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandTestFigures));
  EXPECT_EQ(modals.names, (QStringList{Tpl(figures::kTestFiguresTemplate), Tpl(kHomingTemplate)}));
  Flags().ClearHoming();
  Flags().controllerResetDone.store(false);
}

// A sheet or dialog that changes a value makes the document modified, and
// the next controller test restarts the link with the change.
TEST_F(AppTest, AChangeByAPluggedDialogModifiesTheDocumentAndRestartsTheLink) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Link().InitCncControl(&app_->Document()));
  harness_->ExpectModal(config::kRemarksDialog,
                        {SetText(1101, QStringLiteral("Fräse 7")), Click(ui::kIdOk)});
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandRemark));
  EXPECT_TRUE(app_->Document().IsModified());
  // The view shows the document's text again, with the new remark.
  EXPECT_TRUE(ViewText().endsWith(
      QStringLiteral("Bemerkung          : Fräse 7\nLetzte Bearbeitung : unbekannt\n"
                     "--------------------------------------------------------------------\n")))
      << ViewText().toStdString();
  ASSERT_TRUE(Link().InitCncControl(&app_->Document()));
  EXPECT_EQ(library_.mctlExits, 1);
  EXPECT_EQ(library_.mctlInitializePaths.size(), 2u);
  EXPECT_TRUE(ConfigChangedFlag().load());
}

// The scan sets the program's flag through its host: the frame refuses to
// close until it ends.
TEST_F(AppTest, TheBusScanRefusesTheProgramsCloseAndEscapeEndsIt) {
  ASSERT_TRUE(Start());
  bool closeRefused = false;
  bool scanFlagSeen = false;
  // Both are handled while the scan drains its queue.
  QTimer::singleShot(0, &Frame(), [&] {
    scanFlagSeen = Flags().busScanRunning.load();
    closeRefused = !Frame().close();
    QApplication::postEvent(&Frame().View().Log(),
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  });
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandBusScan));
  EXPECT_TRUE(scanFlagSeen);
  EXPECT_TRUE(closeRefused);
  EXPECT_TRUE(Frame().isVisible());
  EXPECT_TRUE(BoxTexts().contains(QStringLiteral("Exit not allow during bus-scanning")));
  EXPECT_FALSE(Flags().busScanRunning.load());
  EXPECT_TRUE(ViewText().contains(QStringLiteral("Scanning CAN bus (Abort with ESCAPE)...")));
  EXPECT_TRUE(ViewText().contains(QStringLiteral("Scanning arborted by user !")))
      << ViewText().toStdString();
  EXPECT_EQ(library_.cpctlInitializePaths.size(), 1u);
  EXPECT_EQ(library_.cpctlExits, 1);
  EXPECT_TRUE(Frame().close());
}

// In English the sheets' pages show the program's English set.
TEST_F(AppTest, InEnglishTheSheetsPagesShowTheProgramsEnglishSet) {
  ProvideHelpAndTexts();
  Provide(kEnglishSetName);
  StoreLanguage(1);
  ASSERT_TRUE(Start());
  ASSERT_NE(EnglishSet(), nullptr);
  EXPECT_EQ(config::SheetEnglishSet(), EnglishSet());
  auto sheet = config::MakeDUZDlg2(*app_->Document().IniFile());
  EXPECT_EQ(sheet->Page(0).windowTitle(), QStringLiteral("Circle interpolation"));
  config::CHandwheelDlg handwheel(*app_->Document().IniFile());
  EXPECT_EQ(handwheel.windowTitle(), QStringLiteral("Handwheel"));
  app_->ExitInstance();
  app_.reset();
  EXPECT_EQ(config::SheetEnglishSet(), nullptr);
}

}  // namespace
}  // namespace vantor::corvel::testing
