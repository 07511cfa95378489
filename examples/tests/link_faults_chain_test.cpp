// Faults around the channel's start and end over the whole chain, on the
// default machine: a forked child of an application ends the ordinary way,
// a starter is killed in the middle of its start while the next application
// waits for its turn, the kernel is ended by a termination signal just as
// its start is being finished, and the driver host is killed under a
// running channel. Each leaves the channel usable, tells the applications
// the truth and leaves nothing behind. A second application with the first
// one's start parameters is never turned away.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/kernel_object_names.h"
#include "examples/tests/chain_processes.h"
#include "examples/tests/channel_users.h"
#include "interface/include/linkora.h"
#include "platform/os/named_objects.h"
#include "platform/os/runtime_dir.h"
#include "platform/os/wait.h"

namespace vantor::examples_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgramFolder = VANTOR_PROGRAM_FOLDER;
const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
constexpr auto kWatchBound = 30s;

std::string CodeText(std::uint32_t code) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(code));
  return text;
}

class LinkFaultsChainTest : public ChainTest {
 protected:
  LinkFaultsChainTest() : ChainTest("link-faults") {}

  void TearDown() override {
    for (ChannelUser* user : {&first_, &second_}) user->Kill();
    ChainTest::TearDown();
  }

  // True once the watching program of the namespace announced itself.
  static bool WatchAnnounced() {
    auto event = os::Event::Open(common::KernelObjectName(common::kWatchEventIndex));
    return event && os::WaitForOne(*event, 0).kind == os::WaitKind::Signalled;
  }

  ChannelUser first_;
  ChannelUser second_;
};

TEST_F(LinkFaultsChainTest, ForkedChildThatEndsLeavesItsParentsChannelRunning) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  first_.Start("parent", folder_, kSampleIni, kProgramFolder);
  ASSERT_EQ(first_.AwaitStep("init"), SuccessText()) << first_.StateText();
  const int kernel = AwaitProgramOfNamespace(namespace_, "Motrix");

  first_.Command("fork");
  EXPECT_EQ(first_.AwaitStep("fork"), SuccessText()) << first_.StateText();
  EXPECT_EQ(ProgramsOfNamespace(namespace_, {"Motrix"}), std::vector<int>{kernel});

  first_.End();
  EXPECT_EQ(first_.AwaitStep("exit"), SuccessText());
  ExpectNothingLeft();
}

// The starter is held in its start by a watching program that never
// announces itself, then killed while the next application waits for the
// start-up lock: the next one meets a kernel that never had its start record.
TEST_F(LinkFaultsChainTest, NextStartSucceedsAfterTheStarterWasKilledInItsStart) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path programs = folder_ / "stalled-watch";
  const fs::path watchPid = folder_ / "watch.pid";
  fs::create_directories(programs);
  fs::create_symlink(kProgramFolder + "/Motrix", programs / "Motrix");
  std::ofstream(programs / "Vigilo") << "#!/bin/sh\necho $$ > '" << watchPid.string()
                                     << "'\nexec sleep 60\n";
  fs::permissions(programs / "Vigilo", fs::perms::owner_all);

  first_.Start("starter", folder_, kSampleIni, programs.string());
  ASSERT_GT(AwaitProgramOfNamespace(namespace_, "Motrix"), 0);
  const auto deadline = std::chrono::steady_clock::now() + kWatchBound;
  while (!fs::exists(watchPid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::exists(watchPid)) << "the starter never started its watching program";

  second_.Start("next", folder_, kSampleIni, kProgramFolder);
  // Time to load the library and queue for the start-up lock.
  std::this_thread::sleep_for(1s);
  first_.Kill();
  int stalledWatch = 0;
  std::ifstream(watchPid) >> stalledWatch;
  if (stalledWatch > 0) ::kill(stalledWatch, SIGKILL);

  EXPECT_EQ(second_.AwaitStep("init"), SuccessText()) << second_.StateText();
  second_.Command("sdo");
  EXPECT_EQ(second_.AwaitStep("sdo"), SuccessText()) << second_.StateText();
  second_.End();
  EXPECT_EQ(second_.AwaitStep("exit"), SuccessText()) << second_.StateText();
  ExpectNothingLeft();
}

// The kernel gets SIGTERM from just before to just after the moment the
// starter passes it the start record (right after the watching program
// announced itself): the start either succeeded or answers that no kernel
// was found.
TEST_F(LinkFaultsChainTest, KernelEndedDuringItsStartIsReportedAsNotFound) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  const std::string notFound = CodeText(0xC9140009u);
  int failedStarts = 0;
  for (const auto delay : {0us, 200us, 500us, 1000us, 2000us, 5000us}) {
    SCOPED_TRACE("SIGTERM " + std::to_string(delay.count()) + " us after the watch");
    first_.Start("starter", folder_, kSampleIni, kProgramFolder);
    const int kernel = AwaitProgramOfNamespace(namespace_, "Motrix");
    ASSERT_GT(kernel, 0);
    const auto deadline = std::chrono::steady_clock::now() + kWatchBound;
    while (!WatchAnnounced() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100us);
    }
    std::this_thread::sleep_for(delay);
    ::kill(kernel, SIGTERM);

    const auto init = first_.AwaitStep("init");
    ASSERT_TRUE(init) << first_.StateText();
    if (*init != SuccessText()) {
      ++failedStarts;
      EXPECT_EQ(*init, notFound);
    }
    first_.End();
    ASSERT_TRUE(AwaitNoChannelPrograms(namespace_, 20s));
    fs::remove(folder_ / "starter.state");
  }
  std::printf("%d starts met the ending kernel\n", failedStarts);
  ExpectNothingLeft();
}

// A second application attaches to the running kernel when its start
// parameters are the first one's, also with an exchange time-out the
// kernel does not wait as given (0 waits the default, more than the
// longest wait is cut to it): the kernel reports the value it was given.
TEST_F(LinkFaultsChainTest, SecondApplicationWithTheSameExchangeTimeoutAttaches) {
  for (const std::uint32_t timeout : {0u, 1500u, 20000u}) {
    const std::string suffix = std::string("-").append(std::to_string(timeout));
    SCOPED_TRACE("exchange time-out " + std::to_string(timeout) + " ms");
    StartDevhost();
    ASSERT_FALSE(HasFatalFailure());
    first_.Start("first" + suffix, folder_, kSampleIni, kProgramFolder, timeout);
    ASSERT_EQ(first_.AwaitStep("init"), SuccessText()) << first_.StateText();
    second_.Start("second" + suffix, folder_, kSampleIni, kProgramFolder, timeout);
    EXPECT_EQ(second_.AwaitStep("init"), SuccessText()) << second_.StateText();

    second_.End();
    first_.End();
    EXPECT_EQ(first_.AwaitStep("exit"), SuccessText()) << first_.StateText();
    ExpectNothingLeft();
  }
}

// The driver host is killed under a running channel in a namespace apart
// from the test's own, so that the last of the channel's processes to
// leave is the namespace's last leaver: its runtime folder goes with it,
// the killed host's files included.
TEST_F(LinkFaultsChainTest, KilledDriverHostsFilesGoWithTheLastLeaver) {
  // The test's own namespace is fixed by its first named object.
  os::TakeNamespaceCensus();
  const std::string apart = namespace_ + "-apart";
  ::setenv("VANTOR_NAMESPACE", apart.c_str(), 1);
  const auto runtimeFolder = os::RuntimeDirectory();
  ASSERT_TRUE(runtimeFolder);
  StartDevhost();
  first_.Start("user", folder_, kSampleIni, kProgramFolder);
  ::setenv("VANTOR_NAMESPACE", namespace_.c_str(), 1);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(first_.AwaitStep("init"), SuccessText()) << first_.StateText();

  devhost_.Kill();
  ASSERT_TRUE(fs::exists(fs::path(*runtimeFolder) / "devhost.socket"));
  first_.End();
  EXPECT_TRUE(AwaitNoChannelPrograms(apart, 20s));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fs::exists(*runtimeFolder) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  std::error_code error;
  std::string left;
  for (const auto& entry : fs::directory_iterator(*runtimeFolder, error)) {
    left += entry.path().filename().string() + " ";
  }
  EXPECT_FALSE(fs::exists(*runtimeFolder)) << "left: " << left;
  if (HasFailure()) fs::remove_all(*runtimeFolder);
}

}  // namespace
}  // namespace vantor::examples_test
