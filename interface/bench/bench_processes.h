// Processes of the benchmarks that run the real chain: a program started
// quietly, reaped within a bound, and the runtime folder of a namespace.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vantor::interface_bench {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts `arguments[0]` with its output thrown away, with the variables of
// `environment` set in its environment.
pid_t Spawn(const std::vector<std::string>& arguments, const Environment& environment = {});

// Reaps the child, killing it when it outlives `limit`.
void Reap(pid_t child, std::chrono::milliseconds limit);

// Where the named objects and the driver host's sockets of `nameSpace` live.
std::string RuntimeFolder(const std::string& nameSpace);

}  // namespace vantor::interface_bench
