// The framework's help call: F1 in the frame (on its plain view) or in a
// dialog reaches the program's help routine with the window's context, and
// the help-file routine answers through the help table, 0 when help is
// unavailable.
#include "platform/ui/help_call.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QKeyEvent>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/help_viewer.h"
#include "platform/ui/dialog.h"
#include "platform/ui/main_frame.h"
#include "platform/ui/plain_view.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_templates.h"

namespace vantor::ui::sample {
namespace {

namespace fs = std::filesystem;

// The viewer below is built with this context, and a call with it opens the page without an
// anchor.
constexpr std::uint32_t kFrameContext = kHelpContextBase + 128;

// sendEvent delivers synchronously, so the help routine has run by the time PressF1 returns.
void PressF1(QWidget& target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &press);
}

class HelpCallTest : public ::testing::Test {
 protected:
  // Clears the routine after every test, since the routines set here capture test-local state by
  // reference.
  void TearDown() override { SetHelpRoutine({}); }
};

TEST_F(HelpCallTest, F1InTheFrameAndInADialogReachesTheRoutine) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  SetHelpRoutine([&](std::uint32_t context, std::uint32_t command) -> std::uintptr_t {
    calls.emplace_back(context, command);
    return 1;
  });
  MainFrame frame;
  auto* view = new PlainView;
  frame.setCentralWidget(view);
  PressF1(*view);
  EXPECT_TRUE(calls.empty()) << "a frame without a help context asks for none";
  frame.SetHelpContext(kFrameContext);
  PressF1(*view);

  Dialog dialog(EveryKindTemplate());
  // By default a dialog's context is kHelpContextBase plus its template id.
  EXPECT_EQ(dialog.HelpContext(), kHelpContextBase + kEveryKindTemplate);
  PressF1(dialog);
  dialog.SetHelpContext(0x200CC);
  // F1 on a child control uses the dialog's context.
  PressF1(*dialog.Control(kTextEdit));
  dialog.SetHelpContext(0);
  // Context 0 makes no call, just like the frame without a context, so five presses leave three
  // expected calls.
  PressF1(dialog);

  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {kFrameContext, os::kHelpContext},
      {kHelpContextBase + kEveryKindTemplate, os::kHelpContext},
      {0x200CC, os::kHelpContext},
  };
  EXPECT_EQ(calls, expected);
}

class HelpFileTest : public HelpCallTest {
 protected:
  void SetUp() override {
    // The folder name includes the process id, so separate test processes get separate folders.
    folder_ = fs::temp_directory_path() / ("vantor-help-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // Only the .chm path is passed to HelpFileRoutine; the addresses opened point to the .html
    // file beside it, as Page shows.
    std::ofstream(folder_ / "corvel.chm") << "help";
    std::ofstream(folder_ / "corvel.html") << "<html></html>";
  }
  void TearDown() override {
    HelpCallTest::TearDown();
    fs::remove_all(folder_);
  }
  void UseHelpTable(bool available) {
    // The probe counts its calls and reports availability. The opener records each address and
    // reports success.
    auto viewer = std::make_shared<os::HelpViewer>(
        kFrameContext,
        [this, available] {
          ++probes_;
          return available;
        },
        [this](const std::string& address) {
          opened_.push_back(address);
          return true;
        });
    SetHelpRoutine(HelpFileRoutine((folder_ / "corvel.chm").string(), std::move(viewer)));
  }
  std::string Page() const { return "file://" + (folder_ / "corvel.html").string(); }

  fs::path folder_;
  int probes_ = 0;
  std::vector<std::string> opened_;
};

TEST_F(HelpFileTest, TheHelpTableOpensTheTopics) {
  UseHelpTable(true);
  Dialog dialog(EveryKindTemplate());
  dialog.SetHelpContext(0x200BB);
  // The dialog's context 0x200BB becomes the anchor "#0x200BB". The frame context and kHelpFinder
  // open the page with no anchor, while kHelpContents opens nothing and answers 0.
  PressF1(dialog);
  EXPECT_NE(CallHelp(kFrameContext, os::kHelpContext), 0u);
  EXPECT_NE(CallHelp(0, os::kHelpFinder), 0u);
  EXPECT_EQ(CallHelp(0, os::kHelpContents), 0u) << "contents open nothing";
  const std::vector<std::string> expected = {Page() + "#0x200BB", Page(), Page()};
  EXPECT_EQ(opened_, expected);
}

TEST_F(HelpFileTest, UnavailableHelpAnswersZeroAndIsNotAskedAgain) {
  UseHelpTable(false);
  MainFrame frame;
  frame.SetHelpContext(kFrameContext);
  PressF1(frame);
  EXPECT_EQ(CallHelp(0x200BB, os::kHelpContext), 0u);
  EXPECT_EQ(CallHelp(0, os::kHelpFinder), 0u);
  // Help is probed only once; after it reports unavailable, later calls answer 0 without probing
  // again.
  EXPECT_EQ(probes_, 1);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(HelpCallTest, WithoutARoutineHelpAnswersZero) {
  // With no routine set, CallHelp answers 0.
  EXPECT_EQ(CallHelp(kFrameContext, os::kHelpContext), 0u);
}

}  // namespace
}  // namespace vantor::ui::sample
