// Behaviour across processes, with helper processes in the roles.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/internal/process_liveness.h"
#include "platform/os/internal/table.h"
#include "platform/os/message_loop.h"
#include "platform/os/named_objects.h"
#include "platform/os/process.h"
#include "platform/os/runtime_dir.h"
#include "platform/os/tests/os_test_support.h"
#include "platform/os/timing.h"
#include "platform/os/wait.h"

namespace vantor::os {
namespace {

using testing::kDeadlineMs;
using testing::KillAndReap;
using testing::OsTest;
using testing::ReadySignal;
using testing::StartHelper;

// Fixture for tests against a helper that serves a message loop; the mapping stays open so the
// test can read what the server writes into it.
class MultiProcessTest : public OsTest {
 protected:
  // Starts a helper that serves a message loop and publishes the loop's
  // endpoint at the start of a mapping; returns once it serves.
  void StartLoopServer() {
    const std::string mappingName = Name("Windows Handle");
    // Made here before the helper starts; the helper gets its name and writes the loop's endpoint
    // token into its first bytes.
    auto mapping = Mapping::CreateOrOpen(mappingName, 4096);
    ASSERT_TRUE(mapping);
    mapping_ = mapping.take();
    ReadySignal ready(Name("ready"));
    auto helper = StartHelper({"serve-loop", mappingName, ready.name()});
    ASSERT_TRUE(helper);
    server_ = helper.take();
    ASSERT_TRUE(ready.Wait());
    // Read only after the ready signal, by which time the helper serves and has published the
    // token.
    std::memcpy(&token_, mapping_.data(), sizeof token_);
  }

  Mapping mapping_;
  Process server_;
  EndpointToken token_ = 0;
};

TEST_F(MultiProcessTest, CreateOrOpenSharesOneObjectAcrossProcesses) {
  const std::string name = Name("Event for Kernel Modus");
  ReadySignal ready(Name("ready"));
  auto helper = StartHelper({"hold-event", name, ready.name()});
  ASSERT_TRUE(helper);
  ASSERT_TRUE(ready.Wait());
  // The helper created the event already set, so this open must report existed() and see the event
  // set; a zero timeout polls without blocking.
  auto event = Event::CreateOrOpen(name, EventReset::Manual, false);
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->existed());
  EXPECT_EQ(WaitForOne(*event, 0).kind, WaitKind::Signalled) << "the helper created it set";
  KillAndReap(*helper);
}

TEST_F(MultiProcessTest, APresenceEventOfAKilledCreatorReadsAbsent) {
  const std::string name = Name("Event for MotrixWatch");
  ReadySignal ready(Name("ready"));
  auto helper = StartHelper({"hold-event", name, ready.name()});
  ASSERT_TRUE(helper);
  ASSERT_TRUE(ready.Wait());
  ASSERT_TRUE(Event::Open(name));
  KillAndReap(*helper);
  // With its only holder killed, the event is gone even though nobody closed it.
  EXPECT_EQ(Event::Open(name).error(), OsError::NotFound);
}

TEST_F(MultiProcessTest, AMutexOfAKilledOwnerGoesToTheNextWaiterAsAbandoned) {
  const std::string name = Name("Mutex for Standard Communication");
  auto mutex = Mutex::CreateOrOpen(name, false);
  ASSERT_TRUE(mutex);
  ReadySignal ready(Name("ready"));
  auto helper = StartHelper({"hold-mutex", name, ready.name()});
  ASSERT_TRUE(helper);
  ASSERT_TRUE(ready.Wait());
  // The helper holds the mutex now, so a zero-timeout wait times out. After the helper is
  // terminated, the waiting side gets the mutex as Abandoned and owns it, which is why Release
  // then succeeds.
  EXPECT_EQ(WaitForOne(*mutex, 0).kind, WaitKind::Timeout);
  ASSERT_EQ(helper->Terminate(9), OsError::Ok);
  const WaitResult result = WaitForOne(*mutex, kDeadlineMs);
  EXPECT_EQ(result.kind, WaitKind::Abandoned);
  EXPECT_EQ(mutex->Release(), OsError::Ok);
}

TEST_F(MultiProcessTest, WaitAllNeverHoldsOneMutexWhileAnotherProcessHoldsTheOther) {
  const std::string firstName = Name("Mutex A");
  const std::string secondName = Name("Mutex B");
  auto first = Mutex::CreateOrOpen(firstName, false);
  // Created owned by this process, so the helper's wait for both cannot finish yet.
  auto second = Mutex::CreateOrOpen(secondName, true);
  ASSERT_TRUE(first && second);
  ReadySignal waiting(Name("waiting"));
  ReadySignal acquired(Name("acquired"));
  auto helper = StartHelper({"wait-all-pair", firstName, secondName, waiting.name(),
                             acquired.name()});
  ASSERT_TRUE(helper);
  ASSERT_TRUE(waiting.Wait());
  // While the helper waits for both, the free one stays free.
  for (int round = 0; round < 5; ++round) {
    Sleep(10);
    // Each round the free mutex is acquired at once and given back; a wait-all that had taken it
    // early would fail here.
    ASSERT_TRUE(WaitForOne(*first, 0).acquired()) << round;
    ASSERT_EQ(first->Release(), OsError::Ok);
  }
  EXPECT_FALSE(acquired.IsSet());
  // Releasing it lets the helper take both together; the wait-any below then times out because
  // both mutexes are the helper's.
  ASSERT_EQ(second->Release(), OsError::Ok);
  ASSERT_TRUE(acquired.Wait());
  EXPECT_EQ(WaitForAny({&*first, &*second}, 0).kind, WaitKind::Timeout);
  KillAndReap(*helper);
  // Killing the helper while it holds both hands both of them to this wait as abandoned.
  EXPECT_EQ(WaitForAll({&*first, &*second}, kDeadlineMs).kind, WaitKind::Abandoned);
}

TEST_F(MultiProcessTest, WaitAnyConsumesOnlyTheLowestSignalledAutoResetEvent) {
  const std::string lowName = Name("low");
  const std::string highName = Name("high");
  auto low = Event::CreateOrOpen(lowName, EventReset::Auto, false);
  auto high = Event::CreateOrOpen(highName, EventReset::Auto, false);
  ASSERT_TRUE(low && high);
  // Another process sets both, the higher index first.
  auto setter = StartHelper({"set-events", lowName, highName});
  ASSERT_TRUE(setter);
  // Waiting for the setter to exit ensures both events are set before the wait-any; exit code 0
  // reports the helper's success.
  ASSERT_EQ(WaitForOne(*setter, kDeadlineMs).kind, WaitKind::Signalled);
  ASSERT_EQ(setter->exitCode(), 0u);
  // High sits at index 0, so it is the lowest signalled index: only high is reset, and low stays
  // set for the check below.
  const WaitResult result = WaitForAny({&*high, &*low}, kDeadlineMs);
  EXPECT_EQ(result.index, 0u);
  EXPECT_EQ(WaitForOne(*high, 0).kind, WaitKind::Timeout);
  EXPECT_EQ(WaitForOne(*low, 0).kind, WaitKind::Signalled);
}

TEST_F(MultiProcessTest, SemaphoreCountsOfAKilledProcessAreTakenBack) {
  const std::string name = Name("Semaphore for Initialization");
  auto semaphore = Semaphore::CreateOrOpen(name, 0, 100);
  ASSERT_TRUE(semaphore);
  ReadySignal ready(Name("ready"));
  auto helper = StartHelper({"release-semaphore", name, "3", ready.name()});
  ASSERT_TRUE(helper);
  ASSERT_TRUE(ready.Wait());
  // The helper released 3, so this release makes the count 4; the next one reports 4 and makes it
  // 5, and the wait takes it back to 4.
  ASSERT_EQ(semaphore->Release(1), OsError::Ok);
  std::int32_t previous = 0;
  ASSERT_EQ(semaphore->Release(1, &previous), OsError::Ok);
  EXPECT_EQ(previous, 4);
  ASSERT_EQ(WaitForOne(*semaphore, 0).kind, WaitKind::Signalled);
  KillAndReap(*helper);
  // This process added 2 and took 1; the helper's 3 are gone.
  EXPECT_EQ(semaphore->Release(1, &previous), OsError::Ok);
  EXPECT_EQ(previous, 1);
}

// What a killed process added and did not take back itself is undone; what
// it took is never given back.
struct KilledSemaphoreUserCase {
  // The initial count, what the helper adds and then takes, and the count expected once the killed
  // helper is cleared away.
  const char* what;
  std::int32_t initial;
  int added;
  int taken;
  std::int32_t left;
};

class KilledSemaphoreUserTest : public OsTest,
                                public ::testing::WithParamInterface<KilledSemaphoreUserCase> {};

TEST_P(KilledSemaphoreUserTest, LeavesTheCountsOfOthersAsTheyWere) {
  const KilledSemaphoreUserCase& given = GetParam();
  const std::string name = Name("Semaphore for Initialization");
  auto semaphore = Semaphore::CreateOrOpen(name, given.initial, 100);
  ASSERT_TRUE(semaphore);
  ReadySignal ready(Name("ready"));
  auto helper = StartHelper({"add-take-semaphore", name, std::to_string(given.added),
                             std::to_string(given.taken), ready.name()});
  ASSERT_TRUE(helper);
  ASSERT_TRUE(ready.Wait());
  KillAndReap(*helper);
  TakeNamespaceCensus();  // every dead process is cleared away first
  std::int32_t previous = -1;
  ASSERT_EQ(semaphore->Release(1, &previous), OsError::Ok);
  EXPECT_EQ(previous, given.left);
}

// Traces: "took_back_part_of_its_own" starts at 0, and the helper adds 3 and takes 1, leaving 2;
// the 2 it did not take back are undone, giving 0. "took_its_own_and_one_more" starts at 1, adds 1
// and takes 2; the takes first cancel its own add, and the one taken from the initial count stays
// taken, giving 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, KilledSemaphoreUserTest,
    ::testing::Values(KilledSemaphoreUserCase{"took_one_of_others", 2, 0, 1, 1},
                      KilledSemaphoreUserCase{"took_back_its_own", 0, 1, 1, 0},
                      KilledSemaphoreUserCase{"took_its_own_and_one_more", 1, 1, 2, 0},
                      KilledSemaphoreUserCase{"took_back_part_of_its_own", 0, 3, 1, 0},
                      KilledSemaphoreUserCase{"took_back_its_own_beside_others", 1, 1, 1, 1}),
    [](const ::testing::TestParamInfo<KilledSemaphoreUserCase>& info) {
      // The case's "what" names each instantiated test.
      return std::string(info.param.what);
    });

std::uint32_t OtherHolders(const std::string& name) {
  const auto holders = CountOtherHolders(name);
  // 99 marks a failed count, a number that none of the expectations uses.
  return holders ? *holders : 99;
}

TEST_F(MultiProcessTest, CountsTheLiveOtherHoldersOfANamedObject) {
  const std::string name = Name("Semaphore for Initialization");
  // Other holders exclude this process, so both before and after it holds the object the count is
  // 0.
  EXPECT_EQ(OtherHolders(name), 0u) << "absent";
  auto own = Event::CreateOrOpen(name, EventReset::Manual, false);
  ASSERT_TRUE(own);
  EXPECT_EQ(OtherHolders(name), 0u) << "only this process";
  ReadySignal first(Name("first"));
  ReadySignal second(Name("second"));
  auto holderA = StartHelper({"hold-event", name, first.name()});
  auto holderB = StartHelper({"hold-event", name, second.name()});
  ASSERT_TRUE(holderA && holderB);
  ASSERT_TRUE(first.Wait() && second.Wait());
  EXPECT_EQ(OtherHolders(name), 2u);
  KillAndReap(*holderA);
  EXPECT_EQ(OtherHolders(name), 1u) << "a killed holder is not counted";
  KillAndReap(*holderB);
  EXPECT_EQ(OtherHolders(name), 0u);
}

TEST_F(MultiProcessTest, AForkedChildIsAHolderOfItsOwn) {
  const std::string name = Name("forked");
  auto event = Event::CreateOrOpen(name, EventReset::Manual, false);
  ASSERT_TRUE(event);
  // The child ends with _exit, which runs no atexit handlers or static destructors, so the test
  // framework's copied state is left alone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opens, sets and closes its own handle: the parent's stays counted.
    int code = 1;
    {
      auto own = Event::Open(name);
      if (own && own->existed() && own->Set()) code = 0;
    }
    ::_exit(code);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's Set reached the parent's event, and the parent's handle outlived the child's
  // close.
  EXPECT_EQ(WaitForOne(*event, 0).kind, WaitKind::Signalled);
  EXPECT_TRUE(Event::Open(name)) << "the child's close took only its own handle";
}

// The start time a process of the namespace registered with (an unknown
// one included), or nothing while it has no entry.
std::optional<std::uint64_t> RegisteredStartOf(pid_t pid) {
  (void)TakeNamespaceCensus();  // clears away the processes that ended
  // Looks the pid up in the namespace's process table under its lock; a table that cannot be
  // locked reads as no entry.
  internal::TableLock lock;
  if (!lock.ok()) return std::nullopt;
  for (const internal::ProcessEntry& process : lock.table().processes) {
    if (process.pid == static_cast<std::uint32_t>(pid)) return process.startTime;
  }
  return std::nullopt;
}

// A process that joins with no file descriptor left cannot read its start
// time; it must not be taken for one that ended: another process's open of
// its name finds its object, and its own handle goes on working. Once it
// is gone, it is cleared away like any other.
TEST_F(MultiProcessTest, AProcessOfUnknownStartTimeCountsAsAliveWhileItRuns) {
  const std::string name = Name("unknown start");
  ASSERT_TRUE(Event::CreateUnnamed(EventReset::Manual, false));  // this side has joined
  // toParent carries the child's 'y' or 'n'. toChild carries the parent's go-ahead, so the child
  // stays alive while the parent checks its entry.
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    // With the descriptor limit at 256, opening /dev/null until it fails takes a bounded number of
    // opens and leaves no descriptor free when the event is made.
    const rlimit few{256, 256};
    ::setrlimit(RLIMIT_NOFILE, &few);
    std::vector<int> filler;
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
      filler.push_back(fd);
    }
    auto event = Event::CreateOrOpen(name, EventReset::Manual, false);
    // Freed right after the event is made, so the child's later steps are not short of
    // descriptors.
    for (const int fd : filler) ::close(fd);
    char answer = event ? 'y' : 'n';
    (void)::write(toParent[1], &answer, 1);
    // The child waits for the parent's byte. It exits 2 if the pipe closes first, 1 if the event
    // or its Set failed, and 0 otherwise.
    if (::read(toChild[0], &answer, 1) != 1) ::_exit(2);
    ::_exit(event && event->Set() ? 0 : 1);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  char answer = 'n';
  ASSERT_EQ(::read(toParent[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y') << "the child could not make its event";
  EXPECT_EQ(RegisteredStartOf(child), internal::kUnknownStartTime)
      << "the child is not registered with an unknown start time: it read its start time after "
         "all (this test then shows nothing), or it was taken for dead";
  auto opened = Event::Open(name);
  EXPECT_TRUE(opened) << "the running child was taken for dead and its event freed";
  // Only now may the child set the event and end.
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(toParent[0]);
  ::close(toChild[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's Set failed";
  if (opened) {
    EXPECT_EQ(WaitForOne(*opened, 0).kind, WaitKind::Signalled);
  }
  EXPECT_EQ(RegisteredStartOf(child), std::nullopt) << "the ended child stays registered";
}

TEST_F(MultiProcessTest, TwoNamespacesNeverMeet) {
  const std::string name = Name("Event for Can Hardware");
  auto mine = Event::CreateOrOpen(name, EventReset::Manual, true);
  ASSERT_TRUE(mine);
  auto sameNamespace = StartHelper({"probe-event", name});
  ASSERT_TRUE(sameNamespace);
  ASSERT_EQ(WaitForOne(*sameNamespace, kDeadlineMs).kind, WaitKind::Signalled);
  EXPECT_EQ(sameNamespace->exitCode(), 0u);

  // VANTOR_NAMESPACE is changed only around StartHelper, so the helper inherits the other
  // namespace while this process returns to its own at once. Exit 0 in the same namespace and 1 in
  // the other show that the event is found only in its own.
  const std::string other = namespace_ + "-other";
  ::setenv("VANTOR_NAMESPACE", other.c_str(), 1);
  auto otherNamespace = StartHelper({"probe-event", name});
  ::setenv("VANTOR_NAMESPACE", namespace_.c_str(), 1);
  ASSERT_TRUE(otherNamespace);
  ASSERT_EQ(WaitForOne(*otherNamespace, kDeadlineMs).kind, WaitKind::Signalled);
  EXPECT_EQ(otherNamespace->exitCode(), 1u);
}

TEST_F(MultiProcessTest, APostToALiveEndpointRunsOnItsLoopAndToADeadOneFails) {
  ASSERT_NO_FATAL_FAILURE(StartLoopServer());
  ASSERT_NE(token_, kNoEndpoint);

  // The server copies each command's two words to offset 4 of the mapping, where they are read
  // back below.
  ASSERT_EQ(PostCommand(token_, Command{0x1234, 0xBEEF}), OsError::Ok);
  ASSERT_EQ(PostCommand(token_, Command{kExitCommand, 0}), OsError::Ok);
  ASSERT_EQ(WaitForOne(server_, kDeadlineMs).kind, WaitKind::Signalled);
  EXPECT_EQ(server_.exitCode(), 101u) << "one command handled, then the exit command";
  std::uint32_t echoed[2] = {};
  std::memcpy(echoed, mapping_.data() + 4, sizeof echoed);
  EXPECT_EQ(echoed[0], 0x1234u);
  EXPECT_EQ(echoed[1], 0xBEEFu);
  // The server has exited, so its endpoint is dead and a post reports NotFound.
  EXPECT_EQ(PostCommand(token_, Command{kExitCommand, 0}), OsError::NotFound);
}

TEST_F(MultiProcessTest, AnEndpointOfAKilledProcessIsDead) {
  ASSERT_NO_FATAL_FAILURE(StartLoopServer());
  KillAndReap(server_);
  EXPECT_EQ(PostCommand(token_, Command{kExitCommand, 0}), OsError::NotFound);
  // The no-endpoint token is refused the same way.
  EXPECT_EQ(PostCommand(kNoEndpoint, Command{kExitCommand, 0}), OsError::NotFound);
}

// A namespace whose last process was killed never left it by itself; a
// program leaving the namespace afterwards takes what is left along, and
// leaves a namespace alone while anyone in it still runs.
class AbandonedNamespaceTest : public OsTest {
 protected:
  // Runs work with VANTOR_NAMESPACE set to the other namespace and then restores this test's
  // namespace; work must return a value, since the result is stored.
  template <typename Work>
  auto InOther(Work&& work) {
    ::setenv("VANTOR_NAMESPACE", other_.c_str(), 1);
    auto result = work();
    ::setenv("VANTOR_NAMESPACE", namespace_.c_str(), 1);
    return result;
  }

  void SetUp() override {
    OsTest::SetUp();
    // This process joins its own namespace first, so the other one is
    // one it never joined.
    ASSERT_TRUE(Event::CreateOrOpen(Name("joined"), EventReset::Manual, false));
    other_ = namespace_ + "-abandoned";
    // Named by this process ID so that test processes running side by side do not share it. It is
    // removed first so a note left by an earlier run cannot satisfy StartHolder's wait.
    note_ = ::testing::TempDir() + "abandoned-" + std::to_string(::getpid());
    ::unlink(note_.c_str());
    // RuntimeDirectory creates the other namespace's folder, which the tests then watch.
    auto folder = InOther([] { return RuntimeDirectory(); });
    ASSERT_TRUE(folder);
    folder_ = *folder;
  }
  void TearDown() override {
    ::unlink(note_.c_str());
    ::setenv("VANTOR_NAMESPACE", namespace_.c_str(), 1);
  }

  // A helper in the other namespace that owns a mapping (so the folder
  // holds the table and a mapping file) and has noted so.
  Process StartHolder() {
    auto helper = InOther([&] { return StartHelper({"hold-mapping-note", Name("held"), note_}); });
    EXPECT_TRUE(helper);
    if (!helper) return Process{};
    // Polls every 5 ms for the note, for at most about kDeadlineMs in all.
    for (std::uint32_t i = 0; i < kDeadlineMs / 5 && ::access(note_.c_str(), F_OK) != 0; ++i) Sleep(5);
    EXPECT_EQ(::access(note_.c_str(), F_OK), 0) << "the holder never got going";
    return helper.take();
  }

  void LeaveOther() {
    InOther([] {
      RemoveRuntimeDirectoryIfUnused();
      // Returns a dummy value because InOther stores the result of work.
      return 0;
    });
  }
  bool FolderExists() const { return ::access(folder_.c_str(), F_OK) == 0; }
  std::size_t FilesInFolder() const {
    std::size_t count = 0;
    // Counts entries that do not start with a dot, which leaves out "." and "..".
    if (DIR* dir = ::opendir(folder_.c_str())) {
      while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
      ::closedir(dir);
    }
    return count;
  }

  std::string other_;
  std::string note_;
  std::string folder_;
};

TEST_F(AbandonedNamespaceTest, WhatAKilledLastProcessLeftGoesWithTheNextLeaver) {
  Process holder = StartHolder();
  // Leaving while the holder still runs must remove nothing.
  LeaveOther();
  ASSERT_TRUE(FolderExists()) << "the holder still runs";
  EXPECT_EQ(FilesInFolder(), 2u) << "its table and its mapping file";
  KillAndReap(holder);
  LeaveOther();
  EXPECT_FALSE(FolderExists());
}

TEST_F(AbandonedNamespaceTest, ATableFileKilledBeforeItWasFilledGoesToo) {
  // An empty objects.table, as a process killed right after creating it would leave; leaving
  // removes it even though it holds no table.
  const int fd = ::open((folder_ + "/objects.table").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  LeaveOther();
  EXPECT_FALSE(FolderExists());
}

TEST_F(AbandonedNamespaceTest, ANamespaceMadeAgainAfterwardsWorks) {
  Process holder = StartHolder();
  KillAndReap(holder);
  LeaveOther();
  ASSERT_FALSE(FolderExists());
  ::unlink(note_.c_str());
  // The old note was removed just before, so this waits for the new holder's own note while that
  // holder makes the folder again.
  Process again = StartHolder();
  EXPECT_TRUE(FolderExists());
  KillAndReap(again);
  LeaveOther();
  EXPECT_FALSE(FolderExists());
}

}  // namespace
}  // namespace vantor::os
