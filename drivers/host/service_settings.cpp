/*
 * Copies each registered driver's 32-bit service values from the machine-wide settings into the
 * parameter store, from the driver's key and its Parameters subkey.
 */
#include "drivers/host/service_settings.h"

#include "platform/os/settings.h"

namespace vantor::host {
namespace {

int LoadKey(devhost::ParameterStore& store, const std::string& settingsPath,
            const std::string& storeKey) {
  auto key =
      os::SettingsKey::Open(os::SettingsRoot::LocalMachine, settingsPath, os::SettingsAccess::Read);
  // A key that cannot be opened for reading adds nothing.
  if (!key) return 0;
  int taken = 0;
  for (const std::string& name : key->ValueNames()) {
    // Values that ReadWord yields nothing for are skipped and not counted.
    if (const auto value = key->ReadWord(name)) {
      store.SetDword(storeKey, name, *value);
      ++taken;
    }
  }
  return taken;
}

}  // namespace

int LoadServiceSettings(devhost::ParameterStore& store,
                        std::span<const DriverRegistration> drivers) {
  int taken = 0;
  for (const DriverRegistration& driver : drivers) {
    const std::string name(driver.name);
    const std::string path = std::string(kServicesKey) + "\\" + name;
    taken += LoadKey(store, path, name);
    taken += LoadKey(store, path + "\\Parameters", name + "\\Parameters");
  }
  return taken;
}

}  // namespace vantor::host
