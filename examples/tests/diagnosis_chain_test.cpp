// The diagnosis over the whole chain: a machine with one handling axis
// (drive 5) beside its three CNC axes; mctl_Diagnosis reads the drive's
// objects by SDO in their order (the frames in the driver host's log) and
// saves its snapshot to the status log at once, as an application without
// a status dialog has it, and a silent handling-axis drive is marked in
// the snapshot instead of failing it; without PopupMenuActive or without
// CNC mode nothing is written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "examples/tests/chain_processes.h"
#include "examples/tests/handling_axis_ini.h"
#include "interface/include/linkora.h"

namespace vantor::examples_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/diagnosis_machine.json";
constexpr std::uint8_t kHandlingNode = 5;

constexpr std::string_view kHeader = "### log file for cnc_status ###\r\n\r\n";
constexpr std::size_t kDateLine = 32;
constexpr std::size_t kBody = 7038;
constexpr std::size_t kCompleteStatusSize = 2484;

// The snapshot bytes of a log entry's body, decoded here on their own.
std::vector<std::uint8_t> DecodeBody(std::string_view body) {
  std::vector<std::uint8_t> bytes;
  std::string pair;
  for (const char c : body) {
    if (c == '\r' || c == '\n') continue;
    pair += c;
    if (pair.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
      pair.clear();
    }
  }
  return bytes;
}

LinkoraDiagnosisErrorList ErrorListOf(const std::vector<std::uint8_t>& snapshot) {
  LinkoraDiagnosisErrorList list{};
  if (snapshot.size() == kCompleteStatusSize + sizeof list) {
    std::memcpy(&list, snapshot.data() + kCompleteStatusSize, sizeof list);
  }
  return list;
}

class DiagnosisChainTest : public ChainTest {
 protected:
  DiagnosisChainTest() : ChainTest("diagnosis-chain") {}

  void SetUp() override {
    ChainTest::SetUp();
    logFolder_ = folder_ / "Diagnosis";
    ::setenv("VANTOR_DIAGNOSIS_DIR", logFolder_.c_str(), 1);
    log_ = logFolder_ / "tarnis1_cnc_status.log";
    ini_ = WriteIniWithHandlingAxis(kSampleIni, folder_ / "machine.ini", kHandlingNode);
    frames_ = folder_ / "frames.log";
    StartDevhost(kMachine, frames_.string());
  }

  // The frames logged so far, as "<id>#<data>".
  std::vector<std::string> Frames() {
    std::vector<std::string> frames;
    for (const LoggedFrame& frame : ReadFrameLog(frames_)) frames.push_back(frame.text);
    return frames;
  }

  // The upload requests to the handling drive from frame `from` on, once
  // `last` has been logged among them.
  std::vector<std::string> UploadRequestsUntil(std::size_t from, const std::string& last) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%03X#40", 0x600u + kHandlingNode);
    std::vector<std::string> requests;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> frames = Frames();
      requests.clear();
      for (std::size_t i = from; i < frames.size(); ++i) {
        if (frames[i].starts_with(prefix)) requests.push_back(frames[i]);
      }
      if (!requests.empty() && requests.back() == last) return requests;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the log never showed " << last;
    return requests;
  }

  void TearDown() override {
    static_cast<void>(mctl_Exit());
    ::unsetenv("VANTOR_DIAGNOSIS_DIR");
    ChainTest::TearDown();
  }

  fs::path logFolder_;
  fs::path log_;
  fs::path frames_;
  std::string ini_;
};

TEST_F(DiagnosisChainTest, TheSnapshotIsSavedAndASilentHandlingDriveIsMarked) {
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(ini_.c_str()), LINKORA_SUCCESS);
  LinkoraExtHandlingAxisList axes{};
  ASSERT_EQ(mctl_GetExtHandlingAxisPar(&axes, sizeof axes), LINKORA_SUCCESS);
  ASSERT_EQ(axes.Count, 1u);
  ASSERT_EQ(axes.Axes[0].NodeId, kHandlingNode);

  const std::size_t framesBefore = Frames().size();
  ASSERT_EQ(mctl_Diagnosis(), LINKORA_SUCCESS);
  // Status word, position demand, both software limits, digital inputs,
  // mode display, hand operation and the newest error.
  EXPECT_EQ(UploadRequestsUntil(framesBefore, "605#4003100100000000"),
            (std::vector<std::string>{"605#4041600000000000", "605#4062600000000000",
                                      "605#407D600100000000", "605#407D600200000000",
                                      "605#40FD600000000000", "605#4061600000000000",
                                      "605#405D200100000000", "605#4003100100000000"}));
  std::string text = ReadText(log_);
  ASSERT_EQ(text.size(), kHeader.size() + kDateLine + kBody);
  EXPECT_TRUE(text.starts_with(kHeader));
  EXPECT_TRUE(text.substr(kHeader.size()).starts_with("[Date: "));
  EXPECT_EQ(text.substr(kHeader.size() + kDateLine - 3, 3), "]\r\n");
  const auto first = DecodeBody(std::string_view(text).substr(kHeader.size() + kDateLine));
  ASSERT_EQ(first.size(), kCompleteStatusSize + sizeof(LinkoraDiagnosisErrorList));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data()) + 2463), "01.70.00.13")
      << "the library's version in the complete status";
  const LinkoraDiagnosisErrorList answered = ErrorListOf(first);
  EXPECT_EQ(answered.Nodes[0].NodeId, kHandlingNode);
  EXPECT_EQ(answered.Nodes[0].StatusValid, 1u);
  EXPECT_EQ(answered.OperationError[0], LINKORA_SUCCESS);
  EXPECT_EQ(answered.Modes[0].HwConnect, 1u);
  EXPECT_EQ(answered.Drives[0].DriveErrorNumber, 0);
  EXPECT_EQ(answered.Nodes[1].NodeId, 0u) << "the list ends after the one axis";
  const std::string firstEntry = text.substr(kHeader.size());

  ASSERT_EQ(Control("node can0 " + std::to_string(kHandlingNode) + " silent on"), "ok");
  EXPECT_EQ(mctl_Diagnosis(), LINKORA_SUCCESS) << "a silent drive does not cost the snapshot";
  text = ReadText(log_);
  ASSERT_EQ(text.size(), kHeader.size() + 2 * (kDateLine + kBody));
  const auto second = DecodeBody(std::string_view(text).substr(kHeader.size() + kDateLine, kBody));
  const LinkoraDiagnosisErrorList silent = ErrorListOf(second);
  EXPECT_EQ(silent.Nodes[0].NodeId, kHandlingNode);
  EXPECT_EQ(silent.Nodes[0].StatusValid, 0u);
  EXPECT_EQ(silent.OperationError[0], 0xC9130006u) << "the drive's reads timed out";
  EXPECT_EQ(silent.Drives[0].DriveErrorNumber, 0);
  EXPECT_EQ(silent.Modes[0].HwConnect, 1u) << "a failed drive has every word set";
  EXPECT_EQ(text.substr(kHeader.size() + kDateLine + kBody), firstEntry)
      << "the older entry follows the newer";
  ASSERT_EQ(Control("node can0 " + std::to_string(kHandlingNode) + " silent off"), "ok");
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

// Without PopupMenuActive the snapshot is taken but neither shown nor
// saved.
TEST_F(DiagnosisChainTest, WithoutPopupMenuNothingIsSaved) {
  ASSERT_FALSE(HasFatalFailure());
  const std::string quiet =
      WriteIniWith(ini_, folder_ / "quiet.ini", {{"PopupMenuActive", "false"}});
  ASSERT_EQ(mctl_Initialize(quiet.c_str()), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_Diagnosis(), LINKORA_SUCCESS);
  EXPECT_FALSE(fs::exists(logFolder_)) << "no folder, no log";
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

TEST_F(DiagnosisChainTest, WithoutCncModeNothingIsWritten) {
  ASSERT_FALSE(HasFatalFailure());
  // The channel alone, without CNC mode.
  LinkoraCanHardwareParameters hardware{};
  LinkoraCanInitRecord record{};
  record.HardwareParameters = &hardware;
  ASSERT_EQ(cpctl_GetCanInitPar(&record, sizeof record, ini_.c_str()), LINKORA_SUCCESS);
  std::string device = "tarnis1";
  const std::string kernel = VANTOR_PROGRAM_FOLDER "/Motrix";
  const std::string watch = VANTOR_PROGRAM_FOLDER "/Vigilo";
  record.DeviceName = device.data();
  record.KernelPath = const_cast<char*>(kernel.c_str());
  record.WatchPath = const_cast<char*>(watch.c_str());
  ASSERT_EQ(cpctl_CanInitialize(&record, sizeof record), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_Diagnosis(), 0xC914000Bu);
  EXPECT_FALSE(fs::exists(logFolder_)) << "no folder, no log";
  EXPECT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::examples_test
