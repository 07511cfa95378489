// Start-up, attach and shut-down of a channel with real processes: the
// scripted kernel where its answers matter, the real watching program and,
// where it can get that far, the real kernel.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/kernel_object_names.h"
#include "interface/include/linkora.h"
#include "platform/os/device/device_handle.h"
#include "platform/os/named_objects.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"

namespace {

using namespace std::chrono_literals;
using vantor::common::Channel;
using vantor::common::InterfaceType;
namespace os = vantor::os;
namespace common = vantor::common;

const std::string kFakeKernel = VANTOR_FAKE_KERNEL;
const std::string kTestApp = VANTOR_LINKORA_TEST_APP;
const std::string kProgramFolder = VANTOR_PROGRAM_FOLDER;
const std::string kVigilo = kProgramFolder + "/Vigilo";
const std::string kMotrix = kProgramFolder + "/Motrix";

// Opens the named event afresh and polls it with a zero timeout. A missing event and an event that
// exists but is not signalled both give false, so the tests use a false result to mean that the
// channel object is down, without telling the two cases apart.
bool EventSet(std::size_t index) {
  auto event = os::Event::Open(common::KernelObjectName(index));
  return event && os::WaitForOne(*event, 0).kind == os::WaitKind::Signalled;
}

// Signal 0 delivers nothing and only checks that the process can be signalled. A pid of 0 or below
// would address a process group rather than one process, so it counts as not alive. KernelPid
// returns 0 when the pid file is missing, and that also reads as not alive.
bool ProcessAlive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The living child processes of this process with the program name `name`.
std::vector<pid_t> ChildrenNamed(const std::string& name) {
  std::vector<pid_t> children;
  // Entries of /proc that are not processes have no stat file. For them getline fails and the
  // entry is skipped, and the same happens to a process that ends between the listing and the
  // read.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const auto open = line.find('(');
    // The name runs from the first '(' to the last ')', because a program name may itself contain
    // spaces or parentheses. For example, "412 (Vigilo) S 300 ..." yields the name "Vigilo", state
    // 'S' and parent 300.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Zombies ('Z') have ended but have not been reaped yet, so they are left out. They could no
    // longer be terminated anyway.
    if (parent == ::getpid() && state != 'Z' && line.substr(open + 1, close - open - 1) == name) {
      // stol reads the pid from the text before '(' and stops at the trailing space, so "412 "
      // gives 412.
      children.push_back(static_cast<pid_t>(std::stol(line.substr(0, open))));
    }
  }
  return children;
}

// Each test runs in its own named-object namespace and temporary folder. apps_ collects every
// second application so that ExpectChannelGone and TearDown can wait for them and close them.
class KernelLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name plus this process's pid keeps both the namespace and the folder apart between
    // tests and between runs. Parametrised names contain '/', which is replaced so the tag stays a
    // single path component. For example,
    // "WaitingCallEndsSoonAfterTheKernelDies/ExitAskingForTheWatch" becomes
    // "...Dies-ExitAskingForTheWatch-1234".
    std::string tag = std::string(info->name()) + "-" + std::to_string(::getpid());
    std::replace(tag.begin(), tag.end(), '/', '-');
    ::setenv("VANTOR_NAMESPACE", ("linkora-" + tag).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The environment variables are set before any library call or child start, so the library,
    // the kernel and every second application inherit the same namespace and the same log and pid
    // file paths.
    folder_ = std::filesystem::temp_directory_path() / ("linkora-" + tag);
    std::filesystem::create_directories(folder_);
    ::setenv("VANTOR_FAKE_KERNEL_LOG", Path("commands").c_str(), 1);
    ::setenv("VANTOR_FAKE_KERNEL_PID_FILE", Path("kernel.pid").c_str(), 1);
  }

  void TearDown() override {
    // This runs first so that this process's own use of the channel ends even when an assertion
    // stopped the test half-way. The children are then terminated and given up to ten seconds
    // each, and the folder they write into is removed last.
    mctl_specfct_CanExit();
    for (auto& app : apps_) {
      app.Terminate(0);
      os::WaitForOne(app, 10000);
    }
    std::filesystem::remove_all(folder_);
  }

  // All scratch files live in the test's folder: the command log, the kernel pid, the results and
  // go files of the children, and the payload dumps.
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  LinkoraStatus Initialise(const std::string& kernelPath, std::uint8_t baud = 5,
                           std::uint32_t declare = 0) {
    // hardware_ is a member, so the record's HardwareParameters pointer refers to storage that
    // outlives the call. Defaults are baud 5 and declare 0, and
    // OtherParametersAreRefusedUnlessDeclared varies both through the children.
    hardware_ = LinkoraCanHardwareParameters{};
    hardware_.CanInterface = 2;
    hardware_.KernelModus = 1;
    hardware_.BaudRateForCan = baud;
    hardware_.InterruptCycle = 3000;
    // The initialisation file's defaults: a run needs a poll budget of at least 1.
    hardware_.TimeForGlobalSynPeriod = 300000;
    hardware_.SynMaxWaitTime = 1000;
    LinkoraCanInitRecord record{};
    record.DeclareMode = declare;
    record.KernelShared = 1;
    record.HardwareParameters = &hardware_;
    // deviceName_.data() already yields a non-const char*, while the std::string paths need
    // const_cast because the record's fields are char*. kernelPath must stay alive for the call,
    // and the caller's string does.
    record.DeviceName = deviceName_.data();
    record.KernelPath = const_cast<char*>(kernelPath.c_str());
    record.WatchPath = const_cast<char*>(kVigilo.c_str());
    record.RealTimeThreadIntWaitTime = 1500;
    // The record's size is passed along with it, as for every export taking a record here.
    return mctl_specfct_CanInitialize(&record, sizeof record);
  }

  // Starts a second application and waits for its start-up result.
  std::string StartSecondApplication(const std::string& name, int interfaceType, int baud,
                                     int declare, int channel = 1, const std::string& cnc = {},
                                     const std::string& kernelPath = kFakeKernel) {
    // The child receives, in order: the results file, the go file, the kernel path, the watch
    // path, the interface type, the channel, the baud, the declare flag, "1", and optionally the
    // CNC spec such as "33:0". It writes lines like "init 09140000" to its results file.
    const std::string results = Path(name + ".results");
    std::vector<std::string> arguments = {results,
                                          Path(name + ".go"),
                                          kernelPath,
                                          kVigilo,
                                          std::to_string(interfaceType),
                                          std::to_string(channel),
                                          std::to_string(baud),
                                          std::to_string(declare),
                                          "1"};
    if (!cnc.empty()) arguments.push_back(cnc);
    auto app = os::Process::Start(kTestApp, arguments);
    // EXPECT rather than ASSERT, because ASSERT cannot return a value. A failed start returns an
    // empty string, which makes the caller's comparison fail.
    EXPECT_TRUE(app);
    if (!app) return {};
    // take() moves the handle out of the start result into apps_, in start order. Tests rely on
    // front() being the first started child and back() the last.
    apps_.push_back(app.take());
    return AwaitLine(results, "init", 30s);
  }

  void LetSecondApplicationExit(const std::string& name, const char* order = "exit") {
    // The child reads its order from the content of its .go file: "exit", or "return" in
    // ApplicationEndingWithoutExitStillEndsTheKernel. The temporary stream closes at the end of
    // the statement, so the order is flushed to the file before this returns.
    std::ofstream(Path(name + ".go")) << order;
  }

  std::vector<std::uint8_t> ReadFile(const std::string& name) const {
    // Reads the whole file as raw bytes. A missing file gives an empty vector, which fails the
    // size checks in the callers.
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
  }

  // The first line of `file` that starts with `what`, waited for.
  static std::string AwaitLine(const std::string& file, const std::string& what,
                               std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The file is reread from its start every 20 ms because the child may still be writing it.
    // rfind(what, 0) == 0 is a prefix test. On timeout the text "timed out" comes back, which
    // matches no expected status line.
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(file);
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind(what, 0) == 0) return line;
      }
      std::this_thread::sleep_for(20ms);
    }
    return "timed out";
  }

  std::vector<int> Commands() const {
    std::ifstream in(Path("commands"));
    std::vector<int> codes;
    int code = 0;
    while (in >> code) codes.push_back(code);
    return codes;
  }

  int LastCommand() const {
    const auto codes = Commands();
    // -1 stands for an empty log, so the polling loops can compare the result with a command code
    // without indexing an empty vector.
    return codes.empty() ? -1 : codes.back();
  }

  pid_t KernelPid() const {
    std::ifstream in(Path("kernel.pid"));
    pid_t pid = 0;
    in >> pid;
    // 0 when the kernel has not written its pid file yet.
    return pid;
  }

  // Process handles are objects of the namespace too: the second
  // applications must have ended and be let go of first.
  void ExpectChannelGone() {
    for (auto& app : apps_) {
      // Each child gets up to 30 s to end on its own, so a refused or exited application is
      // expected to finish by itself. Closing the handle afterwards removes it from the census
      // taken at the end.
      EXPECT_EQ(os::WaitForOne(app, 30000).kind, os::WaitKind::Signalled);
      app.Close();
    }
    // The kernel and the watching program end after the last application;
    // their handles go with them.
    for (const std::uint32_t id : os::OtherProcessesOfNamespace()) {
      if (auto process = os::Process::Open(id)) {
        // These are the kernel and the watching program, which this process may not have started
        // itself. They are opened by id and waited for, and the temporary handle closes when
        // process leaves scope.
        EXPECT_EQ(os::WaitForOne(*process, 30000).kind, os::WaitKind::Signalled)
            << "process " << id << " of the namespace did not end";
      }
    }
    // Only once every process has ended may the channel's events be unset and the census count
    // zero objects. The census includes any handle this test process still holds, which is why
    // everything above is closed first.
    EXPECT_FALSE(EventSet(common::KernelModeEventIndex(Channel::CanOne)));
    EXPECT_FALSE(EventSet(common::HardwareEventIndex(InterfaceType::Pci)));
    EXPECT_FALSE(EventSet(common::kWatchEventIndex));
    EXPECT_EQ(os::TakeNamespaceCensus().objects, 0u);
  }

#ifdef VANTOR_DEVHOST_PROGRAM
  // The driver host serving the simulated machine; an invalid handle when it
  // serves no tarnis1 device within a few seconds.
  static os::Process StartDevhost() {
    // Without arguments the driver host is expected to serve its devices on its own. The device is
    // polled every 50 ms for up to 5 s, and an invalid handle tells the caller to skip.
    auto devhost = os::Process::Start(VANTOR_DEVHOST_PROGRAM, {});
    EXPECT_TRUE(devhost);
    if (!devhost) return {};
    // The driver host needs a moment before it serves its devices.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (os::DeviceHandle::Open("\\\\.\\tarnis1").error == os::DeviceOpenError::kNone) {
        return devhost.take();
      }
      std::this_thread::sleep_for(50ms);
    }
    StopDevhost(*devhost);
    return {};
  }

  // Ended as its user ends it, so that it takes its sockets and lock file
  // along; killed only when it does not end.
  static void StopDevhost(os::Process& devhost) {
    ::kill(static_cast<pid_t>(devhost.id()), SIGTERM);
    if (os::WaitForOne(devhost, 10000).kind != os::WaitKind::Signalled) {
      devhost.Terminate(0);
      os::WaitForOne(devhost, 10000);
    }
    EXPECT_EQ(devhost.exitCode(), std::optional<std::uint32_t>(0)) << "a clean end";
    devhost.Close();
  }
#endif

  std::filesystem::path folder_;
  // This name also appears as the prefix of error texts and trace lines, "tarnis1-Message" and "T
  // - tarnis1 - ...".
  std::string deviceName_ = "tarnis1";
  LinkoraCanHardwareParameters hardware_{};
  std::vector<os::Process> apps_;
};

TEST_F(KernelLinkTest, FirstApplicationStartsKernelAndWatchAndLastExitEndsBoth) {
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  EXPECT_TRUE(EventSet(common::KernelModeEventIndex(Channel::CanOne)));
  EXPECT_TRUE(EventSet(common::kWatchEventIndex));
  // The second Initialise in this process must be refused. The next check still expects only 1, 4,
  // 5 in the log, so the refused call sent nothing to the kernel.
  EXPECT_EQ(Initialise(kFakeKernel), 0xC9140003u) << "a second start-up in one process";
  // Ping, CAN start, then the driver claim, which reaches our own kernel.
  EXPECT_EQ(Commands(), (std::vector<int>{1, 4, 5}));
  // The pid is read while the kernel still runs, so it can be checked after the exit.
  const pid_t kernel = KernelPid();

  char text[256];
  // The flag 1 asks for the full text. The expected string shows the device name, the "\n\r\n\r"
  // separator and the code repeated before the message.
  mctl_GetErrorText(0xC9100003, 1, text, sizeof text);
  EXPECT_STREQ(text,
               "tarnis1-Message\n\r\n\r0xC9100003 (3-2320-3):  The CAN-driver is already in own "
               "possession!");

  EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  // Only the last user's exit adds 3 and then 2. ProcessAlive right after it shows that the exit
  // waits for the kernel to end.
  EXPECT_EQ(Commands(), (std::vector<int>{1, 4, 5, 3, 2}));
  EXPECT_FALSE(ProcessAlive(kernel));
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, SecondApplicationAttachesAndItsExitSendsNothing) {
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  // Same interface type, baud and declare flag as this process, so the child attaches. Its only
  // trace in the log is the one command 3.
  EXPECT_EQ(StartSecondApplication("second", 2, 5, 0), "init 09140000");
  EXPECT_EQ(Commands(), (std::vector<int>{1, 4, 5, 3}));
  LetSecondApplicationExit("second");
  EXPECT_EQ(AwaitLine(Path("second.results"), "exit", 30s), "exit 09140000");
  // The log is unchanged after the child's exit, because this process still uses the channel.
  EXPECT_EQ(Commands(), (std::vector<int>{1, 4, 5, 3}));

  EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  EXPECT_EQ(Commands().back(), 2);
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, OtherParametersAreRefusedUnlessDeclared) {
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  // Baud 7 against this process's 5 is refused unless the child declares. Interface type 0 instead
  // of 2 is refused with a different code even at the same baud.
  EXPECT_EQ(StartSecondApplication("otherRate", 2, 7, 0), "init C9140006");
  EXPECT_EQ(StartSecondApplication("declared", 2, 7, 1), "init 09140000");
  EXPECT_EQ(StartSecondApplication("dongle", 0, 5, 0), "init C9140007");
  LetSecondApplicationExit("declared");
  EXPECT_EQ(AwaitLine(Path("declared.results"), "exit", 30s), "exit 09140000");
  EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  EXPECT_EQ(Commands().back(), 2);
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, KilledApplicationIsNotCounted) {
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  ASSERT_EQ(StartSecondApplication("killed", 2, 5, 0), "init 09140000");
  // Signal 9 gives the child no chance to leave. The count of users must still drop, so this
  // process's exit is the last and sends 2.
  apps_.back().Terminate(9);
  ASSERT_EQ(os::WaitForOne(apps_.back(), 10000).kind, os::WaitKind::Signalled);

  EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  EXPECT_EQ(Commands().back(), 2) << "the last counted user ends the kernel";
  ExpectChannelGone();
}

// Whichever way the starter leaves before the user that attached after it,
// the last one out ends the kernel.
TEST_F(KernelLinkTest, StarterLeavingFirstLeavesTheLastUserToEndTheKernel) {
  // This process never initialises here, so the first child starts the kernel and the second
  // attaches to it. apps_.front() is the starter.
  ASSERT_EQ(StartSecondApplication("starter", 2, 5, 0), "init 09140000");
  const pid_t kernel = KernelPid();
  ASSERT_EQ(StartSecondApplication("attached", 2, 5, 0), "init 09140000");
  LetSecondApplicationExit("starter");
  EXPECT_EQ(AwaitLine(Path("starter.results"), "exit", 30s), "exit 09140000");
  ASSERT_EQ(os::WaitForOne(apps_.front(), 30000).kind, os::WaitKind::Signalled);
  // The last logged command is still the attached child's 3, so the starter's exit sent nothing
  // and the kernel stays up.
  EXPECT_EQ(Commands().back(), 3) << "the starter leaves a user behind and sends nothing";
  EXPECT_TRUE(ProcessAlive(kernel));
  LetSecondApplicationExit("attached");
  EXPECT_EQ(AwaitLine(Path("attached.results"), "exit", 30s), "exit 09140000");
  EXPECT_EQ(Commands().back(), 2);
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, StarterKilledFirstLeavesTheLastUserToEndTheKernel) {
  ASSERT_EQ(StartSecondApplication("starter", 2, 5, 0), "init 09140000");
  ASSERT_EQ(StartSecondApplication("attached", 2, 5, 0), "init 09140000");
  // The starter is killed instead of leaving, and the remaining child must still count as the last
  // user.
  apps_.front().Terminate(9);
  ASSERT_EQ(os::WaitForOne(apps_.front(), 10000).kind, os::WaitKind::Signalled);
  LetSecondApplicationExit("attached");
  EXPECT_EQ(AwaitLine(Path("attached.results"), "exit", 30s), "exit 09140000");
  EXPECT_EQ(Commands().back(), 2);
  ExpectChannelGone();
}

// A watching program that an application killed on its way out left
// behind is taken over by the next start, and ended with the channel.
TEST_F(KernelLinkTest, StartTakesOverAWatchingProgramLeftWithoutAKernel) {
  // The mutex is created under the initialisation name before a watching program is started by
  // hand, with the watch command-line name as its argument. Its handle is closed after Initialise
  // so the census at the end does not count it.
  auto holdsLock =
      os::Mutex::CreateOrOpen(common::KernelObjectName(common::kInitializationEventIndex), false);
  ASSERT_TRUE(holdsLock);
  auto leftOver = os::Process::Start(
      kVigilo, {std::string(common::KernelObjectName(common::kWatchCommandLineIndex))});
  ASSERT_TRUE(leftOver);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The watching program sets its event once running. The wait ends at the first poll that sees
  // the event or after 20 s.
  while (!EventSet(common::kWatchEventIndex) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(EventSet(common::kWatchEventIndex));

  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  holdsLock->Close();
  // A zero-timeout wait that times out means the left-over watching program is still running after
  // the start, instead of having been ended and replaced.
  EXPECT_EQ(os::WaitForOne(*leftOver, 0).kind, os::WaitKind::Timeout) << "it was taken over";
  EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  EXPECT_EQ(os::WaitForOne(*leftOver, 10000).kind, os::WaitKind::Signalled);
  leftOver->Close();
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, HundredUsersAtMost) {
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  // 99 further users are counted beside the first one.
  auto users = os::Semaphore::Open(
      common::ChannelObjectName(Channel::CanOne, common::ChannelObject::InitializationSemaphore));
  ASSERT_TRUE(users);
  // With this process counted once, the 98 releases give 99 counted users. The "hundredth" child
  // makes 100 and the next one is refused.
  ASSERT_EQ(users->Release(98), os::OsError::Ok);
  EXPECT_EQ(StartSecondApplication("hundredth", 2, 5, 0), "init 09140000");
  EXPECT_EQ(StartSecondApplication("hundredAndFirst", 2, 5, 0), "init C9140009");
  LetSecondApplicationExit("hundredth");
  EXPECT_EQ(AwaitLine(Path("hundredth.results"), "exit", 30s), "exit 09140000");
  // The 98 counts are taken back with zero-timeout waits, one per count, before this process
  // leaves. Otherwise its exit would not be the last.
  for (int i = 0; i < 98; ++i) os::WaitForOne(*users, 0);
  users->Close();
  EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  EXPECT_EQ(Commands().back(), 2);
}

TEST_F(KernelLinkTest, KilledKernelReleasesAWaitingCaller) {
  ::setenv("VANTOR_FAKE_KERNEL_SDO_HANG", "1", 1);
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  const pid_t kernel = KernelPid();
  ASSERT_TRUE(ProcessAlive(kernel));

  // The request runs on another thread because it blocks while the kernel hangs. That thread's
  // return value is what gets checked after the kill.
  auto waiting = std::async(std::launch::async, [] {
    LinkoraSdoFrame frame{};
    frame.RequestCobId = 0x601;
    frame.RequestLength = 8;
    return cpctl_ComViaSdo(&frame, sizeof frame);
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Code 1000 in the log shows the kernel received the SDO request and is now hanging on it.
  while (Commands().back() != 1000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(Commands().back(), 1000) << "the SDO request reached the kernel";
  const auto killed = std::chrono::steady_clock::now();
  ::kill(kernel, SIGKILL);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0xC9140009u);
  // The waiting call must end within 2 s of the kill, well before the ten seconds given to a
  // kernel the library cannot watch.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 2s);

  LinkoraSdoFrame frame{};
  // An all-zero frame is enough, because after the kernel's death the call fails before the frame
  // matters.
  EXPECT_EQ(cpctl_ComViaSdo(&frame, sizeof frame), 0xC9140009u) << "later calls fail at once";
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  // The kernel is dead, so nothing past the SDO request is logged, and the exit still succeeds.
  EXPECT_EQ(Commands().back(), 1000) << "the exit sends nothing to a dead kernel";
  EXPECT_FALSE(EventSet(common::kWatchEventIndex));
}

// A kernel that stops answering and is then killed while the library waits
// for it: the waiting call ends within a second or so of the kernel's
// death, not after the ten seconds allowed to a kernel the library cannot
// watch.
struct KernelDeathCase {
  const char* name;
  // The command code the kernel receives and then leaves unanswered, passed through
  // VANTOR_FAKE_KERNEL_STALL_ON.
  int stalledCommand;
  // Chooses whether the waited-for call is Initialise or mctl_Exit.
  bool duringStartUp;  // else during the exit
  // The status the waiting call must return after the kernel is killed.
  LinkoraStatus expected;
};

// Makes gtest print a case by its name instead of as raw bytes.
void PrintTo(const KernelDeathCase& c, std::ostream* out) { *out << c.name; }

class KernelDeathTest : public KernelLinkTest,
                        public ::testing::WithParamInterface<KernelDeathCase> {};

TEST_P(KernelDeathTest, WaitingCallEndsSoonAfterTheKernelDies) {
  // GetParam returns a reference that stays valid for the whole test, so the lambda below may
  // capture c by reference.
  const KernelDeathCase& c = GetParam();
  ::setenv("VANTOR_FAKE_KERNEL_STALL_ON", std::to_string(c.stalledCommand).c_str(), 1);
  if (!c.duringStartUp) {
    // For an exit case the channel must first be running. The stall variable is already set, but
    // command 3 is only sent by the exit itself.
    ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  }

  auto call = std::async(std::launch::async, [this, &c] {
    // This runs on another thread because the call blocks on the stalled kernel. For start-up
    // cases it is the only Initialise.
    return c.duringStartUp ? Initialise(kFakeKernel) : mctl_Exit();
  });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (LastCommand() != c.stalledCommand && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(LastCommand(), c.stalledCommand) << "the request reached the kernel";
  // The pid file is read only now, because in start-up cases the kernel writes it during the
  // waited-for call.
  const pid_t kernel = KernelPid();
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(kernel, SIGKILL), 0);
  ASSERT_EQ(call.wait_for(30s), std::future_status::ready);
  // Three seconds allow for the library noticing the death, far below the 30 s allowed for the
  // call.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 3s);
  EXPECT_EQ(call.get(), c.expected);
  ExpectChannelGone();
}

// The name generator makes each case's name its test name. The exit case expects success even with
// the kernel killed, and the start-up cases expect the failure code.
INSTANTIATE_TEST_SUITE_P(
    Waits, KernelDeathTest,
    ::testing::Values(
        // The last user asks the kernel for the watching program before ending it.
        KernelDeathCase{"ExitAskingForTheWatch", 3, false, LINKORA_SUCCESS},
        // The driver claim reaches the kernel just started.
        KernelDeathCase{"StartUpClaimingTheDriver", 5, true, 0xC9140009u},
        KernelDeathCase{"StartUpSendingTheStartRecord", 4, true, 0xC9140009u}),
    [](const ::testing::TestParamInfo<KernelDeathCase>& info) { return info.param.name; });

// An application attaching to a running kernel does not know that kernel's
// process before the kernel has told it; it still notices the kernel's end.
TEST_F(KernelLinkTest, AttachEndsSoonAfterTheKernelDies) {
  ::setenv("VANTOR_FAKE_KERNEL_STALL_ON", "3", 1);
  // The child is started by hand rather than through StartSecondApplication. That helper would
  // block until the "init" line, which cannot come while the kernel stalls on command 3.
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  const std::string results = Path("attaching.results");
  auto app = os::Process::Start(
      kTestApp, {results, Path("attaching.go"), kFakeKernel, kVigilo, "2", "1", "5", "0", "1"});
  ASSERT_TRUE(app);
  apps_.push_back(app.take());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (LastCommand() != 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(LastCommand(), 3) << "the identity request reached the kernel";
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(KernelPid(), SIGKILL), 0);
  // The refused attach must write its result within 3 s of the kill.
  EXPECT_EQ(AwaitLine(results, "init", 30s), "init C9140009");
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 3s);
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  // The refused application may take the watching program's presence with
  // it when it finds no kernel left; what is checked here is the attach's
  // wait, so the watch this process started is ended here in any case.
  for (const pid_t watch : ChildrenNamed("Vigilo")) {
    // Watching programs that are children of this process are terminated directly. Otherwise
    // ExpectChannelGone could wait on one that outlives the refused attach.
    if (auto process = os::Process::Open(static_cast<std::uint32_t>(watch))) {
      process->Terminate(0);
      os::WaitForOne(*process, 10000);
    }
  }
  ExpectChannelGone();
}

// The user limit is the channel's own count: it refuses at once, whatever
// the kernel does.
TEST_F(KernelLinkTest, UserBeyondTheLimitIsRefusedAtOnce) {
  ::setenv("VANTOR_FAKE_KERNEL_STALL_ON", "3", 1);
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  auto users = os::Semaphore::Open(
      common::ChannelObjectName(Channel::CanOne, common::ChannelObject::InitializationSemaphore));
  ASSERT_TRUE(users);
  // The count is brought to kChannelSemaphoreMaximum with this process's own use included. The
  // kernel stalls on command 3, so a refusal within 3 s with the log still at 1, 4, 5 shows the
  // count alone decided.
  ASSERT_EQ(users->Release(common::kChannelSemaphoreMaximum - 1), os::OsError::Ok);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(StartSecondApplication("hundredAndFirst", 2, 5, 0), "init C9140009");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(Commands(), (std::vector<int>{1, 4, 5})) << "the kernel was not asked";
  for (int i = 0; i < common::kChannelSemaphoreMaximum - 1; ++i) os::WaitForOne(*users, 0);
  users->Close();
  ::kill(KernelPid(), SIGKILL);
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, SdoFrameIsRetriedAndTheTimeOfAllAttemptsSummed) {
  ::setenv("VANTOR_FAKE_KERNEL_SDO_FAILS", "2", 1);
  // The kernel fails the first two attempts. The third succeeds, and TimeUsed must be the sum over
  // all three attempts.
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  LinkoraSdoFrame frame{};
  frame.RequestCobId = 0x601;
  frame.ResponseCobId = 0x581;
  frame.RequestLength = 4;
  frame.RequestData[0] = 0x40;
  frame.RequestData[3] = 0x10;
  EXPECT_EQ(cpctl_ComViaSdo(&frame, sizeof frame), LINKORA_SUCCESS);
  EXPECT_EQ(frame.TimeUsed, 21u);
  // The answer's length and bytes equal the request's, as the scripted kernel returns them.
  EXPECT_EQ(frame.ResponseLength, 4);
  EXPECT_EQ(frame.ResponseData[0], 0x40);
  EXPECT_EQ(frame.ResponseData[3], 0x10);

  // A homing run holds the standard area; the SDO area still serves.
  {
    // A manual-reset event lets the main thread hold the helper thread until it has made its
    // checks.
    auto stop = os::Event::CreateUnnamed(os::EventReset::Manual, false).take();
    std::promise<void> holding;
    std::thread homingCaller([&] {
      const auto name = [](common::ChannelObject object) {
        return common::ChannelObjectName(Channel::CanOne, object);
      };
      auto mutex = os::Mutex::Open(name(common::ChannelObject::StandardMutex)).take();
      auto homing = os::Event::Open(name(common::ChannelObject::HomingActiveEvent)).take();
      // The mutex is taken and released on the same helper thread, since it belongs to the thread
      // that acquired it. held keeps a failed wait from releasing a mutex this thread does not
      // own.
      const bool held = os::WaitForOne(mutex, 30000).acquired();
      static_cast<void>(homing.Set());
      // The promise makes the main thread check only after the mutex is held and the homing event
      // is set.
      holding.set_value();
      static_cast<void>(os::WaitForOne(stop, 30000));
      static_cast<void>(homing.Reset());
      if (held) static_cast<void>(mutex.Release());
    });
    holding.get_future().wait();
    // CncExit is refused while the homing run holds the standard area. An SDO request goes through
    // at the same moment.
    EXPECT_EQ(mctl_specfct_CncExit(), 0xC9130016u);
    EXPECT_EQ(cpctl_ComViaSdo(&frame, sizeof frame), LINKORA_SUCCESS);
    static_cast<void>(stop.Set());
    homingCaller.join();
  }
  // The refusal above left CNC mode as it was, and this process never entered it, so CncExit now
  // refuses for that reason.
  EXPECT_EQ(mctl_specfct_CncExit(), 0xC914000Bu);

  frame.RequestLength = 9;
  const auto before = Commands().size();
  // Nine bytes is one more than a frame carries. The request is refused before anything is sent,
  // and the log stays the same size.
  EXPECT_EQ(cpctl_ComViaSdo(&frame, sizeof frame), 0xC9130007u);
  EXPECT_EQ(Commands().size(), before) << "a frame of nine bytes is not sent";
}

TEST_F(KernelLinkTest, KernelThatNeverAnswersFailsAfterFiveSecondsAndLeavesNothing) {
  ::setenv("VANTOR_FAKE_KERNEL_SILENT", "1", 1);
  const auto started = std::chrono::steady_clock::now();
  // With a kernel that never answers, Initialise fails after at least 4.5 s. The kernel must also
  // be gone.
  EXPECT_EQ(Initialise(kFakeKernel), 0xC9130002u);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 4500ms);
  EXPECT_LT(elapsed, 30s);
  EXPECT_FALSE(ProcessAlive(KernelPid()));
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, CncModeSendsTheRecordWithItsListsAndTheLastUserEndsIt) {
  ::setenv("VANTOR_FAKE_KERNEL_CNC_FILE", Path("cnc").c_str(), 1);
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  // Two coordinate and two axis entries, which match CoorNo and AxisNo below.
  LinkoraCoordinateEntry coordinates[2] = {{1, 1, 0, 0, 1000.0, -1000.0}, {0, 1, 1, 0, 5.5, -5.5}};
  LinkoraAxisEntry axes[2] = {{1, 0, 0}, {2, 1, 9}};
  LinkoraCncInitRecord cnc{};
  cnc.CncKernelShared = 1;
  cnc.Coor32BitFormat = 1;
  cnc.DllPathPufVecMaxNo = 20;
  cnc.CoorNo = 2;
  cnc.AxisNo = 2;
  cnc.LinearFastVel = 123.25;
  std::strcpy(cnc.HandwheelModell, "VANTOR_WPN23");
  cnc.CoordinateList = coordinates;
  cnc.AxisList = axes;

  cnc.DeclareMode = 1;
  // DeclareMode 1 is refused for the first CNC user.
  EXPECT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), 0xC914000Bu)
      << "the first CNC user cannot be a follower";
  cnc.DeclareMode = 0;
  cnc.CoorNo = 9;
  // CoorNo 9 does not match the two-entry list, and a missing AxisList is refused the same way.
  // Both checks fail locally, and the log's last code is then 12 only from the accepted call.
  EXPECT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), 0xC9140006u);
  cnc.CoorNo = 2;
  cnc.AxisList = nullptr;
  EXPECT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), 0xC9140006u);
  cnc.AxisList = axes;

  ASSERT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), LINKORA_SUCCESS);
  EXPECT_EQ(Commands().back(), 12);
  const auto payload = ReadFile("cnc");
  // 880 bytes of record, then 2 × 32 bytes of coordinates and 2 × 12 bytes of axes, 968 in all.
  ASSERT_EQ(payload.size(), 880u + 2 * 32 + 2 * 12);
  // The first 864 bytes are the caller's record copied as it is. The 16 bytes up to 880 must be
  // zero rather than copied.
  EXPECT_EQ(std::memcmp(payload.data(), &cnc, 864), 0);
  EXPECT_TRUE(std::all_of(payload.begin() + 864, payload.begin() + 880,
                          [](std::uint8_t b) { return b == 0; }));
  // The coordinate list starts at 880. The axis list starts at 944, which is 880 plus the 64 bytes
  // of coordinates.
  EXPECT_EQ(std::memcmp(payload.data() + 880, coordinates, sizeof coordinates), 0);
  EXPECT_EQ(std::memcmp(payload.data() + 944, axes, sizeof axes), 0);

  auto block = os::Mapping::Open(
      common::ChannelObjectName(Channel::CanOne, common::ChannelObject::CommunicationMapping));
  ASSERT_TRUE(block);
  // memcpy reads the 32-bit value without assuming the mapping's alignment at that offset.
  const auto word = [&](std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, block->data() + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(word(0x04), 2u);
  EXPECT_EQ(word(0x08), 2u);
  EXPECT_EQ(word(0x0C), 2u);
  EXPECT_EQ(word(0x10), 1u);
  EXPECT_EQ(word(0x14), 0u);
  block->Close();
  auto pathBuffer = os::Mapping::Open(
      common::ChannelObjectName(Channel::CanOne, common::ChannelObject::PathBufferMapping));
  ASSERT_TRUE(pathBuffer);
  // Whatever capacity was asked for, the path buffer mapping is 8192 bytes. It holds the capacity
  // at offset 8, here the 20 of DllPathPufVecMaxNo.
  EXPECT_EQ(pathBuffer->size(), 8192u);
  std::uint32_t capacity = 0;
  std::memcpy(&capacity, pathBuffer->data() + 8, sizeof capacity);
  EXPECT_EQ(capacity, 20u);
  pathBuffer->Close();

  // A second CncInitialize in the same process is refused with its own code.
  EXPECT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), 0xC914000Cu);

  // Later users join without a command; one with another capacity takes
  // ours unless it insists on its own buffering.
  EXPECT_EQ(StartSecondApplication("joining", 2, 5, 0, 1, "33:0"), "init 09140000");
  EXPECT_EQ(AwaitLine(Path("joining.results"), "cnc", 30s), "cnc 09140000 00000014");
  // "33:4" insists on its own 33, which is 0x21, and is refused with C913000B. Its process still
  // stays a channel user until its exit.
  EXPECT_EQ(StartSecondApplication("insisting", 2, 5, 0, 1, "33:4"), "init 09140000");
  EXPECT_EQ(AwaitLine(Path("insisting.results"), "cnc", 30s), "cnc C913000B 00000021");
  LetSecondApplicationExit("insisting");
  EXPECT_EQ(AwaitLine(Path("insisting.results"), "exit", 30s), "exit 09140000");
  EXPECT_EQ(Commands().back(), 3) << "joining and leaving send no CNC command";
  EXPECT_EQ(mctl_specfct_CncExit(), LINKORA_SUCCESS);
  // The joining child is still in CNC mode, so this process's CncExit must not send 13.
  EXPECT_NE(Commands().back(), 13) << "the joined user is still in CNC mode";
  LetSecondApplicationExit("joining");
  EXPECT_EQ(AwaitLine(Path("joining.results"), "exit", 30s), "exit 09140000");
  EXPECT_EQ(Commands().back(), 13) << "the last CNC user ends CNC mode";
  // This process can enter CNC mode again, and as the only CNC user its CncExit sends 13. A second
  // CncExit is then refused.
  EXPECT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_specfct_CncExit(), LINKORA_SUCCESS);
  EXPECT_EQ(Commands().back(), 13);
  EXPECT_EQ(mctl_specfct_CncExit(), 0xC914000Bu);
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  EXPECT_EQ(Commands().back(), 2);
  ExpectChannelGone();
}

// A kernel that could not take every drive out of operation still leaves
// CNC mode, and says so: the library reports its code instead of success,
// and the channel stays open until an exit succeeds.
TEST_F(KernelLinkTest, LeavingCncModeReportsDrivesTheKernelCouldNotTakeOut) {
  ::setenv("VANTOR_FAKE_KERNEL_EXIT_RESULT", Path("exit-result").c_str(), 1);
  // The kernel answers CNC exit with the code written in this file, until the file is removed.
  std::ofstream(Path("exit-result")) << "C913000D";
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  LinkoraCncInitRecord cnc{};
  cnc.DllPathPufVecMaxNo = 20;

  ASSERT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), LINKORA_SUCCESS);
  // CncExit passes on the kernel's code, but CNC mode is left all the same: the next CncExit
  // refuses.
  EXPECT_EQ(mctl_specfct_CncExit(), 0xC913000Du);
  EXPECT_EQ(Commands().back(), 13);
  EXPECT_EQ(mctl_specfct_CncExit(), 0xC914000Bu) << "CNC mode is left all the same";

  ASSERT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), LINKORA_SUCCESS);
  // mctl_Exit while in CNC mode leaves CNC mode first (13 is logged). The failure code stops it
  // there, so command 2 is not sent and the kernel-mode event stays set.
  EXPECT_EQ(mctl_Exit(), 0xC913000Du);
  EXPECT_EQ(Commands().back(), 13) << "the kernel is not ended";
  EXPECT_TRUE(EventSet(common::KernelModeEventIndex(Channel::CanOne)));

  // With the file removed, the kernel answers success, and the next exit goes through to 2.
  std::filesystem::remove(Path("exit-result"));
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  EXPECT_EQ(Commands().back(), 2);
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, PdoExportsMirrorTheirRecordsAndNeedTheCncMode) {
  ::setenv("VANTOR_FAKE_KERNEL_PDO_FILE", Path("pdo").c_str(), 1);
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  LinkoraPdoAssignment assignment{};
  assignment.Direction = 1;
  assignment.NodeId = 20;
  assignment.CobId = 0x214;
  assignment.Length = 2;
  assignment.Mask[7] = 0x5A;
  assignment.AnswerTimeout = 5000;
  assignment.Period = 0x01020304;
  // The fields are CobId, eight data bytes, a length of 12, a 0, and a Mismatch preset to
  // 0xEEEEEEEE so the test can see whether the library overwrites it.
  LinkoraPdoData data{0x214, {1, 2, 3, 4, 5, 6, 7, 8}, 12, 0, 0xEEEEEEEE};
  // Outside CNC mode all three calls are refused. The refused write still leaves Length and
  // Mismatch as 0.
  EXPECT_EQ(cpctl_AssignPdo(&assignment, sizeof assignment), 0xC914000Bu);
  EXPECT_EQ(cpctl_ClearPdo(0x214), 0xC914000Bu);
  EXPECT_EQ(cpctl_WritePdo(&data, sizeof data), 0xC914000Bu);
  EXPECT_EQ(data.Length, 0);
  EXPECT_EQ(data.Mismatch, 0u);
  // A wrong record size gives C914000E, not the CNC-mode code, so the size is checked first.
  EXPECT_EQ(cpctl_AssignPdo(&assignment, sizeof assignment - 1), 0xC914000Eu);
  EXPECT_EQ(cpctl_ReadPdo(&data, sizeof data + 1), 0xC914000Eu);

  LinkoraCncInitRecord cnc{};
  cnc.DllPathPufVecMaxNo = 20;
  ASSERT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), LINKORA_SUCCESS);
  EXPECT_EQ(cpctl_AssignPdo(&assignment, sizeof assignment), 0x09140000u);
  EXPECT_EQ(cpctl_ClearPdo(0x215), 0x09140000u);
  // A length beyond a frame sends eight data bytes and the length as given.
  data = {0x214, {1, 2, 3, 4, 5, 6, 7, 8}, 12, 0, 0xEEEEEEEE};
  EXPECT_EQ(cpctl_WritePdo(&data, sizeof data), 0x09130000u);
  EXPECT_EQ(data.Length, 12);
  EXPECT_EQ(data.Mismatch, 1u);
  LinkoraPdoData read{0x214, {}, 0, 0, 0xEEEEEEEE};
  // The kernel answers three bytes, and only those are copied. Read.Data[3] keeps its zero.
  EXPECT_EQ(cpctl_ReadPdo(&read, sizeof read), 0x09140000u);
  EXPECT_EQ(read.Length, 3);
  EXPECT_EQ(read.Data[2], 0xA2);
  EXPECT_EQ(read.Data[3], 0) << "only the answered length is copied";
  EXPECT_EQ(read.Mismatch, 1u);
  LinkoraPdoData refused{0x7FF, {}, 2, 0, 0};
  // The read at CobId 0x7FF is refused with Length 0 and Mismatch 1.
  EXPECT_EQ(cpctl_ReadPdo(&refused, sizeof refused), 0xC9130008u);
  EXPECT_EQ(refused.Length, 0);
  EXPECT_EQ(refused.Mismatch, 1u);

  const auto payloads = ReadFile("pdo");
  // One 44-byte payload per exported call after CNC start: assign, clear, write, read and the
  // refused read.
  ASSERT_EQ(payloads.size(), 5u * 44);
  EXPECT_EQ(std::memcmp(payloads.data(), &assignment, sizeof assignment), 0);
  // 0x215 little-endian, the CobId given to cpctl_ClearPdo.
  const std::uint8_t clear[] = {0x15, 0x02};
  EXPECT_EQ(std::memcmp(payloads.data() + 44, clear, sizeof clear), 0);
  const std::uint8_t write[] = {0x14, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 12, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(payloads.data() + 88, write, sizeof write), 0);
  // A read request carries only the CobId. Its data and length bytes are zero.
  const std::uint8_t readRequest[] = {0x14, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(payloads.data() + 132, readRequest, sizeof readRequest), 0);
  EXPECT_EQ(mctl_specfct_CncExit(), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectChannelGone();
}

TEST_F(KernelLinkTest, TracedExportsWriteTheirLines) {
  ::setenv("VANTOR_DEBUG_OUTPUT", Path("trace").c_str(), 1);
  ASSERT_EQ(Initialise(kFakeKernel), LINKORA_SUCCESS);
  const char* const names[] = {"MCTL_SETUP"};
  // The filter names only MCTL_SETUP and gives the prefix "T". The following mctl_GetVersion call
  // must therefore write nothing, because regex_match requires the whole file to equal the two
  // lines.
  LinkoraTraceFilter filter{0, "T", 1, names};
  ASSERT_EQ(mctl_InitDebugViewOutput(&filter, sizeof filter), LINKORA_SUCCESS);
  mctl_Setup();
  LinkoraVersionRecord version{};
  mctl_GetVersion(&version, sizeof version);
  const auto bytes = ReadFile("trace");
  const std::string trace(bytes.begin(), bytes.end());
  // The file holds the two lines and nothing else, each with its one line
  // end "\n\r".
  static const std::regex kTwoLines(
      "T - tarnis1 - mctl_Setup - Entry   [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\n\r"
      "T - tarnis1 - mctl_Setup - Exit    [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\n\r");
  EXPECT_TRUE(std::regex_match(trace, kTwoLines)) << ::testing::PrintToString(trace);
}

// The kernel takes its time to answer its end: the ending application
// still waits for the answer and for the kernel and the watching program to
// end, with the channel's objects still its own.
TEST_F(KernelLinkTest, ApplicationEndingWithoutExitStillEndsTheKernel) {
  ::setenv("VANTOR_FAKE_KERNEL_SLOW_END", "500", 1);
  // The environment makes the kernel take 500 ms over its end. The starter is then told to
  // "return" without calling exit.
  ASSERT_EQ(StartSecondApplication("starter", 2, 5, 0), "init 09140000");
  EXPECT_EQ(Commands(), (std::vector<int>{1, 4, 5}));
  LetSecondApplicationExit("starter", "return");
  ASSERT_EQ(os::WaitForOne(apps_.back(), 30000).kind, os::WaitKind::Signalled);
  // These are checked at once after the child ended, so the child must have waited for the kernel
  // and the watching program to end.
  EXPECT_FALSE(EventSet(common::KernelModeEventIndex(Channel::CanOne)))
      << "the application ended before its kernel";
  EXPECT_FALSE(EventSet(common::kWatchEventIndex)) << "and before the watching program";
  EXPECT_EQ(Commands().back(), 2);
  ExpectChannelGone();
  ::unsetenv("VANTOR_FAKE_KERNEL_SLOW_END");
}

// With the driver host serving the simulated machine, the real kernel gets
// past its CAN start.
TEST_F(KernelLinkTest, RealKernelRunsTheChannelOverTheDriverHost) {
#ifndef VANTOR_DEVHOST_PROGRAM
  GTEST_SKIP() << "built without the driver host";
#else
  // An invalid handle skips the test instead of failing it.
  auto devhost = StartDevhost();
  if (!devhost.valid()) GTEST_SKIP() << "the driver host serves no tarnis1 device";
  // The real kernel, then an attach by a child using the scripted-kernel path. The child attaches
  // to the kernel that is running.
  const LinkoraStatus status = Initialise(kMotrix);
  EXPECT_EQ(status, LINKORA_SUCCESS);
  if (status == LINKORA_SUCCESS) {
    EXPECT_TRUE(EventSet(common::KernelModeEventIndex(Channel::CanOne)));
    EXPECT_TRUE(EventSet(common::kWatchEventIndex));
    EXPECT_EQ(StartSecondApplication("second", 2, 5, 0), "init 09140000");
    LetSecondApplicationExit("second");
    EXPECT_EQ(AwaitLine(Path("second.results"), "exit", 30s), "exit 09140000");
    EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  }
  // The driver host is stopped before ExpectChannelGone, which would otherwise wait on it as a
  // process of the namespace.
  StopDevhost(devhost);
  ExpectChannelGone();
#endif
}

// Every application killed: the kernel ends as after command 2, and the
// watching program with it.
TEST_F(KernelLinkTest, RealKernelAndWatchEndWhenEveryApplicationIsKilled) {
#ifndef VANTOR_DEVHOST_PROGRAM
  GTEST_SKIP() << "built without the driver host";
#else
  auto devhost = StartDevhost();
  if (!devhost.valid()) GTEST_SKIP() << "the driver host serves no tarnis1 device";
  // Both children use the real kernel path, and this process starts nothing itself.
  ASSERT_EQ(StartSecondApplication("starter", 2, 5, 0, 1, {}, kMotrix), "init 09140000");
  ASSERT_EQ(StartSecondApplication("attached", 2, 5, 0, 1, {}, kMotrix), "init 09140000");
  for (auto& app : apps_) app.Terminate(9);
  for (auto& app : apps_) ASSERT_EQ(os::WaitForOne(app, 30000).kind, os::WaitKind::Signalled);
  // The kernel and the watching program end by themselves; the driver host
  // stays.
  for (const std::uint32_t id : os::OtherProcessesOfNamespace()) {
    // The driver host is skipped because it runs until StopDevhost.
    if (id == devhost.id()) continue;
    if (auto process = os::Process::Open(id)) {
      ASSERT_EQ(os::WaitForOne(*process, 30000).kind, os::WaitKind::Signalled)
          << "process " << id << " of the namespace did not end";
    }
  }
  EXPECT_FALSE(EventSet(common::KernelModeEventIndex(Channel::CanOne)));
  EXPECT_FALSE(EventSet(common::kWatchEventIndex));
  // The next start needs no clean-up by hand.
  EXPECT_EQ(Initialise(kMotrix), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  StopDevhost(devhost);
  ExpectChannelGone();
#endif
}

TEST_F(KernelLinkTest, RealKernelAnswersTheStartUpAndEndsWithTheChannel) {
  // No driver host here, so the CAN start may fail. The ping must still have been answered.
  const LinkoraStatus status = Initialise(kMotrix);
  // The kernel answered the ping: a failure can only come from the CAN
  // start (while its driver link is not there), and then everything ends.
  EXPECT_NE(status, 0xC9130002u);
  EXPECT_NE(status, 0xC9140009u);
  if (status == LINKORA_SUCCESS) {
    EXPECT_TRUE(EventSet(common::KernelModeEventIndex(Channel::CanOne)));
    EXPECT_EQ(mctl_specfct_CanExit(), LINKORA_SUCCESS);
  }
  // This runs whatever the status, because a failed start must leave nothing behind either.
  ExpectChannelGone();
}

}  // namespace
