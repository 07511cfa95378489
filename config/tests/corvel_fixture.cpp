/*
 * Gives each test its own temporary folder, a harness that records every box, and a link whose
 * library calls go to FakeLibrary's recording lambdas. SetUp keeps the link's real calls, ends any
 * control, installs the fakes and clears the process-wide flags and language. TearDown ends the
 * control while the fakes are still installed, then puts the real calls back and removes the
 * folder. The box helpers compare the harness's list of boxes against a mark that ForgetBoxes
 * sets.
 */
#include "config/tests/corvel_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>

#include "config/controller_flags.h"
#include "config/current_ini_file.h"
#include "config/language.h"
#include "paramfile/defaults.h"
#include "paramfile/parameter_file.h"
#include "paramfile/schema.h"

namespace vantor::corvel::testing {

LinkCalls FakeLibrary::Calls() {
  // Every lambda captures this, so the FakeLibrary must outlive the link's use of these calls;
  // CorvelTest puts the real calls back in TearDown, while library_ is still alive.
  return {.mctlInitialize =
              [this](const char* path) {
                mctlInitializePaths.emplace_back(path);
                // The copy is read during the call itself, so a test sees what the copy held at
                // the moment the link handed it over.
                mctlCopyText = ReadFileText(path);
                return mctlInitializeResult;
              },
          .mctlExit =
              [this] {
                ++mctlExits;
                // The mctl and cpctl exits answer with the same value as their default initialise
                // results; the pivex calls answer 0, like pivex's default.
                return std::uint32_t{0x09140000};
              },
          .cpctlInitialize =
              [this](const char* path) {
                cpctlInitializePaths.emplace_back(path);
                return cpctlInitializeResult;
              },
          .cpctlExit =
              [this] {
                ++cpctlExits;
                return std::uint32_t{0x09140000};
              },
          .pivexInitialize =
              [this](const char* path) {
                pivexInitializePaths.emplace_back(path);
                return pivexInitializeResult;
              },
          .pivexExit =
              [this] {
                ++pivexExits;
                return std::uint32_t{0};
              },
          .pivexVersion =
              [this] {
                ++pivexVersions;
                return std::uint32_t{0};
              }};
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string DefaultIniText() {
  return paramfile::FormatParameterText(
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema()));
}

void CorvelTest::SetUp() {
  std::random_device random;
  // The process id and a random number keep this folder apart from folders of parallel or earlier
  // runs.
  folder_ = std::filesystem::temp_directory_path() /
            ("corvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(folder_);
  ::setenv("VANTOR_USER_SETTINGS", (folder_ / "user.json").c_str(), 1);
  ::setenv("VANTOR_MACHINE_SETTINGS", (folder_ / "machine.json").c_str(), 1);
  harness_ = std::make_unique<ui::testing::Harness>(QStringLiteral("corvel"),
                                                    QStringLiteral(VANTOR_CORVEL_SCREENSHOT_DIR));
  SetLanguage(0);
  // The real calls are kept here and restored in TearDown.
  realCalls_ = std::move(Link().Calls());
  Link().ExitControl();
  Link().Calls() = library_.Calls();
  // These flags are process-wide, so each test starts with no changed configuration and no bus
  // scan, whatever the previous test left.
  ConfigChangedFlag().store(false);
  Flags().busScanRunning.store(false);
}

void CorvelTest::TearDown() {
  // Because the control ends before the real calls return, any exit reaches the fakes, where it is
  // counted.
  Link().ExitControl();
  Link().Calls() = std::move(realCalls_);
  SetLanguage(0);
  EXPECT_TRUE(harness_->Failures().isEmpty()) << harness_->Failures().join("\n").toStdString();
  harness_.reset();
  // The error code keeps a failed removal from throwing out of TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path CorvelTest::WriteFile(const std::string& name, const std::string& text) {
  const std::filesystem::path path = folder_ / name;
  WriteFileText(path, text);
  return path;
}

QStringList CorvelTest::BoxTexts() const {
  QStringList texts;
  for (const auto& box : harness_->Boxes()) texts.append(box.request.text);
  return texts;
}

// Only boxes shown after the last ForgetBoxes count; if none have appeared since, mid returns an
// empty list.
QStringList CorvelTest::NewBoxTexts() const { return BoxTexts().mid(static_cast<int>(seenBoxes_)); }

}  // namespace vantor::corvel::testing
