// The drivers' service values as the machine keeps them: the machine-wide
// settings key "SYSTEM\CurrentControlSet\Services\<driver>" and its
// "Parameters" subkey, the place the configuration program writes a
// driver's values to (the parallel port's number and mode, say).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "drivers/host/driver_loading.h"
#include "platform/devhost/parameter_store.h"

namespace vantor::host {

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// Puts every 32-bit value of the drivers' keys into the store under the
// driver's name ("ravund", "ravund\Parameters"); text values and missing
// keys are passed over. Gives the number of values taken.
int LoadServiceSettings(devhost::ParameterStore& store,
                        std::span<const DriverRegistration> drivers);

}  // namespace vantor::host
