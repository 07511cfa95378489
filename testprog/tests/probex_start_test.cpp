/*
 * Starts the Probex application through InitInstance against a user settings file and checks the
 * main frame it builds. With no saved placement the frame opens maximised over a default normal
 * rectangle, and the exit command run inside the event loop writes that placement and the bar
 * state back to the settings. A saved placement is applied as stored, and the ProbexExtensions
 * hooks passed to the constructor are called: bar creation at start, the timer callback and
 * command handlers by id. A bar creation that reports failure makes the start fail and leaves no
 * frame.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTimer>

#include "platform/os/settings.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/user_settings_file.h"
#include "platform/ui/window_placement.h"
#include "testprog/command_ids.h"
#include "testprog/probex_app.h"
#include "testprog/probex_frame.h"
#include "testprog/probex_settings.h"

namespace vantor::testprog {
namespace {

TEST(ProbexStart, WithoutPlacementMaximisedAtTheDefaultRectangleAndWrittenBackOnExit) {
  ui::testing::UserSettingsFile settings;
  ui::testing::Harness harness(QStringLiteral("Probex"), QStringLiteral(VANTOR_SCREENSHOT_DIR));
  ProbexApplication probex;
  ASSERT_TRUE(probex.InitInstance());
  ProbexFrame& frame = *probex.Frame();
  EXPECT_TRUE(probex.LibraryBoxesRegistered());
  EXPECT_TRUE(frame.isMaximized());
  // The placement read back from the window equals the default one; the following checks pin its
  // show command and rectangle.
  const ui::WindowPlacement shown = ui::WindowPlacementOf(frame, ui::WindowPlacement{});
  EXPECT_EQ(shown, ui::WindowPlacement{});
  EXPECT_EQ(shown.showCommand, 3);
  EXPECT_EQ(shown.left, 94);
  EXPECT_EQ(shown.top, 57);
  EXPECT_EQ(shown.right, 969);
  EXPECT_EQ(shown.bottom, 697);
  EXPECT_FALSE(harness.PhotographWindow(frame, QStringLiteral("frame")).isEmpty());

  // "&Beenden" from inside the event loop closes the last window, which
  // ends the program with 0.
  QApplication::setQuitOnLastWindowClosed(true);
  // Queued with zero delay, so the exit command runs once exec() has started the loop. With
  // quit-on-last-window set, closing the frame makes exec() return 0.
  QTimer::singleShot(0, &frame, [&frame] { frame.Commands().Invoke(command::kExit); });
  EXPECT_EQ(QApplication::exec(), 0);
  // Reset so that windows closed later in this process do not end the application.
  QApplication::setQuitOnLastWindowClosed(false);
  EXPECT_FALSE(frame.isVisible());

  const auto key =
      os::SettingsKey::Open(os::SettingsRoot::CurrentUser, kPlacementKey, os::SettingsAccess::Read);
  ASSERT_TRUE(key);
  // The placement is stored as separate words under kPlacementKey; the normal rectangle matches
  // the one shown at start.
  EXPECT_EQ(key->ReadWord("FLAGS"), 2u);
  EXPECT_EQ(key->ReadWord("SHOWCMD"), 3u);
  EXPECT_EQ(key->ReadWord("PTMINPOSITIONX"), 0xFFFFFFFFu);
  EXPECT_EQ(key->ReadWord("PTMAXPOSITIONY"), 0xFFFFFFFFu);
  EXPECT_EQ(key->ReadWord("RCNORMALPOSITIONLEFT"), 94u);
  EXPECT_EQ(key->ReadWord("RCNORMALPOSITIONTOP"), 57u);
  EXPECT_EQ(key->ReadWord("RCNORMALPOSITIONRIGHT"), 969u);
  EXPECT_EQ(key->ReadWord("RCNORMALPOSITIONBOTTOM"), 697u);
  EXPECT_TRUE(
      os::SettingsKey::Open(os::SettingsRoot::CurrentUser, kBarStateKey, os::SettingsAccess::Read));
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join('\n').toStdString();
}

TEST(ProbexStart, SavedPlacementIsUsedAndTheTimerAndExtensionsAreWired) {
  ui::testing::UserSettingsFile settings;
  ui::WindowPlacement saved;
  saved.showCommand = ui::kShowNormal;
  saved.left = 10;
  saved.top = 20;
  saved.right = 610;
  saved.bottom = 520;
  ASSERT_EQ(ui::WriteWindowPlacement(kPlacementKey, saved), os::OsError::Ok);

  int ticks = 0;
  int homing = 0;
  bool barsMade = false;
  ProbexExtensions extensions;
  // The lambda returns the value of the assignment, true, so bar creation succeeds and is
  // recorded.
  extensions.createBars = [&barsMade](ProbexFrame&) { return barsMade = true; };
  extensions.onTimer = [&ticks] { ++ticks; };
  extensions.commands[command::kHomingStart] = [&homing] { ++homing; };
  ProbexApplication probex(std::move(extensions));
  ASSERT_TRUE(probex.InitInstance());
  ProbexFrame& frame = *probex.Frame();
  EXPECT_TRUE(barsMade);
  EXPECT_EQ(ui::WindowPlacementOf(frame, saved), saved);

  EXPECT_TRUE(frame.Commands().Invoke(command::kHomingStart));
  EXPECT_EQ(homing, 1);
  // A command served elsewhere but not wired yet is offered and does nothing.
  EXPECT_TRUE(frame.Commands().Invoke(command::kMovement));
  EXPECT_TRUE(frame.Commands().Invoke(command::kTest));
  // The timer extension must run at least twice before the wait gives up.
  EXPECT_TRUE(ui::testing::ProcessEventsUntil([&ticks] { return ticks >= 2; }, 10000));
  frame.close();
}

TEST(ProbexStart, FailedBarCreationFailsTheStart) {
  ui::testing::UserSettingsFile settings;
  ProbexExtensions extensions;
  extensions.createBars = [](ProbexFrame&) { return false; };
  ProbexApplication probex(std::move(extensions));
  EXPECT_FALSE(probex.InitInstance());
  // A failed start leaves no frame behind.
  EXPECT_EQ(probex.Frame(), nullptr);
}

}  // namespace
}  // namespace vantor::testprog
