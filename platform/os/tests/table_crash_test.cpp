// A process killed at any store of any update of the object table: for
// every kind of update, the walk kills a victim at its first store, then at
// its second, and so on until the victim gets through, each time in a
// namespace of its own (os_table_crash_world runs one such round). After
// each, the next lock take must leave a table whose invariants hold, in
// which nothing the survivor holds was freed or altered, nothing of the
// dead stays and a next open works; and the namespace's files go with its
// last process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Far above any update's number of stores: a walk that reaches it never
// got through, which is a fault of its own.
constexpr std::uint32_t kMostStores = 400;
constexpr auto kRoundBound = 120s;

struct Round {
  bool ran = false;
  std::string output;
  int status = -1;
};

// Runs one round in its own process group, with `space` as its namespace;
// the whole group is killed when it outlasts the bound.
Round RunRound(const std::string& round, std::uint32_t store, const std::string& space) {
  Round result;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  std::vector<std::string> environment{"VANTOR_NAMESPACE=" + space};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "VANTOR_NAMESPACE=", 17) != 0) environment.emplace_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = VANTOR_TABLE_CRASH_WORLD;
  std::string storeText = std::to_string(store);
  std::string roundText = round;
  char* argv[] = {program.data(), roundText.data(), storeText.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + kRoundBound;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      ::kill(-pid, SIGKILL);
      result.output += "fault: the round outlasted its bound\n";
      break;
    }
    pollfd readable{out[0], POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t length = ::read(out[0], buffer, sizeof buffer);
    if (length <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(length));
  }
  ::close(out[0]);
  result.ran = ::waitpid(pid, &result.status, 0) == pid;
  // The victim's and dead holder's processes are the round's children:
  // none may outlive it.
  ::kill(-pid, SIGKILL);
  return result;
}

bool Contains(const std::string& text, const std::string& line) {
  return text.find(line + "\n") != std::string::npos;
}

std::string FolderOf(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("folder ", 0) == 0) return line.substr(7);
  }
  return {};
}

class TableCrashWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(TableCrashWalk, EveryStoreLeavesATableTheNextProcessGoesOnWith) {
  const std::string round = GetParam();
  std::uint32_t store = 1;
  for (; store <= kMostStores; ++store) {
    const std::string space =
        "tcw-" + std::to_string(::getpid()) + "-" + round + "-" + std::to_string(store);
    const Round result = RunRound(round, store, space);
    ASSERT_TRUE(result.ran) << "round " << store << " did not run";
    if (Contains(result.output, "no crash points")) {
      GTEST_SKIP() << "this build has no crash points in the table's updates";
    }
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
        << "killed at store " << store << ":\n" << result.output;
    const std::string folder = FolderOf(result.output);
    struct stat info {};
    EXPECT_TRUE(!folder.empty() && ::stat(folder.c_str(), &info) != 0)
        << "killed at store " << store << ": the namespace's folder stays: " << folder;
    if (::testing::Test::HasFailure()) break;
    if (Contains(result.output, "victim lived")) break;
    ASSERT_TRUE(Contains(result.output, "victim died")) << result.output;
  }
  EXPECT_GT(store, 1u) << "the update has no store that a crash can come at";
  EXPECT_LE(store, kMostStores) << "the victim never got through its update";
  std::printf("%s: walked %u stores\n", round.c_str(), store - 1);
}

INSTANTIATE_TEST_SUITE_P(EveryUpdate, TableCrashWalk,
                         ::testing::Values("register", "allocate", "add-handle", "drop-handle",
                                           "clear-process", "change-semaphore",
                                           "join-mutex-queue", "leave-mutex-queue", "take-mutex",
                                           "release-mutex", "sleep", "loop-enqueue",
                                           "loop-take"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
