// One round of the table crash walk (table_crash_test.cpp), in a namespace
// of its own: this process (the survivor) holds objects, a forked victim
// is armed to die at one store of one kind of table update and does that
// update, and then the survivor checks the table the next lock take leaves:
// its invariants hold (a repair of it changes no byte), nothing it holds was
// freed or altered, nothing of the dead stays, its mutex and its loop's
// commands (all handled, a Send waiting on one returns) are not held up,
// and a next open works. Then it closes everything and leaves, and the walk
// checks that the namespace's folder went with it.
//
//   os_table_crash_world <case> <store>
//
// Prints "victim died" or "victim lived" (the update had fewer stores),
// "folder <path>", and one line "fault: ..." per fault; exits 0 when it
// found none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/internal/table.h"
#include "platform/os/internal/table_crash_points.h"
#include "platform/os/internal/table_repair.h"
#include "platform/os/message_loop.h"
#include "platform/os/named_objects.h"
#include "platform/os/runtime_dir.h"
#include "platform/os/wait.h"

namespace os = vantor::os;
namespace internal = vantor::os::internal;
using internal::TableUpdate;

namespace {

constexpr std::uint32_t kWaitMs = 20'000;
const std::string kHeld = "Vantor Test Crash Walk held event";
const std::string kCounter = "Vantor Test Crash Walk counter";
const std::string kGuard = "Vantor Test Crash Walk guard";
const std::string kVictims = "Vantor Test Crash Walk victim's event";
const std::string kVictimsMapping = "Vantor Test Crash Walk victim's mapping";
const std::string kDeadsEvent = "Vantor Test Crash Walk dead one's event";
const std::string kDeadsMapping = "Vantor Test Crash Walk dead one's mapping";
const std::string kNext = "Vantor Test Crash Walk next event";
const std::string kQuiet = "Vantor Test Crash Walk quiet event";
// A queued mutex waiter waits this long: long enough to be queued, short
// enough for a victim that lives through its update.
constexpr std::uint32_t kQueuedWaitMs = 200;
constexpr auto kLoopBound = std::chrono::seconds(20);

std::vector<std::string> gFaults;

void Fault(const std::string& text) { gFaults.push_back(text); }

// The round's faults, in the lines the walk reads; 0 when there are none.
int ReportFaults() {
  for (const std::string& fault : gFaults) std::printf("fault: %s\n", fault.c_str());
  std::fflush(stdout);
  return gFaults.empty() ? 0 : 1;
}

void Expect(bool condition, const std::string& text) {
  if (!condition) Fault(text);
}

// What the survivor holds throughout.
struct Survivor {
  os::Event held;
  os::Semaphore counter;  // count 1: the survivor's own release
  os::Mutex guard;
  os::Event quiet;        // never set: the sleep round's victim sleeps on it
};

Survivor MakeSurvivor() {
  Survivor survivor;
  auto held = os::Event::CreateOrOpen(kHeld, os::EventReset::Manual, true);
  auto counter = os::Semaphore::CreateOrOpen(kCounter, 0, 10);
  auto guard = os::Mutex::CreateOrOpen(kGuard, false);
  auto quiet = os::Event::CreateOrOpen(kQuiet, os::EventReset::Manual, false);
  if (!held || !counter || !guard || !quiet) {
    Fault("the survivor's objects could not be made");
    return survivor;
  }
  survivor.held = held.take();
  survivor.counter = counter.take();
  survivor.guard = guard.take();
  survivor.quiet = quiet.take();
  Expect(survivor.counter.Release(1) == os::OsError::Ok, "the survivor's release failed");
  return survivor;
}

// Ends the forked process as its exit would, without the test's atexit.
[[noreturn]] void EndChild(bool done) { ::_exit(done ? 0 : 1); }

// A process that holds handles, a semaphore count and the mutex, and is
// then killed outside any update: what the victim of the clear-up walk
// clears away.
void MakeDeadHolder() {
  int ready[2];
  if (::pipe(ready) != 0) return Fault("no pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    auto held = os::Event::Open(kHeld);
    auto counter = os::Semaphore::Open(kCounter);
    auto guard = os::Mutex::Open(kGuard);
    auto event = os::Event::CreateOrOpen(kDeadsEvent, os::EventReset::Auto, false);
    auto mapping = os::Mapping::CreateOrOpen(kDeadsMapping, 4096);
    const bool done = held && counter && guard && event && mapping &&
                      counter->Release(3) == os::OsError::Ok &&
                      os::WaitForOne(*guard, kWaitMs).kind == os::WaitKind::Signalled;
    const char answer = done ? 'y' : 'n';
    (void)::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 'n';
  if (::read(ready[0], &answer, 1) != 1 || answer != 'y') Fault("the dead holder did not set up");
  ::close(ready[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Pipes between the survivor and its victim, made before the fork: the
// survivor tells the victim when to start its armed part, the victim may
// tell the survivor a number first.
int gToVictim[2] = {-1, -1};
int gToSurvivor[2] = {-1, -1};

void Tell(int fd, std::uint32_t value) {
  if (::write(fd, &value, sizeof value) != sizeof value) Fault("a pipe write failed");
}

// Bounded by the other side's end, which closes the pipe.
std::uint32_t Hear(int fd) {
  std::uint32_t value = 0;
  if (::read(fd, &value, sizeof value) != sizeof value) Fault("a pipe read failed");
  return value;
}

// The loop the survivor runs in the loop-enqueue round, made before the
// fork so that the victim knows its token.
os::MessageLoop* gSurvivorsLoop = nullptr;

// The victim's own part of a round: what it does before it is armed, and
// the update it does armed (once the survivor says so).
void RunVictim(std::string_view round, std::uint32_t store) {
  // Every round but the register round has registered the victim first,
  // with a call that sweeps nobody away.
  if (round != "register") (void)os::Event::CreateUnnamed(os::EventReset::Manual, false);
  std::optional<os::MessageLoop> loop;
  if (round == "loop-take") {
    auto made = os::MessageLoop::Create();
    if (!made) EndChild(false);
    loop.emplace(made.take());
    Tell(gToSurvivor[1], loop->token());
  }
  (void)Hear(gToVictim[0]);
  if (round == "register") {
    internal::ArmTableCrashPoint(TableUpdate::Register, store);
    auto event = os::Event::CreateOrOpen(kVictims, os::EventReset::Manual, true);
    EndChild(event.ok());
  }
  if (round == "allocate") {
    internal::ArmTableCrashPoint(TableUpdate::Allocate, store);
    auto event = os::Event::CreateOrOpen(kVictims, os::EventReset::Manual, true);
    EndChild(event.ok());
  }
  if (round == "add-handle") {
    internal::ArmTableCrashPoint(TableUpdate::AddHandle, store, kHeld);
    auto held = os::Event::Open(kHeld);
    EndChild(held.ok());
  }
  if (round == "drop-handle") {
    auto held = os::Event::Open(kHeld);
    auto own = os::Event::CreateOrOpen(kVictims, os::EventReset::Manual, true);
    auto mapping = os::Mapping::CreateOrOpen(kVictimsMapping, 4096);
    if (!held || !own || !mapping) EndChild(false);
    internal::ArmTableCrashPoint(TableUpdate::DropHandle, store);
    // One handle of an object the survivor holds too, then the last ones
    // of two of its own: each drop, and each free with a last one.
    held->Close();
    own->Close();
    mapping->Close();
    EndChild(true);
  }
  if (round == "clear-process") {
    internal::ArmTableCrashPoint(TableUpdate::ClearProcess, store);
    (void)os::TakeNamespaceCensus();  // sweeps the dead holder away
    EndChild(true);
  }
  if (round == "change-semaphore") {
    auto counter = os::Semaphore::Open(kCounter);
    if (!counter) EndChild(false);
    internal::ArmTableCrashPoint(TableUpdate::ChangeSemaphore, store);
    const bool done = counter->Release(2) == os::OsError::Ok &&
                      os::WaitForOne(*counter, 0).kind == os::WaitKind::Signalled;
    EndChild(done);
  }
  auto guard = os::Mutex::Open(kGuard);
  auto quiet = os::Event::Open(kQuiet);
  if (!guard || !quiet) EndChild(false);
  // The survivor holds the guard: the victim queues behind it, and leaves
  // the queue when its wait times out.
  if (round == "join-mutex-queue" || round == "leave-mutex-queue") {
    internal::ArmTableCrashPoint(round == "join-mutex-queue" ? TableUpdate::JoinMutexQueue
                                                             : TableUpdate::LeaveMutexQueue,
                                 store, kGuard);
    EndChild(os::WaitForOne(*guard, kQueuedWaitMs).kind == os::WaitKind::Timeout);
  }
  if (round == "take-mutex") {
    internal::ArmTableCrashPoint(TableUpdate::TakeMutex, store, kGuard);
    // It ends holding the guard, which goes on abandoned.
    EndChild(os::WaitForOne(*guard, kWaitMs).kind == os::WaitKind::Signalled);
  }
  if (round == "release-mutex") {
    if (os::WaitForOne(*guard, kWaitMs).kind != os::WaitKind::Signalled) EndChild(false);
    internal::ArmTableCrashPoint(TableUpdate::ReleaseMutex, store, kGuard);
    EndChild(guard->Release() == os::OsError::Ok);
  }
  if (round == "sleep") {
    internal::ArmTableCrashPoint(TableUpdate::Sleep, store);
    EndChild(os::WaitForOne(*quiet, kQueuedWaitMs).kind == os::WaitKind::Timeout);
  }
  if (round == "loop-enqueue") {
    internal::ArmTableCrashPoint(TableUpdate::LoopEnqueue, store);
    EndChild(os::PostCommand(gSurvivorsLoop->token(), os::Command{4, 0}) == os::OsError::Ok);
  }
  if (round == "loop-take" && loop) {
    internal::ArmTableCrashPoint(TableUpdate::LoopTake, store);
    loop->Run([&loop](const os::Command&) { loop->Quit(0); });
    EndChild(true);
  }
  EndChild(false);
}

// The survivor's part while the victim waits to start: queues for the
// guard it will hold (so that a waiter entry has been the survivor's own
// before the victim takes it), or queues commands and a Send to its loop.
struct SurvivorsPart {
  std::optional<std::thread> sender;
  std::promise<os::OsError> sent;
};

bool HoldsGuardDuring(std::string_view round) {
  return round == "join-mutex-queue" || round == "leave-mutex-queue";
}

std::uint32_t QueuedCommandsOf(const os::MessageLoop& loop) {
  internal::TableLock lock;
  if (!lock.ok()) return 0;
  for (std::uint32_t slot = 0; slot < lock.table().header.highWater; ++slot) {
    const internal::ObjectEntry& entry = lock.table().objects[slot];
    if (entry.kind == static_cast<std::uint32_t>(os::ObjectKind::Endpoint) &&
        entry.token == loop.token()) {
      return entry.queueCount;
    }
  }
  return 0;
}

void BeforeTheVictim(std::string_view round, Survivor& survivor, SurvivorsPart& part,
                     std::uint32_t victimsToken) {
  if (HoldsGuardDuring(round)) {
    Expect(os::WaitForOne(survivor.guard, kWaitMs).kind == os::WaitKind::Signalled,
           "the survivor cannot take its mutex first");
    std::thread([&survivor] {
      Expect(os::WaitForOne(survivor.guard, 30).kind == os::WaitKind::Timeout,
             "the survivor's other thread took the held mutex");
    }).join();
  }
  if (round == "loop-enqueue") {
    for (std::uint32_t code = 1; code <= 3; ++code) {
      Expect(gSurvivorsLoop->Post(os::Command{code, 0}) == os::OsError::Ok, "a post failed");
    }
    part.sender.emplace([&part] { part.sent.set_value(gSurvivorsLoop->Send(os::Command{5, 0})); });
    const auto end = std::chrono::steady_clock::now() + kLoopBound;
    while (QueuedCommandsOf(*gSurvivorsLoop) < 4 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Expect(QueuedCommandsOf(*gSurvivorsLoop) == 4, "the Send's command was not queued");
  }
  if (round == "loop-take") {
    for (std::uint32_t code = 1; code <= 2; ++code) {
      Expect(os::PostCommand(victimsToken, os::Command{code, 0}) == os::OsError::Ok,
             "a post to the victim's loop failed");
    }
  }
}

// After the victim's end: the commands queued before it are all handled,
// and the Send waiting on one returns.
void RunSurvivorsLoop(SurvivorsPart& part) {
  std::vector<std::uint32_t> handled;
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    const auto end = std::chrono::steady_clock::now() + kLoopBound;
    while (!done.load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done.load()) gSurvivorsLoop->Quit(1);
  });
  const std::uint32_t quit = gSurvivorsLoop->Run([&handled](const os::Command& command) {
    handled.push_back(command.code);
    if (command.code == 5) gSurvivorsLoop->Quit(0);
  });
  done.store(true);
  watchdog.join();
  Expect(quit == 0, "the loop never got the Send's command");
  Expect(handled == std::vector<std::uint32_t>{1, 2, 3, 5},
         "the loop handled " + std::to_string(handled.size()) + " commands, not 1, 2, 3 and 5");
  std::future<os::OsError> sent = part.sent.get_future();
  if (sent.wait_for(kLoopBound) != std::future_status::ready) {
    // Its thread still uses the loop and the promise: the round ends here.
    Fault("the Send never returned");
    std::_Exit(ReportFaults());
  }
  Expect(sent.get() == os::OsError::Ok, "the Send failed");
  part.sender->join();
}

void AfterTheVictim(std::string_view round, Survivor& survivor, SurvivorsPart& part,
                    std::uint32_t victimsToken) {
  if (HoldsGuardDuring(round)) {
    Expect(survivor.guard.Release() == os::OsError::Ok, "the survivor cannot release its mutex");
  }
  if (round == "loop-enqueue") RunSurvivorsLoop(part);
  if (round == "loop-take") {
    Expect(os::PostCommand(victimsToken, os::Command{3, 0}) == os::OsError::NotFound,
           "the ended victim's loop still takes commands");
  }
}

// True when the victim died at the armed store.
std::optional<bool> RunVictimRound(std::string_view round, std::uint32_t store,
                                   Survivor& survivor) {
  if (::pipe(gToVictim) != 0 || ::pipe(gToSurvivor) != 0) return std::nullopt;
  if (round == "loop-enqueue") {
    auto loop = os::MessageLoop::Create();
    if (!loop) return std::nullopt;
    gSurvivorsLoop = new os::MessageLoop(loop.take());
  }
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(gToVictim[1]);
    ::close(gToSurvivor[0]);
    RunVictim(round, store);
  }
  ::close(gToVictim[0]);
  ::close(gToSurvivor[1]);
  const std::uint32_t victimsToken = round == "loop-take" ? Hear(gToSurvivor[0]) : 0;
  SurvivorsPart part;
  BeforeTheVictim(round, survivor, part, victimsToken);
  Tell(gToVictim[1], 1);
  int status = 0;
  const bool waited = ::waitpid(pid, &status, 0) == pid;
  ::close(gToVictim[1]);
  ::close(gToSurvivor[0]);
  AfterTheVictim(round, survivor, part, victimsToken);
  delete gSurvivorsLoop;
  gSurvivorsLoop = nullptr;
  if (!waited) return std::nullopt;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  Fault("the victim failed at its own work (status " + std::to_string(status) + ")");
  return std::nullopt;
}

std::string Slot(std::uint32_t slot) { return "object " + std::to_string(slot); }

// The table as the next lock take leaves it, with the survivor its only
// process: every invariant, and each object one the survivor holds.
void CheckTable(const Survivor& survivor, bool oneSleeperTooMany) {
  (void)os::TakeNamespaceCensus();  // clears any process that ended
  internal::TableLock lock;
  if (!lock.ok()) return Fault("the table lock could not be taken");
  const internal::SharedTable& table = lock.table();
  const std::uint32_t self = lock.processSlot();
  Expect(table.header.semaphoreChange.pending == 0, "a semaphore change is left pending");
  for (std::uint32_t p = 0; p < internal::kMaxProcesses; ++p) {
    const internal::ProcessEntry& process = table.processes[p];
    if (p != self) {
      Expect(process.pid == 0 && process.startTime == 0,
             "process entry " + std::to_string(p) + " of an ended process stays");
    }
  }
  std::uint32_t highest = 0;
  for (std::uint32_t slot = 0; slot < internal::kMaxObjects; ++slot) {
    const internal::ObjectEntry& entry = table.objects[slot];
    std::uint32_t rows = 0;
    for (std::uint32_t p = 0; p < internal::kMaxProcesses; ++p) {
      const internal::HolderCell& cell = table.holders[p][slot];
      if (p != self) {
        Expect(cell.handles == 0 && cell.semaphoreAdjustment == 0,
               Slot(slot) + " keeps the row of an ended process");
      }
      rows += cell.handles;
    }
    if (entry.kind == 0) continue;
    highest = slot + 1;
    Expect(entry.totalHandles == rows, Slot(slot) + " counts " +
                                           std::to_string(entry.totalHandles) + " handles, " +
                                           std::to_string(rows) + " held");
    Expect(rows > 0, Slot(slot) + " is held by nobody");
    if (entry.kind == static_cast<std::uint32_t>(os::ObjectKind::Mutex)) {
      Expect(entry.queueCount == 0, Slot(slot) + " counts queued waiters that are gone");
    }
    const std::uint32_t sleepers = table.waitWords[slot].sleepers;
    Expect(sleepers == 0 || (oneSleeperTooMany && sleepers == 1),
           Slot(slot) + " counts " + std::to_string(sleepers) + " sleepers, none sleeps");
  }
  for (std::uint32_t w = 0; w < internal::kMaxMutexWaiters; ++w) {
    Expect(table.mutexWaiters[w].used == 0,
           "mutex waiter " + std::to_string(w) + " stays queued with nobody waiting");
  }
  for (std::uint32_t p = 0; p < internal::kMaxProcesses; ++p) {
    for (std::uint32_t slot = 0; slot < internal::kMaxObjects; ++slot) {
      Expect(table.sleeping[p][slot] == 0, "process " + std::to_string(p) +
                                               " counts a sleeper on " + Slot(slot));
      if (table.sleeping[p][slot] != 0) break;
    }
  }
  // The table is sound now: a repair must leave every byte as it is.
  if (const auto offset = internal::FirstByteTheRepairChanges(table)) {
    Fault("a repair of the sound table changes byte " + std::to_string(*offset));
  }
  Expect(table.header.highWater == highest, "the table's high-water mark is off");
  const auto expectHeldBySurvivor = [&](const os::Waitable& handle, const std::string& what) {
    const internal::ObjectEntry* entry =
        internal::Resolve(lock.table(), handle.slot(), handle.serial());
    if (entry == nullptr) return Fault("the survivor's " + what + " was freed");
    Expect(entry->totalHandles == 1, "the survivor's " + what + " counts " +
                                         std::to_string(entry->totalHandles) + " handles");
  };
  expectHeldBySurvivor(survivor.held, "event");
  expectHeldBySurvivor(survivor.counter, "semaphore");
  expectHeldBySurvivor(survivor.guard, "mutex");
  if (const auto* counter = internal::Resolve(lock.table(), survivor.counter.slot(),
                                              survivor.counter.serial())) {
    Expect(counter->count == 1, "the semaphore counts " + std::to_string(counter->count) +
                                    ", the survivor's own 1 only is left");
    Expect(table.holders[self][survivor.counter.slot()].semaphoreAdjustment == 1,
           "the survivor's undo count on the semaphore changed");
  }
  if (const auto* event =
          internal::Resolve(lock.table(), survivor.held.slot(), survivor.held.serial())) {
    Expect(event->signalled == 1, "the survivor's event was reset");
  }
}

// What the survivor can do next: its objects work, the dead one's names
// are free, and a fresh object opens.
void CheckNextUse(Survivor& survivor) {
  Expect(os::WaitForOne(survivor.held, 0).kind == os::WaitKind::Signalled,
         "the survivor's event does not read set");
  const os::WaitKind guard = os::WaitForOne(survivor.guard, kWaitMs).kind;
  Expect(guard == os::WaitKind::Signalled || guard == os::WaitKind::Abandoned,
         "the survivor cannot take its mutex");
  Expect(survivor.guard.Release() == os::OsError::Ok, "the survivor cannot release its mutex");
  for (const std::string& name : {kVictims, kDeadsEvent}) {
    auto again = os::Event::CreateOrOpen(name, os::EventReset::Manual, false);
    Expect(again && !again->existed(), "\"" + name + "\" is still there");
  }
  for (const std::string& name : {kVictimsMapping, kDeadsMapping}) {
    Expect(os::Mapping::Open(name).error() == os::OsError::NotFound,
           "\"" + name + "\" is still there");
  }
  auto next = os::Event::CreateOrOpen(kNext, os::EventReset::Auto, false);
  auto opened = os::Event::Open(kNext);
  Expect(next && opened && next->Set() &&
             os::WaitForOne(*opened, kWaitMs).kind == os::WaitKind::Signalled,
         "a fresh event does not work");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view round = argv[1];
  const auto store = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (!internal::TableCrashPointsCompiledIn()) {
    std::printf("no crash points\n");
    return 0;
  }
  {
    Survivor survivor = MakeSurvivor();
    if (round == "clear-process") MakeDeadHolder();
    const std::optional<bool> died = RunVictimRound(round, store, survivor);
    if (died) std::printf("%s\n", *died ? "victim died" : "victim lived");
    if (round == "clear-process") {
      // The dead holder's mutex goes to the next taker as abandoned.
      Expect(os::WaitForOne(survivor.guard, kWaitMs).kind == os::WaitKind::Abandoned,
             "the dead holder's mutex was not abandoned");
      Expect(survivor.guard.Release() == os::OsError::Ok, "the abandoned mutex stays taken");
    }
    // A sleeper that died between its count on the object and its own
    // share of it (the sleep update's odd stores, on the one object it
    // watches) leaves one count too many: a spare wake-up call, which is
    // the safe side (see SharedTable::sleeping). Killed asleep, at an even
    // store, it leaves none.
    CheckTable(survivor, round == "sleep" && store % 2 == 1);
    CheckNextUse(survivor);
  }
  auto folder = os::RuntimeDirectory();
  if (folder) std::printf("folder %s\n", folder->c_str());
  return ReportFaults();
}
