/*
 * Starts a private Xvfb X server for tests and runs xdotool against it. The constructor finds Xvfb
 * on PATH and starts it with -displayfd on a pipe, so the server writes the display number it
 * picked. It reads that line within a deadline and stores ":" plus the number; on any failure
 * failure_ gets a reason and no server is kept. Play starts xdotool with DISPLAY set to that name
 * and waits for it with the Qt event loop running. The destructor ends the server with SIGTERM,
 * then SIGKILL if it outlasts the bound.
 */
#include "platform/ui/testing/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

// The process environment, walked to build a child's environment.
extern char** environ;

namespace vantor::ui::testing {
namespace {

constexpr int kStartDeadlineMs = 10000;
constexpr int kEndDeadlineMs = 5000;

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // Empty entries are skipped; a candidate counts only if it is executable.
    if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The process's environment with DISPLAY set to `display`.
std::vector<std::string> EnvironmentWithDisplay(const std::string& display) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Every DISPLAY entry is removed, so the child gets only the one added below; "DISPLAY=" is 8
    // characters.
    if (std::strncmp(*entry, "DISPLAY=", 8) != 0) entries.emplace_back(*entry);
  }
  entries.push_back("DISPLAY=" + display);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The pointers point into `texts`, which must outlive them unchanged; argv and envp need the
  // closing null.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts a program found on PATH with its output discarded; -1 on failure.
pid_t Spawn(std::vector<std::string> arguments, std::vector<std::string> environment,
            int keepOpenFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard streams go to /dev/null.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Clears close-on-exec on that descriptor, so it survives into the child; this changes the
  // caller's descriptor too.
  if (keepOpenFd >= 0) ::fcntl(keepOpenFd, F_SETFD, 0);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  pid_t pid = -1;
  // posix_spawnp searches PATH and returns an error number rather than -1.
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Waits for the process within the bound; false when it is still running.
bool Reaped(pid_t pid, int deadlineMs, int* status, bool processEvents) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < deadlineMs) {
    const pid_t ended = ::waitpid(pid, status, WNOHANG);
    // Zero means still running; an error other than EINTR also ends the wait as reaped, with
    // `status` not filled.
    if (ended == pid || (ended < 0 && errno != EINTR)) return true;
    if (processEvents) {
      // Keeps the program's windows handling the input that xdotool sends while it waits.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } else {
      QThread::msleep(10);
    }
  }
  return false;
}

void EndProcess(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  if (Reaped(pid, kEndDeadlineMs, &status, false)) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  if (!OnPath("Xvfb")) {
    failure_ = "Xvfb is not installed";
    return;
  }
  int fds[2];
  // Close-on-exec keeps both ends out of other children; the write end is opened for Xvfb alone in
  // Spawn.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return;
  }
  // The server writes the number it picked, once it accepts clients.
  const pid_t server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset"},
                             EnvironmentWithDisplay(""), fds[1]);
  ::close(fds[1]);
  // The parent's write end is closed already, so the read end reaches end of file when the server
  // closes its end.
  if (server < 0) {
    ::close(fds[0]);
    failure_ = "Xvfb did not start";
    return;
  }
  std::string number;
  QElapsedTimer clock;
  clock.start();
  // A byte at a time until a newline or the deadline; the server writes such as "99\n".
  while (clock.elapsed() < kStartDeadlineMs && (number.empty() || number.back() != '\n')) {
    pollfd ready{.fd = fds[0], .events = POLLIN, .revents = 0};
    // Each poll waits at most 100 ms, so the deadline is checked often.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char byte = 0;
    // End of file or an error stops reading.
    if (::read(fds[0], &byte, 1) != 1) break;
    number.push_back(byte);
  }
  ::close(fds[0]);
  // Needs at least one digit and the newline; "\n" alone fails.
  if (number.size() < 2 || number.back() != '\n') {
    EndProcess(server);
    failure_ = "Xvfb named no display";
    return;
  }
  number.pop_back();
  server_ = server;
  // "99" gives ":99".
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  // Set only after a started server named its display.
  if (server_ > 0) EndProcess(server_);
}

bool VirtualDisplay::CanPlay() { return OnPath("xdotool"); }

bool VirtualDisplay::Play(const std::vector<std::string>& arguments, int deadlineMs) const {
  if (!Running()) return false;
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const pid_t player = Spawn(command, EnvironmentWithDisplay(name_));
  if (player < 0) return false;
  int status = 0;
  if (!Reaped(player, deadlineMs, &status, true)) {
    EndProcess(player);
    return false;
  }
  // True only for a normal exit with status 0; a signal or a nonzero code gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vantor::ui::testing
