// The status log viewer over the whole chain: an application with one
// handling axis (drive 5) beside the CNC axes takes a diagnosis snapshot,
// CNC drive 2 falls silent, the application's reset meets it and the
// application takes another snapshot at once; the
// library saves both to the status log (PopupMenuActive, no dialog), and
// the configuration program's viewer, opened by its entry point, shows
// each entry's own data, newest first, and explains drive 2's errors.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/diagnosis_texts.h"
#include "common/status_texts.h"
#include "config/status_log/status_log_viewer.h"
#include "examples/tests/chain_processes.h"
#include "examples/tests/handling_axis_ini.h"
#include "interface/ui/tests/display_probe.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::examples_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using common::TextLanguage;
using vantor::ui::testing::Click;
using vantor::ui::testing::Harness;
using namespace interface::ui::testing;

const fs::path kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/diagnosis_machine.json";
constexpr std::uint8_t kHandlingNode = 5;
constexpr std::size_t kLogHeader = 35;
constexpr std::size_t kEntry = 7070;

constexpr int kEntryList = 1122;
// The viewer stays open after its script while it reads the log and the
// test inspects and photographs it, which on a crowded machine outlasts the
// harness's default grace.
constexpr int kViewerGraceMs = 60000;

void Select(vantor::ui::Dialog& dialog, int id, int index) {
  dialog.ControlAs<QComboBox>(id)->setCurrentIndex(index);
}

void ClickOn(vantor::ui::Dialog& dialog, int id) { dialog.ControlAs<QAbstractButton>(id)->click(); }

class StatusLogViewerChainTest : public ChainTest {
 protected:
  StatusLogViewerChainTest() : ChainTest("viewer-chain") {}

  void SetUp() override {
    ChainTest::SetUp();
    ::setenv("VANTOR_DIAGNOSIS_DIR", (folder_ / "Diagnosis").c_str(), 1);
    log_ = folder_ / "Diagnosis" / "tarnis1_cnc_status.log";
    ini_ = WriteIniWithHandlingAxis(kSampleIni, folder_ / "machine.ini", kHandlingNode);
    StartDevhost(kMachine);
  }
  void TearDown() override {
    ::unsetenv("VANTOR_DIAGNOSIS_DIR");
    ChainTest::TearDown();
  }

  // Opens the viewer by its entry point and picks the log in its file
  // dialog; `inspect` runs while it shows the log's first entry, then the
  // viewer is quit.
  void View(Harness& harness, TextLanguage language,
            const std::function<void(vantor::ui::Dialog&)>& inspect) {
    harness.SetScriptedModalGrace(kViewerGraceMs);
    harness.AnswerNextFileDialog(QString::fromStdString(log_.string()));
    harness.ExpectModal(config::status_log::kViewerTemplateId,
                        {Click(config::status_log::kBrowse)});
    bool inspected = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* viewer = qobject_cast<vantor::ui::Dialog*>(QApplication::activeModalWidget());
      if (viewer == nullptr || viewer->ControlAs<QComboBox>(kEntryList)->count() == 0) return;
      poll.stop();
      inspect(*viewer);
      inspected = true;
      viewer->End(config::status_log::kQuit);
    });
    poll.start(20);
    config::status_log::ShowStatusLogViewer(nullptr, language);
    EXPECT_TRUE(inspected);
    EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  }

  fs::path log_;
  std::string ini_;
};

TEST_F(StatusLogViewerChainTest, TheViewerShowsBothSnapshotsOfTheApplication) {
  ASSERT_FALSE(HasFatalFailure());
  const fs::path go = folder_ / "go";
  auto helper = std::async(std::launch::async, [&] {
    return RunProgram(VANTOR_DIAGNOSIS_USER, {ini_, go.string()}, folder_, 120000);
  });
  // Waits (bounded) while the helper runs until the log holds `entries`.
  const auto awaitEntries = [&](std::size_t entries) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while ((!fs::exists(log_) || fs::file_size(log_) < kLogHeader + entries * kEntry) &&
           helper.wait_for(0ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  };
  awaitEntries(1);
  EXPECT_EQ(Control("node can0 2 silent on"), "ok");
  std::ofstream(go).put('\n');
  awaitEntries(2);
  // The drive answers again, so that the application can leave CNC mode.
  EXPECT_EQ(Control("node can0 2 silent off"), "ok");
  fs::remove(go);
  const ProgramRun run = helper.get();
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  // The reset meets the silent drive: its timed-out request is drive 2's
  // operation error in the newer snapshot.
  EXPECT_EQ(run.out, (std::vector<std::string>{"first", "reset C913000D", "second"})) << run.err;

  for (const TextLanguage language : {TextLanguage::German, TextLanguage::English}) {
    const bool german = language == TextLanguage::German;
    Harness harness(german ? QStringLiteral("corvel") : QStringLiteral("corvel-en"),
                    QStringLiteral(VANTOR_UI_SCREENSHOT_DIR));
    View(harness, language, [&](vantor::ui::Dialog& viewer) {
      ASSERT_EQ(Items(viewer, kEntryList).size(), 2);
      EXPECT_EQ(viewer.windowTitle(), QStringLiteral("CNC_Status - PCI_Can_Channel_1"));
      EXPECT_EQ(Text(viewer, kLibraryVersion), QStringLiteral("01.70.00.13"));
      const QStringList axes = {QStringLiteral("Axis 1"), QStringLiteral("Axis 2"),
                                QStringLiteral("Axis 3"), QStringLiteral("EH_Axis 1")};
      // The newer entry: drive 2 silent.
      EXPECT_EQ(Items(viewer, kAxisList), axes);
      Select(viewer, kAxisList, 1);
      EXPECT_EQ(Text(viewer, kMasterNode), QStringLiteral("2"));
      EXPECT_EQ(Text(viewer, kSlaveNode), QStringLiteral("3"));
      const std::string shown = Text(viewer, kMasterOperation).toStdString();
      EXPECT_EQ(shown, "2323-06") << "drive 2's request timed out";
      ClickOn(viewer, kMasterOperationBox);
      EXPECT_EQ(Text(viewer, kExplanation).toStdString(),
                common::ExplainShownCode(shown, language, "tarnis1"));
      const bool canInterface = Ticked(viewer, kCanInterfaceOK);
      const bool canBus = Ticked(viewer, kCanBusOK);
      ClickOn(viewer, kCanInterfaceOK);
      ClickOn(viewer, kCanBusOK);
      EXPECT_EQ(Ticked(viewer, kCanInterfaceOK), canInterface);
      EXPECT_EQ(Ticked(viewer, kCanBusOK), canBus);
      EXPECT_FALSE(
          harness.PhotographWindow(viewer, QStringLiteral("211-Cnc_Status-chain")).isEmpty());
      ClickOn(viewer, kMasterAmplifierBox);
      bool isNumber = false;
      const int number = Text(viewer, kMasterAmplifier).toInt(&isNumber);
      EXPECT_TRUE(isNumber);
      EXPECT_EQ(Text(viewer, kExplanation).toStdString(),
                std::string(common::DriveErrorText(number, language)));
      // The older entry: drive 2 clean, the handling axis still listed.
      Select(viewer, kEntryList, 1);
      EXPECT_EQ(Items(viewer, kAxisList), axes);
      Select(viewer, kAxisList, 1);
      EXPECT_EQ(Text(viewer, kMasterNode), QStringLiteral("2"));
      EXPECT_EQ(Text(viewer, kMasterOperation), QStringLiteral("0000-00"));
    });
  }
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::examples_test
