// The two rows of drive status flags that the kernel keeps per node.
//
// The cycle evaluates every drive answer into a current row; a failed check
// also clears the flag in the latched row, where it stays until the reset.
// Each row holds 14 flags, 1 meaning "good", in the order the complete status
// shows them, then the drive error number and the start word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantor::kernel {

// Flags in row order, by name; each comment begins with the flag's short
// letter (flag D is Homed).
enum class StatusFlag : std::uint8_t {
  Started,                // A - started: no NMT, answer or drive error
  RequestsSent,           // B - the node's request frames are sent
  AnswersReceived,        // C - the node's answer frames arrive
  NoFaultReaction,        // I - no fault reaction
  OperationEnabled,       // G - operation enabled
  NotSwitchOnDisabled,    // H - not switch-on-disabled
  AmplifierEnabled,       // J - amplifier enabled
  NoCurrentLimitWarning,  // K - no current-limit warning
  MainVoltagePresent,     // L - main voltage present
  PositiveLimitFree,      // F - positive hardware limit switch free
  NegativeLimitFree,      // E - negative hardware limit switch free
  Homed,                  // D - homed, position valid
  NoFollowingError,       // M - no following error
  RunEnabled,             // N - run enable: parameters written
};
inline constexpr std::size_t kStatusFlagCount = 14;

struct NodeStatusRow {
  std::array<std::uint32_t, kStatusFlagCount> flags{};
  std::int16_t driveErrorNumber = 0;
  std::array<std::uint8_t, 2> spare{};
  std::uint32_t startWord = 0;

  constexpr bool Has(StatusFlag flag) const noexcept {
    return flags[static_cast<std::size_t>(flag)] != 0;
  }
  constexpr void Set(StatusFlag flag, bool good) noexcept {
    flags[static_cast<std::size_t>(flag)] = good ? 1u : 0u;
  }
  constexpr void SetAll(bool good) noexcept { flags.fill(good ? 1u : 0u); }
};
static_assert(sizeof(NodeStatusRow) == 64, "14 flags, error number, two bytes, start word");
static_assert(offsetof(NodeStatusRow, driveErrorNumber) == 56);
static_assert(offsetof(NodeStatusRow, startWord) == 60);

}  // namespace vantor::kernel
