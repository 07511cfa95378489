// Applications of channel 1 (the channel_user program) driven by a test:
// each is started from an initialisation file and a program folder, told
// what to do through its command file and read back through its state file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/process.h"

namespace vantor::examples_test {

class ChannelUser {
 public:
  ChannelUser() = default;
  ChannelUser(const ChannelUser&) = delete;
  ChannelUser& operator=(const ChannelUser&) = delete;
  ~ChannelUser() { Kill(); }

  // Starts it idle; its files lie in `folder`, named after `name`. With
  // `exchangeTimeoutMs` its start record carries that time-out in place of
  // the file's.
  void Start(const std::string& name, const std::filesystem::path& folder,
             const std::string& iniFile, const std::string& programFolder,
             std::optional<std::uint32_t> exchangeTimeoutMs = std::nullopt);
  // Written whole and renamed, so the user never reads half a command.
  void Command(const std::string& command) const;
  // The code after the first state line that starts with `step`, or nothing
  // when the user ended or a generous bound passed without one.
  std::optional<std::string> AwaitStep(const std::string& step);
  // Leaves when asked and ends without a crash (test failures otherwise).
  void End();
  // Killed outright, as a crash would; harmless when not running.
  void Kill();

  std::string StateText() const;
  bool running() const { return process_.valid(); }
  os::Process& process() { return process_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  os::Process process_;
  std::filesystem::path state_;
  std::filesystem::path command_;
};

// The first process named `program` of the namespace to appear (its id),
// or 0 with a test failure when none appears within a generous bound.
int AwaitProgramOfNamespace(const std::string& space, const std::string& program);

// The library's success code as the users write it.
std::string SuccessText();

}  // namespace vantor::examples_test
