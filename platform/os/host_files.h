// The driver host's files in a namespace's runtime folder: its device
// socket (device/device_wire.h), its control endpoint and the lock it holds
// for its life. A host that ends in order removes them; one that was killed
// leaves them, and whoever finds them unlocked takes them away.
#pragma once

#include <string>
#include <string_view>

namespace vantor::os {

inline constexpr std::string_view kHostLockFileName = "devhost.lock";
inline constexpr std::string_view kHostControlFileName = "devhost.control";

// Removes the driver host's files in `directory` when no host holds its
// lock. A host that starts meanwhile may find the lock held for a moment
// and looks again.
void RemoveFilesOfEndedHost(const std::string& directory);

}  // namespace vantor::os
