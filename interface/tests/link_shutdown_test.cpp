// Leaving the channel when the wait for the request areas' and the homing
// break's mutexes fails: nothing goes over the areas, no mutex is released
// that was not taken, and the way out still ends everything it started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "common/kernel_object_names.h"
#include "common/status_code.h"
#include "interface/link/kernel_link.h"
#include "interface/link/link_state.h"
#include "platform/os/named_objects.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"

namespace vantor::interface {
namespace {

using namespace std::chrono_literals;

const std::string kFakeKernel = VANTOR_FAKE_KERNEL;
const std::string kFakeWatch = VANTOR_FAKE_WATCH;

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LinkShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
        std::to_string(::getpid());
    ::setenv("VANTOR_NAMESPACE", ("link-shutdown-" + tag).c_str(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("link-shutdown-" + tag);
    std::filesystem::create_directories(folder_);
    ::setenv("VANTOR_FAKE_KERNEL_LOG", (folder_ / "commands").c_str(), 1);
    // The watching program announces itself at once.
    ::setenv("VANTOR_FAKE_WATCH_MODE", "stall", 1);
    auto go = os::Event::CreateOrOpen("fake-watch-go", os::EventReset::Manual, true);
    ASSERT_TRUE(go);
    watchGo_ = go.take();
    ASSERT_TRUE(watchGo_.Set());
  }
  void TearDown() override {
    ExitKernelLink();
    ::unsetenv("VANTOR_FAKE_WATCH_MODE");
    std::filesystem::remove_all(folder_);
  }

  common::StatusCode Start() {
    CanInitSettings settings;
    settings.kernelShared = 1;
    settings.hardware.Set(common::can_hardware_parameters::kCanInterface, 2);
    settings.hardware.Set(common::can_hardware_parameters::kKernelModus, 1);
    settings.hardware.Set(common::can_hardware_parameters::kBaudRateForCan, 5);
    settings.hardware.Set(common::can_hardware_parameters::kInterruptCycle, 3000);
    settings.hardware.Set(common::can_hardware_parameters::kTimeForGlobalSynPeriod, 300000);
    settings.hardware.Set(common::can_hardware_parameters::kSynMaxWaitTime, 1000);
    settings.realTimeThreadIntWaitTime = 1500;
    settings.deviceName = "tarnis1";
    settings.kernelPath = kFakeKernel;
    settings.watchPath = kFakeWatch;
    return InitKernelLink(settings);
  }

  std::filesystem::path folder_;
  os::Event watchGo_;
};

TEST_F(LinkShutdownTest, AFailedWaitForTheMutexesSendsNothingReleasesNothingAndStillEnds) {
  ASSERT_EQ(Start(), common::kLibrarySuccess);
  LinkState& link = Link();
  ASSERT_TRUE(link.channelBlock.has_value());
  auto kernel = os::Process::Open(link.kernelProcess.id());
  ASSERT_TRUE(kernel);
  // This thread holds the homing break, as a homing request would; the
  // standard area's mutex is gone, so the wait for all three fails.
  auto homingBreak = link.homingBreakMutex.Duplicate();
  ASSERT_TRUE(homingBreak);
  ASSERT_TRUE(os::WaitForOne(*homingBreak, 0).acquired());
  link.channelBlock->Standard().mutex.Close();
  const std::string before = Contents(folder_ / "commands");

  // On the thread that holds the homing break, so that a release of it
  // would count (the wait fails at once on the closed handle).
  ExitKernelLink();

  EXPECT_EQ(Contents(folder_ / "commands"), before) << "a command went over the areas";
  // The homing break is still this thread's: another thread cannot take it.
  auto otherTake =
      std::async(std::launch::async, [&] { return os::WaitForOne(*homingBreak, 0).acquired(); });
  EXPECT_FALSE(otherTake.get()) << "the exit released a mutex it never took";
  EXPECT_EQ(homingBreak->Release(), os::OsError::Ok);
  // The last user's way out ended the kernel it could not ask, and left
  // nothing of the channel behind.
  EXPECT_EQ(os::WaitForOne(*kernel, 30000).kind, os::WaitKind::Signalled) << "the kernel runs on";
  EXPECT_FALSE(link.channelBlock.has_value());
  EXPECT_FALSE(link.initialised);
}

}  // namespace
}  // namespace vantor::interface
