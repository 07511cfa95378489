#include "platform/os/internal/table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/os/host_files.h"
#include "platform/os/internal/process_liveness.h"
#include "platform/os/internal/table_repair.h"
#include "platform/os/internal/wake_words.h"
#include "platform/os/runtime_dir.h"

namespace vantor::os::internal {
namespace {

struct MappedTable {
  SharedTable* table = nullptr;
  std::string directory;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  OsError error = OsError::Ok;
};

// Identity of the calling process, refreshed in a forked child.
std::atomic<std::uint32_t> gProcessId{0};
std::atomic<std::uint64_t> gProcessStart{0};
std::atomic<std::uint32_t> gProcessSlot{kNoSlot};
thread_local std::uint32_t tThreadId = 0;

void ForgetIdentityInChild() {
  gProcessId.store(0);
  gProcessStart.store(0);
  gProcessSlot.store(kNoSlot);
  tThreadId = 0;
}

// A forked child is a process of its own: it registers afresh.
void EnsureForkHandler() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetIdentityInChild) == 0;
  (void)registered;
}

OsError InitialiseTable(SharedTable& table) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return OsError::SystemError;
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  // Every named object's use takes this lock, the kernel's real-time cycle's
  // too: a holder of normal priority runs at the level of the thread that
  // waits for it, so that a busy machine cannot hold the cycle up.
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  const int result = pthread_mutex_init(&table.header.lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) return OsError::SystemError;
  table.header.version = kTableVersion;
  table.header.nextSerial = 1;
  table.header.nextFileId = 1;
  table.header.nextToken = 1;
  // The magic goes last: a table with it is complete.
  std::atomic_ref<std::uint32_t>(table.header.magic).store(kTableMagic);
  return OsError::Ok;
}

// Takes the table lock; 0 when it is held, the error otherwise. Taken over
// from a holder that died, the table is first brought back from whatever
// that death left (table_repair.h), and every sleeper of the namespace is
// woken to look again: objects may have gone or changed hands.
int LockTable(SharedTable& table, const std::string& folder) {
  const int result = pthread_mutex_lock(&table.header.lock);
  if (result != EOWNERDEAD) return result;
  RepairTakenOverTable(table, CachedProcessId(), folder);
  pthread_mutex_consistent(&table.header.lock);
  PendingWakes wakes;
  BroadcastUnderLock(table, wakes);
  wakes.Issue();
  return 0;
}

void LockFile(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void LeaveNamespaceAtExit();

// Maps the namespace's table, making it when this is the first process.
// Runs under the table file's lock, which the last process to leave also
// holds while it removes the table: so a newcomer either finds the file
// still linked and registers itself in it before the lock is let go, or
// waits and makes a fresh one.
void MapTableUnderFileLock(MappedTable& mapped) {
  // Each further attempt needs a leaver that removed the table or its folder
  // meanwhile; a busy namespace can do that many times in a row.
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto directory = RuntimeDirectory();
    if (!directory) {
      mapped.error = directory.error();
      return;
    }
    mapped.directory = *directory;
    mapped.path = mapped.directory + "/objects.table";
    const int fd = ::open(mapped.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // the folder went with the last leaver
      mapped.error = OsError::SystemError;
      return;
    }
    LockFile(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      ::close(fd);
      mapped.error = OsError::SystemError;
      return;
    }
    if (info.st_nlink == 0) {
      ::close(fd);
      continue;  // removed by the last leaver while this one waited
    }
    void* memory = MAP_FAILED;
    // A table's maker reserves its space before anyone maps it; one that
    // could not leaves the file empty for the next to try.
    const bool reserved = static_cast<std::size_t>(info.st_size) == sizeof(SharedTable) ||
                          (info.st_size == 0 && ReserveFileSpace(fd, sizeof(SharedTable)));
    if (reserved) {
      memory = ::mmap(nullptr, sizeof(SharedTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    } else if (info.st_size == 0) {
      (void)::ftruncate(fd, 0);
    }
    mapped.error = OsError::SystemError;
    if (memory != MAP_FAILED) {
      auto* table = static_cast<SharedTable*>(memory);
      mapped.error = OsError::Ok;
      if (table->header.magic != kTableMagic) mapped.error = InitialiseTable(*table);
      if (mapped.error == OsError::Ok && table->header.version != kTableVersion) {
        mapped.error = OsError::SystemError;
      }
      if (mapped.error == OsError::Ok) {
        mapped.table = table;
        mapped.device = info.st_dev;
        mapped.inode = info.st_ino;
        const std::uint32_t pid = CachedProcessId();
        if (LockTable(*table, mapped.directory) == 0) {
          gProcessSlot.store(RegisterProcess(*table, pid, gProcessStart.load()));
          pthread_mutex_unlock(&table->header.lock);
        }
      } else {
        ::munmap(memory, sizeof(SharedTable));
      }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return;
  }
  mapped.error = OsError::SystemError;
}

// Never destroyed: handles in static objects may close after exit began.
const MappedTable& Mapped() {
  static const MappedTable* mapped = [] {
    EnsureForkHandler();
    auto* made = new MappedTable();
    MapTableUnderFileLock(*made);
    if (made->table != nullptr) std::atexit(LeaveNamespaceAtExit);
    return made;
  }();
  return *mapped;
}

void SweepDeadProcessesImpl(std::span<const std::uint32_t> onlyHoldersOf = {});

struct MutexOwnerSentinel {
  ~MutexOwnerSentinel() {
    TableLock lock;
    if (!lock.ok()) return;
    AbandonMutexesOf(lock, lock.processSlot(), CachedThreadId());
  }
};

}  // namespace

std::uint32_t CachedProcessId() {
  std::uint32_t pid = gProcessId.load(std::memory_order_relaxed);
  if (pid == 0) {
    EnsureForkHandler();
    pid = static_cast<std::uint32_t>(::getpid());
    gProcessStart.store(ProcessStartTime(pid).value_or(kUnknownStartTime));
    gProcessId.store(pid);
  }
  return pid;
}

std::uint32_t CachedThreadId() {
  if (tThreadId == 0) {
    EnsureForkHandler();
    tThreadId = static_cast<std::uint32_t>(::gettid());
  }
  return tThreadId;
}

TableLock::TableLock() {
  const MappedTable& mapped = Mapped();
  if (mapped.table == nullptr) {
    error_ = mapped.error;
    return;
  }
  const std::uint32_t pid = CachedProcessId();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (LockTable(*mapped.table, mapped.directory) != 0) {
      error_ = OsError::SystemError;
      return;
    }
    SharedTable& table = *mapped.table;
    std::uint32_t slot = gProcessSlot.load(std::memory_order_relaxed);
    if (slot == kNoSlot || table.processes[slot].pid != pid) {
      slot = RegisterProcess(table, pid, gProcessStart.load());
      gProcessSlot.store(slot);
    }
    if (slot != kNoSlot) {
      table_ = &table;
      processSlot_ = slot;
      return;
    }
    // Every process entry is taken: clear away the dead and try once more.
    pthread_mutex_unlock(&table.header.lock);
    SweepDeadProcessesImpl();
  }
  error_ = OsError::LimitExceeded;
}

TableLock::~TableLock() {
  if (table_ == nullptr) return;
#if defined(VANTOR_TABLE_CRASH_POINTS)
  CheckTheRepairChangesNothing(*table_);
#endif
  PendingWakes wakes;
  if (changedAll_ || changedCount_ > 0) {
    CollectWakes(*table_, std::span<const std::uint32_t>(changedSlots_, changedCount_),
                 changedAll_, wakes);
  }
  pthread_mutex_unlock(&table_->header.lock);
  wakes.Issue();
}

void TableLock::Changed(std::uint32_t slot) {
  if (slot >= kMaxObjects) return;
  for (std::uint32_t i = 0; i < changedCount_; ++i) {
    if (changedSlots_[i] == slot) return;
  }
  if (changedCount_ == kTrackedChanges) {
    changedAll_ = true;
    return;
  }
  changedSlots_[changedCount_++] = slot;
}

void TableLock::ChangedAll() { changedAll_ = true; }

std::uint64_t HashName(std::string_view name) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

std::uint32_t FindNamed(SharedTable& table, std::string_view name) {
  const std::uint64_t hash = HashName(name);
  for (std::uint32_t slot = 0; slot < table.header.highWater; ++slot) {
    const ObjectEntry& entry = table.objects[slot];
    if (entry.kind != 0 && (entry.flags & kFlagNamed) != 0 && entry.nameHash == hash &&
        entry.nameLength == name.size() &&
        std::memcmp(table.names[slot], name.data(), name.size()) == 0) {
      return slot;
    }
  }
  return kNoSlot;
}

ObjectEntry* Resolve(SharedTable& table, std::uint32_t slot, std::uint64_t serial,
                     ObjectKind kind) {
  if (slot >= kMaxObjects) return nullptr;
  ObjectEntry& entry = table.objects[slot];
  if (entry.kind == 0 || entry.serial != serial) return nullptr;
  if (kind != ObjectKind::None && entry.kind != static_cast<std::uint32_t>(kind)) return nullptr;
  return &entry;
}

void AbandonMutexesOf(TableLock& lock, std::uint32_t processSlot, std::uint32_t tid) {
  SharedTable& table = lock.table();
  for (std::uint32_t slot = 0; slot < table.header.highWater; ++slot) {
    ObjectEntry& entry = table.objects[slot];
    if (entry.kind == static_cast<std::uint32_t>(ObjectKind::Mutex) &&
        entry.ownerSlot == processSlot && entry.ownerTid == tid && entry.count > 0) {
      Abandon(entry);
      lock.Changed(slot);
    }
  }
}

void NoteMutexOwner() { thread_local MutexOwnerSentinel sentinel; }

namespace {

bool HoldsAnyOf(const SharedTable& table, std::uint32_t processSlot,
                std::span<const std::uint32_t> objectSlots) {
  for (const std::uint32_t slot : objectSlots) {
    if (slot >= kMaxObjects) continue;
    const ObjectEntry& entry = table.objects[slot];
    if (table.holders[processSlot][slot].semaphoreAdjustment > 0) return true;
    if (entry.kind == static_cast<std::uint32_t>(ObjectKind::Mutex) && entry.count > 0 &&
        entry.ownerSlot == processSlot) {
      return true;
    }
  }
  return false;
}

// Processes first in the queue of one of these mutexes: a dead one would
// keep its turn, and everybody behind it, forever. (One further back is
// looked at once it is first.)
void MarkFirstQueuedOn(const SharedTable& table, std::span<const std::uint32_t> objectSlots,
                       bool (&queued)[kMaxProcesses]) {
  for (const std::uint32_t slot : objectSlots) {
    const std::uint32_t first = FirstWaiterOf(table, slot);
    if (first == kNoSlot) continue;
    const std::uint32_t processSlot = table.mutexWaiters[first].processSlot;
    if (processSlot < kMaxProcesses) queued[processSlot] = true;
  }
}

void SweepDeadProcessesImpl(std::span<const std::uint32_t> onlyHoldersOf) {
  struct Candidate {
    std::uint32_t slot;
    std::uint32_t pid;
    std::uint64_t startTime;
  };
  Candidate candidates[kMaxProcesses];
  std::uint32_t count = 0;
  const MappedTable& mapped = Mapped();
  SharedTable* table = mapped.table;
  if (table == nullptr) return;
  const std::uint32_t self = CachedProcessId();
  // Liveness is read from /proc outside the lock; a process found dead is
  // cleared only if its entry still names the same process.
  if (LockTable(*table, mapped.directory) != 0) return;
  bool queued[kMaxProcesses] = {};
  if (!onlyHoldersOf.empty()) MarkFirstQueuedOn(*table, onlyHoldersOf, queued);
  for (std::uint32_t p = 0; p < kMaxProcesses; ++p) {
    const ProcessEntry& process = table->processes[p];
    if (process.pid != 0 && process.pid != self &&
        (onlyHoldersOf.empty() || queued[p] || HoldsAnyOf(*table, p, onlyHoldersOf))) {
      candidates[count++] = Candidate{p, process.pid, process.startTime};
    }
  }
  pthread_mutex_unlock(&table->header.lock);

  std::uint32_t dead = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!IsProcessAlive(candidates[i].pid, candidates[i].startTime)) candidates[dead++] = candidates[i];
  }
  if (dead == 0) return;
  if (LockTable(*table, mapped.directory) != 0) return;
  for (std::uint32_t i = 0; i < dead; ++i) {
    const ProcessEntry& process = table->processes[candidates[i].slot];
    if (process.pid == candidates[i].pid && process.startTime == candidates[i].startTime) {
      ClearProcess(*table, candidates[i].slot, mapped.directory);
    }
  }
  PendingWakes wakes;
  BroadcastUnderLock(*table, wakes);
  pthread_mutex_unlock(&table->header.lock);
  wakes.Issue();
}

void LeaveNamespaceAtExit() {
  const MappedTable& mapped = Mapped();
  SharedTable* table = mapped.table;
  if (table == nullptr) return;
  SweepDeadProcessesImpl();
  const int fd = ::open(mapped.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) LockFile(fd);
  if (LockTable(*table, mapped.directory) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  // What this process still holds goes now, as it would at its death.
  const std::uint32_t slot = FindRegisteredSlot(*table, CachedProcessId(), gProcessStart.load());
  if (slot != kNoSlot) ClearProcess(*table, slot, mapped.directory);
  gProcessSlot.store(kNoSlot);
  bool nobodyLeft = table->header.highWater == 0;
  for (const ProcessEntry& process : table->processes) nobodyLeft &= process.pid == 0;
  struct stat info {};
  const bool stillOurs = fd >= 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0 &&
                         info.st_dev == mapped.device && info.st_ino == mapped.inode;
  const bool remove = nobodyLeft && stillOurs;
  // The last one out takes the namespace's files along.
  if (remove) ::unlink(mapped.path.c_str());
  PendingWakes wakes;
  BroadcastUnderLock(*table, wakes);
  pthread_mutex_unlock(&table->header.lock);
  wakes.Issue();
  if (remove) {
    // A driver host that was killed left its files; they would keep the
    // folder for good.
    RemoveFilesOfEndedHost(mapped.directory);
    ::rmdir(mapped.directory.c_str());
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

namespace {

// The registered processes of a table, copied under its lock so that /proc
// is read without holding it.
struct RegisteredProcesses {
  ProcessEntry entries[kMaxProcesses];

  void CopyFrom(const SharedTable& table) { std::memcpy(entries, table.processes, sizeof entries); }
  bool SameAs(const SharedTable& table) const {
    return std::memcmp(entries, table.processes, sizeof entries) == 0;
  }
  bool AnyAlive() const {
    for (const ProcessEntry& process : entries) {
      if (process.pid != 0 && IsProcessAlive(process.pid, process.startTime)) return true;
    }
    return false;
  }
};

// With the table file locked: unlinks the table and the mapping files it
// names when it is a complete table whose registered processes have all
// ended. A table's maker holds the file lock until the table is complete,
// so an empty or unfinished table under this lock is one whose maker died.
// Anything else (a newer layout, a live user) is left alone.
void UnlinkTableIfAbandoned(int fd, const std::string& directory, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_nlink == 0) return;
  if (info.st_size == 0) {
    ::unlink(path.c_str());
    return;
  }
  if (static_cast<std::size_t>(info.st_size) != sizeof(SharedTable)) return;
  void* memory = ::mmap(nullptr, sizeof(SharedTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return;
  auto* table = static_cast<SharedTable*>(memory);
  if (std::atomic_ref<std::uint32_t>(table->header.magic).load() != kTableMagic) {
    ::unlink(path.c_str());
  } else if (table->header.version == kTableVersion) {
    RegisteredProcesses registered;
    if (LockTable(*table, directory) != 0) {
      ::munmap(memory, sizeof(SharedTable));
      return;
    }
    registered.CopyFrom(*table);
    pthread_mutex_unlock(&table->header.lock);
    if (!registered.AnyAlive() && LockTable(*table, directory) == 0) {
      // Newcomers register only under the file lock, which this process
      // holds; an entry that changed all the same means someone is here.
      if (registered.SameAs(*table)) {
        for (std::uint32_t slot = 0; slot < table->header.highWater && slot < kMaxObjects; ++slot) {
          const ObjectEntry& entry = table->objects[slot];
          if (entry.kind == static_cast<std::uint32_t>(ObjectKind::Mapping) && entry.fileId != 0) {
            ::unlink(MappingFilePathIn(directory, entry.fileId).c_str());
          }
        }
        ::unlink(path.c_str());
      }
      pthread_mutex_unlock(&table->header.lock);
    }
  }
  ::munmap(memory, sizeof(SharedTable));
}

}  // namespace

void RemoveTableIfAbandoned(const std::string& directory) {
  const std::string path = directory + "/objects.table";
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  LockFile(fd);
  UnlinkTableIfAbandoned(fd, directory, path);
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

void SweepDeadProcesses() { SweepDeadProcessesImpl(); }

void SweepHoldersOf(std::span<const std::uint32_t> objectSlots) {
  if (!objectSlots.empty()) SweepDeadProcessesImpl(objectSlots);
}

std::string MappingFilePathIn(const std::string& directory, std::uint64_t fileId) {
  return directory + "/mapping-" + std::to_string(fileId);
}

bool ReserveFileSpace(int fd, std::size_t size) {
  int result = 0;
  do {
    result = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (result == EINTR);
  return result == 0;
}

std::string MappingFilePath(std::uint64_t fileId) {
  return MappingFilePathIn(Mapped().directory, fileId);
}

const std::string& NamespaceFolder() { return Mapped().directory; }

}  // namespace vantor::os::internal
