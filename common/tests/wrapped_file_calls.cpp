/*
 * Stands in for fsync and rename when the program is linked with --wrap, and forwards each call to
 * the __real_ symbol. When `journal` is set, each call is noted in it. When `killAtTemporarySync`
 * is set, the process is killed at an fsync whose file path contains ".tmp-". The path is
 * recovered from the descriptor's /proc/self/fd link.
 */
#include "common/tests/wrapped_file_calls.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace vantor::wrapped_file_calls {

std::vector<std::string>* journal = nullptr;
bool killAtTemporarySync = false;

namespace {

// The temporary files of a replacement carry this in their names.
constexpr const char* kTemporaryMarker = ".tmp-";

// readlink does not add a terminator, so the returned length bounds the string. A failed lookup
// gives "?".
std::string PathOfDescriptor(int descriptor) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char target[4096];
  const auto length = ::readlink(link, target, sizeof target - 1);
  return length < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(length));
}

}  // namespace
}  // namespace vantor::wrapped_file_calls

extern "C" int __real_fsync(int descriptor);
extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_fsync(int descriptor) {
  using namespace vantor::wrapped_file_calls;
  // The path is looked up only when it will be used.
  if (journal != nullptr || killAtTemporarySync) {
    const auto path = PathOfDescriptor(descriptor);
    // The kill comes before the real fsync, so the temporary file's data is never synced.
    if (killAtTemporarySync && path.find(kTemporaryMarker) != std::string::npos) ::raise(SIGKILL);
    if (journal != nullptr) journal->push_back("fsync " + path);
  }
  return __real_fsync(descriptor);
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  using namespace vantor::wrapped_file_calls;
  // The rename is noted after it runs, whatever its result.
  const int result = __real_rename(from, to);
  if (journal != nullptr) journal->push_back(std::string("rename ") + from + " " + to);
  return result;
}
