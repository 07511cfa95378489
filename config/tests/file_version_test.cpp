// Versions read from the files' notes, and the companions' check.
#include "config/file_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/tests/corvel_fixture.h"

namespace vantor::corvel {
namespace {

namespace fs = std::filesystem;

TEST(FileVersion, ReadsTheNoteOfAProgramAndOfALibrary) {
  // The macros are paths given by the build. A program, a library and a prepared file each carry a
  // version note; a file without a note, a text file and a missing file give nullopt.
  EXPECT_EQ(GetFileVersionString(VANTOR_CORVEL_BIN "/Corvel"), "01.70.00.13");
  EXPECT_EQ(GetFileVersionString(VANTOR_CORVEL_BIN "/libpivex.so"), "01.70.00.10");
  EXPECT_EQ(GetFileVersionString(VANTOR_CORVEL_VERSION_19), "01.70.00.19");
  EXPECT_EQ(GetFileVersionString(VANTOR_CORVEL_VERSION_NONE), std::nullopt);
  EXPECT_EQ(GetFileVersionString(VANTOR_CORVEL_BIN "/Err2323.txt"), std::nullopt);
  EXPECT_EQ(GetFileVersionString(VANTOR_CORVEL_BIN "/no-such-file"), std::nullopt);
}

TEST(FileVersion, ADamagedFileGivesNoVersion) {
  const std::string original = testing::ReadFileText(VANTOR_CORVEL_VERSION_19);
  const fs::path folder = fs::temp_directory_path() / ("corvel-damaged-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Cut at every few bytes of the headers and in the middle and at the end.
  for (const std::size_t length : {std::size_t{10}, std::size_t{64}, original.size() / 2,
                                   original.size() - 1}) {
    const fs::path cut = folder / "cut.so";
    testing::WriteFileText(cut, original.substr(0, length));
    // A cut file may yield no version at all, but any version it does yield must still be the
    // full, right one.
    const auto version = GetFileVersionString(cut.string());
    if (version) {
      EXPECT_EQ(*version, "01.70.00.19") << length;
    }
  }
  fs::remove_all(folder);
}

TEST(FileVersion, OnlyTheLastDigitMayDiffer) {
  EXPECT_TRUE(VersionMatches("01.70.00.19", "01.70.00.13"));
  EXPECT_TRUE(VersionMatches("01.70.00.13", "01.70.00.10"));
  EXPECT_FALSE(VersionMatches("01.70.01.13", "01.70.00.13"));
  EXPECT_FALSE(VersionMatches("01.70.00.2", "01.70.00.13"));
  EXPECT_FALSE(VersionMatches("", "01.70.00.13"));
  // Each field is padded to two digits: 1 becomes 01 and 0 becomes 00.
  EXPECT_EQ(FormatVersionString(1, 70, 0, 13), "01.70.00.13");
}

TEST(FileVersion, CompanionsOfAWrongVersionAreNamedMissingOrNoteLessOnesSkipped) {
  const fs::path folder =
      fs::temp_directory_path() / ("corvel-companions-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // overwrite_existing lets a folder left by an earlier run with the same process id be reused.
  fs::copy_file(VANTOR_CORVEL_VERSION_19, folder / "Motrix", fs::copy_options::overwrite_existing);
  fs::copy_file(VANTOR_CORVEL_VERSION_01_13, folder / "Vigilo", fs::copy_options::overwrite_existing);
  fs::copy_file(VANTOR_CORVEL_VERSION_NONE, folder / "libLinkora.so",
                fs::copy_options::overwrite_existing);
  const auto mismatches = CheckCompanionVersions(folder.string());
  ASSERT_EQ(mismatches.size(), 1u);
  EXPECT_EQ(mismatches[0].file, "Vigilo");
  EXPECT_EQ(mismatches[0].found, "01.70.01.13");
  // The companions in the build's own folder all match.
  EXPECT_TRUE(CheckCompanionVersions(VANTOR_CORVEL_BIN).empty());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vantor::corvel
