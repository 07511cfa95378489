// The configuration program's input/output module test: load the library
// from the program's folder, initialise it with its settings file, exit it,
// unload it.
#pragma once

#include <string>

namespace vantor::ulmex {

inline constexpr const char* kIoModuleLibraryName = "libulmex.so";
inline constexpr const char* kIoModuleSettingsName = "ulmex2.ini";

// "<program folder>/libulmex.so" and "<program folder>/ulmex2.ini".
std::string IoModuleLibraryPath();
std::string IoModuleSettingsPath();

enum class IoModuleTestResult {
  Ran,           // io_Initialize and io_Exit were called (their results do not count)
  NotLoadable,   // the library is missing or cannot be loaded
  MissingEntry,  // an entry point is missing: nothing was called
};

IoModuleTestResult RunIoModuleTest(const std::string& libraryPath, const std::string& settingsPath);

}  // namespace vantor::ulmex
