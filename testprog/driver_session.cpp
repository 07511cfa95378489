/*
 * Wraps one device handle and turns each driver request into a fixed-size IO control call whose
 * answer becomes a German result text. Every public request builds its input bytes and calls Send,
 * either directly or through StatusRequest. Send zeroes the output, calls the handle, and takes a
 * little-endian 32-bit status from the offset the request table gives for that control code. The
 * flags behind the menu check marks change only when a request returns the success status. Open
 * must come first; until then, every request returns the no-device text.
 */
#include "testprog/driver_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/driver_requests.h"
#include "common/status_code.h"
#include "testprog/input_helpers.h"
#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

// In the C++ literal this is the four characters \\.\, the Win32 device-namespace prefix put
// before the bare device name.
constexpr std::string_view kSysExtension = ".SYS";
constexpr std::string_view kDevicePrefix = "\\\\.\\";

// Writes at most 63 characters plus the terminator, so longer output is cut off. `format` must
// take exactly one double.
std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

}  // namespace

// The suffix is compared after upper-casing, so ".sys" in any case is accepted. For example,
// "can.sys" becomes "CAN.SYS", the last '.' is at 3, and the result is "CAN". "a.b.sys" gives
// "A.B", "can" gives "CAN", and "can." or "can.vxd" give nothing.
std::optional<std::string> DriverDeviceName(std::string_view entered) {
  std::string name(entered);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  if (std::string_view(name).substr(dot) != kSysExtension) return std::nullopt;
  name.resize(dot);
  return name;
}

std::string LatencyText(const common::LatencyRecord& answer) {
  namespace field = common::latency_record;
  const std::uint32_t status = answer.Get(field::kStatus);
  if (status != common::kDriverSuccess) return DriverStatusText(status);
  const std::uint64_t frequency = answer.Get(field::kCounterFrequency);
  // A zero frequency would divide by zero in every conversion below, so it is refused with its own
  // text.
  if (frequency == 0) return std::string(kBadFrequencyText);
  const auto seconds = [frequency](std::uint32_t ticks) {
    // Counter ticks become seconds by dividing by the counter frequency. For example, 1000 ticks
    // at 1000000 Hz gives 0.001000000.
    return static_cast<double>(ticks) / static_cast<double>(frequency);
  };
  // The cycle time comes in microseconds.
  constexpr double kSecondsPerMicrosecond = 0.000001;
  std::string text = "Gewünschte Interruptperiode [s]: ";
  // A cycle of 1000 microseconds is shown as 0.001000000.
  text += Formatted("%.9f ", answer.Get(field::kCycleMicroseconds) * kSecondsPerMicrosecond);
  text += "\n\rLatenzzeit [s] der Interrupts: ";
  text += Formatted("Min. = %.9f ", seconds(answer.Get(field::kInterruptIntervalMin)));
  text += Formatted("Max. = %.9f", seconds(answer.Get(field::kInterruptIntervalMax)));
  text += "\n\rLatenzzeit [s] der Dpc        : ";
  text += Formatted("Min. = %.9f ", seconds(answer.Get(field::kCompletionIntervalMin)));
  text += Formatted("Max. = %.9f", seconds(answer.Get(field::kCompletionIntervalMax)));
  return text;
}

std::string RunTimeText(const common::RunTimeRecord& answer) {
  namespace field = common::run_time_record;
  const std::uint32_t status = answer.Get(field::kStatus);
  if (status != common::kDriverSuccess) return DriverStatusText(status);
  const std::uint64_t frequency = answer.Get(field::kCounterFrequency);
  if (frequency == 0) return std::string(kBadFrequencyText);
  // Uses the same tick-to-seconds division as LatencyText: 5000000 ticks at 1000000 Hz is shown as
  // 5.000000000.
  return Formatted(
      "Laufzeit [s] seit dem Treiberstart = %.9f",
      static_cast<double>(answer.Get(field::kTicksSinceStart)) / static_cast<double>(frequency));
}

std::string DriverSession::Open(std::string_view enteredName) {
  const auto name = DriverDeviceName(enteredName);
  // A refused extension returns before any open, leaving the current handle untouched.
  if (!name) return std::string(kBadExtensionText);
  auto opened = os::DeviceHandle::Open(std::string(kDevicePrefix) + *name);
  if (opened.error != os::DeviceOpenError::kNone || !opened.handle.valid()) {
    return std::string(kOpenFailedText);
  }
  // Only a successful open replaces handle_. claimed_ is reset, while runActive_ and
  // watchdogEnabled_ keep their values.
  handle_ = std::move(opened.handle);
  claimed_ = false;
  return std::string(kOpenedText);
}

std::string DriverSession::Close() {
  if (!handle_.valid()) return DeviceFailureText(DeviceFailure::kNoneOpen);
  handle_.Close();
  // The handle is reset to the default one, so valid() and IsOpen() report closed. Only claimed_
  // is cleared with it.
  handle_ = os::DeviceHandle();
  claimed_ = false;
  return std::string(kClosedText);
}

DriverAnswer DriverSession::Send(std::uint32_t controlCode, std::span<const std::uint8_t> input,
                                 std::span<std::uint8_t> output) {
  // The output is zeroed before any early return, so a failed request never leaves stale bytes in
  // the caller's record.
  std::fill(output.begin(), output.end(), std::uint8_t{0});
  DriverAnswer answer;
  if (!handle_.valid()) {
    answer.failureText = DeviceFailureText(DeviceFailure::kNoneOpen);
    return answer;
  }
  const auto result = handle_.Control(controlCode, input, output);
  if (!os::IoSucceeded(result.status)) {
    answer.failureText = DeviceFailureText(DeviceFailure::kRequestFailed, result.status);
    return answer;
  }
  const auto* request = common::FindDriverRequest(controlCode);
  // The answer counts as delivered only when every byte the caller expected came back and the
  // request table has this code, a status word, and an offset that fits. For example, a 4-byte
  // output needs statusOffset 0.
  if (result.bytesReturned < output.size() || request == nullptr || !request->HasStatusWord() ||
      request->statusOffset + 4 > output.size()) {
    answer.failureText = DeviceFailureText(DeviceFailure::kShortAnswer);
    return answer;
  }
  const std::size_t at = request->statusOffset;
  // Little-endian: the bytes 00 00 10 09 at the offset give 0x09100000.
  answer.status = static_cast<std::uint32_t>(output[at]) |
                  (static_cast<std::uint32_t>(output[at + 1]) << 8) |
                  (static_cast<std::uint32_t>(output[at + 2]) << 16) |
                  (static_cast<std::uint32_t>(output[at + 3]) << 24);
  answer.delivered = true;
  return answer;
}

std::string DriverSession::StatusRequest(std::uint32_t controlCode,
                                         std::span<const std::uint8_t> input, bool* state,
                                         bool valueOnSuccess) {
  // The output is only the four status bytes, so these requests must have a status offset of 0 in
  // the table; any other offset makes Send report a short answer.
  std::uint8_t output[4];
  const auto answer = Send(controlCode, input, output);
  if (!answer.delivered) return answer.failureText;
  // A non-success status leaves the flag unchanged, and its text is still returned. A null
  // `state`, as for the port write, updates nothing.
  if (answer.status == common::kDriverSuccess && state != nullptr) *state = valueOnSuccess;
  return DriverStatusText(answer.status);
}

std::string DriverSession::Claim() {
  // claimed_ becomes true only on success, and Release clears it the same way.
  return StatusRequest(common::IOCTL_CAN_CLAIM, {}, &claimed_, true);
}
std::string DriverSession::Release() {
  return StatusRequest(common::IOCTL_CAN_RELEASE, {}, &claimed_, false);
}
std::string DriverSession::StartRun(const common::RunRecord& run) {
  // The whole run record, kRunRecordSize bytes, is sent. On success the run-active flag that
  // drives the Start and Stop marks is set.
  return StatusRequest(common::IOCTL_CAN_START_RUN,
                       std::span<const std::uint8_t>(run.ReadData(), common::kRunRecordSize),
                       &runActive_, true);
}
std::string DriverSession::StopRun() {
  return StatusRequest(common::IOCTL_CAN_STOP_RUN, {}, &runActive_, false);
}
std::string DriverSession::EnableWatchdog() {
  return StatusRequest(common::IOCTL_CAN_WATCHDOG_ENABLE, {}, &watchdogEnabled_, true);
}
std::string DriverSession::DisableWatchdog() {
  return StatusRequest(common::IOCTL_CAN_WATCHDOG_DISABLE, {}, &watchdogEnabled_, false);
}

std::string DriverSession::RunTime() {
  common::RunTimeRecord record;
  const auto answer = Send(common::IOCTL_CAN_GET_RUN_TIME, {},
                           std::span<std::uint8_t>(record.WriteData(), common::kRunTimeRecordSize));
  // Send has already read the status, but RunTimeText reads it again from the record's own status
  // field.
  return answer.delivered ? RunTimeText(record) : answer.failureText;
}

std::string DriverSession::Latency() {
  common::LatencyRecord record;
  const auto answer = Send(common::IOCTL_CAN_GET_LATENCY_TIME, {},
                           std::span<std::uint8_t>(record.WriteData(), common::kLatencyRecordSize));
  return answer.delivered ? LatencyText(record) : answer.failureText;
}

std::string DriverSession::DynamicPortIn(std::uint16_t address) {
  // The address goes low byte first: 0x1234 is sent as 34 12.
  const std::uint8_t input[common::kDynPortInInputSize] = {
      static_cast<std::uint8_t>(address & 0xFFu), static_cast<std::uint8_t>(address >> 8)};
  std::uint8_t output[common::kDynPortInOutputSize];
  const auto answer = Send(common::IOCTL_CAN_DYN_PORT_IN, input, output);
  if (!answer.delivered) return answer.failureText;
  if (answer.status != common::kDriverSuccess) return DriverStatusText(answer.status);
  // Only the first answer byte is shown, in binary.
  return std::string(kInputValuePrefix) + FormatBinaryByte(output[0]);
}

std::string DriverSession::DynamicPortOut(std::uint16_t address, std::uint8_t value) {
  // The input layout is value, 0, address low byte, address high byte. For example, 0xA5 to 0x1234
  // is sent as A5 00 34 12.
  const std::uint8_t input[common::kDynPortOutSize] = {value, 0,
                                                       static_cast<std::uint8_t>(address & 0xFFu),
                                                       static_cast<std::uint8_t>(address >> 8)};
  return StatusRequest(common::IOCTL_CAN_DYN_PORT_OUT, input, nullptr, false);
}

std::string DriverSession::ReportStaticPorts(PortTable& table) {
  common::StaticPortTable record;
  PortTableToBytes(table,
                   std::span<std::uint8_t, kPortTableBytes>(record.WriteData(), kPortTableBytes));
  // The input is a copy so that the same record can take the answer without changing the bytes
  // being sent.
  const common::StaticPortTable input = record;
  const auto answer =
      Send(common::IOCTL_CAN_STA_PORT_REPORT,
           std::span<const std::uint8_t>(input.ReadData(), common::kStaticPortTableSize),
           std::span<std::uint8_t>(record.WriteData(), common::kStaticPortTableSize));
  if (!answer.delivered) return answer.failureText;
  // The table is overwritten from the answer whenever it is delivered, even when the status is not
  // success.
  table = PortTableFromBytes(
      std::span<const std::uint8_t, kPortTableBytes>(record.ReadData(), kPortTableBytes));
  return DriverStatusText(answer.status);
}

DriverAnswer DriverSession::StaticPortConfiguration(PortTable& table) {
  common::StaticPortTable record;
  const auto answer =
      Send(common::IOCTL_CAN_STA_PORT_GET_CON, {},
           std::span<std::uint8_t>(record.WriteData(), common::kStaticPortTableSize));
  // The table is refreshed only on delivery, and the caller checks the status. A failed request
  // leaves the caller's table as it was.
  if (answer.delivered) {
    table = PortTableFromBytes(
        std::span<const std::uint8_t, kPortTableBytes>(record.ReadData(), kPortTableBytes));
  }
  return answer;
}

DriverAnswer DriverSession::AccessStaticPorts(AccessSlots& access) {
  common::StaticPortAccess record;
  AccessSlotsToBytes(
      access, std::span<std::uint8_t, kAccessSlotsBytes>(record.WriteData(), kAccessSlotsBytes));
  const common::StaticPortAccess input = record;
  const auto answer =
      Send(common::IOCTL_CAN_STA_PORT_ACCESS,
           std::span<const std::uint8_t>(input.ReadData(), common::kStaticPortAccessSize),
           std::span<std::uint8_t>(record.WriteData(), common::kStaticPortAccessSize));
  if (answer.delivered) {
    // As with the configuration, the slots are replaced by the driver's answer whenever it is
    // delivered, so the caller must keep its own copy of the entries.
    access = AccessSlotsFromBytes(
        std::span<const std::uint8_t, kAccessSlotsBytes>(record.ReadData(), kAccessSlotsBytes));
  }
  return answer;
}

}  // namespace vantor::testprog
