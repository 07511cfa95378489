// Reading and writing an object of any size on a CANopen node, built from
// single SDO request/answer exchanges: expedited and segmented download,
// expedited and segmented upload, and the abort frame. The exchanges come
// from an `SdoExchanger`, so the protocol runs the same over the kernel's
// SDO area and over a scripted exchange.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/status_code.h"

namespace vantor::interface {

inline constexpr std::size_t kSdoFrameBytes = 8;
using SdoFrameBytes = std::array<std::uint8_t, kSdoFrameBytes>;

// What one exchange brought back: the kernel's result (0x09130000 when the
// node answered), the time it took and the answer's eight bytes (zero
// beyond what the node sent).
struct SdoExchangeOutcome {
  common::StatusCode result = common::kKernelSuccess;
  std::uint32_t timeUsed = 0;
  SdoFrameBytes answer{};
};

// Sends one request frame (at most eight bytes) and returns the answer.
class SdoExchanger {
 public:
  virtual ~SdoExchanger() = default;
  virtual SdoExchangeOutcome Exchange(std::span<const std::uint8_t> request) = 0;
};

enum class TransferDirection { Download, Upload };

struct DomainTransferJob {
  TransferDirection direction = TransferDirection::Upload;
  std::uint16_t index = 0;
  std::uint8_t subIndex = 0;
  // Download: the bytes to write. Upload: the buffer to fill.
  std::span<std::uint8_t> data;
  // Out: bytes written or delivered, the abort code the node sent (0 when
  // none) and the time of all exchanges.
  std::uint32_t transferred = 0;
  std::uint32_t abortCode = 0;
  std::uint32_t timeUsed = 0;
};

// Runs the whole transfer: 0x09140000 when done; 0xC9130007 for an abort
// received or a wrong answer (wrong kind, object, toggle or size);
// 0xC914000F when the upload did not fit the buffer (what fits is
// delivered); 0xC9140006 for a download of nothing; any other code is a
// failed exchange's.
[[nodiscard]] common::StatusCode RunDomainTransfer(DomainTransferJob& job, SdoExchanger& exchanger);

}  // namespace vantor::interface
