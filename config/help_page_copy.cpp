/*
 * Copies the help page where the help routine can open it and reports how it went. CopyFolder
 * picks the target folder and CopyHelpPage copies the source over any earlier copy there.
 */
#include "config/help_page_copy.h"

#include <filesystem>

#include "platform/os/help_viewer.h"

namespace vantor::corvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramName = "Corvel";

std::string CopyFolder(const std::string& programFolder) {
  // If the user-help folder call gives an empty string, the copy falls back to the program folder,
  // where it may then fail.
  if (os::FolderIsUsersToWrite(programFolder)) return programFolder;
  std::string own = os::UserHelpFolder(kProgramName);
  return own.empty() ? programFolder : own;
}

}  // namespace

HelpPageCopy CopyHelpPage(const std::string& programFolder, std::string_view sourceName) {
  const fs::path source = fs::path(programFolder) / sourceName;
  HelpPageCopy copy{.folder = CopyFolder(programFolder)};
  std::error_code error;
  if (fs::copy_file(source, fs::path(copy.folder) / kHelpPageCopyName,
                    fs::copy_options::overwrite_existing, error)) {
    copy.result = HelpPageCopyResult::kCopied;
  } else {
    // The copy_file error is overwritten here. A source that is present yields kCopyFailed; a
    // source that is absent, or that cannot be checked, yields kSourceMissing.
    copy.result = fs::exists(source, error) ? HelpPageCopyResult::kCopyFailed
                                            : HelpPageCopyResult::kSourceMissing;
  }
  return copy;
}

}  // namespace vantor::corvel
