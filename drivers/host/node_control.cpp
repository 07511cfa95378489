/*
 * Carries out the "node" control command: it parses a bus name, a node id from 1 to 127 and a
 * subcommand, finds that CANopen node station on the bus and runs the subcommand against it.
 * RunNodeCommand checks the id and the command name before taking the pump's model access. It then
 * builds a Target holding the station, a name for answers and the words from the subcommand on.
 * Each handler checks its own word count and values, then reaches the node's object dictionary or
 * fault injection, or the drive, I/O module or handwheel gateway model behind it through a
 * dynamic_cast. Answers start with "ok" or "error: ".
 */
#include "drivers/host/node_control.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "drivers/host/object_value_text.h"
#include "platform/devhost/control_words.h"
#include "sim/canopen/node_station.h"
#include "sim/drives/drive_model.h"
#include "sim/drives/handwheel_gateway.h"
#include "sim/drives/io_module.h"

namespace vantor::host {

namespace {

using sim::canopen::NodeStation;
using Words = std::span<const std::string_view>;

// CANopen node ids; 0 is refused by RunNodeCommand as well.
constexpr unsigned kLargestNodeId = 127;
// The gateway's counter wraps at 16 bits and a drive reads the difference
// of two counts as signed: a longer turn at once would read backwards.
constexpr std::int32_t kLargestWheelTurn = 32767;
// Words echoed in an answer are cut to this and kept printable.
constexpr std::size_t kLongestEcho = 32;

// Keeps at most the first 32 bytes and turns any byte below 0x20 or at 0x7F and above into '?', so
// a multi-byte UTF-8 character becomes several '?'. A 40-byte word comes back as 32 characters
// followed by "...".
std::string Echo(std::string_view word) {
  std::string text;
  for (const char c : word.substr(0, kLongestEcho)) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte < 0x20 || byte >= 0x7F ? '?' : c;
  }
  if (word.size() > kLongestEcho) text += "...";
  return text;
}

// For example, index 0x6041 and subindex 0 give "0x6041:00"; the 16-byte buffer holds those 9
// characters and the terminator.
std::string ObjectName(std::uint16_t index, std::uint8_t subindex) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%04X:%02X", index, subindex);
  return text;
}

// The node a command addresses, with the words after its id.
struct Target {
  NodeStation& station;
  std::string name;  // "node 3 on can0", for answers
  // words[0] is the subcommand's name, so each handler's first argument is words[1].
  Words words;       // from the command's name on

  sim::canopen::CanopenNode& Node() { return station.Node(); }
  template <typename Device>
  Device* As() {
    // Null when the station's application is of another type or is null; callers then answer "is
    // not a ...".
    return dynamic_cast<Device*>(station.Application());
  }
  std::string Error(const std::string& why) const { return "error: " + name + " " + why; }
};

// Sets `on` even for a word that is neither "on" nor "off"; only the return value tells a bad word
// apart.
bool ParseOnOff(std::string_view word, bool& on) {
  on = word == "on";
  return on || word == "off";
}

// An existing entry of the target named by two words, or the answer why not.
const sim::canopen::ObjectEntry* FindObject(Target& target, std::string_view indexWord,
                                            std::string_view subindexWord, std::string& answer) {
  std::uint16_t index = 0;
  std::uint8_t subindex = 0;
  // Both numbers must fit their types (16 and 8 bits) before the dictionary is searched; on a
  // miss, the answer names both the node and the object.
  if (!devhost::ParseControlNumber(indexWord, index) ||
      !devhost::ParseControlNumber(subindexWord, subindex)) {
    answer = "error: an object is an index (16 bits) and a subindex (8 bits)";
    return nullptr;
  }
  const sim::canopen::ObjectEntry* entry = target.Node().Objects().Find(index, subindex);
  if (entry == nullptr) answer = target.Error("has no object " + ObjectName(index, subindex));
  return entry;
}

// ---- any node -----------------------------------------------------------------

std::string Read(Target& target) {
  if (target.words.size() != 3) return "error: read needs an index and a subindex";
  std::string answer;
  const auto* entry = FindObject(target, target.words[1], target.words[2], answer);
  if (entry == nullptr) return answer;
  // The refresh runs after the entry is found and before it is formatted, so the answer shows the
  // refreshed value.
  target.Node().RefreshReadings();
  return "ok " + FormatObjectValue(*entry);
}

// `text` is the rest of the line from the value on: a visible string may
// hold blanks.
std::string Write(Target& target, std::string_view text) {
  if (target.words.size() < 4) return "error: write needs an index, a subindex and a value";
  std::string answer;
  const auto* entry = FindObject(target, target.words[1], target.words[2], answer);
  if (entry == nullptr) return answer;
  const std::string object = ObjectName(entry->Key().index, entry->Key().subindex);
  // Any type other than a visible string must be the single word words[3]. A visible string keeps
  // the raw rest of the line, so "write 0x1008 0 two words" stores "two words", while the same
  // line for a numeric object is refused.
  if (entry->Type() != sim::canopen::DataType::kVisibleString) {
    if (target.words.size() != 4) return "error: " + object + " takes one value";
    text = target.words[3];
  }
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!ParseObjectValue(*entry, text, bytes, why)) return "error: " + object + " " + why;
  // The value can parse and still be refused by the dictionary; that gets an answer of its own.
  if (!target.Node().Objects().Set(entry->Key().index, entry->Key().subindex, bytes)) {
    return "error: " + object + " did not take the value";
  }
  return "ok";
}

std::string Fault(Target& target) {
  std::uint16_t code = 0;
  if (target.words.size() != 2 || !devhost::ParseControlNumber(target.words[1], code) ||
      code == 0) {
    // Code 0 means "no error" and would clear, not raise, a fault.
    return "error: fault needs an emergency code from 0x0001 to 0xFFFF";
  }
  // A drive takes the code through its own fault injection; any other node raises an emergency
  // carrying the generic error bit.
  if (auto* drive = target.As<sim::drives::DriveModel>()) {
    drive->InjectFault(code);
  } else {
    target.Node().RaiseEmergency(code, sim::canopen::emergency::kGenericErrorBit);
  }
  return "ok";
}

// The node's processing time for the requests it answers, from now on.
std::string AnswerDelay(Target& target) {
  constexpr std::uint32_t kLongestMicroseconds = 1000000;
  std::uint32_t shortest = 0;
  std::uint32_t longest = 0;
  const std::size_t count = target.words.size();
  // With one number, words[1] and words[count - 1] are the same word, so the delay is fixed; two
  // numbers give a range. For example, "answer-delay 200 500" sets 200000 to 500000 ns, and
  // "answer-delay 500 200" is refused.
  if ((count != 2 && count != 3) || !devhost::ParseControlNumber(target.words[1], shortest) ||
      !devhost::ParseControlNumber(target.words[count - 1], longest) ||
      shortest > kLongestMicroseconds || longest > kLongestMicroseconds || shortest > longest) {
    return "error: answer-delay needs microseconds up to 1000000, or a shortest and a longest";
  }
  target.Node().SetAnswerTime(shortest * sim::kNanosecondsPerMicrosecond,
                              longest * sim::kNanosecondsPerMicrosecond);
  return "ok";
}

std::string Silent(Target& target) {
  bool on = false;
  if (target.words.size() != 2 || !ParseOnOff(target.words[1], on)) {
    return "error: silent needs on or off";
  }
  // Silences every service of the node at once, unlike wrong-toggle, which only touches the SDO
  // service.
  target.Node().Faults().SilenceAll(on);
  return "ok";
}

// SDO segment answers carry the inverted toggle bit.
std::string WrongToggle(Target& target) {
  bool on = false;
  if (target.words.size() != 2 || !ParseOnOff(target.words[1], on)) {
    return "error: wrong-toggle needs on or off";
  }
  target.Node().Faults().For(sim::canopen::NodeService::kSdo).wrongToggle = on;
  return "ok";
}

std::string SdoAbort(Target& target) {
  if (target.words.size() != 4) {
    return "error: sdo-abort needs an index, a subindex and an abort code or off";
  }
  std::string answer;
  const auto* entry = FindObject(target, target.words[1], target.words[2], answer);
  if (entry == nullptr) return answer;
  sim::canopen::FaultInjection& faults = target.Node().Faults();
  // "off" clears the forced abort of that object. Any other word must be a nonzero 32-bit abort
  // code.
  if (target.words[3] == "off") {
    faults.ClearForcedAbort(entry->Key().index, entry->Key().subindex);
    return "ok";
  }
  std::uint32_t code = 0;
  if (!devhost::ParseControlNumber(target.words[3], code) || code == 0) {
    return "error: an abort code is a 32-bit number other than 0";
  }
  faults.ForceAbort(
      {entry->Key().index, entry->Key().subindex, static_cast<sim::canopen::SdoAbortCode>(code)});
  return "ok";
}

// ---- drives ---------------------------------------------------------------------

std::string FollowingError(Target& target) {
  if (target.words.size() != 1) return "error: following-error takes nothing";
  auto* drive = target.As<sim::drives::DriveModel>();
  if (drive == nullptr) return target.Error("is not a drive");
  drive->InjectFollowingError();
  return "ok";
}

std::string RefuseEnable(Target& target) {
  bool on = false;
  if (target.words.size() != 2 || !ParseOnOff(target.words[1], on)) {
    return "error: refuse-enable needs on or off";
  }
  auto* drive = target.As<sim::drives::DriveModel>();
  if (drive == nullptr) return target.Error("is not a drive");
  drive->SetEnableRefused(on);
  return "ok";
}

std::optional<sim::drives::DriveSwitch> ParseSwitch(std::string_view word) {
  if (word == "negative-limit") return sim::drives::DriveSwitch::kNegativeLimit;
  if (word == "positive-limit") return sim::drives::DriveSwitch::kPositiveLimit;
  if (word == "home") return sim::drives::DriveSwitch::kHome;
  return std::nullopt;
}

std::string Switch(Target& target) {
  const std::optional<sim::drives::DriveSwitch> which =
      target.words.size() == 3 ? ParseSwitch(target.words[1]) : std::nullopt;
  std::int32_t position = 0;
  // "none" removes the switch position. The drive itself refuses a position that would put its
  // negative limit at or above its positive limit.
  const bool none = target.words.size() == 3 && target.words[2] == "none";
  // words[2] is reached only when `which` is set, which needs exactly three words, so a short
  // command never reads past the end.
  if (!which || (!none && !devhost::ParseControlNumber(target.words[2], position))) {
    return "error: switch needs negative-limit, positive-limit or home and a 32-bit position or "
           "none";
  }
  auto* drive = target.As<sim::drives::DriveModel>();
  if (drive == nullptr) return target.Error("is not a drive");
  if (!drive->SetSwitchPosition(*which,
                                none ? std::nullopt : std::optional<std::int32_t>(position))) {
    return target.Error("would have its negative limit at or above its positive limit");
  }
  return "ok";
}

std::string Analogue(Target& target) {
  std::uint16_t value = 0;
  if (target.words.size() != 2 || !devhost::ParseControlNumber(target.words[1], value)) {
    return "error: analogue needs a 16-bit value";
  }
  auto* drive = target.As<sim::drives::DriveModel>();
  if (drive == nullptr) return target.Error("is not a drive");
  if (!drive->SetAnalogueValue(value)) return target.Error("has no A/D converter");
  return "ok";
}

// ---- I/O module and handwheel gateway ---------------------------------------------

// A drive's user inputs (bits 4 to 7 of its digital inputs).
std::string DriveInputs(Target& target, sim::drives::DriveModel& drive) {
  std::uint8_t value = 0;
  // Any bit outside the user-input mask is refused: 0x30 passes, 0x01 does not.
  if (!devhost::ParseControlNumber(target.words[1], value) ||
      (value & ~sim::drives::inputs::kUserInputsMask) != 0) {
    return "error: a drive's inputs are bits 4 to 7 (a value of 0x00 to 0xF0)";
  }
  drive.SetUserInputs(value);
  return "ok";
}

std::string Inputs(Target& target) {
  // Two words on a drive mean its user inputs. Otherwise the command needs an input byte and a
  // value for an I/O module, and a non-drive given two words gets the I/O usage answer.
  if (target.words.size() == 2) {
    if (auto* drive = target.As<sim::drives::DriveModel>()) return DriveInputs(target, *drive);
  }
  std::uint8_t byte = 0;
  std::uint8_t value = 0;
  if (target.words.size() != 3 || !devhost::ParseControlNumber(target.words[1], byte) ||
      byte >= sim::drives::kIoModuleBytes || !devhost::ParseControlNumber(target.words[2], value)) {
    return "error: inputs needs an input byte (0 or 1) and its 8-bit value";
  }
  auto* module = target.As<sim::drives::IoModule>();
  if (module == nullptr) return target.Error("is not an I/O module");
  module->SetInputs(byte, value);
  return "ok";
}

std::string Wheel(Target& target) {
  std::int32_t pulses = 0;
  if (target.words.size() != 2 || !devhost::ParseControlNumber(target.words[1], pulses) ||
      pulses > kLargestWheelTurn || pulses < -kLargestWheelTurn) {
    return "error: wheel needs pulses from -32767 to 32767";
  }
  auto* gateway = target.As<sim::drives::HandwheelGateway>();
  if (gateway == nullptr) return target.Error("is not a handwheel gateway");
  gateway->TurnWheel(pulses);
  return "ok";
}

std::string Buttons(Target& target) {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  if (target.words.size() != 3 || !devhost::ParseControlNumber(target.words[1], first) ||
      !devhost::ParseControlNumber(target.words[2], second)) {
    return "error: buttons needs two 8-bit values";
  }
  auto* gateway = target.As<sim::drives::HandwheelGateway>();
  if (gateway == nullptr) return target.Error("is not a handwheel gateway");
  gateway->PressButtons(first, second);
  return "ok";
}

std::optional<sim::drives::HandwheelKey> ParseKey(std::string_view word) {
  if (word == "f1") return sim::drives::HandwheelKey::kF1;
  if (word == "f2") return sim::drives::HandwheelKey::kF2;
  if (word == "latch") return sim::drives::HandwheelKey::kLatch;
  return std::nullopt;
}

std::string Key(Target& target) {
  const std::optional<sim::drives::HandwheelKey> key =
      target.words.size() == 3 ? ParseKey(target.words[1]) : std::nullopt;
  const bool pressed = target.words.size() == 3 && target.words[2] == "pressed";
  // `!key` is true for any count other than three, so words[2] is read only when it exists; any
  // word other than "pressed" or "released" gets the usage answer.
  if (!key || (!pressed && target.words[2] != "released")) {
    return "error: key needs f1, f2 or latch and pressed or released";
  }
  auto* gateway = target.As<sim::drives::HandwheelGateway>();
  if (gateway == nullptr) return target.Error("is not a handwheel gateway");
  gateway->PressKey(*key, pressed);
  return "ok";
}

// ---- dispatch -------------------------------------------------------------------

struct NodeCommand {
  std::string_view name;
  std::string (*run)(Target& target);
};

// Searched by exact name. "write" is absent because it needs the raw rest of the line and is run
// separately in RunNodeCommand.
constexpr NodeCommand kNodeCommands[] = {
    {"read", &Read},
    {"fault", &Fault},
    {"silent", &Silent},
    {"answer-delay", &AnswerDelay},
    {"sdo-abort", &SdoAbort},
    {"wrong-toggle", &WrongToggle},
    {"following-error", &FollowingError},
    {"refuse-enable", &RefuseEnable},
    {"switch", &Switch},
    {"analogue", &Analogue},
    {"inputs", &Inputs},
    {"wheel", &Wheel},
    {"buttons", &Buttons},
    {"key", &Key},
};

// Returns the first station on the bus that is a NodeStation with this id; stations of other kinds
// are skipped.
NodeStation* FindNode(sim::CanBus& bus, unsigned id) {
  for (sim::CanStation* station : bus.Stations()) {
    auto* node = dynamic_cast<NodeStation*>(station);
    if (node != nullptr && node->Node().Id() == id) return node;
  }
  return nullptr;
}

}  // namespace

std::string RunNodeCommand(SimulatedMachine& machine, std::string_view arguments) {
  const std::vector<std::string_view> words = devhost::ControlWords(arguments);
  if (words.size() < 3) return "error: node needs a bus, a node id and a command";
  unsigned id = 0;
  if (!devhost::ParseControlNumber(words[1], id) || id == 0 || id > kLargestNodeId) {
    return "error: a node id runs from 1 to 127";
  }
  const std::string_view name = words[2];
  const NodeCommand* command = nullptr;
  for (const NodeCommand& candidate : kNodeCommands) {
    if (candidate.name == name) command = &candidate;
  }
  // An unknown name is answered before the model access is taken, with the name cut and made
  // printable by Echo.
  if (command == nullptr && name != "write") {
    return "error: no node command " + Echo(name) +
            " (read, write, fault, silent, sdo-abort, wrong-toggle, following-error, refuse-enable, "
            "switch, analogue, inputs, wheel, buttons, key)";
  }

  SimulationPump::ModelAccess access(machine.Pump());
  sim::CanBus* bus = machine.Models().FindBus(std::string(words[0]));
  if (bus == nullptr) return "error: no bus " + Echo(words[0]);
  NodeStation* station = FindNode(*bus, id);
  if (station == nullptr) return "error: no node " + std::to_string(id) + " on " + bus->Name();
  // subspan(2) starts at the command name, which matches what the handlers expect in
  // Target::words.
  Target target{*station, "node " + std::to_string(id) + " on " + bus->Name(),
                Words(words).subspan(2)};
  if (command != nullptr) return command->run(target);
  // A visible string runs to the end of the line, blanks and all.
  const std::string_view value =
      words.size() > 5
          ? arguments.substr(static_cast<std::size_t>(words[5].data() - arguments.data()))
          : std::string_view{};
  return Write(target, value);
}

}  // namespace vantor::host
