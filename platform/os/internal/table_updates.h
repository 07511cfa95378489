// The updates of the object table that decide what lives in it: process
// entries, objects and their handles, and the clean-up after an ended
// process. Each runs under the table lock. A process may die at any of
// their stores; RepairTakenOverTable (table_repair.h) brings the table
// back from whatever such a death left.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/internal/shared_table.h"
#include "platform/os/named_objects.h"

namespace vantor::os::internal {

// Stores `value` after every store before it, in the compiler's order and
// in the processor's: the store that makes an entry visible (`used`,
// `kind`, a count) goes last, so that whoever sees it sees the entry whole,
// also after its writer died right after it.
inline void Publish(std::uint32_t& word, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_release);
}

// The name of the object at `slot` (empty when unnamed), which crash points
// compare.
std::string_view ObjectNameOf(const SharedTable& table, std::uint32_t slot);

// The process entry of `pid` started at `start`, or kNoSlot.
std::uint32_t FindRegisteredSlot(const SharedTable& table, std::uint32_t pid, std::uint64_t start);
// The same, taking a free entry when it has none; kNoSlot when all are taken.
std::uint32_t RegisterProcess(SharedTable& table, std::uint32_t pid, std::uint64_t start);

// A fresh object of `kind` with one handle held by `processSlot`; kNoSlot
// when the table is full. Kind-specific fields are left zero.
std::uint32_t AllocateObject(SharedTable& table, std::uint32_t processSlot, ObjectKind kind,
                             std::string_view name);

// Counts one more handle of the calling process.
void AddHandle(SharedTable& table, std::uint32_t processSlot, std::uint32_t slot);
// Drops one handle of the calling process; frees the object with its last
// handle. False when this process held none. For this process's own
// namespace only.
bool DropHandle(SharedTable& table, std::uint32_t processSlot, std::uint32_t slot);

// Takes the object out of the table (a mapping's file with it, from the
// namespace's `folder`; none with an empty one).
void FreeObject(SharedTable& table, std::uint32_t slot, const std::string& folder);

// A mutex whose owner ended goes to its next taker as abandoned.
void Abandon(ObjectEntry& entry);

// Sets a semaphore's count and the undo count of `processSlot` on it as
// one change (see SemaphoreChangeNote).
void ChangeSemaphoreCount(SharedTable& table, std::uint32_t slot, std::uint32_t processSlot,
                          std::int32_t count, std::int32_t adjustment);

// Takes what the threads of an ended process counted in objects' `sleepers`
// off again (see SharedTable::sleeping).
void TakeOffSleepers(SharedTable& table, std::uint32_t processSlot);

// Everything of an ended process: its sleeper counts, its handles (objects go with their last),
// its mutexes (abandoned), what it added to semaphores, its loops and its
// places in mutex queues; then its entry.
void ClearProcess(SharedTable& table, std::uint32_t processSlot, const std::string& folder);

}  // namespace vantor::os::internal
