// The raw CAN requests of the SDO area as the running cycle carries them to
// the scripted bus and back.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel/data/kernel_locks.h"
#include "kernel/tests/driver_link_fixture.h"

namespace vantor::kernel::testing {
namespace {

using namespace std::chrono_literals;

// One raw request: what is sent, how the scripted node answers, the status of the driver's
// exchange, and the result, answer bytes and single frame expected.
struct RawCase {
  const char* name;
  std::uint16_t cobId;
  std::vector<std::uint8_t> data;
  std::uint16_t answerCobId;
  // The scripted node: answers frames on `nodeListensOn` (0: silent).
  std::uint16_t nodeListensOn;
  std::uint16_t nodeAnswersOn;
  std::vector<std::uint8_t> nodeAnswer;
  common::StatusCode driverStatus;
  common::StatusCode expected;
  std::vector<std::uint8_t> expectedAnswer;
  BusFrame expectedFrame;
};

// Lets gtest print a row by its name.
void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

// What the server thread does when it hands a request over.
struct HandedRequest {
  std::uint16_t cobId;
  std::vector<std::uint8_t> data;
  std::uint16_t answerCobId;
  std::uint32_t timeoutMicroseconds;
  std::uint32_t kernelNodeRequest = 0;
};

// The completion stays set while the fields are rewritten and is reset only after the last one.
// The reset marks the request as handed over, and the cycle sets it again when the request ends,
// which the tests wait for.
void HandOverRequest(ApplicationCanRequest& request, const HandedRequest& handed) {
  request.completion.Set();
  request.ClearRequest();
  request.cobId = handed.cobId;
  request.length = static_cast<std::uint8_t>(handed.data.size());
  std::copy(handed.data.begin(), handed.data.end(), request.data.begin());
  // Frames to identifier 0 and frames without data, such as remote requests, carry no answer
  // identifier.
  request.answerCobId =
      (handed.cobId != 0 && !handed.data.empty()) ? handed.answerCobId : std::uint16_t{0};
  request.kernelNodeRequest = handed.kernelNodeRequest;
  request.timeoutMicroseconds = handed.timeoutMicroseconds;
  // The cycle counts this down from the full time-out.
  request.microsecondsLeft = static_cast<std::int32_t>(handed.timeoutMicroseconds);
  request.completion.Reset();
}

// A frame to node 3 that the node never answers.
HandedRequest SilentNodeRequest(std::uint32_t kernelNodeRequest) {
  // A 60 s time-out outlasts every test, so only the end of the cycle can finish this request.
  return {.cobId = 0x603,
          .data = std::vector<std::uint8_t>(8, 0),
          .answerCobId = 0x583,
          .timeoutMicroseconds = 60'000'000,
          .kernelNodeRequest = kernelNodeRequest};
}

class RawRequestCycleTest : public DriverLinkFixture,
                            public ::testing::WithParamInterface<RawCase> {
 protected:
  void HandOver(const RawCase& c, std::uint32_t timeoutMicroseconds) {
    HandOverRequest(request_, {.cobId = c.cobId,
                               .data = c.data,
                               .answerCobId = c.answerCobId,
                               .timeoutMicroseconds = timeoutMicroseconds});
  }
};

// With four cycles as the time-out, a silent node runs 10240 down through 7680, 5120 and 2560 to
// 0, hence the bounds checked below.
constexpr std::uint32_t kCycleMicroseconds = 2560;

TEST_P(RawRequestCycleTest, EndsWithTheAnswerOrTheReason) {
  const RawCase& c = GetParam();
  if (c.nodeListensOn != 0) driver().AnswerFrame(c.nodeListensOn, c.nodeAnswersOn, c.nodeAnswer);
  driver().SetCycleMicroseconds(kCycleMicroseconds);
  ASSERT_EQ(Open(), common::kKernelSuccess);
  driver().SetExchangeStatus(c.driverStatus);

  HandOver(c, 4 * kCycleMicroseconds);
  ASSERT_TRUE(os::WaitForOne(request_.completion, 10000).acquired());

  EXPECT_EQ(request_.result, c.expected);
  // Whatever the ending, busy and both record indices are cleared.
  EXPECT_EQ(request_.busy, 0u);
  EXPECT_EQ(request_.sendRecord, 0);
  EXPECT_EQ(request_.answerRecord, 0);
  if (c.expected == common::kKernelSuccess) {
    ASSERT_EQ(request_.answerLength, c.expectedAnswer.size());
    EXPECT_TRUE(
        std::equal(c.expectedAnswer.begin(), c.expectedAnswer.end(), request_.answerData.begin()));
  }
  if (c.expected == common::kKernelCanMessageTimeout) {
    // Counted down by the driver's cycle time until nothing was left.
    EXPECT_LE(request_.microsecondsLeft, 0);
    EXPECT_GT(request_.microsecondsLeft, -static_cast<std::int32_t>(kCycleMicroseconds));
  }
  // Frames are checked only when the exchange succeeds; the driver_error row sends none.
  if (c.driverStatus == common::kDriverSuccess) {
    const auto frames = driver().SentFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], c.expectedFrame);
  }
}

const std::vector<std::uint8_t> kUpload = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
const std::vector<std::uint8_t> kUploadAnswer = {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Requests, RawRequestCycleTest,
    ::testing::Values(RawCase{"sdo_upload_answered_in_record_15", 0x601, kUpload, 0x581, 0x601,
                              0x581, kUploadAnswer, common::kDriverSuccess, common::kKernelSuccess,
                              kUploadAnswer,
                              BusFrame{14, 0x601, 8, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}, false}},
                      RawCase{"nmt_reset_communication_of_all_nodes",
                              0,
                              {0x81, 0x00},
                              0x581,
                              0,
                              0,
                              {},
                              common::kDriverSuccess,
                              common::kKernelSuccess,
                              {},
                              BusFrame{14, 0, 2, {0x81, 0x00}, false}},
                      RawCase{"remote_request_answered",
                              0x701,
                              {},
                              0x581,
                              0x701,
                              0x701,
                              {0x05},
                              common::kDriverSuccess,
                              common::kKernelSuccess,
                              {0x05},
                              BusFrame{14, 0x701, 0, {}, true}},
                      RawCase{"silent_node",
                              0x602,
                              kUpload,
                              0x582,
                              0,
                              0,
                              {},
                              common::kDriverSuccess,
                              common::kKernelCanMessageTimeout,
                              {},
                              BusFrame{14, 0x602, 8, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}, false}},
                      RawCase{"silent_remote_request",
                              0x702,
                              {},
                              0,
                              0,
                              0,
                              {},
                              common::kDriverSuccess,
                              common::kKernelCanMessageTimeout,
                              {},
                              BusFrame{14, 0x702, 0, {}, true}},
                      RawCase{"driver_error",
                              0x601,
                              kUpload,
                              0x581,
                              0x601,
                              0x581,
                              kUploadAnswer,
                              common::kDriverBusOff,
                              common::kDriverBusOff,
                              {},
                              BusFrame{}}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return info.param.name; });

// The driver stalls after the first frame, and the 1000 ms exchange time-out ends the cycle with
// one abort. The completion stays reset because the request is left to the server thread.
TEST_F(DriverLinkFixture, StalledExchangeLeavesAPendingRawRequestToTheServerThread) {
  StartSettings settings;
  // Long enough that a paced driver the loaded machine keeps waiting does
  // not end the cycle before the stall.
  settings.exchangeTimeoutMs = 1000;
  ASSERT_EQ(Open(settings), common::kKernelSuccess);
  HandOverRequest(request_, SilentNodeRequest(0));
  ASSERT_TRUE(Eventually([&] { return !driver().SentFrames().empty(); }));
  driver().Stall(true);

  // The cycle ends long before the request's own time-out; the server
  // thread sees the ended thread and answers the area at once.
  ASSERT_TRUE(CycleEnds());
  EXPECT_EQ(driver().Aborts(), 1);
  EXPECT_EQ(os::WaitForOne(request_.completion, 0).kind, os::WaitKind::Timeout);
}

// A handler waiting for a node while an application's frame to it is on the
// bus gets the node from the ending cycle, not from a thread that died
// holding it, whether a stalled driver or the close ends the cycle.
enum class CycleEnd { kStalledExchange, kClose };

void PrintTo(CycleEnd end, std::ostream* out) {
  *out << (end == CycleEnd::kStalledExchange ? "stalled exchange" : "close");
}

class NodeRequestAtTheCycleEndTest : public DriverLinkFixture,
                                     public ::testing::WithParamInterface<CycleEnd> {};

// Node 3 gets its own access mutex, and the request is handed over with kernelNodeRequest 1, so
// the cycle takes the node before framing. A handler thread then waits up to 30 s for all node
// mutexes while the cycle is ended.
TEST_P(NodeRequestAtTheCycleEndTest, HandsTheNodeToAWaitingHandler) {
  NodeConfiguration& nodes = data_.nodeConfiguration;
  nodes.Place(0, canopen::NodeSetup{.nodeId = 3});
  nodes.records[0].accessMutex = os::Mutex::CreateUnnamed(false).take();
  nodes.table.nodeCount = 1;
  StartSettings settings;
  settings.exchangeTimeoutMs = 1000;
  ASSERT_EQ(Open(settings), common::kKernelSuccess);
  HandOverRequest(request_, SilentNodeRequest(1));
  // Framed only once the cycle holds the node; the node never answers.
  ASSERT_TRUE(Eventually([&] { return !driver().SentFrames().empty(); }));

  os::WaitResult taken{};
  std::thread handler([&] {
    taken = LockNodeAccessMutexes(nodes, 30000);
    // The mutexes are given back only when they were taken.
    if (taken.acquired()) UnlockNodeAccessMutexes(nodes);
  });
  if (GetParam() == CycleEnd::kStalledExchange) {
    driver().Stall(true);
    EXPECT_TRUE(CycleEnds());
  } else {
    link_->CloseCanDevice();
  }
  // Joined before the result is read, so the handler's wait has finished.
  handler.join();
  // Only Signalled passes: Abandoned means the ended thread still held the node.
  EXPECT_TRUE(taken.kind == os::WaitKind::Signalled)
      << (taken.kind == os::WaitKind::Abandoned ? "the node was left to the ended thread"
                                                : "the node was never given back");
}

INSTANTIATE_TEST_SUITE_P(Ends, NodeRequestAtTheCycleEndTest,
                         ::testing::Values(CycleEnd::kStalledExchange, CycleEnd::kClose),
                         [](const ::testing::TestParamInfo<CycleEnd>& info) {
                           return info.param == CycleEnd::kStalledExchange ? "StalledExchange"
                                                                           : "Close";
                         });

}  // namespace
}  // namespace vantor::kernel::testing
