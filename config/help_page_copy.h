// The help page in the chosen language, copied as "corvel.html" where the
// help routine opens it: into the program's folder when that folder is the
// user's to write, else into the user's own folder for the program, so that
// an installation owned by root, or shared by several users, still opens
// its help and no user's copy replaces or removes another's. The copy is
// removed when the main window closes.
#pragma once

#include <string>
#include <string_view>

namespace vantor::corvel {

inline constexpr std::string_view kHelpPageCopyName = "corvel.html";

enum class HelpPageCopyResult { kCopied, kSourceMissing, kCopyFailed };

struct HelpPageCopy {
  std::string folder;  // where the copy is (or would have been) made
  HelpPageCopyResult result = HelpPageCopyResult::kCopyFailed;
};

// Copies the page `sourceName` of `programFolder`.
HelpPageCopy CopyHelpPage(const std::string& programFolder, std::string_view sourceName);

}  // namespace vantor::corvel
