#include "platform/os/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vantor::os {
namespace {

constexpr std::string_view kEnvironmentName = "VANTOR_DEBUG_OUTPUT";

// A text that brings its own line end, "\n" or the programs' "\n\r", is
// written as it is; any other text gets a "\n".
bool EndsItsLine(std::string_view text) { return text.ends_with('\n') || text.ends_with("\n\r"); }

void WriteWhole(int fd, const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t result = ::write(fd, line.data() + written, line.size() - written);
    if (result <= 0) return;
    written += static_cast<std::size_t>(result);
  }
}

}  // namespace

bool DebugOutputGoesToStandardError() {
  const char* target = std::getenv(kEnvironmentName.data());
  return target != nullptr && std::string_view(target) == "stderr";
}

void OutputDebugText(std::string_view text) {
  const char* target = std::getenv(kEnvironmentName.data());
  if (target == nullptr || *target == '\0') return;
  const std::string_view where(target);
  if (where == "off") return;
  std::string line(text);
  if (!EndsItsLine(line)) line.push_back('\n');
  if (DebugOutputGoesToStandardError()) {
    WriteWhole(STDERR_FILENO, line);
    return;
  }
  const int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteWhole(fd, line);
  ::close(fd);
}

}  // namespace vantor::os
