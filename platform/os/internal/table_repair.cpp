#include "platform/os/internal/table_repair.h"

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

void TidyProcessEntries(SharedTable& table) {
  for (ProcessEntry& process : table.processes) {
    if (process.pid == 0) process = ProcessEntry{};
  }
}

void RecountMutexQueues(SharedTable& table) {
  for (ObjectEntry& entry : table.objects) entry.queueCount = 0;
  for (MutexWaiter& waiter : table.mutexWaiters) {
    if (waiter.used == 0) continue;
    const bool sound = waiter.objectSlot < kMaxObjects &&
                       table.objects[waiter.objectSlot].kind ==
                           static_cast<std::uint32_t>(ObjectKind::Mutex) &&
                       IsRegistered(table, waiter.processSlot);
    if (sound) {
      ++table.objects[waiter.objectSlot].queueCount;
    } else {
      waiter.used = 0;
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

}  // namespace

void RepairTakenOverTable(SharedTable& table, std::uint32_t selfPid, const std::string& folder) {
  PutBackSemaphoreChange(table);
  TidyProcessEntries(table);
  RecountMutexQueues(table);
  RecountHandles(table);
  FreeUnheldObjects(table, folder);
  ClearEndedProcesses(table, selfPid, folder);
}

}  // namespace vantor::os::internal
