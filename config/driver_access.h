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

void CloseCanDriver(os::DeviceHandle& handle);

}  // namespace vantor::corvel
