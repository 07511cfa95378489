// Crash points inside the updates of the object table, for the tests that
// end a process at every store of every update and check that whoever takes
// the lock over next finds a table it can go on with.
//
// Builds other than Release compile them in: each update opens a
// `VANTOR_TABLE_UPDATE` scope, and each store in it is followed by
// `VANTOR_TABLE_STORED()`, which kills the process (SIGKILL, as a crash
// would) at the store it was armed for. In Release they compile to a
// compiler barrier only, which keeps the stores in the order written.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace vantor::os::internal {

enum class TableUpdate : std::uint32_t {
  None,
  Register,          // a process takes a process entry
  Allocate,          // a fresh object with its first handle
  AddHandle,         // one more handle of a process
  DropHandle,        // one handle less (and the free with the last one)
  Free,              // an object goes (on its own, outside a drop or a clear)
  ClearProcess,      // everything of an ended process goes
  ChangeSemaphore,   // a semaphore's count with the process's undo count
  JoinMutexQueue,    // a waiter queues for a mutex
  LeaveMutexQueue,   // a waiter leaves a mutex's queue
  TakeMutex,         // a free mutex gets its owner
  ReleaseMutex,      // an owner's release (the last one frees the mutex)
  Sleep,             // a waiter counts itself asleep on its objects and back
  LoopEnqueue,       // a command queued to a message loop
  LoopTake,          // a message loop takes its next command
};

// True when this build has the crash points.
bool TableCrashPointsCompiledIn();

// Kills this process at the `store`-th store (from 1) of the next updates
// of kind `update`; with an `objectName`, only updates of that object
// count. A nested update counts towards the update it is part of. False
// when the build has no crash points.
bool ArmTableCrashPoint(TableUpdate update, std::uint32_t store, std::string_view objectName = {});

// Stores counted towards the armed update since it was armed.
std::uint32_t TableStoresCounted();

// The same from the environment, for a process that a test starts through
// others: VANTOR_TABLE_CRASH_POINT=
// "<program>:<when>:<update>:<store>:<object name>" arms the process whose
// program name is <program>, at its start ("at-start") or when SIGUSR2
// comes ("on-sigusr2"); <update> as TableUpdateName spells it. Read once,
// at the process's first update.
std::string_view TableUpdateName(TableUpdate update);

#if defined(VANTOR_TABLE_CRASH_POINTS)

class TableUpdateScope {
 public:
  TableUpdateScope(TableUpdate update, std::string_view objectName);
  ~TableUpdateScope();
  TableUpdateScope(const TableUpdateScope&) = delete;
  TableUpdateScope& operator=(const TableUpdateScope&) = delete;

 private:
  bool outermost_ = false;
};

void TableStoreDone();

#define VANTOR_TABLE_UPDATE(update, objectName) \
  const ::vantor::os::internal::TableUpdateScope tableUpdateScope((update), (objectName))
#define VANTOR_TABLE_STORED() ::vantor::os::internal::TableStoreDone()

#else

#define VANTOR_TABLE_UPDATE(update, objectName) static_cast<void>(0)
#define VANTOR_TABLE_STORED() std::atomic_signal_fence(std::memory_order_seq_cst)

#endif

}  // namespace vantor::os::internal
