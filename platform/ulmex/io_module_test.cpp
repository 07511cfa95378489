#include "platform/ulmex/io_module_test.h"

#include "platform/os/library_path.h"
#include "platform/ulmex/include/ulmex.h"

namespace vantor::ulmex {

std::string IoModuleLibraryPath() { return os::ExecutableFolder() + "/" + kIoModuleLibraryName; }

std::string IoModuleSettingsPath() { return os::ExecutableFolder() + "/" + kIoModuleSettingsName; }

IoModuleTestResult RunIoModuleTest(const std::string& libraryPath,
                                   const std::string& settingsPath) {
  auto plugin = os::Plugin::Load(libraryPath);
  if (!plugin) return IoModuleTestResult::NotLoadable;
  const auto initialize =
      reinterpret_cast<UlmexInitializeFunction>(plugin->Symbol("io_Initialize"));
  const auto exit = reinterpret_cast<UlmexExitFunction>(plugin->Symbol("io_Exit"));
  // Both entry points must be there before either is called: a library
  // without io_Exit would otherwise be left initialised with a null call ahead.
  if (initialize == nullptr || exit == nullptr) return IoModuleTestResult::MissingEntry;
  initialize(settingsPath.c_str());
  exit();
  return IoModuleTestResult::Ran;
}

}  // namespace vantor::ulmex
