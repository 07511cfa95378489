// The driver host that fault_drill runs its machine on: started from the
// drill's own folder in the drill's namespace, disturbed through its control
// endpoint, killed as a crash would end it, and started again. This is the
// drill's only way into the machine apart from the interface library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/process.h"

namespace vantor::examples {

class DrillDevhost {
 public:
  // `machine`: a machine description file, or empty for the default machine;
  // `extraArguments` follow it (a frame log, for instance).
  DrillDevhost(std::string program, std::string machine,
               std::vector<std::string> extraArguments = {});
  DrillDevhost(const DrillDevhost&) = delete;
  DrillDevhost& operator=(const DrillDevhost&) = delete;
  // Asks a driver host still running to end.
  ~DrillDevhost();

  // Starts it and waits (bounded) until its control endpoint answers. False,
  // with `why` set, when another driver host already serves the namespace,
  // the program cannot start or it ends or stays mute at start.
  bool Start(std::string& why);
  // Kills it outright, as a crash would, and waits for its end.
  void Kill();
  // Asks it to end (SIGTERM), then kills it when it does not end in time.
  void Stop();
  bool running() const { return process_.valid(); }
  std::uint32_t processId() const { return process_.id(); }

  // One line to the control endpoint and its answer ("ok ...", "error: ..."),
  // or "no answer: <why>" when the endpoint cannot be reached or stays mute.
  std::string Command(const std::string& line) const;

 private:
  std::string program_;
  std::string machine_;
  std::vector<std::string> extraArguments_;
  os::Process process_;
};

}  // namespace vantor::examples
