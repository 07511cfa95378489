/*
 * Reads a drive's JSON node options into DriveConfig and DriveBehaviour, checking each value and
 * returning false with a one-line error at the first problem. Integers may be JSON numbers or
 * decimal or hex strings; ReadInteger parses them, and the int32, uint32 and node-id readers wrap
 * it with their own ranges and messages. Options left out keep the values already in the
 * structures, so callers set defaults before parsing. Rules across several fields are checked only
 * after every single option was read, and staged values are copied in last. DriveOptionNames gives
 * the full set of names these readers and the servo and behaviour parsers take.
 */
#include "sim/drives/drive_config.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace vantor::sim::drives {

namespace {

using nlohmann::json;

// An integer option: a JSON number, or a string in decimal or "0x"
// hexadecimal, as everywhere in a machine description. Absent: true and
// `value` untouched; malformed or outside [minimum, maximum]: false.
bool ReadInteger(const json& options, const char* key, std::int64_t minimum, std::int64_t maximum,
                 std::optional<std::int64_t>& value) {
  const auto found = options.find(key);
  // A null value counts as absent here, unlike in ReadBool.
  if (found == options.end() || found->is_null()) return true;
  std::optional<std::int64_t> parsed;
  // Only integer JSON numbers; a float such as 1.5 or a bool leaves parsed empty and fails.
  if (found->is_number_integer()) {
    parsed = found->get<std::int64_t>();
  } else if (found->is_string()) {
    std::string_view text = found->get_ref<const std::string&>();
    bool negative = false;
    // The sign is taken off before the prefix, so "-0x10" reads as -16.
    if (!text.empty() && text.front() == '-') {
      negative = true;
      text.remove_prefix(1);
    }
    int base = 10;
    // size > 2 keeps a bare "0x" from being taken as hex; it then fails in base 10, because
    // from_chars stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      text.remove_prefix(2);
    }
    std::int64_t number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // Empty text and trailing characters both fail: "12ab" parses 12 but does not reach the end.
    if (!text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size()) {
      parsed = negative ? -number : number;
    }
  }
  // On any failure value is left as it was.
  if (!parsed || *parsed < minimum || *parsed > maximum) return false;
  value = parsed;
  return true;
}

bool ReadInt32(const json& options, const char* key, std::optional<std::int32_t>& value,
               std::string& error) {
  std::optional<std::int64_t> parsed;
  if (!ReadInteger(options, key, std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max(), parsed)) {
    error = std::string("option '") + key + "' must be a signed 32-bit integer";
    return false;
  }
  // The range check has already made the cast exact; when the option is absent value is untouched.
  if (parsed) value = static_cast<std::int32_t>(*parsed);
  return true;
}

bool ReadBool(const json& options, const char* key, bool& value, std::string& error) {
  const auto found = options.find(key);
  if (found == options.end()) return true;
  // Only true or false; 1, "yes" or null are refused.
  if (!found->is_boolean()) {
    error = std::string("option '") + key + "' must be true or false";
    return false;
  }
  value = found->get<bool>();
  return true;
}

}  // namespace

bool ReadUnsigned32Option(const json& options, const char* key,
                          std::optional<std::uint32_t>& value, std::string& error) {
  std::optional<std::int64_t> parsed;
  // The whole uint32 range fits in int64, so ReadInteger checks it exactly.
  if (!ReadInteger(options, key, 0, std::numeric_limits<std::uint32_t>::max(), parsed)) {
    error = std::string("option '") + key + "' must be an unsigned 32-bit integer";
    return false;
  }
  if (parsed) value = static_cast<std::uint32_t>(*parsed);
  return true;
}

std::optional<DriveVariant> ParseDriveVariant(std::string_view name) {
  // Exact, case-sensitive match; any other text gives nullopt.
  if (name == "standard") return DriveVariant::kStandard;
  if (name == "compact") return DriveVariant::kCompact;
  if (name == "dual") return DriveVariant::kDual;
  return std::nullopt;
}

std::string_view ModuleText(DriveVariant variant) {
  switch (variant) {
    case DriveVariant::kStandard:
      return "ZEB11 K905 01.60.03 servo";
    case DriveVariant::kCompact:
      return "PWK 01.41.00.01";
    case DriveVariant::kDual:
      return "ZEB22/ZEB44 K905 01.62.00 dual power stage, two axis firmware build 2026";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

const std::set<std::string, std::less<>>& DriveOptionNames() {
  // Built once on first call, joining the drive's own names with the behaviour and servo names;
  // std::less<> lets callers look up a string_view without making a string.
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> all = {"variant",
                                              "negative_limit",
                                              "positive_limit",
                                              "home_switch",
                                              "index_spacing",
                                              "index_offset",
                                              "start_position",
                                              "reports_gantry_phases",
                                              "gantry_pdo_homing",
                                              "gantry_master",
                                              "reports_homed_state",
                                              "position_factor_numerator",
                                              "position_factor_divisor",
                                              "max_acceleration"};
    all.insert(DriveBehaviourOptionNames().begin(), DriveBehaviourOptionNames().end());
    all.insert(ServoOptionNames().begin(), ServoOptionNames().end());
    return all;
  }();
  return names;
}

const std::set<std::string, std::less<>>& DriveBehaviourOptionNames() {
  static const std::set<std::string, std::less<>> names = {
      "quick_stop_option_code", "missed_sync_limit", "enable_from_ready_to_switch_on"};
  return names;
}

bool IsSupportedQuickStopOptionCode(std::int64_t code) {
  // Only these four codes pass; 3, 4 and every other value are refused.
  return code == 1 || code == 2 || code == 5 || code == 6;
}

bool ParseDriveBehaviour(const json& options, DriveBehaviour& behaviour, std::string& error) {
  // Starting from the current values means an absent option keeps its default.
  std::optional<std::int32_t> quickStop = behaviour.quickStopOptionCode;
  std::optional<std::int32_t> missedSyncs = static_cast<std::int32_t>(behaviour.missedSyncLimit);
  // The && chain stops at the first failing reader, whose message stays in error;
  // enableFromReadyToSwitchOn is written directly and may already be changed when a later step
  // fails.
  const bool ok = ReadInt32(options, "quick_stop_option_code", quickStop, error) &&
                  ReadInt32(options, "missed_sync_limit", missedSyncs, error) &&
                  ReadBool(options, "enable_from_ready_to_switch_on",
                           behaviour.enableFromReadyToSwitchOn, error);
  if (!ok) return false;
  if (!IsSupportedQuickStopOptionCode(*quickStop)) {
    error = "option 'quick_stop_option_code' must be 1, 2, 5 or 6";
    return false;
  }
  // Zero and negative numbers are refused, so the cast below to uint32 keeps the value.
  if (*missedSyncs <= 0) {
    error = "option 'missed_sync_limit' must be above 0";
    return false;
  }
  behaviour.quickStopOptionCode = static_cast<std::int16_t>(*quickStop);
  behaviour.missedSyncLimit = static_cast<std::uint32_t>(*missedSyncs);
  return true;
}

bool ParseDriveConfig(const json& options, DriveConfig& config, std::string& error) {
  // No options at all: every default stands.
  if (options.is_null()) return true;
  if (!options.is_object()) {
    error = "node options must be a JSON object";
    return false;
  }
  if (const auto found = options.find("variant"); found != options.end()) {
    // A variant that is not a string, such as 1, gets the same error as an unknown name.
    const auto variant =
        found->is_string() ? ParseDriveVariant(found->get_ref<const std::string&>()) : std::nullopt;
    if (!variant) {
      error = "option 'variant' must be \"standard\", \"compact\" or \"dual\"";
      return false;
    }
    config.variant = *variant;
  }
  // Staged copies: the real fields change only once every check below passes; ReadInt32 only ever
  // assigns values, so these stay engaged and the dereferences below hold.
  std::optional<std::int32_t> spacing = config.indexSpacing;
  std::optional<std::int32_t> offset = config.indexOffset;
  std::optional<std::int32_t> start = config.startPosition;
  std::optional<std::int32_t> numerator = static_cast<std::int32_t>(config.positionFactorNumerator);
  std::optional<std::int32_t> divisor = static_cast<std::int32_t>(config.positionFactorDivisor);
  std::optional<std::int32_t> acceleration = static_cast<std::int32_t>(config.maxAcceleration);
  // The chain's order decides which error is reported when several options are bad.
  const bool ok = ReadInt32(options, "negative_limit", config.negativeLimit, error) &&
                  ReadInt32(options, "positive_limit", config.positiveLimit, error) &&
                  ReadInt32(options, "home_switch", config.homeSwitch, error) &&
                  ReadInt32(options, "index_spacing", spacing, error) &&
                  ReadInt32(options, "index_offset", offset, error) &&
                  ReadInt32(options, "start_position", start, error) &&
                  ReadBool(options, "reports_gantry_phases", config.reportsGantryPhases, error) &&
                  ReadBool(options, "gantry_pdo_homing", config.gantryPdoHoming, error) &&
                  ReadBool(options, "reports_homed_state", config.reportsHomedState, error) &&
                  ReadInt32(options, "position_factor_numerator", numerator, error) &&
                  ReadInt32(options, "position_factor_divisor", divisor, error) &&
                  ReadInt32(options, "max_acceleration", acceleration, error) &&
                  ParseDriveBehaviour(options, config.behaviour, error) &&
                  ParseServoParameters(options, config.servo, error);
  if (!ok) return false;
  std::optional<std::int64_t> master;
  // Read with ReadInteger directly to get the 1..127 range and its own message; when absent,
  // gantryMaster is left as it was.
  if (!ReadInteger(options, "gantry_master", 1, 127, master)) {
    error = "option 'gantry_master' must be a node id from 1 to 127";
    return false;
  }
  if (master) config.gantryMaster = static_cast<std::uint8_t>(*master);
  if (*spacing <= 0) {
    error = "option 'index_spacing' must be above 0";
    return false;
  }
  if (*numerator <= 0 || *divisor <= 0) {
    error = "options 'position_factor_numerator' and 'position_factor_divisor' must be above 0";
    return false;
  }
  if (*acceleration <= 0) {
    error = "option 'max_acceleration' must be above 0";
    return false;
  }
  // Checked only when both limits are given; equal limits, say 100 and 100, are refused as well.
  if (config.negativeLimit && config.positiveLimit &&
      *config.negativeLimit >= *config.positiveLimit) {
    error = "option 'negative_limit' must lie below 'positive_limit'";
    return false;
  }
  // Reached only with every check passed.
  config.indexSpacing = *spacing;
  config.indexOffset = *offset;
  config.startPosition = *start;
  config.positionFactorNumerator = static_cast<std::uint32_t>(*numerator);
  config.positionFactorDivisor = static_cast<std::uint32_t>(*divisor);
  config.maxAcceleration = static_cast<std::uint32_t>(*acceleration);
  return true;
}

}  // namespace vantor::sim::drives
