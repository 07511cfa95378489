// One round of the table crash walk (table_crash_test.cpp), in a namespace
// of its own: this process (the survivor) holds objects, a forked victim
// is armed to die at one store of one kind of table update and does that
// update, and then the survivor checks the table the next lock take leaves:
// its invariants hold, nothing it holds was freed or altered, nothing of the
// dead stays, and a next open works. Then it closes everything and leaves,
// and the walk checks that the namespace's folder went with it.
//
//   os_table_crash_world <case> <store>
//
// Prints "victim died" or "victim lived" (the update had fewer stores),
// "folder <path>", and one line "fault: ..." per fault; exits 0 when it
// found none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/internal/table.h"
#include "platform/os/internal/table_crash_points.h"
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

std::vector<std::string> gFaults;

void Fault(const std::string& text) { gFaults.push_back(text); }

void Expect(bool condition, const std::string& text) {
  if (!condition) Fault(text);
}

// What the survivor holds throughout.
struct Survivor {
  os::Event held;
  os::Semaphore counter;  // count 1: the survivor's own release
  os::Mutex guard;
};

Survivor MakeSurvivor() {
  Survivor survivor;
  auto held = os::Event::CreateOrOpen(kHeld, os::EventReset::Manual, true);
  auto counter = os::Semaphore::CreateOrOpen(kCounter, 0, 10);
  auto guard = os::Mutex::CreateOrOpen(kGuard, false);
  if (!held || !counter || !guard) {
    Fault("the survivor's objects could not be made");
    return survivor;
  }
  survivor.held = held.take();
  survivor.counter = counter.take();
  survivor.guard = guard.take();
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

// The victim's own part of a round: what it does before it is armed, and
// the update it does armed.
void RunVictim(std::string_view round, std::uint32_t store) {
  // Every round but the register round has registered the victim first,
  // with a call that sweeps nobody away.
  if (round != "register") (void)os::Event::CreateUnnamed(os::EventReset::Manual, false);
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
  EndChild(false);
}

// True when the victim died at the armed store.
std::optional<bool> RunVictimRound(std::string_view round, std::uint32_t store) {
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) RunVictim(round, store);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  Fault("the victim failed at its own work (status " + std::to_string(status) + ")");
  return std::nullopt;
}

std::string Slot(std::uint32_t slot) { return "object " + std::to_string(slot); }

// The table as the next lock take leaves it, with the survivor its only
// process: every invariant, and each object one the survivor holds.
void CheckTable(const Survivor& survivor) {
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
    Expect(entry.queueCount == 0, Slot(slot) + " counts queued waiters that are gone");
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
    const std::optional<bool> died = RunVictimRound(round, store);
    if (died) std::printf("%s\n", *died ? "victim died" : "victim lived");
    if (round == "clear-process") {
      // The dead holder's mutex goes to the next taker as abandoned.
      Expect(os::WaitForOne(survivor.guard, kWaitMs).kind == os::WaitKind::Abandoned,
             "the dead holder's mutex was not abandoned");
      Expect(survivor.guard.Release() == os::OsError::Ok, "the abandoned mutex stays taken");
    }
    CheckTable(survivor);
    CheckNextUse(survivor);
  }
  auto folder = os::RuntimeDirectory();
  if (folder) std::printf("folder %s\n", folder->c_str());
  for (const std::string& fault : gFaults) std::printf("fault: %s\n", fault.c_str());
  std::fflush(stdout);
  return gFaults.empty() ? 0 : 1;
}
