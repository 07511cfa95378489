// Loading the input/output module library by path: the real one runs, a
// missing one and one without an entry point are told apart.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ulmex/io_module_test.h"

namespace {

using vantor::ulmex::IoModuleTestResult;
using vantor::ulmex::RunIoModuleTest;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Calls of the entry point a partial library has, read through its own handle.
int EntryCalls(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return -1;
  const auto calls = reinterpret_cast<int (*)()>(dlsym(handle, "test_EntryCalls"));
  const int count = calls != nullptr ? calls() : -1;
  dlclose(handle);
  return count;
}

TEST(IoModuleTest, TheLibraryIsInitialisedWithItsSettingsFileAndExited) {
  const std::string log = ::testing::TempDir() + "ulmex_debug_output.txt";
  std::remove(log.c_str());
  ::setenv("VANTOR_DEBUG_OUTPUT", log.c_str(), 1);
  EXPECT_EQ(RunIoModuleTest(VANTOR_ULMEX_LIBRARY, "/opt/machine/ulmex2.ini"),
            IoModuleTestResult::Ran);
  ::unsetenv("VANTOR_DEBUG_OUTPUT");
  EXPECT_EQ(ReadFile(log), "ulmex: io_Initialize /opt/machine/ulmex2.ini\nulmex: io_Exit\n");
  std::remove(log.c_str());
}

TEST(IoModuleTest, AMissingLibraryIsNotLoadable) {
  EXPECT_EQ(RunIoModuleTest(::testing::TempDir() + "no-such-folder/libulmex.so", "ulmex2.ini"),
            IoModuleTestResult::NotLoadable);
}

TEST(IoModuleTest, ALibraryWithoutAnEntryPointIsReportedAndNothingIsCalled) {
  for (const char* path : {VANTOR_ULMEX_WITHOUT_INITIALIZE, VANTOR_ULMEX_WITHOUT_EXIT}) {
    SCOPED_TRACE(path);
    // Held open here so its call count survives the test's own unloading.
    void* held = dlopen(path, RTLD_NOW);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(RunIoModuleTest(path, "ulmex2.ini"), IoModuleTestResult::MissingEntry);
    EXPECT_EQ(EntryCalls(path), 0);
    dlclose(held);
  }
}

TEST(IoModuleTest, FixedPathsLieInTheProgramsFolder) {
  const std::string library = vantor::ulmex::IoModuleLibraryPath();
  const std::string settings = vantor::ulmex::IoModuleSettingsPath();
  const std::string folder = library.substr(0, library.rfind('/'));
  EXPECT_FALSE(folder.empty());
  EXPECT_EQ(library, folder + "/libulmex.so");
  EXPECT_EQ(settings, folder + "/ulmex2.ini");
}

}  // namespace
