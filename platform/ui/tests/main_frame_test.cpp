/*
 * Builds a sample main frame from static menu, toolbar and prompt tables plus two dialog bars. The
 * tests check status-bar prompts, lookup of toolbars, bars and commands by object name, saving and
 * restoring the bar layout, a close veto, lock-key indicators and a screenshot. SampleFrame wires
 * every piece in its constructor, so each test starts from the same frame. A command id ties
 * together its menu entry, toolbar slot, prompt and the QAction named "cmd<id>".
 */
#include "platform/ui/main_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <array>

#include "platform/ui/dialog.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_templates.h"
#include "platform/ui/tests/user_settings_file.h"

namespace vantor::ui::sample {
namespace {

// Command ids shared by the menu, toolbar and prompt tables below.
constexpr int kNew = 57600;
constexpr int kOpen = 57601;
constexpr int kAbout = 57664;
// The settings key under which the bar layout is saved and read back.
constexpr std::string_view kBarKey = "Software\\Vantor\\Probex\\VantorProbex_BarSettings";

using K = MenuEntryKind;
// Popup and EndPopup enclose the entries of one menu; each label carries "&" before a letter and a
// "\t" before its shortcut text.
constexpr std::array<MenuEntry, 4> kMenu = {{
    {K::kPopup, 0, "&Datei"},
    {K::kCommand, kNew, "&Neu\tStrg+N"},
    {K::kCommand, kOpen, "Ö&ffnen...\tStrg+O"},
    {K::kEndPopup, 0, ""},
}};
// The 0 entry becomes a separator, which the toolbar test checks at index 2. kAbout has no menu
// entry or prompt here.
constexpr std::array<int, 4> kToolbar = {kNew, kOpen, 0, kAbout};
// Each prompt is "status text\ntooltip": the part before the newline goes to the status bar, and
// the part after it becomes the tooltip.
constexpr std::array<StringEntry, 2> kPrompts = {{
    {kNew, "Erstellt ein neues Dokument\nNeu"},
    {kOpen, "Öffnet ein bestehendes Dokument\nÖffnen"},
}};

// A frame with the menu, the toolbar and the two dialog bars.
struct SampleFrame {
  // Members are built in declaration order, frame first, and destroyed in reverse, so the bars go
  // before the frame that docks them.
  SampleFrame()
      : firstBar(*FindTemplate(SampleRegistry(), kFirstBarTemplate)),
        secondBar(*FindTemplate(SampleRegistry(), kSecondBarTemplate)) {
    // 128 is the menu's id, which MenuId reads back.
    frame.SetMenu({128, kMenu});
    frame.SetCommandPrompts(kPrompts);
    frame.AddToolbar(128, kToolbar);
    frame.SetIdlePrompt(QStringLiteral("Bereit"));
    frame.AddDialogBar(firstBar, Qt::TopDockWidgetArea);
    frame.AddDialogBar(secondBar, Qt::TopDockWidgetArea);
    frame.resize(800, 500);
  }
  // Each dialog bar sits in a QDockWidget named "bar<template id>"; findChild returns null when
  // there is none.
  QDockWidget* Dock(int id) {
    return frame.findChild<QDockWidget*>(QStringLiteral("bar%1").arg(id));
  }
  MainFrame frame;
  Dialog firstBar;
  Dialog secondBar;
};

TEST(MainFrame, StatusBarShowsThePromptOfTheCommandPointedAt) {
  SampleFrame sample;
  QAction* open = sample.frame.Commands().Action(kOpen);
  EXPECT_EQ(sample.frame.StatusText(), QStringLiteral("Bereit"));
  open->showStatusText(&sample.frame);
  EXPECT_EQ(sample.frame.StatusText(), QStringLiteral("Öffnet ein bestehendes Dokument"));
  EXPECT_EQ(open->toolTip(), QStringLiteral("Öffnen"));
  // An empty status tip brings back the idle prompt "Bereit".
  QStatusTipEvent left{QString()};
  QCoreApplication::sendEvent(&sample.frame, &left);
  EXPECT_EQ(sample.frame.StatusText(), QStringLiteral("Bereit"));
}

TEST(MainFrame, ToolbarAndBarsAreFoundByName) {
  SampleFrame sample;
  auto* toolbar = sample.frame.findChild<QToolBar*>(QStringLiteral("bar128"));
  ASSERT_NE(toolbar, nullptr);
  ASSERT_EQ(toolbar->actions().size(), 4);
  EXPECT_TRUE(toolbar->actions()[2]->isSeparator());
  // The toolbar's buttons are the frame's command actions, found by the name "cmd<id>".
  EXPECT_EQ(toolbar->actions()[3], sample.frame.findChild<QAction*>(QStringLiteral("cmd57664")));
  ASSERT_NE(sample.Dock(kFirstBarTemplate), nullptr);
  // The same control id in both bars, each found through its own bar.
  EXPECT_NE(sample.firstBar.Control(kSharedControlId), sample.secondBar.Control(kSharedControlId));
  EXPECT_EQ(sample.frame.MenuId(), 128);
}

// Hidden and moved bars come back as they were left.
TEST(MainFrame, BarStateRoundTrip) {
  testing::UserSettingsFile settings;
  {
    SampleFrame sample;
    sample.frame.show();
    sample.Dock(kSecondBarTemplate)->hide();
    sample.frame.addDockWidget(Qt::LeftDockWidgetArea, sample.Dock(kFirstBarTemplate));
    ASSERT_EQ(sample.frame.SaveBarState(kBarKey), os::OsError::Ok);
  }
  SampleFrame restored;
  restored.frame.show();
  ASSERT_TRUE(restored.frame.LoadBarState(kBarKey));
  EXPECT_TRUE(restored.Dock(kSecondBarTemplate)->isHidden());
  EXPECT_EQ(restored.frame.dockWidgetArea(restored.Dock(kFirstBarTemplate)), Qt::LeftDockWidgetArea);
  // A key that was never saved loads nothing and returns false.
  EXPECT_FALSE(restored.frame.LoadBarState("Software\\Vantor\\Nothing"));
}

TEST(MainFrame, CloseCanBeVetoed) {
  SampleFrame sample;
  bool mayClose = false;
  // The check runs on each close; while it returns false, close() returns false and the frame
  // stays visible.
  sample.frame.SetCloseCheck([&] { return mayClose; });
  sample.frame.show();
  EXPECT_FALSE(sample.frame.close());
  EXPECT_TRUE(sample.frame.isVisible());
  mayClose = true;
  EXPECT_TRUE(sample.frame.close());
}

TEST(MainFrame, LockKeysLightTheirIndicators) {
  SampleFrame sample;
  EXPECT_EQ(sample.frame.LockIndicatorText(), QString());
  QKeyEvent caps(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
  QCoreApplication::sendEvent(&sample.frame, &caps);
  QKeyEvent num(QEvent::KeyPress, Qt::Key_NumLock, Qt::NoModifier);
  QCoreApplication::sendEvent(&sample.frame, &num);
  // Caps Lock shows as "UF" and Num Lock as "NUM", joined by a space. Each press toggles its key,
  // so the second Caps press leaves only "NUM".
  EXPECT_EQ(sample.frame.LockIndicatorText(), QStringLiteral("UF NUM"));
  QCoreApplication::sendEvent(&sample.frame, &caps);
  EXPECT_EQ(sample.frame.LockIndicatorText(), QStringLiteral("NUM"));
}

TEST(MainFrame, Photographed) {
  testing::Harness harness(QStringLiteral("sample"), QStringLiteral(VANTOR_UI_SCREENSHOT_DIR));
  SampleFrame sample;
  sample.frame.show();
  // PhotographWindow takes the name "frame" and returns the path of the image it wrote.
  const QString path = harness.PhotographWindow(sample.frame, QStringLiteral("frame"));
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_FALSE(QImage(path).isNull());
}

}  // namespace
}  // namespace vantor::ui::sample
