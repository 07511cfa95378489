// What the first process to take the table lock over from a holder that
// died does before anything else reads the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/os/internal/shared_table.h"

namespace vantor::os::internal {

// The holder may have died at any store of any update. Whatever follows
// from what the processes hold is made anew: a semaphore change under way
// is put back; every object's handle total is the sum of its holders' rows
// and a mutex's queue length the number of its queued waiters (a loop's
// queue of commands stands: nothing else knows of them); an object
// no process holds any more (one half made or half freed among them) goes;
// a mutex or loop whose owner is gone is ended as that owner's end would;
// then every registered process that has ended (the one that died holding
// the lock among them) is cleared. Safe to run on a sound table (nothing
// changes) and again after a death inside it. `selfPid` is never cleared;
// mapping files are removed from the namespace's `folder`.
void RepairTakenOverTable(SharedTable& table, std::uint32_t selfPid, const std::string& folder);

// For tests: the offset of the first byte of `table` (held under its lock)
// that the repair would change, or nothing, as on every sound table. It
// works on a copy. The clearing of processes that ended is left out: that
// is the sweep's work, which a sound table may still be waiting for.
std::optional<std::size_t> FirstByteTheRepairChanges(const SharedTable& table);

// The same for every table this process lets go of, where the environment
// sets VANTOR_CHECK_TABLE_REPAIR (builds with crash points only): a change
// is reported on standard error and aborts the process.
void CheckTheRepairChangesNothing(const SharedTable& table);

}  // namespace vantor::os::internal
