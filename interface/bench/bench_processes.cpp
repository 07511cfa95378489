/*
 * Spawn forks a child that sets the given variables, sends its standard output and error to
 * /dev/null and runs arguments[0] by path. Reap polls a child until it ends or a deadline passes.
 * RuntimeFolder names a namespace's folder under XDG_RUNTIME_DIR, or under a /tmp folder named by
 * user id.
 */
#include "interface/bench/bench_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace vantor::interface_bench {

pid_t Spawn(const std::vector<std::string>& arguments, const Environment& environment) {
  const pid_t child = ::fork();
  // The parent returns the child's pid, or -1 when fork fails; only the child goes on.
  if (child != 0) return child;
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  const int quiet = ::open("/dev/null", O_WRONLY);
  if (quiet >= 0) {
    ::dup2(quiet, STDOUT_FILENO);
    ::dup2(quiet, STDERR_FILENO);
  }
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

void Reap(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // After the deadline the child is killed and waited for without WNOHANG, so it leaves no zombie.
  while (::waitpid(child, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string RuntimeFolder(const std::string& nameSpace) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable counts as unset.
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/vantor/" + nameSpace;
  return "/tmp/vantor-" + std::to_string(::getuid()) + "/" + nameSpace;
}

}  // namespace vantor::interface_bench
