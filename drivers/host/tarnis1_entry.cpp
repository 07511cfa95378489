/*
 * Brings up tarnis1 on the simulated machine. It finds the first PCI function with the card's
 * identifiers and runs the driver's add-device on it. It then starts the device with that
 * function's translated resources. Only after both succeed does it hand the driver to the host as
 * a LoadedTarnis1.
 */
#include "drivers/host/tarnis1_entry.h"

namespace vantor::tarnis1 {

PciStartResources StartResourcesOf(const host::PciFunctionResources& function) {
  PciStartResources start;
  start.slot = function.slot;
  for (const host::BarResource& bar : function.bars) {
    // Unused BARs have zero length and are left out, so the range list holds only real windows;
    // the test machine's bar 3 is dropped this way.
    if (bar.length == 0) continue;
    start.ranges.push_back(TranslatedRange{bar.physical, bar.length, bar.io});
  }
  // Vector 0 means no interrupt, and start.interrupt then stays as constructed.
  if (function.interrupt.vector != 0) {
    start.interrupt = TranslatedInterrupt{
        function.interrupt.vector, function.interrupt.level, function.interrupt.affinity,
        function.interrupt.mode == devhost::InterruptMode::kLatched};
  }
  return start;
}

const host::PciFunctionResources* FindCard(const host::MachineResources& resources) {
  for (const host::PciFunctionResources& function : resources.pciFunctions) {
    if (function.vendorId == kCardVendorId && function.deviceId == kCardDeviceId) return &function;
  }
  return nullptr;
}

devhost::IoStatus Tarnis1DriverEntry(devhost::DriverHost& host,
                                     const host::MachineResources& resources,
                                     std::unique_ptr<host::LoadedDriver>& driver) {
  const host::PciFunctionResources* card = FindCard(resources);
  if (card == nullptr) return os::kStatusNoSuchDevice;
  auto tarnis1 = std::make_unique<Tarnis1Driver>(host);
  devhost::IoStatus status = tarnis1->AddDevice();
  // On a failed add or start the local driver is destroyed here and `driver` is left untouched.
  if (status != os::kStatusSuccess) return status;
  status = tarnis1->StartDevice(StartResourcesOf(*card));
  if (status != os::kStatusSuccess) return status;
  driver = std::make_unique<LoadedTarnis1>(std::move(tarnis1));
  return os::kStatusSuccess;
}

}  // namespace vantor::tarnis1
