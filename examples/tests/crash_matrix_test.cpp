// Crashes anywhere in the chain leave nothing behind: the driver host, the
// kernel, the watching program and two applications of channel 1 are each
// killed at start-up, while idle, in the middle of requests and while the
// channel shuts down. Afterwards every survivor ends when asked, no kernel or
// watching program of the namespace remains within a few seconds, no named
// object is left, and the next start succeeds without any clean-up by hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "examples/tests/chain_processes.h"
#include "examples/tests/channel_users.h"
#include "interface/include/linkora.h"
#include "platform/os/named_objects.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"

namespace vantor::examples_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kDevhost = VANTOR_DEVHOST_PROGRAM;
const std::string kProgramFolder = VANTOR_PROGRAM_FOLDER;
const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";

// The kernel ends within a few seconds once no application holds the
// channel; the bound is generous for loaded machines.
constexpr auto kChannelEndBound = 20s;
constexpr auto kCensusBound = 5s;
const std::string kSuccess = SuccessText();

enum class Victim { kDevhost, kKernel, kWatch, kStarter, kSecondUser };
enum class Moment { kStartUp, kIdle, kMidRequest, kShutDown };

struct CrashCase {
  Victim victim;
  Moment moment;
};

std::string VictimName(Victim victim) {
  switch (victim) {
    case Victim::kDevhost: return "Devhost";
    case Victim::kKernel: return "Kernel";
    case Victim::kWatch: return "Watch";
    case Victim::kStarter: return "Starter";
    case Victim::kSecondUser: return "SecondUser";
  }
  return "?";
}

std::string MomentName(Moment moment) {
  switch (moment) {
    case Moment::kStartUp: return "AtStartUp";
    case Moment::kIdle: return "WhileIdle";
    case Moment::kMidRequest: return "MidRequest";
    case Moment::kShutDown: return "AtShutDown";
  }
  return "?";
}

class CrashMatrixTest : public ::testing::TestWithParam<CrashCase> {
 protected:
  void SetUp() override {
    namespace_ = "crash-" + std::to_string(::getpid());
    ::setenv("VANTOR_NAMESPACE", namespace_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    folder_ = fs::temp_directory_path() / namespace_;
    fs::create_directories(folder_);
  }

  void TearDown() override {
    for (ChannelUser* user : {&starter_, &second_, &next_}) user->Kill();
    for (int pid : ChannelProgramsOfNamespace(namespace_)) ::kill(pid, SIGKILL);
    devhost_.Stop();
    fs::remove_all(folder_);
  }

  void StartUser(ChannelUser& user, const std::string& name) {
    user.Start(name, folder_, kSampleIni, kProgramFolder);
  }

  int AwaitProgram(const std::string& program) {
    return AwaitProgramOfNamespace(namespace_, program);
  }

  static void Kill(int pid) {
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
  }

  void KillVictimAtStartUp(Victim victim) {
    switch (victim) {
      case Victim::kDevhost:
        AwaitProgram("Motrix");
        devhost_.Kill();
        break;
      case Victim::kKernel:
        Kill(AwaitProgram("Motrix"));
        break;
      case Victim::kWatch:
        Kill(AwaitProgram("Vigilo"));
        break;
      case Victim::kStarter:
        AwaitProgram("Motrix");
        starter_.Kill();
        break;
      case Victim::kSecondUser:
        ASSERT_EQ(starter_.AwaitStep("init"), kSuccess);
        StartUser(second_, "second");
        // Killed while the library attaches it to the running channel.
        std::this_thread::sleep_for(20ms);
        second_.Kill();
        break;
    }
  }

  // The kernel or watching program held by a handle, so that a kill reaches
  // it however soon it ends by itself (and never another process).
  os::Process OpenProgram(Victim victim) {
    if (victim != Victim::kKernel && victim != Victim::kWatch) return {};
    const int pid = AwaitProgram(victim == Victim::kKernel ? "Motrix" : "Vigilo");
    auto opened = os::Process::Open(static_cast<std::uint32_t>(pid));
    EXPECT_TRUE(opened) << "the program ended before the crash";
    return opened ? opened.take() : os::Process{};
  }

  void KillVictim(Victim victim, os::Process& program) {
    switch (victim) {
      case Victim::kDevhost: devhost_.Kill(); break;
      case Victim::kKernel:
      case Victim::kWatch: program.Terminate(0); break;
      case Victim::kStarter: starter_.Kill(); break;
      case Victim::kSecondUser: second_.Kill(); break;
    }
  }

  void ExpectNoChannelProgramLeft(const char* when) {
    EXPECT_TRUE(AwaitNoChannelPrograms(
        namespace_, std::chrono::duration_cast<std::chrono::milliseconds>(kChannelEndBound)))
        << "a kernel or watching program still runs " << when;
  }

  void ExpectNoNamedObjectLeft() {
    const auto deadline = std::chrono::steady_clock::now() + kCensusBound;
    std::uint32_t objects = os::TakeNamespaceCensus().objects;
    while (objects != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      objects = os::TakeNamespaceCensus().objects;
    }
    EXPECT_EQ(objects, 0u) << "named objects of the namespace remain";
  }

  std::string namespace_;
  fs::path folder_;
  DevhostRunner devhost_;
  ChannelUser starter_;
  ChannelUser second_;
  ChannelUser next_;
};

TEST_P(CrashMatrixTest, NothingIsLeftAndTheNextStartSucceeds) {
  const CrashCase crash = GetParam();
  devhost_.Start(kDevhost);
  ASSERT_FALSE(HasFatalFailure());
  StartUser(starter_, "starter");
  ASSERT_FALSE(HasFatalFailure());

  if (crash.moment == Moment::kStartUp) {
    KillVictimAtStartUp(crash.victim);
    ASSERT_FALSE(HasFatalFailure());
  } else {
    ASSERT_EQ(starter_.AwaitStep("init"), kSuccess) << starter_.StateText();
    StartUser(second_, "second");
    ASSERT_EQ(second_.AwaitStep("init"), kSuccess) << second_.StateText();
    if (crash.moment == Moment::kMidRequest) {
      starter_.Command("sdo");
      second_.Command("sdo");
      ASSERT_EQ(starter_.AwaitStep("sdo"), kSuccess) << starter_.StateText();
      ASSERT_EQ(second_.AwaitStep("sdo"), kSuccess) << second_.StateText();
    }
    os::Process program = OpenProgram(crash.victim);
    ASSERT_FALSE(HasFailure());
    if (crash.moment == Moment::kShutDown) {
      starter_.Command("exit");
      second_.Command("exit");
      // Killed while the users leave: each reads its command within a few
      // milliseconds and is then inside the library's exit.
      std::this_thread::sleep_for(10ms);
    }
    KillVictim(crash.victim, program);
  }

  starter_.End();
  second_.End();
  ExpectNoChannelProgramLeft("after the crash");

  if (!devhost_.running()) {
    devhost_.Start(kDevhost);
    ASSERT_FALSE(HasFatalFailure());
  }
  StartUser(next_, "next");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(next_.AwaitStep("init"), kSuccess) << next_.StateText();
  next_.End();
  EXPECT_EQ(next_.AwaitStep("exit"), kSuccess) << next_.StateText();
  ExpectNoChannelProgramLeft("after the next start");
  devhost_.Stop();
  ExpectNoNamedObjectLeft();
}

std::vector<CrashCase> EveryCrash() {
  std::vector<CrashCase> cases;
  for (Victim victim : {Victim::kDevhost, Victim::kKernel, Victim::kWatch, Victim::kStarter,
                        Victim::kSecondUser}) {
    for (Moment moment :
         {Moment::kStartUp, Moment::kIdle, Moment::kMidRequest, Moment::kShutDown}) {
      cases.push_back({victim, moment});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Everywhere, CrashMatrixTest, ::testing::ValuesIn(EveryCrash()),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           return VictimName(info.param.victim) + MomentName(info.param.moment);
                         });

}  // namespace
}  // namespace vantor::examples_test
