// Processes of the benchmarks that run the real chain: a program started
// quietly, reaped within a bound, and the runtime folder of a namespace.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantor::interface_bench {

// Starts `arguments[0]` with its output thrown away.
pid_t Spawn(const std::vector<std::string>& arguments);

// Reaps the child, killing it when it outlives `limit`.
void Reap(pid_t child, std::chrono::milliseconds limit);

// Where the named objects and the driver host's sockets of `nameSpace` live.
std::string RuntimeFolder(const std::string& nameSpace);

}  // namespace vantor::interface_bench
