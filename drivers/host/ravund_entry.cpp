/*
 * Creates the devhost program's two loaded drivers: one SystemParallelPort device per parallel
 * port listed in the machine's resources, and a RavundDriver that is loaded after them. Each entry
 * fills `driver` only when every step succeeded.
 */
#include "drivers/host/ravund_entry.h"

namespace vantor::ravund {

devhost::IoStatus SystemParallelPortDriverEntry(devhost::DriverHost& host,
                                                const host::MachineResources& resources,
                                                std::unique_ptr<host::LoadedDriver>& driver) {
  auto loaded = std::make_unique<LoadedSystemParallelPorts>();
  for (const host::ParallelPortResources& port : resources.parallelPorts) {
    SystemParallelPortConfig config;
    config.number = port.number;
    config.base = port.base;
    config.span = port.span;
    config.interrupt = port.interrupt;
    auto device = std::make_unique<SystemParallelPort>(host);
    const devhost::IoStatus status = device->Create(config);
    // A port that fails to create ends the entry with its status; ports made so far go with
    // `loaded`, and `driver` is left unset.
    if (status != os::kStatusSuccess) return status;
    loaded->ports.push_back(std::move(device));
  }
  driver = std::move(loaded);
  return os::kStatusSuccess;
}

devhost::IoStatus RavundDriverEntry(devhost::DriverHost& host, const host::MachineResources&,
                                    std::unique_ptr<host::LoadedDriver>& driver) {
  auto ravund = std::make_unique<RavundDriver>(host);
  const devhost::IoStatus status = ravund->Load();
  // A failed Load leaves `driver` unset.
  if (status != os::kStatusSuccess) return status;
  driver = std::make_unique<LoadedRavund>(std::move(ravund));
  return os::kStatusSuccess;
}

}  // namespace vantor::ravund
