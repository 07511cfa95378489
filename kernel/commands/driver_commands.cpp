/*
 * Runs the driver commands on the server thread. Each handler copies its input fields from the
 * communication block payload into a fixed-size byte record and sends it through RunDriverRequest
 * on kernel.driverLink. On success it copies the answer's fields back into the payload. Every path
 * writes the block's result word and returns KeepServing. Only the latency handler tests the CAN
 * state first, and it converts counter ticks to microseconds before it answers.
 */
#include "kernel/commands/driver_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/driver_records.h"
#include "common/driver_requests.h"
#include "kernel/data/kernel_guards.h"

namespace vantor::kernel {

namespace cb = common::communication_block;

namespace {

// What a request reports when the driver wrote no status word of its own.
constexpr common::StatusCode kNoDriverAnswer = common::kKernelDriverMissing;

void WriteResult(Kernel& kernel, common::StatusCode result) {
  kernel.Block().Set(cb::kResult, result);
}

// One request on the synchronous handle. The status word in `output` is
// preset to an error first, so a request that fails without writing it
// never reports what an earlier request left there.
template <std::size_t OutputSize>
[[nodiscard]] common::StatusCode RunDriverRequest(Kernel& kernel, std::uint32_t requestCode,
                                                  std::span<const std::uint8_t> input,
                                                  common::ByteRecord<OutputSize>& output,
                                                  std::size_t statusOffset) {
  output.template Store<std::uint32_t>(statusOffset, kNoDriverAnswer);
  // The driver writes its answer into the bytes of `output`. When the send itself fails, its code
  // is returned and the status word is not read.
  const auto sent = kernel.driverLink->DeviceRequest(requestCode, input, output.MutableBytes());
  if (sent != common::kKernelSuccess) return sent;
  const auto status = output.template Load<std::uint32_t>(statusOffset);
  // A status word that cannot be loaded counts as kNoDriverAnswer. Either way the driver's word
  // goes through KernelResultFromDriver, so the caller always gets a kernel status code.
  return common::KernelResultFromDriver(status.value_or(kNoDriverAnswer));
}

AfterCommand RunStatusOnlyRequest(Kernel& kernel, std::uint32_t requestCode,
                                  std::span<const std::uint8_t> input) {
  // Four bytes hold just the status word at offset 0; these requests return nothing else.
  common::ByteRecord<4> answer;
  WriteResult(kernel, RunDriverRequest(kernel, requestCode, input, answer, 0));
  return AfterCommand::KeepServing;
}

}  // namespace

AfterCommand HandleClaimDevice(Kernel& kernel) {
  return RunStatusOnlyRequest(kernel, common::IOCTL_CAN_CLAIM, {});
}

AfterCommand HandleReleaseDevice(Kernel& kernel) {
  return RunStatusOnlyRequest(kernel, common::IOCTL_CAN_RELEASE, {});
}

AfterCommand HandleDynPortIn(Kernel& kernel) {
  auto block = kernel.Block();
  common::ByteRecord<common::kDynPortInInputSize> input;
  // The port is the 16-bit value at payload byte 2; payload byte 0 is left for the answer.
  input.Set(common::dyn_port_in::kPort, *block.Load<std::uint16_t>(cb::PayloadAt(2)));
  common::ByteRecord<common::kDynPortInOutputSize> output;
  const auto result = RunDriverRequest(kernel, common::IOCTL_CAN_DYN_PORT_IN, input.Bytes(), output,
                                       common::dyn_port_in::kStatus.kOffset);
  if (result == common::kKernelSuccess) {
    // Only a successful request overwrites payload byte 0 with the port value. After a failure the
    // payload keeps what the client sent.
    block.Store<std::uint8_t>(cb::kPayloadOffset, output.Get(common::dyn_port_in::kValue));
  }
  WriteResult(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleDynPortOut(Kernel& kernel) {
  auto block = kernel.Block();
  common::ByteRecord<common::kDynPortOutSize> input;
  // The value travels in the low byte of the first 16-bit word.
  input.Set(common::dyn_port_out::kValue, *block.Load<std::uint8_t>(cb::kPayloadOffset));
  // The port comes from payload byte 2, as in HandleDynPortIn.
  input.Set(common::dyn_port_out::kPort, *block.Load<std::uint16_t>(cb::PayloadAt(2)));
  // The output record is separate from the input, and only its status word is read back.
  common::ByteRecord<common::kDynPortOutSize> output;
  WriteResult(kernel, RunDriverRequest(kernel, common::IOCTL_CAN_DYN_PORT_OUT, input.Bytes(),
                                       output, common::dyn_port_out::kStatus.kOffset));
  return AfterCommand::KeepServing;
}

AfterCommand HandleStaPortReport(Kernel& kernel) {
  namespace spt = common::static_port_table;
  auto block = kernel.Block();
  common::StaticPortTable table;
  // Copies slot by slot, because the payload and the table each place a slot by their own offsets.
  // For example, slot 2 is read from kPayloadOffset + 2 * kSlotSize and written at
  // spt::SlotOffset(2). Each slot contributes only its kind byte and its 16-bit port.
  for (std::size_t slot = 0; slot < common::kStaticPortSlotCount; ++slot) {
    const std::size_t from = cb::kPayloadOffset + slot * spt::kSlotSize;
    table.Store<std::uint8_t>(spt::SlotOffset(slot) + spt::kSlotKind,
                              *block.Load<std::uint8_t>(from + spt::kSlotKind));
    table.Store<std::uint16_t>(spt::SlotOffset(slot) + spt::kSlotPort,
                               *block.Load<std::uint16_t>(from + spt::kSlotPort));
  }
  // Only the answer's status word is used; the payload is not changed by this command.
  common::StaticPortTable answer;
  WriteResult(kernel, RunDriverRequest(kernel, common::IOCTL_CAN_STA_PORT_REPORT, table.Bytes(),
                                       answer, spt::kStatus.kOffset));
  return AfterCommand::KeepServing;
}

AfterCommand HandleStaPortAccess(Kernel& kernel) {
  namespace spa = common::static_port_access;
  // The whole slot area moves as one block of bytes, with no per-field copy.
  constexpr std::size_t kSlotBytes = spa::kSlotSize * common::kStaticPortSlotCount;
  auto block = kernel.Block();
  common::StaticPortAccess access;
  std::array<std::uint8_t, kSlotBytes> slots{};
  block.CopyOut(cb::kPayloadOffset, slots);
  // The payload's slots land at offset 0 of the access record.
  access.CopyIn(0, slots);
  common::StaticPortAccess answer;
  const auto result = RunDriverRequest(kernel, common::IOCTL_CAN_STA_PORT_ACCESS, access.Bytes(),
                                       answer, spa::kStatus.kOffset);
  if (result == common::kKernelSuccess) {
    // On success the driver's slots are copied back over the payload. A failed request leaves the
    // payload as the client sent it.
    answer.CopyOut(0, slots);
    block.CopyIn(cb::kPayloadOffset, slots);
  }
  WriteResult(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleStaPortGetCon(Kernel& kernel) {
  namespace spt = common::static_port_table;
  auto block = kernel.Block();
  common::StaticPortTable answer;
  const auto result = RunDriverRequest(kernel, common::IOCTL_CAN_STA_PORT_GET_CON, {}, answer,
                                       spt::kStatus.kOffset);
  if (result == common::kKernelSuccess) {
    // This is the reverse of HandleStaPortReport's loop: each answer slot's kind byte and port go
    // to the payload at slot * kSlotSize.
    for (std::size_t slot = 0; slot < common::kStaticPortSlotCount; ++slot) {
      const std::size_t to = cb::kPayloadOffset + slot * spt::kSlotSize;
      block.Store<std::uint8_t>(to + spt::kSlotKind,
                                *answer.Load<std::uint8_t>(spt::SlotOffset(slot) + spt::kSlotKind));
      block.Store<std::uint16_t>(
          to + spt::kSlotPort, *answer.Load<std::uint16_t>(spt::SlotOffset(slot) + spt::kSlotPort));
    }
  }
  WriteResult(kernel, result);
  return AfterCommand::KeepServing;
}

namespace {

// Counter ticks in microseconds, truncated toward zero.
std::uint32_t TicksToMicroseconds(std::uint32_t ticks, std::uint64_t frequency) {
  // The tick count is taken as a signed 32-bit value, so 0xFFFFFFFF becomes -1 and gives a
  // negative time. The product with 1'000'000 stays below 2^51 and cannot overflow.
  const auto signedTicks = static_cast<std::int64_t>(static_cast<std::int32_t>(ticks));
  // The frequency is capped at INT64_MAX so that its cast stays positive. At 3'000'000 Hz, 3000
  // ticks give 3000 * 1'000'000 / 3'000'000 = 1000 µs. One tick gives 0, since the division
  // truncates toward zero.
  const std::int64_t microseconds =
      signedTicks * 1'000'000 /
      static_cast<std::int64_t>(std::min<std::uint64_t>(frequency, INT64_MAX));
  // The value is clamped to the int32 range and then returned as that value's 32-bit pattern.
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>(std::clamp<std::int64_t>(microseconds, INT32_MIN, INT32_MAX)));
}

}  // namespace

AfterCommand HandleGetLatencyTime(Kernel& kernel) {
  namespace lr = common::latency_record;
  // A refused CAN state answers without any driver request.
  const auto state = CheckCanState(kernel.data);
  if (state != common::kKernelSuccess) {
    WriteResult(kernel, state);
    return AfterCommand::KeepServing;
  }
  common::LatencyRecord latency;
  const auto result = RunDriverRequest(kernel, common::IOCTL_CAN_GET_LATENCY_TIME, {}, latency,
                                       lr::kStatus.kOffset);
  if (result != common::kKernelSuccess) {
    WriteResult(kernel, result);
    return AfterCommand::KeepServing;
  }
  auto block = kernel.Block();
  // Payload word 0 takes the cycle time as the driver gives it, with no conversion.
  block.Store<std::uint32_t>(cb::PayloadAt(0), latency.Get(lr::kCycleMicroseconds));
  const std::uint64_t frequency = latency.Get(lr::kCounterFrequency);
  const std::array<std::uint32_t, 4> intervals = {
      latency.Get(lr::kInterruptIntervalMin), latency.Get(lr::kInterruptIntervalMax),
      latency.Get(lr::kCompletionIntervalMin), latency.Get(lr::kCompletionIntervalMax)};
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    // Without a counter frequency the intervals cannot be converted.
    const std::uint32_t value = frequency == 0 ? 0 : TicksToMicroseconds(intervals[i], frequency);
    // The four intervals go to payload bytes 4, 8, 12 and 16 (4 + 4 * i for i = 0 to 3), in the
    // order min and max interrupt interval, then min and max completion interval.
    block.Store<std::uint32_t>(cb::PayloadAt(4 + 4 * i), value);
  }
  // The result is written only after all five words are stored.
  WriteResult(kernel, common::kKernelSuccess);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
