// Help pages in place of the compiled help system: a program's help file
// "<folder>/<stem>.<any>" is served as the page "<folder>/<stem>.html",
// opened in the desktop's browser, a topic as the anchor "#0x200BB".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::os {

// Help commands as the programs pass them.
inline constexpr std::uint32_t kHelpContext = 1;   // the topic of a context
inline constexpr std::uint32_t kHelpContents = 3;  // opens nothing
inline constexpr std::uint32_t kHelpFinder = 11;   // the page's start

// The address a help request opens, or nothing. A context request opens
// "file://<page>#0x<CONTEXT>", except for `mainContext` (the main window's
// own), which like the finder opens the page's start; every other command
// opens nothing.
std::optional<std::string> HelpPageAddress(const std::string& helpFile, std::uint32_t command,
                                           std::uint32_t context, std::uint32_t mainContext);
// "<folder>/<stem>.html" for a help file "<folder>/<stem>.<extension>".
std::string HelpPagePath(const std::string& helpFile);

// Whether a program may keep its own copies of help pages in `folder`: the
// folder is this user's (owned by it, with the owner's write permission)
// and this process may write it. An installation owned by root, or by
// anyone else and shared by several users, is not, even where the user
// could write to it.
bool FolderIsUsersToWrite(const std::string& folder);
// The user's own folder for a program's help page copies:
// "$XDG_CACHE_HOME/vantor/<program>", else "$HOME/.cache/vantor/<program>",
// made (mode 0700) when absent; empty when it cannot be made.
std::string UserHelpFolder(std::string_view program);

// A display to show a browser on, and a way to start one (xdg-open on PATH).
bool HelpSystemAvailable();
// Starts the browser on an address without waiting for the browser; false
// when the starter is missing or ends at once with a failure (it found no
// browser).
bool OpenInBrowser(const std::string& address);

class HelpViewer {
 public:
  using Probe = std::function<bool()>;
  using Opener = std::function<bool(const std::string& address)>;

  explicit HelpViewer(std::uint32_t mainContext, Probe available = HelpSystemAvailable,
                      Opener open = OpenInBrowser);

  // Like the help system's call: non-zero when a page was opened, 0 when
  // the request opens nothing, the page is missing or help is unavailable.
  // Whether help is available is asked once; unavailable stays so.
  std::uintptr_t Show(const std::string& helpFile, std::uint32_t command, std::uint32_t context);

 private:
  enum class Availability { Unknown, Available, Unavailable };
  std::uint32_t mainContext_;
  Probe available_;
  Opener open_;
  Availability availability_ = Availability::Unknown;
};

}  // namespace vantor::os
