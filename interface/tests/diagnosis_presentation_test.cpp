/*
 * Checks the ways PresentDiagnosis hands a diagnosis snapshot to the user. With no dialog it saves
 * at once to <device>_cnc_status.log in the folder named by VANTOR_DIAGNOSIS_DIR, and only trouble
 * with saving reaches the message hook. A dialog set through SetDiagnosisDialog gets the snapshot
 * in place of any saving. A status-dialog callback registered through RegisterUi gets a C snapshot
 * whose Save function writes the same log. If that callback reports it did not show the snapshot,
 * the library saves it itself. The fixture points the folder at a per-process temporary directory,
 * catches message boxes, and removes all hooks after each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/status_log.h"
#include "interface/diagnosis/diagnosis.h"
#include "interface/diagnosis/ui_hook.h"

namespace vantor::interface {
namespace {

namespace fs = std::filesystem;
namespace status_log = common::status_log;

// The hooks record into these globals; SetUp clears them so no test sees another's calls.
std::vector<std::string> shownMessages;
std::vector<std::string> dialogDevices;

// Records caption and text as one line and answers OK to every box.
std::uint32_t CatchMessage(void*, const LinkoraBox* box) {
  shownMessages.push_back(std::string(box->Caption) + ": " + box->Text);
  return LINKORA_BOX_ANSWER_OK;
}

void CatchDialog(const DiagnosisSnapshot& snapshot) {
  dialogDevices.push_back(snapshot.deviceName);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Without a dialog the snapshot is saved at once and only the saving's
// trouble reaches the user; with one, the dialog alone has it.
class DiagnosisPresentation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs apart; removing the folder first lets tests check
    // that nothing created it.
    folder_ = fs::temp_directory_path() / ("vantor-diagnosis-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    ::setenv("VANTOR_DIAGNOSIS_DIR", folder_.c_str(), 1);
    shownMessages.clear();
    dialogDevices.clear();
    // The fourth callback is null, so these tests have no status dialog unless they register their
    // own.
    const LinkoraUiCallbacks catcher{nullptr, CatchMessage, nullptr, nullptr};
    RegisterUi(&catcher);
    snapshot_.deviceName = "tarnis1";
    snapshot_.bytes.fill(0x5A);
  }
  // Several tests register callbacks that point at their own locals, so both hooks are cleared
  // before those locals are gone.
  void TearDown() override {
    SetDiagnosisDialog(nullptr);
    RegisterUi(nullptr);
    ::unsetenv("VANTOR_DIAGNOSIS_DIR");
    fs::remove_all(folder_);
  }

  fs::path folder_;
  DiagnosisSnapshot snapshot_;
};

TEST_F(DiagnosisPresentation, WithoutADialogTheSnapshotIsSavedAtOnce) {
  PresentDiagnosis(snapshot_);
  const std::string text = ReadFile(folder_ / "tarnis1_cnc_status.log");
  const auto read = status_log::ReadEntries(text);
  ASSERT_EQ(read.entries.size(), 1u);
  // The one entry must end with the formatted body of the snapshot's bytes, all 0x5A.
  EXPECT_TRUE(read.entries[0].ends_with(status_log::FormatEntryBody(snapshot_.bytes)));
  EXPECT_TRUE(shownMessages.empty());
}

TEST_F(DiagnosisPresentation, TheSavingsTroubleGoesToTheMessageHook) {
  fs::create_directories(folder_);
  // A log that already holds something else is not overwritten; its device gets the wrong-file
  // message instead.
  std::ofstream(folder_ / "tarnis1_cnc_status.log", std::ios::binary) << "some other file";
  PresentDiagnosis(snapshot_);
  snapshot_.deviceName = "tarnis7";
  // The second device's log cannot be created, which gives a second, different message; each call
  // reports its own trouble once.
  PresentDiagnosis(snapshot_);
  const std::vector<std::string> expected = {"CNC_Status - PCI_Can_Channel_1: Falsche Logdatei!",
                                             "CNC_Status: Erstellen von Logdatei nicht möglich!"};
  EXPECT_EQ(shownMessages, expected);
  EXPECT_EQ(ReadFile(folder_ / "tarnis1_cnc_status.log"), "some other file");
}

TEST_F(DiagnosisPresentation, ARegisteredDialogShowsItAndNothingIsSaved) {
  SetDiagnosisDialog(CatchDialog);
  PresentDiagnosis(snapshot_);
  EXPECT_EQ(dialogDevices, std::vector<std::string>{"tarnis1"});
  // With a dialog set, the folder is not even created.
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_TRUE(shownMessages.empty());
}

// A program's status dialog registered through linkora_ui.h: it gets the
// snapshot and saves it through the library; one that cannot show it
// leaves the snapshot to be saved at once.
struct StatusDialogUi {
  // What Show returns; 0 tells the library the snapshot was not shown.
  std::uint32_t shownAnswer = 1;
  bool saveFromDialog = false;
  std::vector<std::string> devices;
  std::vector<std::uint32_t> counts;
  // 99 is never a save outcome in these tests, so it stays only if Save was never called.
  std::uint32_t saveOutcome = 99;

  static std::uint32_t Show(void* context, const LinkoraStatusSnapshot* snapshot) {
    auto& self = *static_cast<StatusDialogUi*>(context);
    self.devices.push_back(snapshot->DeviceName);
    self.counts = {snapshot->Size, snapshot->AxisCount, snapshot->HandlingAxisCount,
                   snapshot->Bytes[0]};
    // Save gets the snapshot it belongs to and writes through the library.
    if (self.saveFromDialog) self.saveOutcome = snapshot->Save(snapshot);
    return self.shownAnswer;
  }
};

TEST_F(DiagnosisPresentation, ARegisteredStatusDialogShowsAndSavesThroughTheLibrary) {
  StatusDialogUi ui;
  ui.saveFromDialog = true;
  const LinkoraUiCallbacks callbacks{&ui, CatchMessage, nullptr, StatusDialogUi::Show};
  RegisterUi(&callbacks);
  snapshot_.axisCount = 3;
  snapshot_.handlingAxisCount = 1;
  PresentDiagnosis(snapshot_);
  EXPECT_EQ(ui.devices, std::vector<std::string>{"tarnis1"});
  // The snapshot reports size 3432, the fixture's axis counts, and the 0x5A fill in its first
  // byte.
  EXPECT_EQ(ui.counts, (std::vector<std::uint32_t>{3432, 3, 1, 0x5A}));
  EXPECT_EQ(ui.saveOutcome, LINKORA_SAVE_DONE);
  const std::string saved = ReadFile(folder_ / "tarnis1_cnc_status.log");
  const auto read = status_log::ReadEntries(saved);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_TRUE(read.entries[0].ends_with(status_log::FormatEntryBody(snapshot_.bytes)));

  // Not shown and not saved by the dialog: the library saves at once.
  StatusDialogUi notShown;
  // Refusing without saving makes the library append a second entry to the same log.
  notShown.shownAnswer = 0;
  const LinkoraUiCallbacks refusing{&notShown, CatchMessage, nullptr, StatusDialogUi::Show};
  RegisterUi(&refusing);
  PresentDiagnosis(snapshot_);
  EXPECT_EQ(notShown.devices.size(), 1u);
  EXPECT_EQ(status_log::ReadEntries(ReadFile(folder_ / "tarnis1_cnc_status.log")).entries.size(),
            2u);
}

TEST_F(DiagnosisPresentation, TheDialogsSavingReportsItsTrouble) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "tarnis1_cnc_status.log", std::ios::binary) << "some other file";
  StatusDialogUi ui;
  ui.saveFromDialog = true;
  const LinkoraUiCallbacks callbacks{&ui, CatchMessage, nullptr, StatusDialogUi::Show};
  RegisterUi(&callbacks);
  PresentDiagnosis(snapshot_);
  // The outcome goes back to the dialog rather than to a message box, so the message hook stays
  // silent.
  EXPECT_EQ(ui.saveOutcome, LINKORA_SAVE_WRONG_LOG_FILE);
  EXPECT_TRUE(shownMessages.empty()) << "the dialog shows the message itself";
}

}  // namespace
}  // namespace vantor::interface
