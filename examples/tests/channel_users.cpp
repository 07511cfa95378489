/*
 * Starts channel_user processes and drives them through two files. Start writes "idle" to the
 * command file, then launches the program with the paths of both files. Command replaces the
 * command file whole, AwaitStep polls the state file for a line naming a step, and End or Kill
 * take the process down. AwaitProgramOfNamespace polls the namespace's process list instead; both
 * waits give up after kStepBound.
 */
#include "examples/tests/channel_users.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "examples/tests/chain_processes.h"
#include "interface/include/linkora.h"
#include "platform/os/wait.h"

namespace vantor::examples_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kChannelUserProgram = VANTOR_CHANNEL_USER;
// Eight crash tests started at once, each with a driver host and a kernel
// whose real-time threads come first, kept an application's start waiting
// for a processor for more than 30 s; a step that never comes still fails.
constexpr auto kStepBound = 120s;
constexpr std::uint32_t kUserEndBoundMs = 30000;

}  // namespace

std::string SuccessText() {
  char text[9];
  // "%08X" gives eight upper-case hex digits, so nine bytes hold it with its terminator;
  // 0x09140000 becomes "09140000".
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(LINKORA_SUCCESS));
  return text;
}

int AwaitProgramOfNamespace(const std::string& space, const std::string& program) {
  const auto deadline = std::chrono::steady_clock::now() + kStepBound;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<int> found = ProgramsOfNamespace(space, {program});
    // The first id listed is the one returned.
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << program << " never started";
  // 0 comes only together with the failure above.
  return 0;
}

void ChannelUser::Start(const std::string& name, const fs::path& folder, const std::string& iniFile,
                        const std::string& programFolder,
                        std::optional<std::uint32_t> exchangeTimeoutMs) {
  name_ = name;
  state_ = folder / (name + ".state");
  command_ = folder / (name + ".command");
  // Writing the command before the launch means the program finds "idle" in place from its first
  // read.
  Command("idle");
  std::vector<std::string> arguments = {iniFile, programFolder, state_.string(), command_.string()};
  // The time-out is an optional fifth argument; without it the program gets four.
  if (exchangeTimeoutMs) arguments.push_back(std::to_string(*exchangeTimeoutMs));
  auto started = os::Process::Start(kChannelUserProgram, arguments);
  // A failed ASSERT returns from Start, leaving process_ invalid, so End and Kill then do nothing.
  ASSERT_TRUE(started);
  process_ = started.take();
}

void ChannelUser::Command(const std::string& command) const {
  const fs::path part = command_.string() + ".part";
  std::ofstream(part) << command << '\n';
  // The rename replaces the file in one step, so a reader sees either the old command or the new
  // one, whole.
  fs::rename(part, command_);
}

std::optional<std::string> ChannelUser::AwaitStep(const std::string& step) {
  const auto deadline = std::chrono::steady_clock::now() + kStepBound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream lines(StateText());
    for (std::string line; std::getline(lines, line);) {
      // rfind at position 0 is a prefix test, and the space keeps step "reset" from matching
      // "resetting"; "reset 00000000" yields "00000000".
      if (line.rfind(step + " ", 0) == 0) return line.substr(step.size() + 1);
    }
    // A 0 ms wait only checks; Signalled ends the poll at once instead of running to the bound.
    if (os::WaitForOne(process_, 0).kind == os::WaitKind::Signalled) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

void ChannelUser::End() {
  if (!process_.valid()) return;
  Command("exit");
  if (os::WaitForOne(process_, kUserEndBoundMs).kind != os::WaitKind::Signalled) {
    ADD_FAILURE() << name_ << " did not end when asked\n" << StateText();
    // Killed without the exit-code check, since there is no normal end to judge.
    Kill();
    return;
  }
  EXPECT_EQ(process_.exitCode(), std::optional<std::uint32_t>(0)) << name_ << " crashed\n"
                                                                   << StateText();
  process_.Close();
}

void ChannelUser::Kill() {
  if (!process_.valid()) return;
  ::kill(static_cast<pid_t>(process_.id()), SIGKILL);
  // Waiting after SIGKILL reaps the process before its handle is closed.
  os::WaitForOne(process_, kUserEndBoundMs);
  process_.Close();
}

std::string ChannelUser::StateText() const { return ReadText(state_); }

}  // namespace vantor::examples_test
