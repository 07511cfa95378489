// What the program's tests share: the Qt application on no screen, a
// harness that records every box, a folder of their own for files and
// settings, and the link over recording fakes instead of the libraries.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/controller_link.h"
#include "paramfile/parameter_line.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::corvel::testing {

// Records the link's library calls and answers them with set results.
struct FakeLibrary {
  std::uint32_t mctlInitializeResult = 0x09140000;
  std::uint32_t pivexInitializeResult = 0;
  std::uint32_t cpctlInitializeResult = 0x09140000;
  std::vector<std::string> mctlInitializePaths;
  std::vector<std::string> pivexInitializePaths;
  std::vector<std::string> cpctlInitializePaths;
  // The temporary copy's text at the time of the call.
  std::string mctlCopyText;
  int mctlExits = 0;
  int pivexExits = 0;
  int cpctlExits = 0;
  int pivexVersions = 0;

  LinkCalls Calls();
};

std::string ReadFileText(const std::filesystem::path& path);
void WriteFileText(const std::filesystem::path& path, const std::string& text);

// A complete initialisation file of defaults, with `edit` applied to its list.
std::string DefaultIniText();

class CorvelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path Folder() const { return folder_; }
  std::filesystem::path WriteFile(const std::string& name, const std::string& text);
  // The texts of the boxes shown so far.
  QStringList BoxTexts() const;
  void ForgetBoxes() { seenBoxes_ = harness_->Boxes().size(); }
  QStringList NewBoxTexts() const;

  std::unique_ptr<ui::testing::Harness> harness_;
  FakeLibrary library_;

 private:
  std::filesystem::path folder_;
  LinkCalls realCalls_;
  std::size_t seenBoxes_ = 0;
};

}  // namespace vantor::corvel::testing
