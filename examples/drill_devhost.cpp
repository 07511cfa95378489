/*
 * Runs a driver host process for a drill and talks to it over its control socket. Start probes the
 * control endpoint first, so it refuses to run beside a host that already serves. It then launches
 * the program and polls the probe every 50 ms until the host answers, the process ends, or
 * kServeBound passes. Command sends one line over a sequenced-packet Unix socket and reports each
 * failure as a string starting with "no answer", which Answered tests. Stop asks with SIGTERM and
 * falls back to Kill's SIGKILL, and the destructor calls Stop.
 */
#include "examples/drill_devhost.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/devhost/control_answer.h"
#include "platform/os/host_files.h"
#include "platform/os/runtime_dir.h"
#include "platform/os/wait.h"

namespace vantor::examples {

namespace {

using namespace std::chrono_literals;

// A driver host builds its machine and serves within seconds; generous for
// a loaded machine.
constexpr auto kServeBound = 30s;
// Any control command answers within milliseconds; a host that is stopped
// or busy gets this long.
constexpr auto kAnswerBound = 10s;
constexpr std::uint32_t kEndBoundMs = 10000;
// A harmless command whose answer tells that the host serves.
constexpr char kProbeCommand[] = "sim-now";

// rfind from position 0 only matches at the start, making this a prefix test.
bool Answered(const std::string& answer) { return answer.rfind("no answer", 0) != 0; }

}  // namespace

DrillDevhost::DrillDevhost(std::string program, std::string machine,
                           std::vector<std::string> extraArguments)
    : program_(std::move(program)),
      machine_(std::move(machine)),
      extraArguments_(std::move(extraArguments)) {}

DrillDevhost::~DrillDevhost() { Stop(); }

bool DrillDevhost::Start(std::string& why) {
  if (Answered(Command(kProbeCommand))) {
    why = "another driver host already serves this namespace (VANTOR_NAMESPACE \"" +
          os::CurrentNamespace() + "\"); run the drill in a namespace of its own";
    return false;
  }
  std::vector<std::string> arguments;
  // "--machine" is passed only for a non-empty machine name, with the extra arguments always
  // appended after it.
  if (!machine_.empty()) arguments = {"--machine", machine_};
  arguments.insert(arguments.end(), extraArguments_.begin(), extraArguments_.end());
  auto started = os::Process::Start(program_, arguments);
  if (!started) {
    why = "cannot start " + program_;
    return false;
  }
  process_ = started.take();
  const auto deadline = std::chrono::steady_clock::now() + kServeBound;
  while (std::chrono::steady_clock::now() < deadline) {
    // A zero timeout polls without blocking; when the process has already ended, its exit code is
    // reported, or 0 if none is known.
    if (os::WaitForOne(process_, 0).kind == os::WaitKind::Signalled) {
      why = "the driver host ended at its start with exit code " +
            std::to_string(process_.exitCode().value_or(0));
      process_.Close();
      return false;
    }
    if (Answered(Command(kProbeCommand))) return true;
    std::this_thread::sleep_for(50ms);
  }
  why = "the driver host did not serve within " + std::to_string(kServeBound.count()) + " s";
  // A host that started but never answered is killed outright.
  Kill();
  return false;
}

void DrillDevhost::Kill() {
  if (!process_.valid()) return;
  ::kill(static_cast<pid_t>(process_.id()), SIGKILL);
  os::WaitForOne(process_, kEndBoundMs);
  process_.Close();
}

void DrillDevhost::Stop() {
  if (!process_.valid()) return;
  // Asked to end, it takes its sockets and lock file away.
  ::kill(static_cast<pid_t>(process_.id()), SIGTERM);
  // A host that has not ended within kEndBoundMs after SIGTERM is killed.
  if (os::WaitForOne(process_, kEndBoundMs).kind != os::WaitKind::Signalled) {
    Kill();
    return;
  }
  process_.Close();
}

std::string DrillDevhost::Command(const std::string& line) const {
  const auto folder = os::RuntimeDirectory();
  if (!folder) return "no answer: no runtime folder";
  const std::string path = *folder + "/" + std::string(os::kHostControlFileName);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL, which the memcpy below copies.
  if (path.size() >= sizeof address.sun_path) return "no answer: the endpoint's path is too long";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Sequenced packets keep message boundaries, so one send is one command; close-on-exec keeps the
  // descriptor out of started processes.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return "no answer: no socket";
  std::string answer;
  std::string error;
  // MSG_NOSIGNAL keeps a host that closed the connection from raising SIGPIPE here, and a short
  // send counts as a failure.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    answer = "no answer: no driver host serves";
  } else if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) !=
             static_cast<ssize_t>(line.size())) {
    answer = "no answer: the command could not be sent";
  } else if (!devhost::ReceiveControlAnswer(fd, std::chrono::steady_clock::now() + kAnswerBound,
                                            answer, error)) {
    answer = "no answer: " + error;
  }
  ::close(fd);
  return answer;
}

}  // namespace vantor::examples
