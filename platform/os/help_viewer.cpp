#include "platform/os/help_viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/os/process.h"
#include "platform/os/wait.h"

namespace vantor::os {

namespace {

constexpr std::string_view kBrowserStarter = "xdg-open";
// How long a help request waits to learn that no browser could be started.
constexpr std::uint32_t kBrowserStartCheckMs = 2000;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The browser starter on PATH, or empty.
std::string FindBrowserStarter() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view folders(path);
  // Empty PATH entries are skipped, so "/usr/bin::/bin" tries /usr/bin and then /bin, and the
  // first executable match wins.
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;
    std::string candidate = std::string(folder) + "/" + std::string(kBrowserStarter);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

std::string HelpPagePath(const std::string& helpFile) {
  // "guide.hlp" becomes "guide.html"; a name with no extension just gets ".html" appended.
  return std::filesystem::path(helpFile).replace_extension(".html").string();
}

std::optional<std::string> HelpPageAddress(const std::string& helpFile, std::uint32_t command,
                                           std::uint32_t context, std::uint32_t mainContext) {
  const std::string page = "file://" + HelpPagePath(helpFile);
  // The finder command and the main context both open the page itself; any command other than
  // kHelpContext yields no address.
  const bool start = command == kHelpFinder || (command == kHelpContext && context == mainContext);
  if (start) return page;
  if (command != kHelpContext) return std::nullopt;
  char anchor[16];
  // Context 255 gives "#0xFF"; sixteen bytes hold "#0x", up to eight hex digits and the
  // terminator.
  std::snprintf(anchor, sizeof anchor, "#0x%X", static_cast<unsigned>(context));
  return page + anchor;
}

bool FolderIsUsersToWrite(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // The owner's bits, not only the access check: root passes that for any
  // folder on a writable file system.
  if (info.st_uid != ::geteuid() || (info.st_mode & S_IWUSR) == 0) return false;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string UserHelpFolder(std::string_view program) {
  std::filesystem::path base;
  // Only absolute paths count; a relative XDG_CACHE_HOME falls back to HOME, and if neither is
  // absolute there is no folder.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".cache";
  } else {
    return {};
  }
  const std::filesystem::path folder = base / "vantor" / program;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return {};
  // Narrows the folder to the owner's read, write and search bits. A failure here is not checked,
  // because the ownership check that follows decides the result.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  return FolderIsUsersToWrite(folder.string()) ? folder.string() : std::string();
}

bool HelpSystemAvailable() {
  return (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) && !FindBrowserStarter().empty();
}

bool OpenInBrowser(const std::string& address) {
  const std::string starter = FindBrowserStarter();
  if (starter.empty()) return false;
  auto started = Process::Start(starter, {address});
  if (!started.ok()) return false;
  // A starter that finds no browser says so by its exit code, at once; one
  // still running has handed the page to a browser (or is one). The
  // browser outlives this call; the process layer reaps the starter.
  if (WaitForOne(*started, kBrowserStartCheckMs).kind != WaitKind::Signalled) return true;
  // The starter ended within the check: only exit code 0 counts as opened, and a missing exit code
  // counts as a failure.
  return started->exitCode().value_or(1) == 0;
}

HelpViewer::HelpViewer(std::uint32_t mainContext, Probe available, Opener open)
    : mainContext_(mainContext), available_(std::move(available)), open_(std::move(open)) {}

std::uintptr_t HelpViewer::Show(const std::string& helpFile, std::uint32_t command,
                                std::uint32_t context) {
  // The probe runs once; later calls reuse its answer even if the display or PATH changes. A
  // missing probe counts as unavailable.
  if (availability_ == Availability::Unknown)
    availability_ =
        available_ && available_() ? Availability::Available : Availability::Unavailable;
  if (availability_ == Availability::Unavailable) return 0;
  const std::optional<std::string> address =
      HelpPageAddress(helpFile, command, context, mainContext_);
  if (!address) return 0;
  std::error_code error;
  // A page that does not exist, or that cannot be checked, returns 0 without calling the opener.
  if (!std::filesystem::is_regular_file(HelpPagePath(helpFile), error)) return 0;
  // Returns 1 only when an opener is set and reports success.
  return open_ && open_(*address) ? 1 : 0;
}

}  // namespace vantor::os
