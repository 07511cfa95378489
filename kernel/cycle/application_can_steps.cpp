/*
 * Carries the server thread's one raw CAN request through the cycle's exchange record.
 * StartApplicationCanRequest takes the request once its completion event is reset, then picks the
 * message records, writes the frame and any answer record into the exchange, and marks the request
 * busy. Each later cycle, CompleteApplicationCanRequest counts the time down and reads the driver
 * status and the watched record's result. Every end runs through EndRequest, which returns table
 * records, gives up node access and sets the completion event last. The request record, the free
 * table and the nodes' access mutexes are shared across these steps.
 */
#include "kernel/cycle/application_can_steps.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "kernel/data/kernel_locks.h"
#include "platform/os/wait.h"

namespace vantor::kernel {

namespace {

namespace mr = common::message_record;
namespace eb = common::exchange_buffer;
using common::MessageCode;

// Any nonzero table value counts as free when scanning; only 0 marks a record in use.
constexpr std::uint32_t kRecordFree = 1;
constexpr std::uint32_t kRecordInUse = 0;
// The scan covers records 1 to 14; record 15, the receive store, is claimed separately as the
// answer record.
constexpr std::uint8_t kLowestTableRecord = 1;
constexpr std::uint8_t kHighestTableRecord = 14;

// A frame with data that expects an answer frame; the other kinds (remote
// request, NMT command) use one record only.
bool IsDataFrame(const ApplicationCanRequest& request) noexcept {
  // A remote request has a COB-ID but no data; an NMT command has COB-ID 0.
  return request.cobId != 0 && request.length != 0;
}

bool IsNmtCommand(const ApplicationCanRequest& request) noexcept { return request.cobId == 0; }

// Marks and returns the first free record from 1 upwards, or nothing when all 14 are in use.
std::optional<std::uint8_t> TakeLowestFreeRecord(FreeRecordTable& table) noexcept {
  for (std::uint8_t record = kLowestTableRecord; record <= kHighestTableRecord; ++record) {
    if (table[record] != kRecordInUse) {
      table[record] = kRecordInUse;
      return record;
    }
  }
  return std::nullopt;
}

void WriteFrame(common::ExchangeBuffer& exchange, std::uint8_t record, MessageCode code,
                std::uint8_t result, std::uint16_t cobId, std::uint8_t length,
                const std::array<std::uint8_t, 8>& data) noexcept {
  auto view = common::MessageRecordIn(exchange, record);
  // A record index with no view leaves the exchange untouched.
  if (!view) return;
  // Only code to data: record 15's last bytes belong to the mask request.
  view->Set(mr::kCode, static_cast<std::uint8_t>(code));
  view->Set(mr::kResult, result);
  view->Set(mr::kCobId, cobId);
  view->Set(mr::kLength, length);
  auto bytes = view->MutableBytes(mr::kData);
  // The data is zeroed before the copy. For example, a length of 3 copies bytes 0 to 2 and clears
  // the rest, so no byte of an earlier frame remains.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  std::copy_n(data.begin(), std::min<std::size_t>(length, bytes.size()), bytes.begin());
}

void ReleaseRecord(common::ExchangeBuffer& exchange, std::uint8_t record) noexcept {
  // Record 0 stands for none, as for the answer of a single-record request.
  if (record == 0) return;
  if (auto view = common::MessageRecordIn(exchange, record)) {
    view->Set(mr::kCode, static_cast<std::uint8_t>(MessageCode::Release));
  }
}

std::uint8_t ResultOf(common::ExchangeBuffer& exchange, std::uint8_t record) noexcept {
  auto view = common::MessageRecordIn(exchange, record);
  // kInvalidCode matches none of the waiting or done results, so CompleteApplicationCanRequest
  // treats an unreadable record as faulty.
  return view ? view->Get(mr::kResult) : common::message_result::kInvalidCode;
}

// Copies the received frame into the request; false for a length that no
// CAN frame has.
bool TakeAnswer(ApplicationCanRequest& request, common::ExchangeBuffer& exchange,
                std::uint8_t record) noexcept {
  auto view = common::MessageRecordIn(exchange, record);
  if (!view) return false;
  const std::uint8_t length = view->Get(mr::kLength);
  if (length > common::kCanDataSize) return false;
  const auto data = view->GetBytes(mr::kData);
  request.answerData.fill(0);
  std::copy_n(data.begin(), length, request.answerData.begin());
  request.answerLength = length;
  return true;
}

void ReleaseNodeAccess(ApplicationCanRequest& request, const NodeConfiguration& nodes) noexcept {
  // This is a no-op when access is not held, so a second call never unlocks twice.
  if (request.nodeAccessHeld == 0) return;
  request.kernelNodeRequest = 0;
  request.nodeAccessHeld = 0;
  UnlockNodeAccessMutexes(nodes);
}

// The one way a framed request ends: the records go back, the node access
// is given up, and the completion event hands the request to the server
// thread.
void EndRequest(RawRequestCycle& cycle, common::StatusCode result) noexcept {
  ApplicationCanRequest& request = cycle.request;
  request.result = result;
  request.controllerWarning = cycle.exchange.Get(eb::kErrorWarning) != 0 ? 1 : 0;
  // Fixed records 14 and 15 never touch the table. An answer record is returned only for data
  // frames, matching the start, which takes one only for them.
  if (request.recordsFromTable != 0 && cycle.freeRecords != nullptr) {
    FreeRecordTable& table = *cycle.freeRecords;
    if (request.sendRecord != 0) table[request.sendRecord] = kRecordFree;
    if (IsDataFrame(request) && request.answerRecord != 0) {
      table[request.answerRecord] = kRecordFree;
    }
  }
  request.sendRecord = 0;
  request.answerRecord = 0;
  request.recordsFromTable = 0;
  ReleaseNodeAccess(request, cycle.nodes);
  // busy is cleared before the event is set, so the server thread never sees a set event on a
  // request that is still busy.
  request.busy = 0;
  request.completion.Set();
}

enum class Outcome { Waiting, Answered, TimedOut, Faulty };

Outcome WaitOrTimeOut(const ApplicationCanRequest& request) noexcept {
  // For example, with 1500 us left and 1000 us cycles, the first check keeps waiting at 500 and
  // the next times out at -500.
  return request.microsecondsLeft > 0 ? Outcome::Waiting : Outcome::TimedOut;
}

}  // namespace

void StartApplicationCanRequest(RawRequestCycle& cycle) noexcept {
  ApplicationCanRequest& request = cycle.request;
  // A busy request is already framed, and CompleteApplicationCanRequest owns it.
  if (request.busy != 0) return;
  // Set: no request handed over. A failed test takes nothing either.
  if (os::WaitForOne(request.completion, 0).kind != os::WaitKind::Timeout) return;

  // A frame to a node waits while a drive stop owns the nodes. Without any
  // node there is nothing to hold, and waiting would keep the request from
  // ever being framed.
  if (request.kernelNodeRequest != 0 && cycle.nodes.BoundedNodeCount() != 0) {
    if (cycle.nodesStopping) return;
    // A failed try leaves the request handed over, and the next cycle tries again.
    if (!LockNodeAccessMutexes(cycle.nodes, kNodeAccessTryMs).acquired()) return;
    request.nodeAccessHeld = 1;
  }

  const bool dataFrame = IsDataFrame(request);
  std::uint8_t frameRecord = kRawFrameRecord;
  std::uint8_t answerRecord = dataFrame ? kRawAnswerRecord : 0;
  if (cycle.freeRecords != nullptr) {
    FreeRecordTable& table = *cycle.freeRecords;
    const auto frame = TakeLowestFreeRecord(table);
    // The node mutexes are given back rather than held across the cycles in which the request
    // waits for a record.
    if (!frame) {
      ReleaseNodeAccess(request, cycle.nodes);
      return;
    }
    frameRecord = *frame;
    if (dataFrame) {
      // Record 15 is preferred for the answer. For example, if the frame took 1 and 15 is in use,
      // the answer takes 2.
      if (table[kRawAnswerRecord] != kRecordInUse) {
        table[kRawAnswerRecord] = kRecordInUse;
        answerRecord = kRawAnswerRecord;
      } else if (const auto answer = TakeLowestFreeRecord(table)) {
        answerRecord = *answer;
      } else {
        // The frame record goes back, so a failed start leaves the table as it found it.
        table[frameRecord] = kRecordFree;
        ReleaseNodeAccess(request, cycle.nodes);
        return;
      }
    }
    request.recordsFromTable = 1;
  }
  request.sendRecord = frameRecord;
  request.answerRecord = answerRecord;

  const std::array<std::uint8_t, 8> noData{};
  if (dataFrame) {
    WriteFrame(cycle.exchange, frameRecord, MessageCode::SendOnceAndRelease,
               common::message_result::kPending, request.cobId, request.length, request.data);
    // Record 15 is the driver's receive store and reports receive_object_result codes; other
    // records report message_result codes. Completion chooses the same way.
    const std::uint8_t waiting = answerRecord == kRawAnswerRecord
                                     ? common::receive_object_result::kNone
                                     : common::message_result::kNothingReceived;
    WriteFrame(cycle.exchange, answerRecord, MessageCode::StartSingleReceive, waiting,
               request.answerCobId, 0, noData);
  } else if (!IsNmtCommand(request)) {
    // A remote request is answered in its own record, so completion watches the send record.
    WriteFrame(cycle.exchange, frameRecord, MessageCode::RemoteRequest,
               common::message_result::kNothingReceived, request.cobId, 0, noData);
  } else {
    WriteFrame(cycle.exchange, frameRecord, MessageCode::SendOnce, common::message_result::kPending,
               0, request.length, request.data);
  }
  // busy is set only after the frames are written, so every early return leaves the request
  // untaken for a later cycle.
  request.busy = 1;
}

void CompleteApplicationCanRequest(RawRequestCycle& cycle) noexcept {
  ApplicationCanRequest& request = cycle.request;
  if (request.busy == 0) return;

  // The subtraction is done in 64 bits and clamped to the int32 minimum, so a large elapsed count
  // cannot wrap the remaining time back to positive.
  const std::int64_t left = static_cast<std::int64_t>(request.microsecondsLeft) -
                            static_cast<std::int64_t>(cycle.exchange.Get(eb::kCycleMicroseconds));
  request.microsecondsLeft = static_cast<std::int32_t>(
      std::max<std::int64_t>(left, std::numeric_limits<std::int32_t>::min()));

  common::ExchangeBuffer& exchange = cycle.exchange;
  const bool dataFrame = IsDataFrame(request);
  const common::StatusCode driverStatus = exchange.Get(eb::kStatus);
  // A driver failure ends the request with the driver's own status.
  if (driverStatus != common::kDriverSuccess) {
    ReleaseRecord(exchange, request.sendRecord);
    if (dataFrame) ReleaseRecord(exchange, request.answerRecord);
    EndRequest(cycle, driverStatus);
    return;
  }

  // Data frames are watched on their answer record; remote requests and NMT commands on the record
  // they were sent in.
  const std::uint8_t watched = dataFrame ? request.answerRecord : request.sendRecord;
  const std::uint8_t result = ResultOf(exchange, watched);
  Outcome outcome = Outcome::Faulty;
  // For an NMT command, pending means waiting and done means answered; any other result is faulty.
  if (IsNmtCommand(request)) {
    if (result == common::message_result::kPending) {
      outcome = WaitOrTimeOut(request);
    } else if (result == common::message_result::kDone) {
      outcome = Outcome::Answered;
    }
    if (outcome == Outcome::Waiting) return;
    ReleaseRecord(exchange, request.sendRecord);
  } else {
    const bool receiveStore = watched == kRawAnswerRecord;
    const std::uint8_t nothingYet = receiveStore ? common::receive_object_result::kNone
                                                 : common::message_result::kNothingReceived;
    const std::uint8_t oneFrame =
        receiveStore ? common::receive_object_result::kOneFrame : common::message_result::kDone;
    if (result == nothingYet) {
      outcome = WaitOrTimeOut(request);
    } else if (result == oneFrame) {
      outcome = TakeAnswer(request, exchange, watched) ? Outcome::Answered : Outcome::Faulty;
    }
    if (outcome == Outcome::Waiting) return;
    // A time-out releases both records. An answered or faulty data frame releases only its send
    // record, and an answered or faulty remote request releases nothing here.
    if (outcome == Outcome::TimedOut) {
      ReleaseRecord(exchange, request.sendRecord);
      if (dataFrame) ReleaseRecord(exchange, request.answerRecord);
    } else if (dataFrame) {
      ReleaseRecord(exchange, request.sendRecord);
    }
  }

  switch (outcome) {
    case Outcome::Answered:
      EndRequest(cycle, common::kKernelSuccess);
      return;
    case Outcome::TimedOut:
      EndRequest(cycle, common::kKernelCanMessageTimeout);
      return;
    case Outcome::Faulty:
    // Waiting has already returned in both branches, so this case only completes the switch over
    // every outcome.
    case Outcome::Waiting:
      EndRequest(cycle, common::kKernelCanMessageInvalid);
      return;
  }
}

void ReleaseApplicationCanRequestMutexes(ApplicationCanRequest& request,
                                         const NodeConfiguration& nodes) noexcept {
  // Neither ends the request nor sets its completion event; it only frees node access, if held.
  ReleaseNodeAccess(request, nodes);
}

}  // namespace vantor::kernel
