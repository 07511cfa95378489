// Telling whether a process still runs, robust against reuse of its id.
#pragma once

#include <cstdint>
#include <optional>

namespace vantor::os::internal {

// Start time of a process in clock ticks after boot (from /proc), empty
// when no such process exists or it could not be read.
std::optional<std::uint64_t> ProcessStartTime(std::uint32_t pid);

// The start time a process registers with when it could not read its own
// (no file descriptor left, say). No process of the namespace starts at
// the boot's first tick.
inline constexpr std::uint64_t kUnknownStartTime = 0;

// True while the process with this id and start time exists and has not
// ended (a zombie counts as ended). A process of unknown start time lives
// while a process of its id does: what it holds must not be cleared on a
// guess, even if that keeps it past a reuse of its id.
bool IsProcessAlive(std::uint32_t pid, std::uint64_t startTime);

}  // namespace vantor::os::internal
