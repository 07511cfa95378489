/*
 * Runs the CAN object list's share of each real-time cycle over the exchange buffer's message
 * records. ServeCanObjectList releases the records marked for clearing. It then judges each
 * scheduled entry's record against its answer countdown, counting failures and giving finished
 * records back. ScheduleCanObjects counts idle entries' periods down and hands the lowest free
 * records to due entries, guarding entries first. Both subtract the cycle time the driver reports.
 * Serving before scheduling lets an answered record be handed out again in the same cycle.
 * CheckCanObjectStates sums up the compared entries into the list's fault fields.
 */
#include "kernel/can_objects/can_object_cycle.h"

#include <algorithm>
#include <limits>

#include "kernel/canopen/message_slots.h"

namespace vantor::canopen {

namespace {

namespace mr = common::message_record;

constexpr std::int32_t SaturatingSubtract(std::int32_t value, std::int32_t amount) noexcept {
  // The difference is taken in 64 bits, so INT32_MIN minus 1 does not wrap; the clamp then pins it
  // to INT32_MIN.
  const std::int64_t difference = std::int64_t{value} - amount;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(difference, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

// One more failed exchange; the third in a row gives the entry `failure`.
void CountFailure(CanObjectEntry& entry, common::StatusCode failure) noexcept {
  // The count stops at 255 rather than wrapping to 0, which would read as no failures.
  if (entry.failures < std::numeric_limits<std::uint8_t>::max()) ++entry.failures;
  // Below kFailuresToFail the result keeps its previous value.
  if (entry.failures >= kFailuresToFail) entry.result = failure;
}

void Succeed(CanObjectEntry& entry) noexcept {
  entry.failures = 0;
  entry.result = common::kKernelSuccess;
}

// A guarding answer is in order when the node is operational and its
// toggle bit differs from the previous answer's.
void JudgeGuardingState(CanObjectEntry& entry, std::uint8_t state) noexcept {
  const bool operational = (state & kGuardingStateMask) == kGuardingOperational;
  // entry.data[0] holds the previous answer's state byte, so the toggle is judged against that
  // byte.
  const bool toggled = ((state ^ entry.data[0]) & kGuardingToggleBit) != 0;
  if (operational && toggled) {
    Succeed(entry);
  } else {
    CountFailure(entry, common::kKernelNmtError);
  }
  // The state is stored even when it is out of order, so the next answer is compared with this
  // one.
  entry.data[0] = state;
}

// The answer of a remote request. False while the entry keeps waiting.
bool JudgeReceive(CanObjectEntry& entry, MessageRecordView record) noexcept {
  const std::uint8_t result = record.Get(mr::kResult);
  if (result == common::message_result::kNothingReceived) {
    // An empty record means keep waiting while time is left; once the countdown is 0 or below, a
    // timeout failure ends the exchange.
    if (entry.answerCountdown > 0) return false;
    CountFailure(entry, common::kKernelCanMessageTimeout);
    return true;
  }
  const std::uint8_t length = record.Get(mr::kLength);
  // The length check against kCanDataSize also bounds the copy into entry.data below.
  if (result != common::message_result::kDone || length != entry.length ||
      length > common::kCanDataSize) {
    CountFailure(entry, common::kKernelCanMessageInvalid);
    return true;
  }
  // done tells ReceivedDataDiffers that data has arrived at least once.
  entry.done = 1;
  const auto data = record.GetBytes(mr::kData);
  if (entry.IsGuarding()) {
    JudgeGuardingState(entry, data[0]);
  } else {
    Succeed(entry);
    std::copy_n(data.begin(), length, entry.data.begin());
  }
  return true;
}

// The end of a send. False while the entry keeps waiting.
bool JudgeTransmit(CanObjectEntry& entry, MessageRecordView record) noexcept {
  const std::uint8_t result = record.Get(mr::kResult);
  // Pending past the timeout is a timeout; any result other than Done is invalid.
  if (result == common::message_result::kPending) {
    if (entry.answerCountdown > 0) return false;
    CountFailure(entry, common::kKernelCanMessageTimeout);
  } else if (result != common::message_result::kDone) {
    CountFailure(entry, common::kKernelCanMessageInvalid);
  } else {
    Succeed(entry);
    entry.done = 1;
  }
  return true;
}

void GiveBackRecord(CanObjectEntry& entry, CanObjectList& list, common::ExchangeBuffer& exchange,
                    bool nothingReceived) noexcept {
  list.freeRecords[entry.record] = 1;
  ReleaseRecord(exchange, entry.record);
  entry.scheduled = 0;
  entry.record = 0;
  // A receive entry that got no frame is due again at once.
  entry.countdown = nothingReceived ? 0 : entry.period;
  // This is the time the exchange took, e.g. a timeout of 3000 with 1000 left gives 2000.
  entry.answerTime = SaturatingSubtract(entry.answerTimeout, entry.answerCountdown);
  entry.statusBit = exchange.Get(common::exchange_buffer::kErrorWarning);
}

void ServeScheduledEntry(CanObjectEntry& entry, CanObjectList& list,
                         common::ExchangeBuffer& exchange, std::int32_t elapsed) noexcept {
  // The countdown drops before judging, so the timeout checks see this cycle's time.
  entry.answerCountdown = SaturatingSubtract(entry.answerCountdown, elapsed);
  auto record = RecordOf(exchange, entry.record);
  if (!record || entry.record > kLastListRecord) {
    // Not a record the list hands out: the entry is simply idle again.
    entry.scheduled = 0;
    entry.record = 0;
    return;
  }
  // This is read before judging so that a timed-out receive gets countdown 0 and is chosen again
  // at once. It holds even when the driver failed.
  const bool nothingReceived =
      !entry.IsTransmit() && record->Get(mr::kResult) == common::message_result::kNothingReceived;
  const common::StatusCode status = ExchangeStatus(exchange);
  bool ended = true;
  if (status != common::kDriverSuccess) {
    // The driver's fault is one failure of this exchange, which ends here.
    CountFailure(entry, status);
  } else if (entry.IsTransmit()) {
    ended = JudgeTransmit(entry, *record);
  } else {
    ended = JudgeReceive(entry, *record);
  }
  // An out-of-order guarding entry keeps kKernelNmtError, whatever code was counted, and its
  // failure count restarts from 0.
  if (entry.IsGuarding() && !entry.IsInOrder()) {
    entry.failures = 0;
    entry.result = common::kKernelNmtError;
  }
  // An entry still waiting keeps its record into the next cycle.
  if (ended) GiveBackRecord(entry, list, exchange, nothingReceived);
}

// How far past its time an entry is, relative to its period, as a fraction
// that compares exactly.
struct Overdue {
  std::int64_t late;
  std::int64_t period;
};
Overdue OverdueOf(const CanObjectEntry& entry) noexcept {
  if (entry.period <= 0) return {0, 1};
  // late is how far the countdown has gone below 0. An entry with no positive period counts as
  // exactly on time.
  return {-std::int64_t{entry.countdown}, entry.period};
}
bool MoreOverdue(const Overdue& a, const Overdue& b) noexcept {
  // This compares a.late/a.period with b.late/b.period without division. For example, -500 of 1000
  // against -1500 of 4000 gives 500·4000 > 1500·1000, so the first entry is more overdue.
  return a.late * b.period > b.late * a.period;
}

bool IsIdleInOrder(const CanObjectEntry& entry) noexcept {
  return entry.active != 0 && entry.scheduled == 0 && entry.IsInOrder();
}

// Guarding entries first; then the most overdue; on a tie the earlier one.
CanObjectEntry* ChooseDueEntry(CanObjectList& list) noexcept {
  CanObjectEntry* chosen = nullptr;
  std::size_t n = 0;
  // The walk stops after kCanObjectPoolSize entries whatever the next links hold.
  for (CanObjectEntry* entry = list.head; entry != nullptr && n < kCanObjectPoolSize;
       entry = entry->next, ++n) {
    // Entries that are scheduled, inactive or not in order are never chosen, nor is any entry
    // whose countdown is still positive.
    if (!IsIdleInOrder(*entry) || entry->countdown > 0) continue;
    if (chosen == nullptr) {
      chosen = entry;
    } else if (entry->IsGuarding() != chosen->IsGuarding()) {
      if (entry->IsGuarding()) chosen = entry;
    } else if (MoreOverdue(OverdueOf(*entry), OverdueOf(*chosen))) {
      chosen = entry;
    }
  }
  return chosen;
}

std::uint32_t LowestFreeRecord(const CanObjectList& list) noexcept {
  for (std::uint32_t record = kFirstListRecord; record <= kLastListRecord; ++record) {
    if (list.freeRecords[record] != 0) return record;
  }
  // 0 means no free record; callers stop handing out on it.
  return 0;
}

void FillVelocityOutput(CanObjectEntry& entry, const KernelCanObjects& owners) noexcept {
  if (owners.velocityOutputOn == 0 || entry.cobId != owners.velocityOutputCobId ||
      owners.velocityOutputValue == nullptr) {
    return;
  }
  // The value goes low byte first into the first length bytes, e.g. 0x0102 with length 2 gives 02
  // 01.
  const std::int64_t value = owners.velocityOutputValue(owners.velocityOutputContext);
  for (std::size_t k = 0; k < entry.length && k < entry.data.size(); ++k) {
    entry.data[k] = static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF);
  }
}

void HandOut(CanObjectEntry& entry, std::uint32_t recordNumber, CanObjectList& list,
             common::ExchangeBuffer& exchange) noexcept {
  auto record = RecordOf(exchange, recordNumber);
  // Without a record view the entry stays idle and the record stays free.
  if (!record) return;
  list.freeRecords[recordNumber] = 0;
  entry.record = static_cast<std::uint16_t>(recordNumber);
  // The answer countdown starts from the full timeout and is reduced in ServeScheduledEntry.
  entry.answerCountdown = entry.answerTimeout;
  entry.scheduled = 1;
  CanFrame frame;
  frame.cobId = entry.cobId;
  if (entry.IsTransmit()) {
    FillVelocityOutput(entry, list.kernelObjects);
    frame.length = std::min<std::uint8_t>(entry.length, common::kCanDataSize);
    frame.data = entry.data;
    WriteRecord(*record, common::MessageCode::SendOnce, common::message_result::kPending, frame);
  } else {
    // A remote request carries no data. Its result starts as NothingReceived, so an unanswered
    // request reads as such.
    WriteRecord(*record, common::MessageCode::RemoteRequest,
                common::message_result::kNothingReceived, frame);
  }
}

}  // namespace

std::int32_t ElapsedTime(const common::ExchangeBuffer& exchange) noexcept {
  const std::uint32_t elapsed = exchange.Get(common::exchange_buffer::kCycleMicroseconds);
  // Capped so that the cast to a signed 32-bit value stays non-negative.
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(elapsed, std::numeric_limits<std::int32_t>::max()));
}

void ServeCanObjectList(CanObjectList& list, common::ExchangeBuffer& exchange) noexcept {
  for (std::uint32_t record = kFirstListRecord; record < list.clearRecords.size(); ++record) {
    if (list.clearRecords[record] == 0) continue;
    ReleaseRecord(exchange, record);
    list.clearRecords[record] = 0;
  }
  const std::int32_t elapsed = ElapsedTime(exchange);
  std::size_t n = 0;
  for (CanObjectEntry* entry = list.head; entry != nullptr && n < kCanObjectPoolSize;
       entry = entry->next, ++n) {
    if (entry->scheduled != 0) ServeScheduledEntry(*entry, list, exchange, elapsed);
  }
}

void ScheduleCanObjects(CanObjectList& list, common::ExchangeBuffer& exchange) noexcept {
  const std::int32_t elapsed = ElapsedTime(exchange);
  std::size_t n = 0;
  for (CanObjectEntry* entry = list.head; entry != nullptr && n < kCanObjectPoolSize;
       entry = entry->next, ++n) {
    // Only idle, in-order entries count their period down; scheduled ones count their answer down
    // while being served.
    if (IsIdleInOrder(*entry)) entry->countdown = SaturatingSubtract(entry->countdown, elapsed);
  }
  // Each pass pairs the lowest free record with the most due entry. HandOut marks the entry
  // scheduled, so it is not chosen twice in this loop.
  for (std::uint32_t handed = 0; handed < kLastListRecord; ++handed) {
    const std::uint32_t record = LowestFreeRecord(list);
    if (record == 0) return;
    CanObjectEntry* entry = ChooseDueEntry(list);
    if (entry == nullptr) return;
    HandOut(*entry, record, list, exchange);
  }
}

bool ReceivedDataDiffers(const CanObjectEntry& entry) noexcept {
  // Only the data of receive entries, apart from guarding ones, is compared, and only after a
  // first answer.
  if (entry.IsTransmit() || entry.IsGuarding() || entry.done == 0) return false;
  const std::size_t length = std::min<std::size_t>(entry.length, entry.data.size());
  for (std::size_t k = 0; k < length; ++k) {
    // Only bits set in the mask count, e.g. mask 0x0F, expected 0x01 and data 0x11 match.
    if (((entry.data[k] ^ entry.expected[k]) & entry.mask[k]) != 0) return true;
  }
  return false;
}

void CheckCanObjectStates(std::uint32_t& peripheryObjectsInOrder, CanObjectList& list) noexcept {
  // These fields describe this call alone; allInOrderLatched is only ever cleared here.
  list.allInOrderNow = 1;
  list.firstFaultyCobId = 0;
  list.faultCount = 0;
  bool faultNoted = false;
  std::size_t n = 0;
  for (const CanObjectEntry* entry = list.head; entry != nullptr && n < kCanObjectPoolSize;
       entry = entry->next, ++n) {
    // Inactive entries, and entries with compare 0, never count as faults.
    if (entry->active == 0 || entry->compare == 0) continue;
    if (entry->IsInOrder() && !ReceivedDataDiffers(*entry)) continue;
    list.allInOrderNow = 0;
    list.allInOrderLatched = 0;
    if (!faultNoted) list.firstFaultyCobId = entry->cobId;
    faultNoted = true;
    ++list.faultCount;
  }
  // The caller's flag is only cleared here, never set.
  if (list.allInOrderNow == 0 || list.allInOrderLatched == 0) peripheryObjectsInOrder = 0;
}

}  // namespace vantor::canopen
