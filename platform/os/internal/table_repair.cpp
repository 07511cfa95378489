#include "platform/os/internal/table_repair.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/os/internal/process_liveness.h"
#include "platform/os/internal/table_updates.h"
#include "platform/os/named_objects.h"

namespace vantor::os::internal {
namespace {

bool IsRegistered(const SharedTable& table, std::uint32_t processSlot) {
  return processSlot < kMaxProcesses && table.processes[processSlot].pid != 0;
}

bool IsKnownKind(std::uint32_t kind) {
  return kind > static_cast<std::uint32_t>(ObjectKind::None) &&
         kind <= static_cast<std::uint32_t>(ObjectKind::Endpoint);
}

void PutBackSemaphoreChange(SharedTable& table) {
  SemaphoreChangeNote& note = table.header.semaphoreChange;
  if (note.pending == 0) return;
  if (note.objectSlot < kMaxObjects && note.processSlot < kMaxProcesses) {
    table.objects[note.objectSlot].count = note.countBefore;
    table.holders[note.processSlot][note.objectSlot].semaphoreAdjustment = note.adjustmentBefore;
  }
  note.pending = 0;
}

// A free process entry keeps no start time and no sleeper counts (a clear
// cut short between them and the entry).
void TidyProcessEntries(SharedTable& table) {
  for (std::uint32_t p = 0; p < kMaxProcesses; ++p) {
    ProcessEntry& process = table.processes[p];
    if (process.pid != 0) continue;
    if (process.startTime != 0 || process.reserved != 0) process = ProcessEntry{};
    TakeOffSleepers(table, p);
  }
}

// `queueCount` means something of its own for each kind, and only the
// mutexes' is made anew: the number of their sound queued waiters. A loop's
// queue holds commands nobody else knows of; it stands, only kept within
// its ring.
void RecountQueues(SharedTable& table) {
  std::uint32_t waiters[kMaxObjects] = {};
  for (MutexWaiter& waiter : table.mutexWaiters) {
    if (waiter.used == 0) continue;
    const bool sound = waiter.objectSlot < kMaxObjects &&
                       table.objects[waiter.objectSlot].kind ==
                           static_cast<std::uint32_t>(ObjectKind::Mutex) &&
                       IsRegistered(table, waiter.processSlot);
    if (sound) {
      ++waiters[waiter.objectSlot];
    } else {
      waiter.used = 0;
    }
  }
  for (std::uint32_t slot = 0; slot < kMaxObjects; ++slot) {
    ObjectEntry& entry = table.objects[slot];
    if (entry.kind == static_cast<std::uint32_t>(ObjectKind::Mutex)) {
      if (entry.queueCount != waiters[slot]) entry.queueCount = waiters[slot];
    } else if (entry.kind == static_cast<std::uint32_t>(ObjectKind::Endpoint)) {
      if (entry.queueHead >= kQueueDepth) entry.queueHead %= kQueueDepth;
      if (entry.queueCount > kQueueDepth) entry.queueCount = kQueueDepth;
    }
  }
}

// A mutex is owned when it counts takes and its owner is registered.
void EndOrphanedOwnerships(SharedTable& table, ObjectEntry& entry) {
  const bool ownerRegistered = IsRegistered(table, entry.ownerSlot) &&
                               table.processes[entry.ownerSlot].pid == entry.ownerPid;
  if (entry.kind == static_cast<std::uint32_t>(ObjectKind::Mutex)) {
    if (entry.count > 0 && !ownerRegistered) {
      Abandon(entry);
    } else if (entry.count <= 0) {
      entry.count = 0;
      entry.ownerSlot = kNoSlot;
      entry.ownerPid = 0;
      entry.ownerTid = 0;
    }
  }
  if (entry.kind == static_cast<std::uint32_t>(ObjectKind::Endpoint) &&
      !IsRegistered(table, entry.ownerSlot)) {
    entry.endpointClosed = 1;
  }
}

// Each object's handle total from its holders' rows; rows of free slots
// and of free process entries are cleared.
void RecountHandles(SharedTable& table) {
  table.header.highWater = 0;
  for (std::uint32_t slot = 0; slot < kMaxObjects; ++slot) {
    ObjectEntry& entry = table.objects[slot];
    const bool live = IsKnownKind(entry.kind);
    std::uint32_t total = 0;
    for (std::uint32_t p = 0; p < kMaxProcesses; ++p) {
      HolderCell& cell = table.holders[p][slot];
      if (!live || !IsRegistered(table, p)) {
        cell = HolderCell{};
      } else {
        total += cell.handles;
      }
    }
    if (!live) {
      if (entry.kind != 0) entry.kind = 0;
      continue;
    }
    entry.totalHandles = total;
    EndOrphanedOwnerships(table, entry);
    table.header.highWater = slot + 1;
  }
}

void FreeUnheldObjects(SharedTable& table, const std::string& folder) {
  for (std::uint32_t slot = table.header.highWater; slot > 0; --slot) {
    if (table.objects[slot - 1].kind != 0 && table.objects[slot - 1].totalHandles == 0) {
      FreeObject(table, slot - 1, folder);
    }
  }
}

void ClearEndedProcesses(SharedTable& table, std::uint32_t selfPid, const std::string& folder) {
  for (std::uint32_t p = 0; p < kMaxProcesses; ++p) {
    const ProcessEntry& process = table.processes[p];
    if (process.pid != 0 && process.pid != selfPid &&
        !IsProcessAlive(process.pid, process.startTime)) {
      ClearProcess(table, p, folder);
    }
  }
}

// Everything but the clearing of ended processes.
void RestoreCounts(SharedTable& table, const std::string& folder) {
  PutBackSemaphoreChange(table);
  TidyProcessEntries(table);
  RecountQueues(table);
  RecountHandles(table);
  FreeUnheldObjects(table, folder);
}

}  // namespace

void RepairTakenOverTable(SharedTable& table, std::uint32_t selfPid, const std::string& folder) {
  RestoreCounts(table, folder);
  ClearEndedProcesses(table, selfPid, folder);
}

std::optional<std::size_t> FirstByteTheRepairChanges(const SharedTable& table) {
  // Copied once: the futex words move without the lock, and the repair's
  // outcome is compared with what it started from.
  const std::unique_ptr<SharedTable> before(new SharedTable);
  std::memcpy(before.get(), &table, sizeof table);
  const std::unique_ptr<SharedTable> repaired(new SharedTable);
  std::memcpy(repaired.get(), before.get(), sizeof table);
  RestoreCounts(*repaired, {});  // no folder: a copy's objects have no files to go
  if (std::memcmp(before.get(), repaired.get(), sizeof table) == 0) return std::nullopt;
  const auto* a = reinterpret_cast<const unsigned char*>(before.get());
  const auto* b = reinterpret_cast<const unsigned char*>(repaired.get());
  for (std::size_t offset = 0; offset < sizeof table; ++offset) {
    if (a[offset] != b[offset]) return offset;
  }
  return std::nullopt;
}

void CheckTheRepairChangesNothing(const SharedTable& table) {
  static const bool wanted = std::getenv("VANTOR_CHECK_TABLE_REPAIR") != nullptr;
  if (!wanted) return;
  if (const auto offset = FirstByteTheRepairChanges(table)) {
    std::fprintf(stderr, "the table's repair changes byte %zu of a sound table\n", *offset);
    std::abort();
  }
}

}  // namespace vantor::os::internal
