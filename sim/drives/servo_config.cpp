/*
 * Reads the servo options of a machine description's JSON into ServoParameters. kv and the
 * friction deceleration are written straight into the structure as each is read. The lag, window
 * and time-out are read into locals and copied in only after every check has passed. So a failed
 * parse may already have changed kv or friction, but never the other three.
 */
#include "sim/drives/servo_config.h"

#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "sim/drives/drive_config.h"

namespace vantor::sim::drives {

namespace {

using nlohmann::json;

// A number above 0 (integer or not); absent: true and `value` untouched.
bool ReadPositiveNumber(const json& options, const char* key, double& value, std::string& error) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return true;
  // A non-number becomes 0, so strings and bools fail the same check as 0 or negatives.
  const double number = found->is_number() ? found->get<double>() : 0.0;
  // The negated comparison also rejects NaN, and isfinite rejects infinities.
  if (!(number > 0.0) || !std::isfinite(number)) {
    error = std::string("option '") + key + "' must be a number above 0";
    return false;
  }
  value = number;
  return true;
}

constexpr double kSecondsPerMillisecond = 1e-3;

}  // namespace

const std::set<std::string, std::less<>>& ServoOptionNames() {
  static const std::set<std::string, std::less<>> names = {
      "kv", "velocity_lag_ms", "friction_deceleration", "following_error_window",
      "following_error_time_out_ms"};
  return names;
}

bool ParseServoParameters(const json& options, ServoParameters& servo, std::string& error) {
  // The lag is given in milliseconds: the default 0.002 s starts as 2, and a given 5 ends as 0.005
  // s.
  double lagMs = servo.loop.velocityLagSeconds / kSecondsPerMillisecond;
  // Both start from the current fields; the checks run on these copies before the fields are
  // written.
  std::optional<std::uint32_t> window = servo.followingErrorWindow;
  std::optional<std::uint32_t> timeOut = servo.followingErrorTimeOutMs;
  if (!ReadPositiveNumber(options, "kv", servo.loop.kv, error) ||
      !ReadPositiveNumber(options, "velocity_lag_ms", lagMs, error) ||
      !ReadPositiveNumber(options, "friction_deceleration", servo.loop.frictionDeceleration,
                          error) ||
      !ReadUnsigned32Option(options, "following_error_window", window, error) ||
      !ReadUnsigned32Option(options, "following_error_time_out_ms", timeOut, error)) {
    return false;
  }
  // The 32-bit reader allows values up to 4294967295, but the field is 16 bits, so 65536 fails
  // here.
  if (*timeOut > std::numeric_limits<std::uint16_t>::max()) {
    error = "option 'following_error_time_out_ms' must be an unsigned 16-bit integer";
    return false;
  }
  servo.loop.velocityLagSeconds = lagMs * kSecondsPerMillisecond;
  servo.followingErrorWindow = *window;
  servo.followingErrorTimeOutMs = static_cast<std::uint16_t>(*timeOut);
  return true;
}

}  // namespace vantor::sim::drives
