// The raw request's framing and completion, stepped by hand over one
// exchange record: which records it takes, how it ends, and that it gives
// back every record and mutex it took.
#include <gtest/gtest.h>

#include <thread>

#include "kernel/cycle/application_can_steps.h"
#include "kernel/data/kernel_locks.h"
#include "platform/os/wait.h"

namespace vantor::kernel {
namespace {

namespace mr = common::message_record;
namespace eb = common::exchange_buffer;
using common::MessageCode;

// Every test hands one request over, then drives it by calling Start and Complete in turn, as a
// cycle would. The request, exchange buffer, node configuration, free-record table and stop flag
// live here, so they carry state from one step to the next.
class ApplicationCanStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The completion event is manual-reset, so a finished request stays visible to Completed()
    // until HandOver resets the event for the next request.
    request_.completion = os::Event::CreateUnnamed(os::EventReset::Manual, true).take();
    // Each step reads the driver status from the exchange buffer; driver_failed in the end cases
    // replaces it with a bus-off status to see that status passed on as the result.
    exchange_.Set(eb::kStatus, common::kDriverSuccess);
    // Complete takes this much off microsecondsLeft per call while a request waits. With 1000
    // here, a 2500 us request times out on its third Complete.
    exchange_.Set(eb::kCycleMicroseconds, 1000);
    // A nonzero entry marks a record as free, which is what AllRecordsFree checks. Tests take a
    // record by writing 0.
    table_.fill(1);
    // Index 0 is never handed out; an answerRecord of 0 therefore means the request has no answer
    // record.
    table_[0] = 0;
  }

  // Mirrors the hand-over from the requesting side: set completion, clear the old request, write
  // the new fields, then reset completion so Completed() is false until a step ends this request.
  // microsecondsLeft starts at the full timeout and only Complete lowers it.
  void HandOver(std::uint16_t cobId, std::uint8_t length, std::uint16_t answerCobId,
                std::int32_t timeoutMicroseconds = 10000) {
    request_.completion.Set();
    request_.ClearRequest();
    request_.cobId = cobId;
    request_.length = length;
    request_.answerCobId = answerCobId;
    request_.timeoutMicroseconds = static_cast<std::uint32_t>(timeoutMicroseconds);
    request_.microsecondsLeft = timeoutMicroseconds;
    request_.completion.Reset();
  }

  // Passing nullptr for the table selects the fixed-record layout used outside CNC mode (records
  // 14 and 15). Passing the table makes the steps allocate records from it.
  RawRequestCycle Cycle(bool withTable = true) {
    return RawRequestCycle{request_, exchange_, nodes_, withTable ? &table_ : nullptr, stopping_};
  }

  // Each step builds a fresh cycle view over the same members, so nothing survives between steps
  // except the fixture's own fields.
  void Start(bool withTable = true) {
    auto cycle = Cycle(withTable);
    StartApplicationCanRequest(cycle);
  }
  void Complete(bool withTable = true) {
    auto cycle = Cycle(withTable);
    CompleteApplicationCanRequest(cycle);
  }

  // The lookup result is dereferenced without a check, so k must name a record that exists in the
  // exchange buffer.
  common::MessageRecordView Record(std::size_t k) { return *common::MessageRecordIn(exchange_, k); }

  // The driver reports a frame received in record k.
  void Receive(std::size_t k, std::uint8_t result, std::uint8_t length) {
    Record(k).Set(mr::kResult, result);
    Record(k).Set(mr::kLength, length);
    // 0x4B is an arbitrary marker; tests that end with success expect it copied into
    // answerData[0].
    Record(k).MutableBytes(mr::kData)[0] = 0x4B;
  }

  // A zero timeout makes this a poll, so it never blocks the test thread.
  bool Completed() { return os::WaitForOne(request_.completion, 0).acquired(); }

  // Starts at 1 because index 0 is held at 0 by SetUp and is never a usable record.
  bool AllRecordsFree() const {
    for (std::size_t k = 1; k < table_.size(); ++k) {
      if (table_[k] == 0) return false;
    }
    return true;
  }

  ApplicationCanRequest request_;
  common::ExchangeBuffer exchange_;
  NodeConfiguration nodes_;
  FreeRecordTable table_{};
  bool stopping_ = false;
};

// Without a table, the frame goes out in record 14 as send-once-and-release, and record 15 waits
// for the answer identifier 0x581. On completion, record 14's code is cleared back to 0.
TEST_F(ApplicationCanStepsTest, OutsideCncModeUsesRecords14And15) {
  HandOver(0x601, 8, 0x581);
  Start(false);
  ASSERT_EQ(request_.busy, 1u);
  EXPECT_EQ(Record(14).Get(mr::kCode), static_cast<std::uint8_t>(MessageCode::SendOnceAndRelease));
  EXPECT_EQ(Record(14).Get(mr::kResult), common::message_result::kPending);
  EXPECT_EQ(Record(15).Get(mr::kCode), static_cast<std::uint8_t>(MessageCode::StartSingleReceive));
  EXPECT_EQ(Record(15).Get(mr::kResult), common::receive_object_result::kNone);
  EXPECT_EQ(Record(15).Get(mr::kCobId), 0x581);

  Receive(15, common::receive_object_result::kOneFrame, 4);
  Complete(false);
  ASSERT_TRUE(Completed());
  EXPECT_EQ(request_.result, common::kKernelSuccess);
  EXPECT_EQ(request_.answerLength, 4);
  EXPECT_EQ(request_.answerData[0], 0x4B);
  EXPECT_EQ(Record(14).Get(mr::kCode), 0);
  // The mask request bytes that share record 15 are left alone.
  EXPECT_EQ(exchange_.Get(eb::kGlobalMaskRequest), 0);
}

// Record 1 is taken beforehand, so the frame takes the lowest free record, 2. The answer still
// takes 15. Completion gives back 2 and 15 but leaves record 1 as the test set it.
TEST_F(ApplicationCanStepsTest, CncModeTakesTheLowestFreeRecordsAndGivesThemBack) {
  table_[1] = 0;  // in use by the object list
  HandOver(0x601, 8, 0x581);
  Start();
  EXPECT_EQ(request_.sendRecord, 2);
  EXPECT_EQ(request_.answerRecord, 15);
  EXPECT_EQ(table_[2], 0u);
  EXPECT_EQ(table_[15], 0u);

  Receive(15, common::receive_object_result::kOneFrame, 8);
  Complete();
  ASSERT_TRUE(Completed());
  EXPECT_EQ(table_[2], 1u);
  EXPECT_EQ(table_[15], 1u);
  EXPECT_EQ(table_[1], 0u);
}

// With 15 taken, the answer moves to the lowest record left after the frame: 1 for the frame, 2
// for the answer. A low answer record reports through the message_result codes (nothing received,
// done) rather than the receive-object codes that record 15 uses.
TEST_F(ApplicationCanStepsTest, AnswerTakesALowRecordWhenFifteenIsBusy) {
  table_[15] = 0;
  HandOver(0x601, 8, 0x581);
  Start();
  EXPECT_EQ(request_.sendRecord, 1);
  EXPECT_EQ(request_.answerRecord, 2);
  EXPECT_EQ(Record(2).Get(mr::kResult), common::message_result::kNothingReceived);
  Receive(2, common::message_result::kDone, 8);
  Complete();
  ASSERT_TRUE(Completed());
  EXPECT_EQ(request_.result, common::kKernelSuccess);
  EXPECT_EQ(table_[1], 1u);
  EXPECT_EQ(table_[2], 1u);
}

// A remote request (nonzero identifier, length 0) and an NMT frame (identifier 0) need only the
// frame record, so answerRecord stays 0. The record must be free again afterwards, or the next
// case would start from a different table.
TEST_F(ApplicationCanStepsTest, SingleRecordRequestsLeakNoAnswerRecord) {
  struct Case {
    const char* name;
    std::uint16_t cobId;
    std::uint8_t length;
    MessageCode code;
    std::uint8_t doneResult;
  };
  const Case cases[] = {
      {"remote", 0x701, 0, MessageCode::RemoteRequest, common::message_result::kDone},
      {"nmt", 0, 2, MessageCode::SendOnce, common::message_result::kDone},
  };
  for (const auto& c : cases) {
    // The area's answer identifier is not used by these kinds.
    HandOver(c.cobId, c.length, 0x581);
    Start();
    EXPECT_EQ(request_.sendRecord, 1) << c.name;
    EXPECT_EQ(request_.answerRecord, 0) << c.name;
    EXPECT_EQ(Record(1).Get(mr::kCode), static_cast<std::uint8_t>(c.code)) << c.name;
    Record(1).Set(mr::kResult, c.doneResult);
    Complete();
    ASSERT_TRUE(Completed()) << c.name;
    EXPECT_EQ(request_.result, common::kKernelSuccess) << c.name;
    EXPECT_TRUE(AllRecordsFree()) << c.name;
  }
}

// Records 1 to 14 are taken and 15 is free, so no frame record exists. Over five Complete/Start
// rounds the request never starts, keeps its full 3000 us, does not complete, and does not keep
// record 15.
TEST_F(ApplicationCanStepsTest, WithoutFreeRecordsTheRequestWaitsAndItsTimeDoesNotRun) {
  for (std::size_t k = 1; k <= 14; ++k) table_[k] = 0;
  HandOver(0x601, 8, 0x581, 3000);
  for (int cycle = 0; cycle < 5; ++cycle) {
    Complete();
    Start();
  }
  EXPECT_EQ(request_.busy, 0u);
  EXPECT_EQ(request_.microsecondsLeft, 3000);
  EXPECT_FALSE(Completed());
  EXPECT_EQ(table_[15], 1u);

  // A frame record but no answer record: the frame record goes back.
  table_[15] = 0;
  // Now only record 3 is free and 15 is taken. Start takes 3 for the frame, finds no answer
  // record, and must give 3 back rather than hold it while waiting.
  table_[3] = 1;
  Start();
  EXPECT_EQ(request_.busy, 0u);
  EXPECT_EQ(table_[3], 1u);

  // With 15 free again, the same request starts and takes record 3, the lowest free record.
  table_[15] = 1;
  Start();
  EXPECT_EQ(request_.busy, 1u);
  EXPECT_EQ(request_.sendRecord, 3);
}

// One way a request can end. watchedRecord is the record whose result the driver writes (15 for an
// answer, 14 for a single-record request without a table). driverStatus goes into the exchange
// status word, and expected is the request's final result.
struct EndCase {
  const char* name;
  std::uint16_t cobId;
  std::uint8_t length;
  std::uint8_t watchedRecord;
  std::uint8_t driverResult;
  std::uint8_t answerLength;
  common::StatusCode driverStatus;
  common::StatusCode expected;
};

class ApplicationCanEndTest : public ApplicationCanStepsTest,
                              public ::testing::WithParamInterface<EndCase> {};

// Complete runs at most three times and stops as soon as the request ends. A request still waiting
// after three 1000 us cycles has outrun its 2500 us and must time out.
TEST_P(ApplicationCanEndTest, EndsOnceWithItsResult) {
  const EndCase& c = GetParam();
  HandOver(c.cobId, c.length, 0x581, 2500);
  Start(false);
  Receive(c.watchedRecord, c.driverResult, c.answerLength);
  exchange_.Set(eb::kStatus, c.driverStatus);
  // Three cycles of 1000 us use up the 2500 us of a request still waiting.
  for (int cycle = 0; cycle < 3 && !Completed(); ++cycle) Complete(false);
  ASSERT_TRUE(Completed());
  EXPECT_EQ(request_.result, c.expected);
  EXPECT_EQ(request_.busy, 0u);
  // A remote request's record keeps waiting for its answer unless the time
  // ran out; every other record goes back to the driver released.
  const bool remote = c.cobId != 0 && c.length == 0;
  // Record 14 may still hold a remote request's code when that request ended for a reason other
  // than the timeout, so the released-record check is skipped for that case.
  if (!remote || c.expected == common::kKernelCanMessageTimeout) {
    EXPECT_EQ(Record(14).Get(mr::kCode), 0);
  }
}

// Worked outcomes: an answer record still at 0 after the time is up is a timeout. Two frames, or a
// length of 9 (above a CAN frame's 8 bytes), make the answer invalid. A good frame with a bus-off
// driver status ends with bus-off itself.
INSTANTIATE_TEST_SUITE_P(
    Ends, ApplicationCanEndTest,
    ::testing::Values(
        EndCase{"answer_nothing_yet", 0x601, 8, 15, 0, 0, common::kDriverSuccess,
                common::kKernelCanMessageTimeout},
        EndCase{"answer_two_frames", 0x601, 8, 15, 2, 8, common::kDriverSuccess,
                common::kKernelCanMessageInvalid},
        EndCase{"answer_longer_than_a_frame", 0x601, 8, 15, 1, 9, common::kDriverSuccess,
                common::kKernelCanMessageInvalid},
        EndCase{"remote_controller_error", 0x701, 0, 14, common::message_result::kControllerError,
                0, common::kDriverSuccess, common::kKernelCanMessageInvalid},
        EndCase{"remote_nothing_yet", 0x701, 0, 14, common::message_result::kNothingReceived, 0,
                common::kDriverSuccess, common::kKernelCanMessageTimeout},
        EndCase{"nmt_not_sent", 0, 2, 14, common::message_result::kPending, 0,
                common::kDriverSuccess, common::kKernelCanMessageTimeout},
        EndCase{"nmt_send_failed", 0, 2, 14, common::message_result::kControllerError, 0,
                common::kDriverSuccess, common::kKernelCanMessageInvalid},
        EndCase{"driver_failed", 0x601, 8, 15, 1, 8, common::kDriverBusOff, common::kDriverBusOff}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A node request must own every node's access mutex before it is framed, and must keep them until
// it ends. Either all are taken or none are held.
TEST_F(ApplicationCanStepsTest, NodeRequestHoldsEveryNodeAccessMutexUntilItEnds) {
  nodes_.Place(0, canopen::NodeSetup{.nodeId = 1});
  nodes_.Place(1, canopen::NodeSetup{.nodeId = 2});
  NodeObject& first = nodes_.records[0];
  NodeObject& second = nodes_.records[1];
  first.accessMutex = os::Mutex::CreateUnnamed(false).take();
  second.accessMutex = os::Mutex::CreateUnnamed(false).take();
  // The lock walks only nodeCount entries, so both records must be counted for the second mutex to
  // matter.
  nodes_.table.nodeCount = 2;

  HandOver(0x601, 8, 0x581);
  request_.kernelNodeRequest = 1;
  // A drive stop owns the nodes: the request waits.
  stopping_ = true;
  Start(false);
  EXPECT_EQ(request_.busy, 0u);
  stopping_ = false;

  // A handler holds a node: the request waits without blocking the cycle.
  auto held = os::Event::CreateUnnamed(os::EventReset::Manual, false).take();
  auto done = os::Event::CreateUnnamed(os::EventReset::Manual, false).take();
  std::thread handler([&] {
    // The handler takes only the second node's mutex. The first is free, so the request must not
    // keep it alone.
    EXPECT_TRUE(os::WaitForOne(second.accessMutex, 1000).acquired());
    held.Set();
    static_cast<void>(os::WaitForOne(done, 10000));
    static_cast<void>(second.accessMutex.Release());
  });
  // Start runs only after the handler owns the mutex, so the busy check below is deterministic.
  ASSERT_TRUE(os::WaitForOne(held, 10000).acquired());
  Start(false);
  // Start does not wait for the held mutex: the cycle goes on, the request stays unframed, and
  // nodeAccessHeld shows that the first mutex was not kept either.
  EXPECT_EQ(request_.busy, 0u);
  EXPECT_EQ(request_.nodeAccessHeld, 0u);
  done.Set();
  handler.join();

  // Once the handler has released its mutex, the next Start takes both mutexes and frames the
  // request in the same call.
  Start(false);
  ASSERT_EQ(request_.busy, 1u);
  EXPECT_EQ(request_.nodeAccessHeld, 1u);
  Receive(15, common::receive_object_result::kOneFrame, 8);
  Complete(false);
  ASSERT_TRUE(Completed());
  // Completion clears both flags and releases the mutexes it took.
  EXPECT_EQ(request_.nodeAccessHeld, 0u);
  EXPECT_EQ(request_.kernelNodeRequest, 0u);
  // Another thread can take both again.
  std::thread other([&] {
    EXPECT_TRUE(LockNodeAccessMutexes(nodes_, 1000).acquired());
    UnlockNodeAccessMutexes(nodes_);
  });
  other.join();
}

// With nodeCount 0 there is no mutex to take, so a node request is framed at once and
// nodeAccessHeld stays 0.
TEST_F(ApplicationCanStepsTest, NodeRequestWithoutNodesIsFramedAtOnce) {
  HandOver(0x601, 8, 0x581);
  request_.kernelNodeRequest = 1;
  Start(false);
  EXPECT_EQ(request_.busy, 1u);
  EXPECT_EQ(request_.nodeAccessHeld, 0u);
}

// ReleaseApplicationCanRequestMutexes gives back node access held by a request that never
// completed. A second thread then proves the mutex is free.
TEST_F(ApplicationCanStepsTest, WayOutGivesBackTheNodeAccess) {
  nodes_.Place(0, canopen::NodeSetup{.nodeId = 1});
  NodeObject& node = nodes_.records[0];
  node.accessMutex = os::Mutex::CreateUnnamed(false).take();
  nodes_.table.nodeCount = 1;
  HandOver(0x601, 8, 0x581);
  request_.kernelNodeRequest = 1;
  Start(false);
  ASSERT_EQ(request_.nodeAccessHeld, 1u);
  ReleaseApplicationCanRequestMutexes(request_, nodes_);
  EXPECT_EQ(request_.nodeAccessHeld, 0u);
  std::thread other([&] {
    EXPECT_TRUE(os::WaitForOne(node.accessMutex, 1000).acquired());
    static_cast<void>(node.accessMutex.Release());
  });
  other.join();
}

}  // namespace
}  // namespace vantor::kernel
