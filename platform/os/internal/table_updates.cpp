/*
 * Carries out each change to the shared object table as single stores, each followed by
 * VANTOR_TABLE_STORED, so the crash-point tests can end the process between any two; callers hold
 * the table lock. AllocateObject fills an entry before it publishes the kind. DropHandle and
 * ClearProcess hand an object with no handles left to FreeObject, which removes its mapping file,
 * holder rows, entry and name and lowers highWater. ChangeSemaphoreCount writes an undo note
 * before its change, so that a repair can put back a change that was cut short. ClearProcess
 * undoes everything an ended process held, then frees its process entry.
 */
#include "platform/os/internal/table_updates.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/os/internal/table.h"
#include "platform/os/internal/table_crash_points.h"

namespace vantor::os::internal {
namespace {

// Clears an object's holder cell in every process row. Cells already zero are skipped, so they
// spend no store and no crash point.
void FreeObjectsRows(SharedTable& table, std::uint32_t slot) {
  for (std::uint32_t p = 0; p < kMaxProcesses; ++p) {
    HolderCell& cell = table.holders[p][slot];
    if (cell.handles == 0 && cell.semaphoreAdjustment == 0) continue;
    cell = HolderCell{};
    VANTOR_TABLE_STORED();
  }
}

}  // namespace

// The name is used to match crash points. It is empty for an unnamed object, and also when
// nameLength is out of range, so a bad length never reads past the names row.
std::string_view ObjectNameOf(const SharedTable& table, std::uint32_t slot) {
  const ObjectEntry& entry = table.objects[slot];
  if ((entry.flags & kFlagNamed) == 0 || entry.nameLength >= kNameCapacity) return {};
  return std::string_view(table.names[slot], entry.nameLength);
}

// Both pid and start time must match, so a reused pid with a different start is not taken for the
// old process.
std::uint32_t FindRegisteredSlot(const SharedTable& table, std::uint32_t pid, std::uint64_t start) {
  for (std::uint32_t p = 0; p < kMaxProcesses; ++p) {
    if (table.processes[p].pid == pid && table.processes[p].startTime == start) return p;
  }
  return kNoSlot;
}

// An already registered process gets its old slot back without opening an update. When every entry
// is taken, the result is kNoSlot.
std::uint32_t RegisterProcess(SharedTable& table, std::uint32_t pid, std::uint64_t start) {
  const std::uint32_t known = FindRegisteredSlot(table, pid, start);
  if (known != kNoSlot) return known;
  VANTOR_TABLE_UPDATE(TableUpdate::Register, std::string_view{});
  for (std::uint32_t p = 0; p < kMaxProcesses; ++p) {
    if (table.processes[p].pid == 0) {
      table.processes[p].pid = pid;
      VANTOR_TABLE_STORED();
      table.processes[p].startTime = start;
      VANTOR_TABLE_STORED();
      return p;
    }
  }
  return kNoSlot;
}

std::uint32_t AllocateObject(SharedTable& table, std::uint32_t processSlot, ObjectKind kind,
                             std::string_view name) {
  // A name must leave room for its terminator, so a name of kNameCapacity characters is refused
  // before anything is written.
  if (name.size() >= kNameCapacity) return kNoSlot;
  VANTOR_TABLE_UPDATE(TableUpdate::Allocate, name);
  for (std::uint32_t slot = 0; slot < kMaxObjects; ++slot) {
    ObjectEntry& entry = table.objects[slot];
    // A kind of 0 marks a free slot.
    if (entry.kind != 0) continue;
    // Zeroed first, so every field not set below starts at zero whatever a previous object left
    // behind.
    std::memset(&entry, 0, sizeof entry);
    VANTOR_TABLE_STORED();
    // Each object takes the next serial, so a handle kept from an earlier object in the same slot
    // no longer resolves.
    entry.serial = table.header.nextSerial++;
    VANTOR_TABLE_STORED();
    entry.ownerSlot = kNoSlot;
    VANTOR_TABLE_STORED();
    if (!name.empty()) {
      entry.flags |= kFlagNamed;
      VANTOR_TABLE_STORED();
      entry.nameHash = HashName(name);
      VANTOR_TABLE_STORED();
      entry.nameLength = static_cast<std::uint32_t>(name.size());
      VANTOR_TABLE_STORED();
      std::memcpy(table.names[slot], name.data(), name.size());
      VANTOR_TABLE_STORED();
      table.names[slot][name.size()] = '\0';
      VANTOR_TABLE_STORED();
    }
    // The creator holds the first handle. The total of 1 and its cell {1, 0} agree, as a recount
    // from the rows requires.
    entry.totalHandles = 1;
    VANTOR_TABLE_STORED();
    table.holders[processSlot][slot] = HolderCell{1, 0};
    VANTOR_TABLE_STORED();
    // highWater is one past the highest used slot; ClearProcess scans only below it.
    if (slot >= table.header.highWater) {
      table.header.highWater = slot + 1;
      VANTOR_TABLE_STORED();
    }
    // The kind makes the object: it goes in once the entry is whole.
    Publish(entry.kind, static_cast<std::uint32_t>(kind));
    VANTOR_TABLE_STORED();
    return slot;
  }
  return kNoSlot;
}

// The holder row goes first. A death between the two stores leaves the total one short of the
// rows, which the repair recounts from those rows.
void AddHandle(SharedTable& table, std::uint32_t processSlot, std::uint32_t slot) {
  VANTOR_TABLE_UPDATE(TableUpdate::AddHandle, ObjectNameOf(table, slot));
  ++table.holders[processSlot][slot].handles;
  VANTOR_TABLE_STORED();
  ++table.objects[slot].totalHandles;
  VANTOR_TABLE_STORED();
}

// Returns false and changes nothing when this process holds no handle. The total never goes below
// zero. The last handle frees the object, along with its mapping file in this process's namespace
// folder.
bool DropHandle(SharedTable& table, std::uint32_t processSlot, std::uint32_t slot) {
  HolderCell& cell = table.holders[processSlot][slot];
  if (cell.handles == 0) return false;
  VANTOR_TABLE_UPDATE(TableUpdate::DropHandle, ObjectNameOf(table, slot));
  --cell.handles;
  VANTOR_TABLE_STORED();
  ObjectEntry& entry = table.objects[slot];
  if (entry.totalHandles > 0) {
    --entry.totalHandles;
    VANTOR_TABLE_STORED();
  }
  if (entry.totalHandles == 0) FreeObject(table, slot, NamespaceFolder());
  return true;
}

// With an empty folder, a mapping's file is left on disk. Zeroing the entry sets its kind to 0,
// which frees the slot.
void FreeObject(SharedTable& table, std::uint32_t slot, const std::string& folder) {
  VANTOR_TABLE_UPDATE(TableUpdate::Free, ObjectNameOf(table, slot));
  ObjectEntry& entry = table.objects[slot];
  if (entry.kind == static_cast<std::uint32_t>(ObjectKind::Mapping) && entry.fileId != 0 &&
      !folder.empty()) {
    ::unlink(MappingFilePathIn(folder, entry.fileId).c_str());
    VANTOR_TABLE_STORED();
  }
  FreeObjectsRows(table, slot);
  std::memset(&entry, 0, sizeof entry);
  VANTOR_TABLE_STORED();
  table.names[slot][0] = '\0';
  VANTOR_TABLE_STORED();
  // Drops past trailing free slots: with highWater 5 and slot 3 already free, freeing slot 4
  // lowers it to 3.
  while (table.header.highWater > 0 &&
         table.objects[table.header.highWater - 1].kind ==
             static_cast<std::uint32_t>(ObjectKind::None)) {
    --table.header.highWater;
    VANTOR_TABLE_STORED();
  }
}

// Leaves the mutex with no owner and no takes, and flagged abandoned.
void Abandon(ObjectEntry& entry) {
  // Marked first: a mutex left half handed over is abandoned either way.
  entry.abandoned = 1;
  VANTOR_TABLE_STORED();
  entry.ownerSlot = kNoSlot;
  VANTOR_TABLE_STORED();
  entry.ownerPid = 0;
  VANTOR_TABLE_STORED();
  entry.ownerTid = 0;
  VANTOR_TABLE_STORED();
  entry.count = 0;
  VANTOR_TABLE_STORED();
}

// The note's before-values are stored ahead of pending = 1, so a pending note always carries them;
// the repair restores them only while pending is set. pending is cleared last.
void ChangeSemaphoreCount(SharedTable& table, std::uint32_t slot, std::uint32_t processSlot,
                          std::int32_t count, std::int32_t adjustment) {
  VANTOR_TABLE_UPDATE(TableUpdate::ChangeSemaphore, ObjectNameOf(table, slot));
  ObjectEntry& entry = table.objects[slot];
  HolderCell& cell = table.holders[processSlot][slot];
  SemaphoreChangeNote& note = table.header.semaphoreChange;
  note.objectSlot = slot;
  note.processSlot = processSlot;
  note.countBefore = entry.count;
  note.adjustmentBefore = cell.semaphoreAdjustment;
  VANTOR_TABLE_STORED();
  note.pending = 1;
  VANTOR_TABLE_STORED();
  entry.count = count;
  VANTOR_TABLE_STORED();
  cell.semaphoreAdjustment = adjustment;
  VANTOR_TABLE_STORED();
  note.pending = 0;
  VANTOR_TABLE_STORED();
}

void TakeOffSleepers(SharedTable& table, std::uint32_t processSlot) {
  for (std::uint32_t slot = 0; slot < kMaxObjects; ++slot) {
    std::atomic_ref<std::uint32_t> own(table.sleeping[processSlot][slot]);
    if (own.load() == 0) continue;
    // Its own count goes first: a death in between leaves the shared count
    // too high, which costs a spare wake-up call, never a lost one. A
    // thread that still sleeps (the process's own threads at its exit)
    // finds its count gone and leaves the shared one alone.
    const std::uint32_t counted = own.exchange(0);
    VANTOR_TABLE_STORED();
    std::atomic_ref<std::uint32_t> shared(table.waitWords[slot].sleepers);
    std::uint32_t before = shared.load();
    // Subtracts without going below zero: a shared count of 2 with 3 counted becomes 0.
    while (!shared.compare_exchange_weak(before, before > counted ? before - counted : 0)) {
    }
    VANTOR_TABLE_STORED();
  }
}

void ClearProcess(SharedTable& table, std::uint32_t processSlot, const std::string& folder) {
  VANTOR_TABLE_UPDATE(TableUpdate::ClearProcess, std::string_view{});
  TakeOffSleepers(table, processSlot);
  for (std::uint32_t slot = 0; slot < table.header.highWater; ++slot) {
    ObjectEntry& entry = table.objects[slot];
    const auto kind = static_cast<ObjectKind>(entry.kind);
    HolderCell& cell = table.holders[processSlot][slot];
    // Only what the process added beyond what it took is undone: counts it
    // took belonged to others, and giving them back would count a user
    // that already left.
    if (kind == ObjectKind::Semaphore && cell.semaphoreAdjustment > 0) {
      // A count of 5 with an adjustment of 2 becomes 3. The result is clamped to [0, maximum], so
      // a count of 1 with an adjustment of 3 becomes 0.
      const std::int64_t undone =
          static_cast<std::int64_t>(entry.count) - cell.semaphoreAdjustment;
      ChangeSemaphoreCount(
          table, slot, processSlot,
          static_cast<std::int32_t>(
              std::clamp<std::int64_t>(undone, 0, static_cast<std::int64_t>(entry.maximum))),
          0);
    }
    // A mutex this process owns with takes outstanding is abandoned.
    if (kind == ObjectKind::Mutex && entry.ownerSlot == processSlot && entry.count > 0) {
      Abandon(entry);
    }
    if (kind == ObjectKind::Endpoint && entry.ownerSlot == processSlot &&
        entry.endpointClosed == 0) {
      entry.endpointClosed = 1;
      VANTOR_TABLE_STORED();
    }
    // The handle count is saved before the cell is cleared, because it is then taken off the
    // object's total.
    const std::uint32_t held = cell.handles;
    if (cell.handles != 0 || cell.semaphoreAdjustment != 0) {
      cell = HolderCell{};
      VANTOR_TABLE_STORED();
    }
    // The total is floored at zero; the last holder's going frees the object and removes its file
    // from folder.
    if (held > 0 && kind != ObjectKind::None) {
      entry.totalHandles = entry.totalHandles > held ? entry.totalHandles - held : 0;
      VANTOR_TABLE_STORED();
      if (entry.totalHandles == 0) FreeObject(table, slot, folder);
    }
  }
  // Each waiter slot of this process is released, and its mutex's queue length drops by one while
  // it is above zero.
  for (MutexWaiter& waiter : table.mutexWaiters) {
    if (waiter.used == 0 || waiter.processSlot != processSlot) continue;
    Publish(waiter.used, 0);
    VANTOR_TABLE_STORED();
    if (waiter.objectSlot < kMaxObjects && table.objects[waiter.objectSlot].queueCount > 0) {
      --table.objects[waiter.objectSlot].queueCount;
      VANTOR_TABLE_STORED();
    }
  }
  // pid goes first: once it is 0 the entry counts as free, and TidyProcessEntries wipes any start
  // time left behind.
  table.processes[processSlot].pid = 0;
  VANTOR_TABLE_STORED();
  table.processes[processSlot] = ProcessEntry{};
  VANTOR_TABLE_STORED();
}

}  // namespace vantor::os::internal
