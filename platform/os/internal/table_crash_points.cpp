/*
 * Counts the stores made inside table updates and kills the process with SIGKILL at the one a test
 * armed, so that the tests can check the table survives a death at any store. The target lives in
 * `gArmed` and is shared by all threads; it is set by `ArmTableCrashPoint` or, once per process,
 * from `VANTOR_TABLE_CRASH_POINT`. Each thread's outermost `TableUpdateScope` records whether its
 * update matches, and `TableStoreDone`, run after each store, adds to the shared count and kills
 * at the armed number. Without `VANTOR_TABLE_CRASH_POINTS`, only the names and stubs that return
 * false or 0 are built.
 */
#include "platform/os/internal/table_crash_points.h"

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vantor::os::internal {
// Spells each update the way the environment spec must name it; a value outside the enum gets "?".
std::string_view TableUpdateName(TableUpdate update) {
  switch (update) {
    case TableUpdate::None: return "None";
    case TableUpdate::Register: return "Register";
    case TableUpdate::Allocate: return "Allocate";
    case TableUpdate::AddHandle: return "AddHandle";
    case TableUpdate::DropHandle: return "DropHandle";
    case TableUpdate::Free: return "Free";
    case TableUpdate::ClearProcess: return "ClearProcess";
    case TableUpdate::ChangeSemaphore: return "ChangeSemaphore";
    case TableUpdate::JoinMutexQueue: return "JoinMutexQueue";
    case TableUpdate::LeaveMutexQueue: return "LeaveMutexQueue";
    case TableUpdate::TakeMutex: return "TakeMutex";
    case TableUpdate::ReleaseMutex: return "ReleaseMutex";
    case TableUpdate::Sleep: return "Sleep";
    case TableUpdate::LoopEnqueue: return "LoopEnqueue";
    case TableUpdate::LoopTake: return "LoopTake";
  }
  return "?";
}

#if defined(VANTOR_TABLE_CRASH_POINTS)

namespace {

// The updates an environment spec may name; None is not among them, so it cannot be armed that
// way.
constexpr TableUpdate kUpdates[] = {
    TableUpdate::Register,   TableUpdate::Allocate,     TableUpdate::AddHandle,
    TableUpdate::DropHandle, TableUpdate::Free,         TableUpdate::ClearProcess,
    TableUpdate::ChangeSemaphore, TableUpdate::JoinMutexQueue, TableUpdate::LeaveMutexQueue,
    TableUpdate::TakeMutex,    TableUpdate::ReleaseMutex, TableUpdate::Sleep,
    TableUpdate::LoopEnqueue,  TableUpdate::LoopTake};

constexpr std::size_t kNameBytes = 1024;

// What the process is armed for. Written before `armedUpdate` is published.
struct Armed {
  // Zero, the value of TableUpdate::None, means disarmed; Arm clears it first and sets it last.
  std::atomic<std::uint32_t> update{0};
  // The store number, counted from 1, at which the shared count kills.
  std::uint32_t store = 0;
  char objectName[kNameBytes] = {};
  std::size_t objectNameLength = 0;
  // Shared by every thread, so stores of two threads inside the armed update add to one count.
  std::atomic<std::uint32_t> counted{0};
};

Armed gArmed;

// The update a thread is inside, and whether the armed one is it.
thread_local TableUpdate tUpdate = TableUpdate::None;
// Set only by the outermost scope, so the stores of a nested update count towards the update that
// encloses it.
thread_local bool tCounts = false;

// A name of kNameBytes or more is refused with false. The name is kept without a terminator, by
// its length. The update is cleared first so that no scope matches while the other fields change.
bool Arm(TableUpdate update, std::uint32_t store, std::string_view objectName) {
  if (objectName.size() >= kNameBytes) return false;
  gArmed.update.store(0);
  gArmed.store = store;
  if (!objectName.empty()) std::memcpy(gArmed.objectName, objectName.data(), objectName.size());
  gArmed.objectNameLength = objectName.size();
  gArmed.counted.store(0);
  gArmed.update.store(static_cast<std::uint32_t>(update));
  return true;
}

// The update a signal arms (see ArmFromEnvironment).
std::atomic<std::uint32_t> gArmedBySignal{0};

// Runs as a signal handler and touches only atomics: it restarts the count and arms the update
// saved in gArmedBySignal.
void ArmOnSignal(int) {
  gArmed.counted.store(0);
  gArmed.update.store(gArmedBySignal.load());
}

// "<program>:<when>:<update>:<store>:<object name>", for this program only;
// <when> is "at-start" or "on-sigusr2" (armed when that signal comes, so
// that a test can choose the moment, say before it tells the program to
// leave).
void ArmFromEnvironment() {
  // With no variable set, nothing is armed.
  const char* spec = std::getenv("VANTOR_TABLE_CRASH_POINT");
  if (spec == nullptr) return;
  std::string_view text(spec);
  // Takes the text up to the next colon and drops it together with that colon. After four calls
  // the rest, colons included, is the object name: "p:at-start:Free:3:a:b" gives program "p",
  // store 3 and name "a:b".
  const auto field = [&text]() {
    const auto colon = text.find(':');
    const std::string_view value = text.substr(0, colon);
    text.remove_prefix(colon == std::string_view::npos ? text.size() : colon + 1);
    return value;
  };
  const std::string_view program = field();
  const std::string_view when = field();
  const std::string_view updateName = field();
  const std::string_view storeText = field();
  // The program is matched against glibc's short invocation name, which is argv[0] without its
  // directory.
  if (program != program_invocation_short_name) return;
  std::uint32_t store = 0;
  // A store field that does not start with a number leaves the process unarmed.
  if (std::from_chars(storeText.data(), storeText.data() + storeText.size(), store).ec !=
      std::errc()) {
    return;
  }
  for (const TableUpdate update : kUpdates) {
    if (TableUpdateName(update) != updateName || !Arm(update, store, text)) continue;
    // Arm has already stored the fields, so clearing the update keeps nothing counting until
    // SIGUSR2 arrives. Any other <when> leaves the update armed at once.
    if (when == "on-sigusr2") {
      gArmed.update.store(0);
      gArmedBySignal.store(static_cast<std::uint32_t>(update));
      struct sigaction action {};
      action.sa_handler = ArmOnSignal;
      ::sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(SIGUSR2, &action, nullptr);
    }
  }
}

void ArmFromEnvironmentOnce() {
  // Both an explicit arm and the first update scope come through here, so the environment is read
  // only once per process.
  static std::once_flag once;
  std::call_once(once, ArmFromEnvironment);
}

}  // namespace

bool TableCrashPointsCompiledIn() { return true; }

bool ArmTableCrashPoint(TableUpdate update, std::uint32_t store, std::string_view objectName) {
  // The environment is read first, so an explicit arm made afterwards replaces what it set.
  ArmFromEnvironmentOnce();
  return Arm(update, store, objectName);
}

std::uint32_t TableStoresCounted() { return gArmed.counted.load(); }

TableUpdateScope::TableUpdateScope(TableUpdate update, std::string_view objectName) {
  // A nested scope leaves the thread's state alone; its outermost_ stays false, so its destructor
  // does nothing.
  if (tUpdate != TableUpdate::None) return;
  ArmFromEnvironmentOnce();
  outermost_ = true;
  tUpdate = update;
  // Matches when the armed update is this one and either no object name was armed or the names are
  // equal.
  tCounts = gArmed.update.load() == static_cast<std::uint32_t>(update) &&
            (gArmed.objectNameLength == 0 ||
             objectName == std::string_view(gArmed.objectName, gArmed.objectNameLength));
}

TableUpdateScope::~TableUpdateScope() {
  if (!outermost_) return;
  tUpdate = TableUpdate::None;
  tCounts = false;
}

void TableStoreDone() {
  // The fence stops the compiler from moving the preceding store past this point, as in builds
  // without crash points.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!tCounts) return;
  // With store 3 armed, the third counted store kills. An armed store of 0 is never reached,
  // because counts start at 1.
  if (gArmed.counted.fetch_add(1) + 1 == gArmed.store) ::raise(SIGKILL);
}

#else

bool TableCrashPointsCompiledIn() { return false; }

bool ArmTableCrashPoint(TableUpdate, std::uint32_t, std::string_view) { return false; }

std::uint32_t TableStoresCounted() { return 0; }

#endif

}  // namespace vantor::os::internal
