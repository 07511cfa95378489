// The drivers' values from the machine-wide settings.
#include "drivers/host/service_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "platform/os/settings.h"

namespace vantor::host {
namespace {

// The settings store is a file named by VANTOR_MACHINE_SETTINGS. Keys are written under the
// driver's service key and its Parameters key, then loaded into a ParameterStore.
TEST(ServiceSettings, TheDriversKeysAndTheirParametersReachTheStore) {
  // The process id in the name keeps parallel runs from sharing a file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("service-settings-" + std::to_string(::getpid()) + ".json");
  ::setenv("VANTOR_MACHINE_SETTINGS", file.c_str(), 1);
  {
    // The block ends the keys' lifetime before the settings are loaded.
    auto ravund = os::SettingsKey::Create(os::SettingsRoot::LocalMachine,
                                          "SYSTEM\\CurrentControlSet\\Services\\Ravund");
    ASSERT_TRUE(ravund);
    ASSERT_EQ(ravund->WriteWord("ParallelPortNumber", 1), os::OsError::Ok);
    ASSERT_EQ(ravund->WriteWord("ParallelPortMode", 2), os::OsError::Ok);
    ASSERT_EQ(ravund->WriteText("DisplayName", "Ravund"), os::OsError::Ok);
    auto parameters = os::SettingsKey::Create(
        os::SettingsRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Ravund\\Parameters");
    ASSERT_TRUE(parameters);
    ASSERT_EQ(parameters->WriteWord("TESTPORT_BASEADR", 0x3BC), os::OsError::Ok);
  }
  // tarnis1 has no key, so nothing is loaded for it.
  const std::array<DriverRegistration, 2> drivers{{{"tarnis1", nullptr}, {"ravund", nullptr}}};
  devhost::ParameterStore store;
  // Three values are loaded: the two words of the service key and the one word of Parameters. The
  // text DisplayName is not counted.
  EXPECT_EQ(LoadServiceSettings(store, drivers), 3);
  EXPECT_EQ(store.QueryDword("ravund", "ParallelPortNumber"), 1u);
  EXPECT_EQ(store.QueryDword("ravund", "ParallelPortMode"), 2u);
  // Values of a subkey are filed under the driver name, a backslash and the subkey's name.
  EXPECT_EQ(store.QueryDword("ravund\\Parameters", "TESTPORT_BASEADR"), 0x3BCu);
  EXPECT_EQ(store.QueryDword("ravund", "DisplayName"), std::nullopt);
  EXPECT_EQ(store.QueryDword("tarnis1", "ParallelPortNumber"), std::nullopt);
  // Removes the settings file and its lock file.
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".lock");
  ::unsetenv("VANTOR_MACHINE_SETTINGS");
}

}  // namespace
}  // namespace vantor::host
