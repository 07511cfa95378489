// The devhost program as other processes meet it: started in a namespace of
// its own, it serves its control endpoint, keeps the namespace to itself,
// says clearly why it cannot start, and ends cleanly on SIGTERM and SIGINT.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/host/tests/devhost_process.h"
#include "platform/devhost/clock.h"
#include "platform/os/device/device_handle.h"
#include "platform/os/runtime_dir.h"
#include "platform/os/settings.h"
#include "common/driver_records.h"
#include "common/driver_requests.h"
#include "common/status_code.h"

namespace vantor::host::testing {
namespace {

// Each call builds a fresh name from the purpose, the process id and a per-process count, e.g.
// "devhost-program-serve-4242-1", so tests in one run and runs in other processes do not share a
// namespace.
std::string UniqueNamespace(const char* purpose) {
  static int counter = 0;
  return std::string("devhost-program-") + purpose + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(++counter);
}

// The control endpoint's counter answer, -1 for anything else.
long long WallClockSeconds() {
  // Whole seconds since the epoch from the system clock, on the same scale as the whole-second
  // part of the candump stamps.
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// strtoll must consume the whole answer: "250000" gives 250000, while "", "error ..." or "12 x"
// give -1, which stays below any count a poll waits for.
long long Counter(const std::string& answer) {
  char* end = nullptr;
  const long long value = std::strtoll(answer.c_str(), &end, 10);
  return answer.empty() || *end != '\0' ? -1 : value;
}

// Any stat success counts, so files, sockets and folders all show as present.
bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

class DevhostProgramTest : public ::testing::Test {
 protected:
  // The test speaks to the program in the program's namespace.
  void UseNamespace(const char* purpose) {
    // The variable is set before RuntimeDirectory is asked, so folder_ and every path built from
    // it belong to the new namespace.
    nameSpace_ = UniqueNamespace(purpose);
    ::setenv("VANTOR_NAMESPACE", nameSpace_.c_str(), 1);
    folder_ = *os::RuntimeDirectory();
  }

  void TearDown() override {
    // rmdir takes the folder only when it is empty, so this clears an empty leftover after a test
    // that failed early and leaves anything else in place.
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

  std::string ControlPath() const { return folder_ + "/devhost.control"; }

  std::string nameSpace_;
  std::string folder_;
};

TEST_F(DevhostProgramTest, ServesTheControlEndpointAndEndsCleanlyOnSigterm) {
  UseNamespace("serve");
  DevhostProcess devhost;
  // With the virtual clock, time stays at zero until stepped, and zero-based stamps count from the
  // start of simulated time, which makes the answers below exact.
  ASSERT_TRUE(devhost.Start(nameSpace_, {"--virtual-clock", "--zero-based-log"}));
  // Nothing is sent before "serving" shows in the output, since the control socket may not exist
  // until then.
  ASSERT_TRUE(devhost.WaitForOutput("serving")) << devhost.Output();

  {
    ControlClient control(ControlPath());
    ASSERT_TRUE(control.Connected());
    EXPECT_EQ(control.Command("now"), "0");
    // Step counts microseconds: sim-now reads 1000 per microsecond, so 100000 steps give
    // 100000000, well past the 50 ms boot.
    EXPECT_EQ(control.Command("step 100000"), "ok 1000000");
    EXPECT_EQ(control.Command("sim-now"), "100000000") << "the machine keeps up with the clock";
    // The sample drives boot on the card's channel-1 bus after 50 ms.
    const std::string frames = control.Command("frame-log");
    // rfind at position 0 is a prefix test: the first logged frame must carry a stamp beginning
    // 0.020 seconds.
    EXPECT_EQ(frames.rfind("(0000000000.020", 0), 0u) << "the I/O module boots first: " << frames;
    EXPECT_NE(frames.find("can0 701#00\n"), std::string::npos) << frames;
  }
  // No machine has a third or fourth channel.
  const auto missing = os::DeviceHandle::Open("\\\\.\\tarnis3");
  // A device name that no loaded driver serves reports kMissing rather than some other open error.
  EXPECT_EQ(missing.error, os::DeviceOpenError::kMissing);

  devhost.Signal(SIGTERM);
  // Exit code 0 comes only from the signal path, and the output names the signal it ended on.
  EXPECT_EQ(devhost.WaitForExit(), 0) << devhost.Output();
  EXPECT_NE(devhost.Output().find("ending on SIGTERM"), std::string::npos);
  EXPECT_FALSE(Exists(ControlPath())) << "the sockets go with the program";
  EXPECT_FALSE(Exists(folder_ + "/devhost.socket"));
  EXPECT_FALSE(Exists(folder_ + "/devhost.lock"));
  EXPECT_FALSE(Exists(folder_)) << "the last one out takes the namespace's folder";
}

TEST_F(DevhostProgramTest, RefusesASecondInstanceInTheSameNamespace) {
  UseNamespace("second");
  DevhostProcess first;
  ASSERT_TRUE(first.Start(nameSpace_, {}));
  ASSERT_TRUE(first.WaitForOutput("serving")) << first.Output();

  DevhostProcess second;
  ASSERT_TRUE(second.Start(nameSpace_, {}));
  // The second start in the same namespace exits with code 1 and names the namespace in its
  // message.
  EXPECT_EQ(second.WaitForExit(), 1);
  EXPECT_NE(
      second.Output().find("another devhost already runs in namespace \"" + nameSpace_ + "\""),
      std::string::npos)
      << second.Output();

  ControlClient control(ControlPath());
  // Any answer not starting with "error" shows that the refused second instance did not disturb
  // the first one's socket.
  EXPECT_NE(control.Command("now").rfind("error", 0), 0u) << "the first one still serves";
  // SIGINT takes the same clean path as SIGTERM, with its own message.
  first.Signal(SIGINT);
  EXPECT_EQ(first.WaitForExit(), 0) << first.Output();
  EXPECT_NE(first.Output().find("ending on SIGINT"), std::string::npos);
}

TEST_F(DevhostProgramTest, AKilledInstanceLeavesTheNamespaceFreeForTheNext) {
  UseNamespace("killed");
  {
    DevhostProcess crashed;
    ASSERT_TRUE(crashed.Start(nameSpace_, {"--virtual-clock"}));
    ASSERT_TRUE(crashed.WaitForOutput("serving")) << crashed.Output();
    crashed.Signal(SIGKILL);
    // A process killed by a signal has no exit code, so WaitForExit gives nullopt and the signal
    // is read separately.
    EXPECT_EQ(crashed.WaitForExit(), std::nullopt);
    EXPECT_EQ(crashed.TerminatingSignal(), SIGKILL);
  }
  // Its lock went with it; its socket files are stale and get replaced.
  DevhostProcess next;
  // This start succeeds only if the dead instance's lock went with it and its leftover socket
  // files are replaced.
  ASSERT_TRUE(next.Start(nameSpace_, {"--virtual-clock"}));
  ASSERT_TRUE(next.WaitForOutput("serving")) << next.Output();
  ControlClient control(ControlPath());
  // "0" is the new instance's own virtual clock answering on the replaced socket.
  EXPECT_EQ(control.Command("now"), "0");
  next.Signal(SIGTERM);
  EXPECT_EQ(next.WaitForExit(), 0) << next.Output();
}

// What the parallel-port adapter's driver answers a start of a run: a port
// it found, or kDriverBaseDeviceMissing without one.
common::StatusCode AdapterRunAnswer() {
  // A return of 0 means no answer at all: the device did not open or the control request failed. A
  // real answer is checked to be neither 0 nor kDriverBaseDeviceMissing.
  auto opened = os::DeviceHandle::Open("\\\\.\\Ravund");
  if (!opened.handle.valid()) return 0;
  common::RunRecord record;
  namespace run = common::run_record;
  record.Set(run::kInterfaceKind, 0);
  record.Set(run::kChannel, 1);
  record.Set(run::kTickClockDivider, 4);
  record.Set(run::kBitRateCode, 7);
  record.Set(run::kCycleDivider, 5);
  record.Set(run::kRunMode, run::kRunModeFixed);
  std::array<std::uint8_t, 4> answer{};
  // Exactly kRunRecordSize bytes of the record go out as the request's input, and up to four bytes
  // come back.
  const auto result = opened.handle.Control(
      common::IOCTL_CAN_START_RUN, std::span<const std::uint8_t>(record.ReadData(), common::kRunRecordSize),
      answer);
  if (result.status != os::kStatusSuccess) return 0;
  common::StatusCode status = 0;
  // The status is copied out of the byte array in host byte order, without assuming the array is
  // aligned for it.
  std::memcpy(&status, answer.data(), sizeof status);
  return status;
}

// The parallel-port adapter's driver takes its port from the machine's
// settings at each start, and a parameters file takes the settings' place.
TEST_F(DevhostProgramTest, TheDriversValuesComeFromTheMachineSettingsAtEachStart) {
  UseNamespace("services");
  // A settings file per namespace, so this run's ParallelPortNumber is not seen by any other run.
  const std::string settings = ::testing::TempDir() + "machine-settings-" + nameSpace_ + ".json";
  ::setenv("VANTOR_MACHINE_SETTINGS", settings.c_str(), 1);
  // A machine with the adapter on the first parallel port.
  const std::string machine = ::testing::TempDir() + "adapter-machine-" + nameSpace_ + ".json";
  std::ofstream(machine) << R"({ "buses": [ { "name": "can0" } ], "parallel_ports": [ { "name": )"
                            R"("lpt0", "base": "0x378", "irq": 7, "adapter": { "bus": "can0" } } ] })";
  // Each call writes the port number, starts a fresh devhost on the adapter machine, asks for one
  // run start and stops the program, so the driver reads the number at that start.
  const auto answerWithPort = [&](std::uint32_t port, std::vector<std::string> arguments) {
    auto key = os::SettingsKey::Create(os::SettingsRoot::LocalMachine,
                                       "SYSTEM\\CurrentControlSet\\Services\\Ravund");
    EXPECT_TRUE(key);
    if (key) {
      EXPECT_EQ(key->WriteWord("ParallelPortNumber", port), os::OsError::Ok);
    }
    arguments.insert(arguments.end(), {"--machine", machine});
    DevhostProcess devhost;
    EXPECT_TRUE(devhost.Start(nameSpace_, arguments));
    EXPECT_TRUE(devhost.WaitForOutput("serving")) << devhost.Output();
    // The answer is bounded: a driver that keeps the request is ended with
    // its host, which ends the request too.
    auto answer = std::async(std::launch::async, AdapterRunAnswer);
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the adapter's driver kept the start of the run";
      devhost.Signal(SIGKILL);
      devhost.WaitForExit();
      // Killing the host is what lets get return here, since the call still waits on the request.
      return answer.get();
    }
    devhost.Signal(SIGTERM);
    EXPECT_EQ(devhost.WaitForExit(), 0) << devhost.Output();
    return answer.get();
  };
  // No machine has a parallel port 5: the adapter's driver finds no port.
  EXPECT_EQ(answerWithPort(5, {}), common::kDriverBaseDeviceMissing);
  const common::StatusCode onPortZero = answerWithPort(0, {});
  // Port 0 exists on this machine, so the answer must be a real status: neither missing-device nor
  // the 0 that means no answer.
  EXPECT_NE(onPortZero, common::kDriverBaseDeviceMissing);
  EXPECT_NE(onPortZero, 0u);
  // A parameters file takes the settings' place.
  const std::string parameters = ::testing::TempDir() + "drivers-" + nameSpace_ + ".ini";
  std::ofstream(parameters) << "[ravund]\nParallelPortNumber = 0\n";
  // The settings still say 5, so matching the port-0 answer shows that the file's
  // ParallelPortNumber = 0 was used instead.
  EXPECT_EQ(answerWithPort(5, {"--parameters", parameters}), onPortZero);
  ::unlink(parameters.c_str());
  ::unlink(settings.c_str());
  ::unlink((settings + ".lock").c_str());
  ::unlink(machine.c_str());
  ::unsetenv("VANTOR_MACHINE_SETTINGS");
}

TEST_F(DevhostProgramTest, BadFilesAndArgumentsGiveAClearErrorAndNoService) {
  UseNamespace("badmachine");
  const std::string file = folder_ + "/machine.json";
  // The cases are a truncated document, a field the loader does not know, and a channel naming a
  // bus that is not described; each must give its own reason.
  const struct {
    const char* text;
    const char* reason;
  } kCases[] = {
      {"{ \"buses\": [ ", "machine description"},
      {R"({ "buses": [ { "name": "can0", "speed": 5 } ] })", "unknown field \"speed\""},
      {R"({ "pci_cards": [ { "name": "pci0", "channels": [ { "bus": "can7" } ] } ] })",
       "unknown bus \"can7\""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.text);
    // The file is overwritten in place for each case; only after the unlink below is the folder
    // empty again.
    std::ofstream(file) << test.text;
    DevhostProcess devhost;
    ASSERT_TRUE(devhost.Start(nameSpace_, {"--machine", file}));
    // A failed load exits with code 1 and never creates the control socket.
    EXPECT_EQ(devhost.WaitForExit(), 1);
    EXPECT_NE(devhost.Output().find("cannot load the machine: " + file), std::string::npos)
        << devhost.Output();
    EXPECT_NE(devhost.Output().find(test.reason), std::string::npos) << devhost.Output();
    EXPECT_FALSE(Exists(ControlPath()));
  }
  ::unlink(file.c_str());

  DevhostProcess absent;
  ASSERT_TRUE(absent.Start(nameSpace_, {"--machine", folder_ + "/absent.json"}));
  EXPECT_EQ(absent.WaitForExit(), 1);
  // A missing file gets its own message, after the path.
  EXPECT_NE(absent.Output().find("absent.json: cannot be read"), std::string::npos);

  // The devhost before, the last one out, took the then empty folder along.
  EXPECT_FALSE(Exists(folder_));
  // The folder went with the previous devhost, so the runtime directory is asked for again before
  // the parameters file is written into it.
  ASSERT_TRUE(os::RuntimeDirectory());
  const std::string parameters = folder_ + "/drivers.ini";
  std::ofstream(parameters) << "[ravund]\nParallelPortMode = lots\n";
  DevhostProcess badParameters;
  ASSERT_TRUE(badParameters.Start(nameSpace_, {"--parameters", parameters}));
  EXPECT_EQ(badParameters.WaitForExit(), 1);
  EXPECT_NE(
      badParameters.Output().find("cannot read the drivers' parameters " + parameters + ": line 2"),
      std::string::npos)
      << badParameters.Output();
  ::unlink(parameters.c_str());

  DevhostProcess misused;
  ASSERT_TRUE(misused.Start(nameSpace_, {"--clock"}));
  // A misused command line exits with 2 and the usage text, kept apart from the 1 of a failed
  // load.
  EXPECT_EQ(misused.WaitForExit(), 2);
  EXPECT_NE(misused.Output().find("usage: devhost"), std::string::npos);
}

TEST_F(DevhostProgramTest, TheFastClockRunsByItselfAndTheFramesGoToTheFile) {
  UseNamespace("fast");
  const std::string frames = folder_ + "/frames.log";
  const std::string parameters = folder_ + "/drivers.ini";
  std::ofstream(parameters) << "[ravund]\nParallelPortMode = 3\n";
  DevhostProcess devhost;
  const long long startedAt = WallClockSeconds();
  // --fast lets the clock run without steps, and --candump sends the frames to a file rather than
  // only to the control endpoint.
  ASSERT_TRUE(
      devhost.Start(nameSpace_, {"--fast", "--candump", frames, "--parameters", parameters}));
  ASSERT_TRUE(devhost.WaitForOutput("serving")) << devhost.Output();
  {
    ControlClient control(ControlPath());
    const auto deadline = std::chrono::steady_clock::now() + kProcessDeadline;
    // Polls every 5 ms until 100 ms of ticks have passed or kProcessDeadline runs out; nothing
    // steps the clock here, so reaching the count shows the fast clock advances on its own.
    const long long booted = vantor::devhost::MillisecondsToTicks(100);
    while (Counter(control.Command("now")) < booted &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read once more, so that a deadline timeout fails here instead of passing silently.
    EXPECT_GE(Counter(control.Command("now")), booted);
  }
  devhost.Signal(SIGTERM);
  EXPECT_EQ(devhost.WaitForExit(), 0) << devhost.Output();

  // Stamped from the wall clock at start, as candump stamps a real bus.
  std::ifstream log(frames);
  std::stringstream text;
  text << log.rdbuf();
  ASSERT_EQ(text.str().rfind("(", 0), 0u) << text.str();
  // Characters 1 to 10 are the whole seconds of the first stamp, inside "(SSSSSSSSSS.ffffff)".
  const long long firstStamp = std::stoll(text.str().substr(1, 10));
  EXPECT_GE(firstStamp, startedAt) << text.str();
  // The +1 allows for the second ticking over between the last frame and this read.
  EXPECT_LE(firstStamp, WallClockSeconds() + 1) << text.str();
  EXPECT_NE(text.str().find("can0 703#00\n"), std::string::npos) << text.str();
  ::unlink(frames.c_str());
  ::unlink(parameters.c_str());
}

TEST_F(DevhostProgramTest, AFaultInjectedThroughTheControlEndpointIsInTheCandumpLog) {
  UseNamespace("fault");
  const std::string frames = folder_ + "/frames.log";
  DevhostProcess devhost;
  ASSERT_TRUE(devhost.Start(nameSpace_, {"--virtual-clock", "--candump", frames}));
  ASSERT_TRUE(devhost.WaitForOutput("serving")) << devhost.Output();
  {
    ControlClient control(ControlPath());
    ASSERT_TRUE(control.Connected());
    // The sample drives are up after 50 ms and may send emergencies.
    EXPECT_EQ(control.Command("step 100000").rfind("ok", 0), 0u);
    EXPECT_EQ(control.Command("node can0 2 fault 0x7305"), "ok");
    // The injected 0x7305 reads back as 29445, its decimal value.
    EXPECT_EQ(control.Command("node can0 2 read 0x1003 1"), "ok 29445") << "in the error history";
    // A further 1000 microseconds lets the fault's frame reach the bus before the log is read.
    EXPECT_EQ(control.Command("step 1000").rfind("ok", 0), 0u);
  }
  devhost.Signal(SIGTERM);
  EXPECT_EQ(devhost.WaitForExit(), 0) << devhost.Output();

  std::ifstream log(frames);
  std::stringstream text;
  text << log.rdbuf();
  // The leading space anchors each match just after a stamp.
  const auto bootUp = text.str().find(" can0 702#00\n");
  const auto emergency = text.str().find(" can0 082#0573010000000000\n");
  ASSERT_NE(emergency, std::string::npos) << text.str();
  // The fault's frame must come after the boot-up frame found above.
  EXPECT_LT(bootUp, emergency) << text.str();
  ::unlink(frames.c_str());
}

}  // namespace
}  // namespace vantor::host::testing
