/*
 * Configures one PDO on a node as a chain of SDO downloads, one per call of `PdoConfigStep`, with
 * every value taken from the request record that `PutPdoSetup` fills. Each call awaits the
 * download framed on the call before; `Pending` derives that download's index and subindex from
 * the stored step. The call then lets `NextDownload` frame the following write and name the step
 * that will check it. The record's `kMapped` field carries the mapping loop's position from call
 * to call, and the check of the transmission type ends the chain.
 */
#include "kernel/canopen/pdo_config_step.h"

#include "kernel/canopen/pdo_setup.h"
#include "kernel/canopen/slot_sdo.h"

namespace vantor::canopen {

namespace {

namespace pdo = pdo_mapping_request;

// Subindices of the PDO communication parameter object; in the mapping object, subindex 0 holds
// the entry count and entry k sits at subindex k.
constexpr std::uint8_t kCobIdSub = 1;
constexpr std::uint8_t kTypeSub = 2;
constexpr std::uint8_t kInhibitSub = 3;
constexpr std::uint8_t kEventTimerSub = 5;

// The steps that check the write framed before them.
enum Step : std::int32_t {
  kCheckCobId = 4,
  kCheckInhibit = 5,
  kCheckEventTimer = 7,
  kCheckMappingCleared = 8,
  kCheckEntry = 9,
  kCheckCount = 10,
  kCheckType = 11,
};

// One expedited SDO write. `Pending` fills only index and subindex, and index 0 stands for a step
// with no write to await.
struct Download {
  std::uint16_t index = 0;
  std::uint8_t subindex = 0;
  std::uint8_t size = 0;
  std::uint32_t value = 0;
};

bool IsTransmit(const RequestRecord& record) noexcept { return record.Get(pdo::kDirection) != 0; }
std::uint16_t Communication(const RequestRecord& record) noexcept {
  return PdoCommunicationIndex(IsTransmit(record), record.Get(pdo::kPdoNumber));
}
std::uint16_t Mapping(const RequestRecord& record) noexcept {
  return PdoMappingIndex(IsTransmit(record), record.Get(pdo::kPdoNumber));
}
// k is 1-based: k = 1 reads bytes 20..23, and k = 11 (the most `IsUsable` allows) reads bytes
// 60..63, the last four of the 64-byte record.
std::uint32_t Entry(const RequestRecord& record, std::uint8_t k) noexcept {
  return record.Load<std::uint32_t>(pdo::kEntriesOffset + 4 * (k - 1)).value_or(0);
}

// The write a checking step waits for.
Download Pending(std::int32_t step, const RequestRecord& record) noexcept {
  switch (step) {
    case kCheckType:
      return {Communication(record), kTypeSub};
    case kCheckCobId:
      return {Communication(record), kCobIdSub};
    case kCheckInhibit:
      return {Communication(record), kInhibitSub};
    case kCheckEventTimer:
      return {Communication(record), kEventTimerSub};
    case kCheckMappingCleared:
    case kCheckCount:
      return {Mapping(record), 0};
    case kCheckEntry:
      // `NextMapping` raises `kMapped` before framing, so it already names the subindex of the
      // entry just written.
      return {Mapping(record), record.Get(pdo::kMapped)};
    default:
      return {};
  }
}

// The mapping loop: the next entry, or the count once all are written.
Download NextMapping(RequestRecord& record, std::int32_t& next) noexcept {
  // First reached after the mapping reset with `kMapped` at 0, as `PutPdoSetup` leaves it; with a
  // count of 0 that first call goes straight to writing the count.
  const std::uint8_t count = record.Get(pdo::kObjectCount);
  const std::uint8_t mapped = record.Get(pdo::kMapped);
  if (mapped >= count) {
    next = kCheckCount;
    // The count goes to subindex 0 as one byte, only after every entry is written.
    return {Mapping(record), 0, 1, count};
  }
  const auto entry = static_cast<std::uint8_t>(mapped + 1);
  record.Set(pdo::kMapped, entry);
  next = kCheckEntry;
  return {Mapping(record), entry, 4, Entry(record, entry)};
}

// The write that follows `step` (a checked step or an entry), and the
// step that checks it.
Download NextDownload(std::int32_t step, RequestRecord& record, std::int32_t& next) noexcept {
  switch (step) {
    case pdo_config_entry::kIdentifierFirst:
      next = kCheckCobId;
      return {Communication(record), kCobIdSub, 4, record.Get(pdo::kCobId)};
    case kCheckCobId:
      // A receive PDO skips inhibit time and event timer and goes from the identifier straight to
      // the mapping reset.
      if (IsTransmit(record)) {
        next = kCheckInhibit;
        return {Communication(record), kInhibitSub, 2, record.Get(pdo::kInhibitTime)};
      }
      next = kCheckMappingCleared;
      // Writing 0 to subindex 0 empties the mapping before its entries are replaced.
      return {Mapping(record), 0, 1, 0};
    case kCheckInhibit:
      next = kCheckEventTimer;
      // `PutPdoSetup` never sets `kEventTimer`, so after its zeroing this writes 0.
      return {Communication(record), kEventTimerSub, 2, record.Get(pdo::kEventTimer)};
    case kCheckEventTimer:
      next = kCheckMappingCleared;
      return {Mapping(record), 0, 1, 0};
    case kCheckMappingCleared:
    case kCheckEntry:
      return NextMapping(record, next);
    case kCheckCount:
      next = kCheckType;
      return {Communication(record), kTypeSub, 1, record.Get(pdo::kTransmissionType)};
    default:
      // A step without a successor gets next 0, which the caller turns into
      // kKernelCanMessageInvalid.
      next = 0;
      return {};
  }
}

bool IsUsable(const RequestRecord& record) noexcept {
  const std::uint16_t number = record.Get(pdo::kPdoNumber);
  // The count limit is 11, the number of 4-byte entries that fit from offset 20 in 64 bytes.
  return number >= 1 && number <= 4 && record.Get(pdo::kObjectCount) <= pdo::kMaxEntries;
}

}  // namespace

std::uint16_t PdoCommunicationIndex(bool transmit, std::uint16_t pdo) noexcept {
  // Transmit PDO 2 gives 0x1800 + 1 = 0x1801; receive PDO 1 gives 0x1400.
  return static_cast<std::uint16_t>((transmit ? 0x1800 : 0x1400) + pdo - 1);
}

std::uint16_t PdoMappingIndex(bool transmit, std::uint16_t pdo) noexcept {
  // Same numbering as the communication index: transmit PDO 2 maps at 0x1A01, receive PDO 4 at
  // 0x1603.
  return static_cast<std::uint16_t>((transmit ? 0x1A00 : 0x1600) + pdo - 1);
}

void PdoConfigStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  RequestRecord& record = *node->request.requestRecord;
  const std::int32_t step = node->request.step;
  // Checked on every call, not only at the start, so a record that turns unusable mid-chain also
  // ends the request.
  if (!IsUsable(record)) {
    FinishNodeRequestWith(*node, common::kKernelCanMessageInvalid);
    return;
  }
  if (step != pdo_config_entry::kIdentifierFirst) {
    const Download pending = Pending(step, record);
    if (pending.index == 0) {
      FinishNodeRequestWith(*node, common::kKernelCanMessageInvalid);
      return;
    }
    // Anything but Done leaves the step unchanged, so the next cycle checks the same download
    // again.
    if (AwaitSlotDownload(cycle, *node, pending.index, pending.subindex) != CheckState::Done) {
      return;
    }
    // A failed download ends the request with the result the await left. The transmission type is
    // the last write, so its success ends the request too.
    if (node->request.requestResult != common::kKernelSuccess || step == kCheckType) {
      FinishNodeRequest(*node);
      return;
    }
  }
  std::int32_t next = 0;
  const Download download = NextDownload(step, record, next);
  // A failed framing ends the request without advancing the step.
  if (next == 0 || !FrameSlotDownload(cycle, *node, download.index, download.subindex,
                                      download.size, download.value)) {
    FinishNodeRequestWith(*node, common::kKernelCanMessageInvalid);
    return;
  }
  // Stored only after the frame is written, so the next call awaits exactly this download.
  node->request.step = next;
}

void PutPdoSetup(RequestRecord& record, const PdoSetup& setup, std::uint16_t cobId) noexcept {
  namespace pdo = pdo_mapping_request;
  // Zeroing first resets `kMapped` to 0 and leaves `kEventTimer` at 0, since `PdoSetup` carries
  // neither.
  record = RequestRecord{};
  record.Set(pdo::kDirection, setup.transmit ? 1u : 0u);
  record.Set(pdo::kPdoNumber, setup.pdoNumber);
  record.Set(pdo::kObjectCount, setup.entryCount);
  record.Set(pdo::kCobId, cobId);
  record.Set(pdo::kTransmissionType, setup.transmissionType);
  record.Set(pdo::kInhibitTime, setup.inhibitTime);
  // No more than the four entries of `setup.entries` are copied, at 4 bytes each from
  // `kEntriesOffset`.
  for (std::size_t i = 0; i < setup.entryCount && i < setup.entries.size(); ++i) {
    record.Store<std::uint32_t>(pdo::kEntriesOffset + 4 * i, setup.entries[i]);
  }
}

}  // namespace vantor::canopen
