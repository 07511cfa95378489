// The handwheel's two entries of the CAN object list while it is linked:
// the data PDO of the connecting drive (its three data words) and the
// gateway's guarding. The caller holds the kernel data lock and the list's.
#pragma once

#include "kernel/canopen/can_object_list.h"
#include "kernel/data/kernel_data.h"

namespace vantor::kernel {

// On: both entries, each unless one with its identifier exists, and the
// gateway's identifiers reserved for the kernel; off: both removed and the
// reservation ended. False when the pool had no room (nothing added).
bool SetHandwheelObjects(KernelData& data, canopen::CanObjectList& list, bool on);

// The active word of both entries.
void EnableHandwheelObjects(const KernelData& data, canopen::CanObjectList& list, bool on);

// Both entries removed, only while no reset is pending and the handwheel is
// linked (the reset and the node release call it).
void RemoveHandwheelObjects(KernelData& data, canopen::CanObjectList& list);

// The data entry, or null while the handwheel is not linked.
const canopen::CanObjectEntry* HandwheelDataObject(const KernelData& data,
                                                   const canopen::CanObjectList& list);

}  // namespace vantor::kernel
