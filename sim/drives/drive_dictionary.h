// The object dictionary of the simulated drive: the DS402 objects with the
// sizes the kernel uploads and downloads, and the maker objects of the
// firmware variant.
#pragma once

#include <cstdint>

#include "sim/canopen/object_dictionary.h"
#include "sim/drives/drive_config.h"

namespace vantor::sim::drives {

// Adds the drive's objects with their defaults; objects the variant lacks
// are left out. The configured start position seeds 0x6062 and 0x6064.
void AddDriveObjects(canopen::ObjectDictionary& dictionary, const DriveConfig& config);

// Whether 0x605E may hold `code`: 0 switches the power stage off at once,
// 1 stops on the profile deceleration, 2 on the quick stop deceleration,
// 3 and 4 as hard as the drive can (its maximum acceleration 0x60C5).
bool IsFaultReactionOptionCode(std::int64_t code);

}  // namespace vantor::sim::drives
