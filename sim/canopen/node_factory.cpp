/*
 * Turns a kind name, a node id and a JSON options object into a NodeStation. CreateNodeFromEntry
 * reads and strips "node_id" and "kind" from an entry and calls CreateNode. CreateNode finds the
 * kind in a process-wide table guarded by a mutex and checks every option key against the common
 * set and the kind's own set. It then fills NodeOptions and the bit time, builds the station, lets
 * the kind's build function shape it, and last removes the objects listed as absent. Any failure
 * returns a NodeCreation whose station stays null and whose error holds the reason.
 */
#include "sim/canopen/node_factory.h"

#include <charconv>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantor::sim::canopen {

namespace {

using nlohmann::json;

// The starting rate while parsing. When options are given, the bit time becomes 1000000000 / rate,
// so 1000 ns at this rate. Null options return before that and keep kDefaultBitTime.
constexpr std::uint64_t kDefaultBitRate = 1000000;
constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;

// Keys every kind accepts. A key in neither this set nor the kind's own set makes
// ParseCommonOptions fail.
const std::set<std::string, std::less<>> kCommonOptions = {
    "boot_time_ms",
    "bit_rate",
    "short_expedited_upload",
    "short_sdo_requests",
    "pdo_changes_while_valid",
    "device_type",
    "vendor_id",
    "product_code",
    "revision",
    "serial_number",
    "device_name",
    "hardware_version",
    "software_version",
    "guard_time_ms",
    "life_time_factor",
    "absent_objects",
    "answer_time_min_us",
    "answer_time_max_us",
    "answer_time_seed",
};

// A node of a machine takes this long to answer a request unless its
// description says otherwise.
constexpr std::uint64_t kDefaultAnswerTimeMinUs = 200;
// CreateNode converts these to nanoseconds: 200 and 800 us become 200000 and 800000.
constexpr std::uint64_t kDefaultAnswerTimeMaxUs = 800;
// A second is far past any device's processing time.
constexpr std::uint64_t kLongestAnswerTimeUs = 1000000;

// One "absent_objects" entry; without a subindex the whole index is removed.
struct AbsentObject {
  std::uint16_t index = 0;
  std::optional<std::uint8_t> subindex;
};

// Everything parsed from the options before the station exists.
struct ParsedOptions {
  NodeOptions node;
  SimTime bitTime = kDefaultBitTime;
  std::vector<AbsentObject> absent;
};

// Only the whole text counts. Empty text, overflow, a sign or any trailing character gives
// nullopt; for example "12a" in base 10 stops at 'a', so ptr is not at the end.
std::optional<std::uint64_t> ParseNumber(std::string_view text, int base) {
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> ParseHex(std::string_view text) { return ParseNumber(text, 16); }
std::optional<std::uint64_t> ParseDecimal(std::string_view text) { return ParseNumber(text, 10); }

// An unsigned option no larger than `maximum`: a JSON number, or a string
// in decimal or "0x" hexadecimal, as everywhere in a machine description.
bool ReadUnsigned(const json& options, const char* key, std::uint64_t maximum, std::uint64_t& value,
                  std::string& error) {
  const auto found = options.find(key);
  // A missing key succeeds and leaves value as it was, so callers preload the default.
  if (found == options.end()) return true;
  std::optional<std::uint64_t> parsed;
  if (found->is_number_unsigned()) {
    parsed = found->get<std::uint64_t>();
  } else if (found->is_number_integer()) {
    const auto number = found->get<std::int64_t>();
    if (number >= 0) parsed = static_cast<std::uint64_t>(number);
  } else if (found->is_string()) {
    const std::string_view text = found->get_ref<const std::string&>();
    // The prefix needs at least one digit after it: "0x10" gives 16, while "0x" alone goes to the
    // decimal parse and fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      parsed = ParseHex(text.substr(2));
    } else {
      parsed = ParseDecimal(text);
    }
  }
  // value is written only on success; on failure error names the key and the bound.
  if (!parsed || *parsed > maximum) {
    error = std::string("option '") + key + "' must be an unsigned integer up to " +
            std::to_string(maximum);
    return false;
  }
  value = *parsed;
  return true;
}

bool ReadText(const json& options, const char* key, std::string& value, std::string& error) {
  const auto found = options.find(key);
  // As in ReadUnsigned, a missing key keeps the preloaded value.
  if (found == options.end()) return true;
  if (!found->is_string()) {
    error = std::string("option '") + key + "' must be a string";
    return false;
  }
  value = found->get<std::string>();
  return true;
}

bool ReadSwitch(const json& options, const char* key, bool& value, std::string& error) {
  const auto found = options.find(key);
  // Only a JSON boolean is accepted; 0, 1 or "true" fail.
  if (found == options.end()) return true;
  if (!found->is_boolean()) {
    error = std::string("option '") + key + "' must be true or false";
    return false;
  }
  value = found->get<bool>();
  return true;
}

bool ReadAbsentObjects(const json& options, std::vector<AbsentObject>& absent, std::string& error) {
  const auto found = options.find("absent_objects");
  if (found == options.end()) return true;
  const std::string message =
      "option 'absent_objects' must be an array of \"IIII\" or \"IIII:SS\" (hexadecimal)";
  if (!found->is_array()) {
    error = message;
    return false;
  }
  for (const json& item : *found) {
    if (!item.is_string()) {
      error = message;
      return false;
    }
    const std::string_view text = item.get_ref<const std::string&>();
    // Without a colon, npos makes substr keep the whole text as the index.
    const std::size_t colon = text.find(':');
    const auto index = ParseHex(text.substr(0, colon));
    AbsentObject object;
    // A leading colon, a non-hex index or one above FFFF is rejected; "2000:01" gives index 0x2000
    // and subindex 0x01.
    if (!index || *index > 0xFFFF || colon == 0) {
      error = message;
      return false;
    }
    object.index = static_cast<std::uint16_t>(*index);
    if (colon != std::string_view::npos) {
      // "2000:" leaves empty subindex text, which ParseHex rejects.
      const auto sub = ParseHex(text.substr(colon + 1));
      if (!sub || *sub > 0xFF) {
        error = message;
        return false;
      }
      object.subindex = static_cast<std::uint8_t>(*sub);
    }
    absent.push_back(object);
  }
  return true;
}

// The generic kind adds nothing to the core node; its option set is empty, so only common keys
// pass the check.
bool BuildGenericNode(NodeStation& /*station*/, const json& /*options*/, std::string& /*error*/) {
  return true;
}

// A deque, so that a kind found under the lock stays where it is while
// later registrations append: kinds are never changed or removed.
struct KindTable {
  // "generic" is placed first at construction, so it precedes every registered kind.
  KindTable() { kinds.push_back({"generic", {}, &BuildGenericNode}); }
  std::mutex mutex;
  std::deque<NodeKindDefinition> kinds;
};

KindTable& Kinds() {
  // A function-local static: built once, on first use.
  static KindTable table;
  return table;
}

// A linear search by exact name. The returned pointer stays usable after the lock is released
// because deque push_back never moves existing elements.
const NodeKindDefinition* FindKind(std::string_view name) {
  KindTable& table = Kinds();
  const std::lock_guard lock(table.mutex);
  for (const NodeKindDefinition& kind : table.kinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

bool ParseCommonOptions(const json& options, const NodeKindDefinition& kind, ParsedOptions& parsed,
                        std::string& error) {
  // Null means no options were given; any other non-object value is an error.
  if (!options.is_null() && !options.is_object()) {
    error = "node options must be a JSON object";
    return false;
  }
  // Returning here keeps every value CreateNode preset, including kDefaultBitTime.
  if (options.is_null()) return true;
  // All keys are checked before any is read, so an unknown key is reported first. The kind's own
  // keys are only checked by name here; their values are left to build.
  for (const auto& item : options.items()) {
    if (!kCommonOptions.contains(item.key()) && !kind.options.contains(item.key())) {
      error = "unknown node option '" + item.key() + "'";
      return false;
    }
  }
  constexpr auto kU32 = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t bootTimeMs = 0;
  std::uint64_t bitRate = kDefaultBitRate;
  // Locals start from the preset values so that a missing option keeps its default; answer times
  // go back to microseconds (200000 ns gives 200).
  std::uint64_t guardTime = parsed.node.guarding.guardTimeMs;
  std::uint64_t lifeTimeFactor = parsed.node.guarding.lifeTimeFactor;
  NodeIdentity& identity = parsed.node.identity;
  std::uint64_t deviceType = identity.deviceType;
  std::uint64_t vendorId = identity.vendorId;
  std::uint64_t productCode = identity.productCode;
  std::uint64_t revision = identity.revision;
  std::uint64_t serialNumber = identity.serialNumber;
  std::uint64_t answerMinUs = parsed.node.answerTime.minimum / kNanosecondsPerMicrosecond;
  std::uint64_t answerMaxUs = parsed.node.answerTime.maximum / kNanosecondsPerMicrosecond;
  std::uint64_t answerSeed = parsed.node.answerTime.seed;
  // A day of boot time is far past any device; it keeps the sums in range.
  const bool ok = ReadUnsigned(options, "boot_time_ms", 86400000, bootTimeMs, error) &&
                  ReadUnsigned(options, "bit_rate", 1000000, bitRate, error) &&
                  ReadUnsigned(options, "guard_time_ms", 0xFFFF, guardTime, error) &&
                  ReadUnsigned(options, "life_time_factor", 0xFF, lifeTimeFactor, error) &&
                  ReadUnsigned(options, "device_type", kU32, deviceType, error) &&
                  ReadUnsigned(options, "vendor_id", kU32, vendorId, error) &&
                  ReadUnsigned(options, "product_code", kU32, productCode, error) &&
                  ReadUnsigned(options, "revision", kU32, revision, error) &&
                  ReadUnsigned(options, "serial_number", kU32, serialNumber, error) &&
                  ReadText(options, "device_name", identity.deviceName, error) &&
                  ReadText(options, "hardware_version", identity.hardwareVersion, error) &&
                  ReadText(options, "software_version", identity.softwareVersion, error) &&
                  ReadAbsentObjects(options, parsed.absent, error) &&
                  ReadUnsigned(options, "answer_time_min_us", kLongestAnswerTimeUs, answerMinUs,
                               error) &&
                  ReadUnsigned(options, "answer_time_max_us", kLongestAnswerTimeUs, answerMaxUs,
                               error) &&
                  ReadUnsigned(options, "answer_time_seed", kU32, answerSeed, error);
  // The && chain stops at the first failing read, so error holds only that option's message.
  if (!ok) return false;
  // Checked after both reads, so the final pair must be ordered: giving only a maximum of 100
  // against the default minimum of 200 fails.
  if (answerMinUs > answerMaxUs) {
    error = "option 'answer_time_min_us' must not lie above 'answer_time_max_us'";
    return false;
  }
  // A zero rate would divide by zero in the bit time below.
  if (bitRate == 0) {
    error = "option 'bit_rate' must be above 0";
    return false;
  }
  if (!ReadSwitch(options, "short_expedited_upload", parsed.node.shortExpeditedUpload, error) ||
      !ReadSwitch(options, "short_sdo_requests", parsed.node.shortSdoRequests, error) ||
      !ReadSwitch(options, "pdo_changes_while_valid", parsed.node.pdoChangesWhileValid, error)) {
    return false;
  }
  // At the 86400000 ms bound this is 8.64e13 ns, well inside 64 bits.
  parsed.node.bootTime = bootTimeMs * kNanosecondsPerMillisecond;
  parsed.node.answerTime.minimum = answerMinUs * kNanosecondsPerMicrosecond;
  parsed.node.answerTime.maximum = answerMaxUs * kNanosecondsPerMicrosecond;
  parsed.node.answerTime.seed = answerSeed;
  // Integer division: 125000 bit/s gives 8000 ns, 300000 gives 3333 ns (truncated).
  parsed.bitTime = kNanosecondsPerSecond / bitRate;
  // Every cast keeps its value, since ReadUnsigned bounded each number to its target type.
  parsed.node.guarding.guardTimeMs = static_cast<std::uint16_t>(guardTime);
  parsed.node.guarding.lifeTimeFactor = static_cast<std::uint8_t>(lifeTimeFactor);
  identity.deviceType = static_cast<std::uint32_t>(deviceType);
  identity.vendorId = static_cast<std::uint32_t>(vendorId);
  identity.productCode = static_cast<std::uint32_t>(productCode);
  identity.revision = static_cast<std::uint32_t>(revision);
  identity.serialNumber = static_cast<std::uint32_t>(serialNumber);
  return true;
}

void RemoveAbsentObjects(ObjectDictionary& dictionary, const std::vector<AbsentObject>& absent) {
  for (const AbsentObject& object : absent) {
    if (object.subindex) {
      dictionary.Remove(object.index, *object.subindex);
    } else {
      dictionary.RemoveIndex(object.index);
    }
  }
}

}  // namespace

// An empty name, a null build or a taken name is refused. The duplicate check and the append share
// one lock, so two registrations of the same name cannot both succeed.
bool RegisterNodeKind(NodeKindDefinition kind) {
  if (kind.name.empty() || kind.build == nullptr) return false;
  KindTable& table = Kinds();
  const std::lock_guard lock(table.mutex);
  for (const NodeKindDefinition& known : table.kinds) {
    if (known.name == kind.name) return false;
  }
  table.kinds.push_back(std::move(kind));
  return true;
}

NodeCreation CreateNode(std::string_view kindName, unsigned nodeId, const nlohmann::json& options) {
  NodeCreation creation;
  const NodeKindDefinition* kind = FindKind(kindName);
  if (kind == nullptr) {
    creation.error = "unknown node kind '" + std::string(kindName) + "'";
    return creation;
  }
  // An id failing IsValidNodeId is refused before any option is read.
  if (!IsValidNodeId(nodeId)) {
    creation.error = "node id " + std::to_string(nodeId) + " is outside 1..127";
    return creation;
  }
  ParsedOptions parsed;
  parsed.node.nodeId = static_cast<NodeId>(nodeId);
  // Each node draws its own sequence unless the description gives a seed.
  parsed.node.answerTime = {kDefaultAnswerTimeMinUs * kNanosecondsPerMicrosecond,
                            kDefaultAnswerTimeMaxUs * kNanosecondsPerMicrosecond, nodeId};
  // Options are parsed over presets: the node id, and an answer time of 200 to 800 us seeded by
  // the node id, so nodes without answer_time_seed get different seeds.
  if (!ParseCommonOptions(options, *kind, parsed, creation.error)) return creation;

  // The station is built from the common options; build then receives the full options JSON,
  // common keys included.
  auto station = std::make_unique<NodeStation>(parsed.node, parsed.bitTime);
  // On a build failure the station is discarded with creation.
  if (!kind->build(*station, options, creation.error)) {
    // The description's author always learns why.
    if (creation.error.empty()) {
      creation.error = "node kind '" + kind->name + "' refused its options";
    }
    return creation;
  }
  // Last, so that a variant can also leave out objects its kind adds.
  RemoveAbsentObjects(station->Node().Objects(), parsed.absent);
  creation.station = std::move(station);
  return creation;
}

// Requires an object with "node_id"; the remaining keys become the options.
NodeCreation CreateNodeFromEntry(std::string_view kind, const nlohmann::json& entry) {
  NodeCreation creation;
  if (!entry.is_object()) {
    creation.error = "a node entry must be a JSON object";
    return creation;
  }
  std::uint64_t nodeId = 0;
  // Needed because ReadUnsigned treats a missing key as success and would leave the id at 0.
  if (!entry.contains("node_id")) {
    creation.error = "option 'node_id' is missing";
    return creation;
  }
  // An id of 0 passes this bound and is left to CreateNode's id check.
  if (!ReadUnsigned(entry, "node_id", kMaxNodeId, nodeId, creation.error)) return creation;
  // "kind" and "node_id" are removed so that they do not trip the unknown-option check; erasing an
  // absent key does nothing.
  json options = entry;
  options.erase("kind");
  options.erase("node_id");
  return CreateNode(kind, static_cast<unsigned>(nodeId), options);
}

// The views point into strings held by the deque, whose elements are never moved or removed.
std::vector<std::string_view> NodeKindNames() {
  KindTable& table = Kinds();
  const std::lock_guard lock(table.mutex);
  std::vector<std::string_view> names;
  for (const NodeKindDefinition& kind : table.kinds) names.push_back(kind.name);
  return names;
}

}  // namespace vantor::sim::canopen
