/*
 * Registers control endpoint commands that read and disturb the simulated machine: the frame log,
 * simulated time, test-port writes, bus faults, parallel-adapter switches and node commands. Each
 * command that touches models takes a SimulationPump::ModelAccess on the machine's pump, then
 * finds its bus, port or adapter by name in machine.Models(). Argument checks that need no model
 * mostly come before that access is taken. Disturbances answer "ok" or "error: <why>". The
 * registered lambdas capture the machine and frame log by reference.
 */
#include "drivers/host/machine_control.h"
#include "drivers/host/node_control.h"
#include "platform/devhost/control_words.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::host {

namespace {

// Counts that a test may ask for at once; more is a typing slip.
constexpr unsigned kMaxInjectedFaults = 1000000;
// The largest 11-bit CAN identifier; a larger value in an error-frames fault is refused.
constexpr unsigned kLargestIdentifier = 0x7FF;

// Takes the words <bus> <fault> <count> [identifier]. The count is checked against
// kMaxInjectedFaults for every fault kind, before the bus is looked up. For example, "can0
// error-frames 3 0x100" passes count 3 and identifier 0x100, while "can0 no-ack 3 0x100" gets the
// usage answer because no-ack takes exactly three words.
std::string BusFault(SimulatedMachine& machine, std::string_view arguments) {
  const auto words = devhost::ControlWords(arguments);
  unsigned count = 0;
  if (words.size() < 3 || !devhost::ParseControlNumber(words[2], count) ||
      count > kMaxInjectedFaults) {
    return "error: bus-fault needs a bus, a fault and a count";
  }
  SimulationPump::ModelAccess access(machine.Pump());
  sim::CanBus* bus = machine.Models().FindBus(std::string(words[0]));
  if (bus == nullptr) return "error: no bus " + std::string(words[0]);
  // With three words the identifier stays empty; a fourth word must parse and be at most 0x7FF.
  if (words[1] == "error-frames" && words.size() <= 4) {
    std::optional<std::uint16_t> identifier;
    if (words.size() == 4) {
      unsigned value = 0;
      if (!devhost::ParseControlNumber(words[3], value) || value > kLargestIdentifier) {
        return "error: bad identifier";
      }
      identifier = static_cast<std::uint16_t>(value);
    }
    bus->InjectErrorFrames(count, identifier);
    return "ok";
  }
  if (words[1] == "no-ack" && words.size() == 3) {
    bus->SuppressAcknowledge(count);
    return "ok";
  }
  return "error: bus-fault takes error-frames <count> [<identifier>] or no-ack <count>";
}

// "<port> on|off": `change` gets the adapter on that port and whether "on"
// was asked.
template <typename Change>
std::string SwitchAdapter(SimulatedMachine& machine, std::string_view command,
                          std::string_view arguments, Change change) {
  const auto words = devhost::ControlWords(arguments);
  if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
    return "error: " + std::string(command) + " needs a port and on or off";
  }
  // Validation is done before this point, so a malformed command never takes the model access.
  SimulationPump::ModelAccess access(machine.Pump());
  sim::ParallelCanAdapter* adapter = machine.Models().FindParallelAdapter(std::string(words[0]));
  if (adapter == nullptr) return "error: no adapter on " + std::string(words[0]);
  // `change` runs while the model access is still held.
  change(*adapter, words[1] == "on");
  return "ok";
}

// Answers one "<time> 0x<value>" line per write, oldest as the port lists them; a port with no
// writes answers an empty string, not "ok".
std::string TestPortWrites(SimulatedMachine& machine, std::string_view arguments) {
  std::uint16_t address = 0;
  if (!devhost::ParseControlNumber(arguments, address)) return "error: test-port needs an address";
  SimulationPump::ModelAccess access(machine.Pump());
  const sim::TestPort* port = machine.Models().FindTestPort(address);
  if (port == nullptr) return "error: no test port at " + std::string(arguments);
  std::string text;
  for (const sim::TestPort::Write& write : port->Writes()) {
    char value[8];
    std::snprintf(value, sizeof(value), "0x%02x", write.value);
    text += std::to_string(write.time) + " " + value + "\n";
  }
  return text;
}

}  // namespace

void AddMachineControlCommands(devhost::DriverHost& host, SimulatedMachine& machine,
                               FrameLog& frames) {
  {
    // A scope of its own, so the access ends before the commands are registered; every bus writes
    // to the same frame log stream.
    SimulationPump::ModelAccess access(machine.Pump());
    for (const auto& bus : machine.Models().Buses()) bus->SetLog(&frames.Stream());
  }
  host.AddControlCommand("frame-log", [&frames](std::string_view arguments) -> std::string {
    if (!arguments.empty()) return "error: frame-log takes nothing";
    std::string text;
    // Take empties the kept lines, so a second frame-log read only shows frames logged since the
    // first.
    for (const std::string& line : frames.Take()) text += line + "\n";
    return text;
  });
  host.AddControlCommand("sim-now", [&machine](std::string_view) {
    SimulationPump::ModelAccess access(machine.Pump());
    return std::to_string(machine.Models().Sim().Now());
  });
  host.AddControlCommand("test-port", [&machine](std::string_view arguments) {
    return TestPortWrites(machine, arguments);
  });
  host.AddControlCommand(
      "bus-fault", [&machine](std::string_view arguments) { return BusFault(machine, arguments); });
  host.AddControlCommand("adapter-stuck", [&machine](std::string_view arguments) {
    return SwitchAdapter(machine, "adapter-stuck", arguments,
                         [](sim::ParallelCanAdapter& adapter, bool on) {
                           adapter.SetStuckNotReady(on);
                         });
  });
  host.AddControlCommand("adapter-tick", [&machine](std::string_view arguments) {
    return SwitchAdapter(machine, "adapter-tick", arguments,
                         [](sim::ParallelCanAdapter& adapter, bool on) {
                           // The command names the line's state, while the model names its cut:
                           // "on" restores the line, so SetTickLineCut receives the inverse.
                           adapter.SetTickLineCut(!on);
                         });
  });
  // Parsing, lookup and model access for node commands are done in RunNodeCommand.
  host.AddControlCommand("node", [&machine](std::string_view arguments) {
    return RunNodeCommand(machine, arguments);
  });
}

}  // namespace vantor::host
