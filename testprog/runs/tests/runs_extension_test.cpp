// The status bars and run commands joined to Probex's frame through its
// extension seam, over scripted libraries.
#include "testprog/runs/runs_extension.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>

#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/user_settings_file.h"
#include "testprog/command_ids.h"
#include "testprog/probex_frame.h"
#include "testprog/runs/runs_templates.h"
#include "testprog/runs/tests/fake_runs_library.h"
#include "testprog/status/tests/fake_status_library.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::testprog {
namespace {

using testing::FakeRunsLibrary;
using testing::FakeStatusLibrary;
using ui::testing::Click;
using ui::testing::Harness;

TEST(RunsExtension, JoinsTheBarsAndCommandsToTheFrame) {
  ui::testing::UserSettingsFile settings;
  Harness harness(QStringLiteral("Probex"), QString());
  FakeRunsLibrary runs;
  FakeStatusLibrary status;
  RunsExtension extension(runs, status);
  {
    ProbexFrame frame(extension.Extensions());
    ASSERT_TRUE(frame.Create());
    ASSERT_NE(extension.commands(), nullptr);
    EXPECT_FALSE(extension.positionDock()->isVisible());

    frame.show();
    EXPECT_TRUE(frame.Commands().Invoke(command::kViewPositionBar));
    EXPECT_TRUE(frame.Commands().Invoke(command::kViewStatusBar));
    frame.Commands().UpdateAll();
    EXPECT_TRUE(frame.Commands().Action(command::kViewPositionBar)->isChecked());
    EXPECT_TRUE(extension.cncStatusDock()->isVisible());
    // With both bars the frame still fits a screen of 1024 x 768: the bars
    // scroll inside their docks.
    const QSize smallest = frame.minimumSizeHint();
    EXPECT_LE(smallest.width(), 1024);
    EXPECT_LE(smallest.height(), 768);
    frame.resize(1024, 768);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.size(), QSize(1024, 768));
    // The empty view gives way: the status bar's dock reaches the frame's
    // left edge, as the position bar's does.
    EXPECT_FALSE(frame.centralWidget()->isVisible());
    EXPECT_EQ(extension.cncStatusDock()->x(), extension.positionDock()->x());
    EXPECT_GT(extension.cncStatusDock()->width(), 900);

    runs.configuration.EntryCount = 2;
    harness.ExpectModal(kInitialiseTemplate, {Click(initialise::kFile), Click(ui::kIdOk)});
    EXPECT_TRUE(frame.Commands().Invoke(command::kInitialize));
    EXPECT_TRUE(frame.Library().initialised);
    EXPECT_EQ(frame.Library().axisCount, 2);
    frame.Commands().UpdateAll();
    EXPECT_TRUE(frame.Commands().Action(command::kInitialize)->isChecked());

    // The frame's own reset tells the bars: the kernel is at 100 % after
    // a reset, so the timer sends nothing and the slider stays there.
    extension.Extensions().onResetSucceeded();
    extension.Extensions().onTimer();
    EXPECT_TRUE(status.overrides.empty());
    EXPECT_EQ(extension.commands()->bars().positionBar().sliderPosition(), 100);

    harness.ExpectModal(kExitTemplate, {Click(1149), Click(ui::kIdOk)});
    EXPECT_TRUE(frame.Commands().Invoke(command::kExitLibrary));
    EXPECT_FALSE(frame.Library().initialised);
    EXPECT_EQ(frame.Library().axisCount, 0);

    // Without bars the view is back.
    EXPECT_TRUE(frame.Commands().Invoke(command::kViewPositionBar));
    EXPECT_TRUE(frame.Commands().Invoke(command::kViewStatusBar));
    EXPECT_TRUE(frame.centralWidget()->isVisible());
  }
  // The frame is gone, and what the extension made for it with it.
  EXPECT_EQ(extension.commands(), nullptr);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join("\n").toStdString();
}

// A reset ends the path test before it asks the library, so a refused
// reset ends it as well; only a reset that succeeded moves the slider.
TEST(RunsExtension, AResetEndsThePathTestWhateverTheLibraryAnswers) {
  ui::testing::UserSettingsFile settings;
  Harness harness(QStringLiteral("Probex"), QString());
  int before = 0;
  int succeeded = 0;
  ProbexExtensions extensions;
  extensions.beforeReset = [&] { ++before; };
  extensions.onResetSucceeded = [&] { ++succeeded; };
  ProbexFrame frame(std::move(extensions));
  ASSERT_TRUE(frame.Create());
  // Nothing initialised the library in this process: the reset is refused.
  EXPECT_TRUE(frame.Commands().Invoke(command::kReset));
  EXPECT_EQ(before, 1);
  EXPECT_EQ(succeeded, 0);
  ASSERT_EQ(harness.Boxes().size(), 1u);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join("\n").toStdString();
}

}  // namespace
}  // namespace vantor::testprog
