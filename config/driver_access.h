// The program's own handle on a CAN driver, for the driver-version query.
#pragma once

#include <cstdint>
#include <optional>

#include "common/driver_records.h"
#include "platform/os/device/device_handle.h"

namespace vantor::corvel {

// "\\.\Ravund" for interface type 0, "\\.\tarnis1".."\\.\tarnis4" for type 2
// with channel 1..4; nothing for every other pair or a device that cannot
// be opened.
std::optional<os::DeviceHandle> OpenCanDriver(std::uint32_t interfaceType, std::uint32_t channel);

// The driver's version record; nothing when the request fails or returns
// less than the whole record.
std::optional<common::DriverVersion> QueryDriverVersion(os::DeviceHandle& handle);

// False when the close failed: the handle was not open, or the driver's
// side did not let it go within the close's bound.
bool CloseCanDriver(os::DeviceHandle& handle);

// What asking the driver for its version through the program's own handle
// found: the version record (nothing when the pair has no device, the
// device cannot be opened or does not answer), and whether the handle
// opened for it failed to close.
struct CanDriverQuery {
  std::optional<common::DriverVersion> version;
  bool closeFailed = false;
};

// Opens the device of the pair, asks for its version and closes it again.
CanDriverQuery QueryCanDriverVersion(std::uint32_t interfaceType, std::uint32_t channel);

}  // namespace vantor::corvel
