// What a DS402 drive's statusword and limit-switch inputs say about the
// drive, as the kernel's drive evaluation and the library's diagnosis both
// read them.
#pragma once

#include <cstdint>

namespace vantor::common {

struct StatuswordChecks {
  bool negativeLimitFree = true;    // input bit 0 clear
  bool positiveLimitFree = true;    // input bit 1 clear
  bool operationEnabled = false;    // state "operation enabled"
  bool notSwitchOnDisabled = true;  // state not "switch on disabled"
  bool noFaultReaction = true;      // state not "fault reaction active"
  bool amplifierEnabled = true;     // bit 4 clear
  bool noWarning = true;            // bit 7 clear: no current-limit warning
  bool mainVoltage = true;          // bit 8 clear
  bool noFollowingError = true;     // bit 13 clear
  bool targetReached = false;       // bit 10
  bool fault = false;               // bit 3
};

namespace statusword {
inline constexpr std::uint16_t kStateMask = 0x6F;
inline constexpr std::uint16_t kOperationEnabled = 0x27;
inline constexpr std::uint16_t kSwitchOnDisabled = 0x60;
inline constexpr std::uint16_t kFaultReactionActive = 0x0F;
inline constexpr std::uint16_t kFaultReactionActiveQuickStop = 0x2F;
inline constexpr std::uint16_t kFaultBit = 1u << 3;
inline constexpr std::uint16_t kBit4 = 1u << 4;
inline constexpr std::uint16_t kWarningBit = 1u << 7;
inline constexpr std::uint16_t kBit8 = 1u << 8;
inline constexpr std::uint16_t kTargetReachedBit = 1u << 10;
inline constexpr std::uint16_t kFollowingErrorBit = 1u << 13;
// The limit switches, in the cyclic input byte and in 0x60FD alike.
inline constexpr std::uint32_t kNegativeLimitInput = 1u << 0;
inline constexpr std::uint32_t kPositiveLimitInput = 1u << 1;
}  // namespace statusword

constexpr StatuswordChecks CheckStatusword(std::uint16_t sw, std::uint32_t inputs) noexcept {
  namespace s = statusword;
  const std::uint16_t state = sw & s::kStateMask;
  StatuswordChecks checks;
  checks.negativeLimitFree = (inputs & s::kNegativeLimitInput) == 0;
  checks.positiveLimitFree = (inputs & s::kPositiveLimitInput) == 0;
  checks.operationEnabled = state == s::kOperationEnabled;
  checks.notSwitchOnDisabled = state != s::kSwitchOnDisabled;
  checks.noFaultReaction =
      state != s::kFaultReactionActive && state != s::kFaultReactionActiveQuickStop;
  checks.amplifierEnabled = (sw & s::kBit4) == 0;
  checks.noWarning = (sw & s::kWarningBit) == 0;
  checks.mainVoltage = (sw & s::kBit8) == 0;
  checks.noFollowingError = (sw & s::kFollowingErrorBit) == 0;
  checks.targetReached = (sw & s::kTargetReachedBit) != 0;
  checks.fault = (sw & s::kFaultBit) != 0;
  return checks;
}

}  // namespace vantor::common
