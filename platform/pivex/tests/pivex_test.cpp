// The handling-axis library through its C header (pivex_c_check.c), its
// export list and its version line.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "paramfile/defaults.h"
#include "paramfile/parameter_file.h"
#include "paramfile/schema.h"
#include "paramfile/typed_access.h"
#include "platform/pivex/include/pivex.h"
#include "platform/pivex/tests/pivex_c_check.h"

namespace {

namespace pf = vantor::paramfile;

// Each test runs in a process of its own beside the others and removes its
// files when it ends: the process number keeps one test's files from the next's.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + '-' + name;
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Three handling axes: axis 1 with software limits, axis 2 without, axis 3
// with homing so slow that it never ends by itself in a test.
std::string WriteHandlingFile(const std::string& name) {
  // Starts from the schema defaults, so every HandlingAxis value not listed here keeps its
  // default.
  pf::ParameterList list = pf::CreateDefaultParameterList(pf::InitialisationFileSchema());
  const std::pair<const char*, const char*> values[] = {
      {"AxisNo", "3"},
      {"NormVelocity1", "1000000"},
      {"NormAcceleration1", "10000000"},
      {"SweEnable1", "true"},
      {"PosSwe1", "100000.0"},
      {"NegSwe1", "-100000.0"},
      {"NormVelocity2", "1000000"},
      {"NormAcceleration2", "10000000"},
      {"SweEnable2", "false"},
      {"PosSwe2", "100000.0"},
      {"NegSwe2", "-100000.0"},
      {"NormVelocity3", "10"},
      {"NormAcceleration3", "1000"},
  };
  // EXPECT rather than ASSERT, so that every failing key is reported and the file is still
  // written.
  for (const auto& [key, value] : values)
    EXPECT_EQ(pf::SetParameterValue(list, "HandlingAxis", key, value), pf::AccessResult::Ok) << key;
  const std::string path = TempPath(name);
  EXPECT_EQ(pf::WriteParameterFile(path, list), pf::WriteError::None);
  return path;
}

// Each test gets a freshly written parameter file from the member initialiser.
class PivexTest : public ::testing::Test {
 protected:
  // Exit may fail because the check has already exited the library; its result is ignored, and the
  // file is removed either way.
  void TearDown() override {
    pivex_Exit();
    std::remove(path_.c_str());
  }
  const std::string path_ = WriteHandlingFile("pivex_handling.ini");
};

TEST_F(PivexTest, CallsBeforeInitialisationAndOnBadAxesFail) {
  EXPECT_EQ(PivexCBeforeInitialisationAndBadAxes(path_.c_str()), 0);
}

TEST_F(PivexTest, AMoveIsAwaitedAndAWaitAtRestReturnsAtOnce) {
  EXPECT_EQ(PivexCMoveAwaitedAndWaitAtRest(path_.c_str()), 0);
}

// Each check initialises and exits the library itself, so the two checks can run one after the
// other.
TEST_F(PivexTest, HomingReachesTheMarkOrIsBrokenFromAnotherThread) {
  EXPECT_EQ(PivexCReferenceReachesTheMark(path_.c_str()), 0);
  EXPECT_EQ(PivexCReferenceBrokenFromAnotherThread(path_.c_str()), 0);
}

// Each value of how gets its own Initialize and Exit inside the check.
TEST_F(PivexTest, AWaitEndsOnAbortBreakAndExit) {
  for (int how : {0, 1, 2})
    EXPECT_EQ(PivexCWaitEndedFromAnotherThread(path_.c_str(), how), 0) << how;
}

TEST_F(PivexTest, SoftwareLimitsRefuseAndLimitSwitchesStop) {
  EXPECT_EQ(PivexCLimits(path_.c_str()), 0);
}

TEST_F(PivexTest, RotationStopModeSynchronisationAndSupervision) {
  EXPECT_EQ(PivexCRotationStopAndSynchronisation(path_.c_str()), 0);
}

TEST_F(PivexTest, EverySeverityHasARowInBothTexts) { EXPECT_EQ(PivexCEverySeverityHasARow(), 0); }

// Each fault starts from the fixture's valid file with one key changed. The three faults are a
// zero velocity, a zero acceleration, and a positive software limit below the negative one.
// Initialisation must fail, and the library must stay uninitialised.
TEST_F(PivexTest, UnusableHandlingAxisValuesRefuseInitialisation) {
  const std::pair<const char*, const char*> faults[] = {
      {"NormVelocity1", "0"}, {"NormAcceleration2", "0"}, {"PosSwe1", "-200000.0"}};
  for (const auto& [key, value] : faults) {
    SCOPED_TRACE(key);
    auto list = pf::LoadParameterFile(path_);
    ASSERT_TRUE(list);
    ASSERT_EQ(pf::SetParameterValue(*list, "HandlingAxis", key, value), pf::AccessResult::Ok);
    // Written to a separate file, so the fixture's file stays valid for the next fault.
    const std::string faulty = TempPath("pivex_faulty.ini");
    ASSERT_EQ(pf::WriteParameterFile(faulty, *list), pf::WriteError::None);
    EXPECT_EQ(pivex_Initialize(faulty.c_str()), PIVEX_E_PARAMETER_FILE);
    EXPECT_EQ(pivex_Reset(1), PIVEX_E_NOT_INITIALISED);
    std::remove(faulty.c_str());
  }
}

// Compares the names the export list makes global with the header's names, then checks that each
// of those names resolves in the built library.
TEST(PivexExports, TheLibraryExportsWhatItsListNames) {
  // The names the list makes global.
  const std::string map = ReadFile(VANTOR_PIVEX_EXPORT_LIST);
  // Only the part before "local:" is considered.
  const std::string globals = map.substr(0, map.find("local:"));
  std::set<std::string> listed;
  // Skips past the seven characters of "global:".
  std::istringstream words(globals.substr(globals.find("global:") + 7));
  for (std::string word; words >> word;)
    if (word.size() > 1 && word.back() == ';') listed.insert(word.substr(0, word.size() - 1));
  const std::set<std::string> header = {"pivex_global_strError",
                                        "pivex_global_strError_eng",
                                        "pivex_global_errorTextCount",
                                        "pivex_Initialize",
                                        "pivex_Exit",
                                        "pivex_Version",
                                        "pivex_SetVelocity",
                                        "pivex_SetAcceleration",
                                        "pivex_MoveAbs",
                                        "pivex_MoveRel",
                                        "pivex_Rotate",
                                        "pivex_Break",
                                        "pivex_Reset",
                                        "pivex_Start",
                                        "pivex_Stop",
                                        "pivex_Abort",
                                        "pivex_LeaveHWLS",
                                        "pivex_Reference",
                                        "pivex_ReferenceActPos",
                                        "pivex_Synchronize",
                                        "pivex_GetPosition",
                                        "pivex_GetPositionNC",
                                        "pivex_GetActVelocity",
                                        "pivex_GetStatus",
                                        "pivex_WaitForEvent",
                                        "pivex_EnableSupervision",
                                        "pivex_InitSystemWatchThread",
                                        "pivex_ExitSystemWatchThread"};
  EXPECT_EQ(listed, header);
  // RTLD_NOW resolves every reference at load time, so missing dependencies fail here, not at the
  // first call.
  void* library = dlopen(VANTOR_PIVEX_LIBRARY, RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const std::string& symbol : header)
    EXPECT_NE(dlsym(library, symbol.c_str()), nullptr) << symbol;
  // Nothing of the model leaks out under its own name.
  EXPECT_EQ(dlsym(library, "_ZN6vantor5pivex15TheHandlingAxesEv"), nullptr);
  dlclose(library);
}

// The environment variable selects the file that debug output goes to. Removing the file first
// means old content cannot satisfy the comparison, and exactly one line is expected.
TEST(PivexVersion, WritesTheVersionToTheDebugOutput) {
  const std::string log = TempPath("pivex_debug_output.txt");
  std::remove(log.c_str());
  ::setenv("VANTOR_DEBUG_OUTPUT", log.c_str(), 1);
  EXPECT_EQ(pivex_Version(), PIVEX_OK);
  ::unsetenv("VANTOR_DEBUG_OUTPUT");
  EXPECT_EQ(ReadFile(log), "pivex 01.70.00.10\n");
  std::remove(log.c_str());
}

}  // namespace
