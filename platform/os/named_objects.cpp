/*
 * Provides cross-process events, mutexes, semaphores and shared memory mappings whose state lives
 * in a shared table entry reached through TableLock. Each handle is a Waitable holding a slot and
 * a serial. Every operation takes the lock, resolves slot, serial and usually kind to the entry,
 * changes it, and calls Changed on the slot when waiters may need waking. Objects come from
 * internal::CreateOrOpenObject with a lambda that initialises the entry. They are then wrapped by
 * MakeHandle, or by Attach for mappings, which also maps the backing file. Close drops this
 * process's handle on the entry, and the census functions read the table after sweeping dead
 * processes.
 */
#include "platform/os/named_objects.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "platform/os/internal/object_access.h"
#include "platform/os/internal/table.h"
#include "platform/os/internal/table_crash_points.h"

namespace vantor::os {

using internal::ObjectEntry;
using internal::ObjectRef;
using internal::SharedTable;
using internal::TableLock;

namespace {

// Mappings are backed by files on the runtime folder's file system; this
// bound keeps a corrupt size from asking for absurd amounts of memory.
constexpr std::size_t kMaxMappingBytes = std::size_t{1} << 30;

}  // namespace

// Takes over other's kind, slot, serial and process descriptor and leaves other with kind None,
// slot 0 and descriptor -1, so both handles never release the same table handle.
Waitable::Waitable(Waitable&& other) noexcept { MoveFrom(other); }

// The current object is closed first so its table handle is dropped before other's is taken. The
// self-check keeps self-assignment from closing the handle it would then keep.
Waitable& Waitable::operator=(Waitable&& other) noexcept {
  if (this != &other) {
    Close();
    MoveFrom(other);
  }
  return *this;
}

Waitable::~Waitable() { Close(); }

void Waitable::MoveFrom(Waitable& other) noexcept {
  kind_ = std::exchange(other.kind_, ObjectKind::None);
  slot_ = std::exchange(other.slot_, 0);
  serial_ = std::exchange(other.serial_, 0);
  existed_ = std::exchange(other.existed_, false);
  // processFd_ moves with the handle, so a Process's pidfd follows it; -1 means none.
  processFd_ = std::exchange(other.processFd_, -1);
}

// OnClose runs before the table is touched, so a subclass unmaps its view or releases its
// descriptor even when the lock fails. Resolving against the stored serial keeps a slot that was
// reused for another object from being changed.
void Waitable::Close() {
  if (!valid()) return;
  OnClose();
  {
    TableLock lock;
    if (lock.ok() && internal::Resolve(lock.table(), slot_, serial_) != nullptr) {
      // Endpoint entries are flagged closed in the same locked step as the handle drop, and the
      // Changed call below lets waiters on the slot see it.
      if (kind_ == ObjectKind::Endpoint) lock.table().objects[slot_].endpointClosed = 1;
      internal::DropHandle(lock.table(), lock.processSlot(), slot_);
      lock.Changed(slot_);
    }
  }
  // The handle is emptied whether or not the table could be reached or the entry still resolved.
  kind_ = ObjectKind::None;
  slot_ = 0;
  serial_ = 0;
  existed_ = false;
}

// Adds another handle of this process to the same entry and points target at it. target's previous
// object is closed first. existed_ is set because the object necessarily exists already. Fails
// with InvalidHandle when the entry is gone or no longer of this kind.
OsError Waitable::DuplicateInto(Waitable& target) const {
  if (!valid()) return OsError::InvalidHandle;
  TableLock lock;
  if (!lock.ok()) return lock.error();
  if (internal::Resolve(lock.table(), slot_, serial_, kind_) == nullptr) {
    return OsError::InvalidHandle;
  }
  internal::AddHandle(lock.table(), lock.processSlot(), slot_);
  target.Close();
  target.kind_ = kind_;
  target.slot_ = slot_;
  target.serial_ = serial_;
  target.existed_ = true;
  return OsError::Ok;
}

// ---- Event ---------------------------------------------------------------

namespace {

OsResult<ObjectRef> MakeEvent(std::string_view name, EventReset reset, bool initiallySignalled) {
  return internal::CreateOrOpenObject(
      ObjectKind::Event, name,
      [reset, initiallySignalled](SharedTable&, ObjectEntry& entry, std::uint32_t) {
        // The initialiser sets the manual-reset flag only for EventReset::Manual and stores the
        // initial state as 0 or 1.
        if (reset == EventReset::Manual) entry.flags |= internal::kFlagManualReset;
        entry.signalled = initiallySignalled ? 1 : 0;
        return OsError::Ok;
      });
}

}  // namespace

OsResult<Event> Event::CreateOrOpen(std::string_view name, EventReset reset,
                                    bool initiallySignalled) {
  auto ref = MakeEvent(name, reset, initiallySignalled);
  if (!ref) return ref.error();
  return internal::MakeHandle<Event>(ObjectKind::Event, *ref);
}

OsResult<Event> Event::Open(std::string_view name) {
  auto ref = internal::OpenObject(ObjectKind::Event, name);
  if (!ref) return ref.error();
  return internal::MakeHandle<Event>(ObjectKind::Event, *ref);
}

OsResult<Event> Event::CreateUnnamed(EventReset reset, bool initiallySignalled) {
  return CreateOrOpen({}, reset, initiallySignalled);
}

// Yields a new Event with its own handle on the same entry, which must be closed separately, or
// the error DuplicateInto reported.
OsResult<Event> Event::Duplicate() const {
  Event copy;
  if (const OsError error = DuplicateInto(copy); error != OsError::Ok) return error;
  return copy;
}

// Returns false when the lock fails or the handle no longer resolves to an Event. Otherwise it
// marks the entry signalled and calls Changed so waiters on the slot are woken. The full fence
// runs after the lock scope has ended.
bool Event::Set() {
  bool done = false;
  {
    TableLock lock;
    if (lock.ok()) {
      if (ObjectEntry* entry = internal::Resolve(lock.table(), slot(), serial(), ObjectKind::Event)) {
        entry->signalled = 1;
        lock.Changed(slot());
        done = true;
      }
    }
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return done;
}

// Same shape as Set, but without a Changed call, because clearing the state cannot satisfy a wait.
bool Event::Reset() {
  bool done = false;
  {
    TableLock lock;
    if (lock.ok()) {
      if (ObjectEntry* entry = internal::Resolve(lock.table(), slot(), serial(), ObjectKind::Event)) {
        // A reset satisfies no waiter, so nobody needs waking.
        entry->signalled = 0;
        done = true;
      }
    }
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return done;
}

// ---- Mutex ---------------------------------------------------------------

namespace {

// A mutex created owned records this process slot, process id and thread id as owner, with count 1
// as its recursion depth. NoteMutexOwner is skipped when the name already existed, because
// ownership was then not set up by this call.
OsResult<ObjectRef> MakeMutex(std::string_view name, bool initiallyOwned) {
  auto ref = internal::CreateOrOpenObject(
      ObjectKind::Mutex, name,
      [initiallyOwned](SharedTable&, ObjectEntry& entry, std::uint32_t processSlot) {
        if (initiallyOwned) {
          entry.ownerSlot = processSlot;
          entry.ownerPid = internal::CachedProcessId();
          entry.ownerTid = internal::CachedThreadId();
          entry.count = 1;
        }
        return OsError::Ok;
      });
  if (ref && !ref->existed && initiallyOwned) internal::NoteMutexOwner();
  return ref;
}

}  // namespace

OsResult<Mutex> Mutex::CreateOrOpen(std::string_view name, bool initiallyOwned) {
  auto ref = MakeMutex(name, initiallyOwned);
  if (!ref) return ref.error();
  return internal::MakeHandle<Mutex>(ObjectKind::Mutex, *ref);
}

OsResult<Mutex> Mutex::Open(std::string_view name) {
  auto ref = internal::OpenObject(ObjectKind::Mutex, name);
  if (!ref) return ref.error();
  return internal::MakeHandle<Mutex>(ObjectKind::Mutex, *ref);
}

OsResult<Mutex> Mutex::CreateUnnamed(bool initiallyOwned) {
  return CreateOrOpen({}, initiallyOwned);
}

OsResult<Mutex> Mutex::Duplicate() const {
  Mutex copy;
  if (const OsError error = DuplicateInto(copy); error != OsError::Ok) return error;
  return copy;
}

// Only the owning thread of the owning process may release. Each call lowers the count by one, so
// a mutex taken three times needs three releases. Going from 2 to 1 keeps the owner; only going
// from 1 to 0 frees it. Others get NotOwner, and a vanished entry gives InvalidHandle.
OsError Mutex::Release() {
  OsError result = OsError::InvalidHandle;
  {
    TableLock lock;
    if (!lock.ok()) return lock.error();
    ObjectEntry* entry = internal::Resolve(lock.table(), slot(), serial(), ObjectKind::Mutex);
    if (entry != nullptr) {
      if (entry->count > 0 && entry->ownerSlot == lock.processSlot() &&
          entry->ownerTid == internal::CachedThreadId()) {
        // Counted down first: a free mutex still naming its last owner is
        // made free of it by whoever takes the table over.
        VANTOR_TABLE_UPDATE(internal::TableUpdate::ReleaseMutex,
                            internal::ObjectNameOf(lock.table(), slot()));
        --entry->count;
        VANTOR_TABLE_STORED();
        // When the count reaches zero, the owner slot, pid and tid are cleared as separate marked
        // stores in this order. Only then is Changed called, so waiters wake on a free mutex.
        if (entry->count == 0) {
          entry->ownerSlot = internal::kNoSlot;
          VANTOR_TABLE_STORED();
          entry->ownerPid = 0;
          VANTOR_TABLE_STORED();
          entry->ownerTid = 0;
          VANTOR_TABLE_STORED();
          lock.Changed(slot());
        }
        result = OsError::Ok;
      } else {
        result = OsError::NotOwner;
      }
    }
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return result;
}

// ---- Semaphore -----------------------------------------------------------

OsResult<Semaphore> Semaphore::CreateOrOpen(std::string_view name, std::int32_t initialCount,
                                            std::int32_t maximumCount) {
  // Rejects, for example, maximum 0, initial -1, or initial 5 with maximum 3. Initial equal to
  // maximum, such as 3 of 3, is accepted.
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) {
    return OsError::InvalidArgument;
  }
  auto ref = internal::CreateOrOpenObject(
      ObjectKind::Semaphore, name,
      [initialCount, maximumCount](SharedTable&, ObjectEntry& entry, std::uint32_t) {
        entry.count = initialCount;
        entry.maximum = maximumCount;
        return OsError::Ok;
      });
  if (!ref) return ref.error();
  return internal::MakeHandle<Semaphore>(ObjectKind::Semaphore, *ref);
}

OsResult<Semaphore> Semaphore::Open(std::string_view name) {
  auto ref = internal::OpenObject(ObjectKind::Semaphore, name);
  if (!ref) return ref.error();
  return internal::MakeHandle<Semaphore>(ObjectKind::Semaphore, *ref);
}

OsResult<Semaphore> Semaphore::CreateUnnamed(std::int32_t initialCount,
                                             std::int32_t maximumCount) {
  return CreateOrOpen({}, initialCount, maximumCount);
}

OsResult<Semaphore> Semaphore::Duplicate() const {
  Semaphore copy;
  if (const OsError error = DuplicateInto(copy); error != OsError::Ok) return error;
  return copy;
}

// Adds count to the semaphore and wakes waiters through Changed. A count below 1 is rejected
// before any sweep or lock.
OsError Semaphore::Release(std::int32_t count, std::int32_t* previousCount) {
  if (count < 1) return OsError::InvalidArgument;
  // Counts of a process that died are undone before this one is added.
  const std::uint32_t self[] = {slot()};
  // This sweep runs before TableLock is taken here, so the room check below sees counts with dead
  // holders' shares removed.
  internal::SweepHoldersOf(self);
  TableLock lock;
  if (!lock.ok()) return lock.error();
  ObjectEntry* entry = internal::Resolve(lock.table(), slot(), serial(), ObjectKind::Semaphore);
  if (entry == nullptr) return OsError::InvalidHandle;
  // Written as a subtraction so that count plus entry->count is never formed when it could
  // overflow. With maximum 5 and count 3, releasing 2 succeeds, while releasing 3 returns
  // LimitExceeded and leaves the count unchanged.
  if (count > entry->maximum - entry->count) return OsError::LimitExceeded;
  if (previousCount != nullptr) *previousCount = entry->count;
  // This process's holder cell carries a running adjustment. The new total and that adjustment
  // grow by count together, so the process's own contribution stays on record next to the count.
  const internal::HolderCell& cell = lock.table().holders[lock.processSlot()][slot()];
  internal::ChangeSemaphoreCount(lock.table(), slot(), lock.processSlot(), entry->count + count,
                                 cell.semaphoreAdjustment + count);
  lock.Changed(slot());
  return OsError::Ok;
}

// ---- Mapping -------------------------------------------------------------

Mapping::Mapping(Mapping&& other) noexcept : Waitable(std::move(other)) {
  // The base move takes the table handle. data_ and size_ move separately so the view is unmapped
  // by only one Mapping.
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
}

// Close runs first so the old view is unmapped through OnClose and its handle dropped before the
// base assignment takes over other's handle.
Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Close();
    Waitable::operator=(std::move(other));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Mapping::~Mapping() { Close(); }

// Unmaps the whole view. Close calls this before it drops the table handle.
void Mapping::OnClose() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

// Maps the backing file of an existing mapping entry. The Mapping is built before any check, so
// each early return destroys it and gives the table handle back. fileId and size are copied under
// the lock, and the file is opened and mapped after the lock scope ends.
OsResult<Mapping> Mapping::Attach(ObjectKind kind, std::uint32_t slot, std::uint64_t serial,
                                  bool existed) {
  // The handle closes again on every failure below.
  Mapping mapping(kind, slot, serial, existed);
  std::uint64_t fileId = 0;
  std::size_t size = 0;
  {
    TableLock lock;
    if (!lock.ok()) return lock.error();
    const ObjectEntry* entry = internal::Resolve(lock.table(), slot, serial, ObjectKind::Mapping);
    if (entry == nullptr) return OsError::InvalidHandle;
    fileId = entry->fileId;
    size = static_cast<std::size_t>(entry->size);
  }
  // A stored size of 0 or above 1 GiB is refused as a system error here. CreateOrOpen refuses such
  // a requested size as InvalidArgument instead.
  if (size == 0 || size > kMaxMappingBytes) return OsError::SystemError;
  const std::string path = internal::MappingFilePath(fileId);
  // O_NOFOLLOW refuses a symbolic link in place of the backing file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return OsError::SystemError;
  struct stat info {};
  void* memory = MAP_FAILED;
  // The file must be as large as the table says, or a view could fault.
  if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= size) {
    memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  // mmap keeps the view after its descriptor is closed. A failed fstat, a file shorter than size,
  // or a failed mmap all leave MAP_FAILED and end here.
  if (memory == MAP_FAILED) return OsError::SystemError;
  mapping.data_ = static_cast<std::byte*>(memory);
  mapping.size_ = size;
  return mapping;
}

// The size is checked before the table is touched. A new entry creates its backing file
// exclusively with mode 0600 and reserves size bytes. Attach always maps the size stored in the
// table, so opening an existing name uses that size, not the one passed here.
OsResult<Mapping> Mapping::CreateOrOpen(std::string_view name, std::size_t size) {
  if (size == 0 || size > kMaxMappingBytes) return OsError::InvalidArgument;
  auto ref = internal::CreateOrOpenObject(
      ObjectKind::Mapping, name,
      [size](SharedTable& table, ObjectEntry& entry, std::uint32_t) {
        // Post-increment gives this entry the header's current id and advances the counter for the
        // next mapping.
        entry.fileId = table.header.nextFileId++;
        entry.size = size;
        const std::string path = internal::MappingFilePath(entry.fileId);
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return OsError::SystemError;
        const bool sized = internal::ReserveFileSpace(fd, size);
        ::close(fd);
        // If space cannot be reserved, the half-made file is unlinked and fileId reset to 0 before
        // the error is returned.
        if (!sized) {
          ::unlink(path.c_str());
          entry.fileId = 0;
          return OsError::SystemError;
        }
        return OsError::Ok;
      });
  if (!ref) return ref.error();
  return Attach(ObjectKind::Mapping, ref->slot, ref->serial, ref->existed);
}

OsResult<Mapping> Mapping::Open(std::string_view name) {
  auto ref = internal::OpenObject(ObjectKind::Mapping, name);
  if (!ref) return ref.error();
  // existed is passed as true because Open only finds objects; it never makes them.
  return Attach(ObjectKind::Mapping, ref->slot, ref->serial, true);
}

OsResult<Mapping> Mapping::CreateUnnamed(std::size_t size) { return CreateOrOpen({}, size); }

// ---- Census --------------------------------------------------------------

NamespaceCensus TakeNamespaceCensus() {
  // Dead processes are swept first so their objects and slots are not counted. Object slots are
  // scanned only below highWater and counted where kind is nonzero. Processes are counted where
  // pid is nonzero. A failed lock returns the census with its default counts.
  internal::SweepDeadProcesses();
  NamespaceCensus census;
  TableLock lock;
  if (!lock.ok()) return census;
  const SharedTable& table = lock.table();
  for (std::uint32_t slot = 0; slot < table.header.highWater; ++slot) {
    if (table.objects[slot].kind != 0) ++census.objects;
  }
  for (const auto& process : table.processes) {
    if (process.pid != 0) ++census.processes;
  }
  return census;
}

std::vector<std::uint32_t> OtherProcessesOfNamespace() {
  // Returns the pid of every live process slot except this process's own. The result is empty when
  // the lock fails.
  internal::SweepDeadProcesses();
  std::vector<std::uint32_t> ids;
  TableLock lock;
  if (!lock.ok()) return ids;
  const SharedTable& table = lock.table();
  for (std::uint32_t process = 0; process < internal::kMaxProcesses; ++process) {
    if (process != lock.processSlot() && table.processes[process].pid != 0) {
      ids.push_back(table.processes[process].pid);
    }
  }
  return ids;
}

// Counts processes other than this one that hold at least one handle on the named object. An
// over-long name fails before any table work. An unknown name gives 0 rather than an error.
OsResult<std::uint32_t> CountOtherHolders(std::string_view name) {
  if (name.size() > kMaxObjectNameBytes) return OsError::NameTooLong;
  internal::SweepDeadProcesses();
  TableLock lock;
  if (!lock.ok()) return lock.error();
  SharedTable& table = lock.table();
  const std::uint32_t slot = internal::FindNamed(table, name);
  if (slot == internal::kNoSlot) return std::uint32_t{0};
  std::uint32_t holders = 0;
  for (std::uint32_t process = 0; process < internal::kMaxProcesses; ++process) {
    if (process != lock.processSlot() && table.processes[process].pid != 0 &&
        table.holders[process][slot].handles > 0) {
      ++holders;
    }
  }
  return holders;
}

}  // namespace vantor::os
