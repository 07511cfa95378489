// The SDO transfer protocol over a scripted node: each request is logged,
// each answer comes from the script (a time-out once the script is used up).
#include "interface/requests/domain_transfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

namespace vantor::interface {
namespace {

// Every frame addresses object 0x2100 sub-index 0, which requests carry little-endian as 0x00,
// 0x21 after the command byte.
constexpr std::uint16_t kIndex = 0x2100;
constexpr std::uint8_t kSub = 0;
// Results as RunDomainTransfer returns them; each scripted exchange adds kExchangeTime to the
// job's timeUsed.
constexpr std::uint32_t kTimeout = 0xC9130006;
constexpr std::uint32_t kInvalid = 0xC9130007;
constexpr std::uint32_t kTooSmall = 0xC914000F;
constexpr std::uint32_t kDone = 0x09140000;
constexpr std::uint32_t kExchangeTime = 10;

using Bytes = std::vector<std::uint8_t>;

// Stands in for the node: Exchange logs the bytes of each request and replies with the next queued
// outcome, so a test checks both what was sent and how the protocol reacts to each answer.
class ScriptedNode final : public SdoExchanger {
 public:
  std::deque<SdoExchangeOutcome> answers;
  std::vector<Bytes> requests;

  SdoExchangeOutcome Exchange(std::span<const std::uint8_t> request) override {
    requests.emplace_back(request.begin(), request.end());
    // An empty queue models a silent node: a time-out that still costs kExchangeTime and carries
    // no frame.
    if (answers.empty()) return {kTimeout, kExchangeTime, {}};
    SdoExchangeOutcome answer = answers.front();
    answers.pop_front();
    return answer;
  }

  // Answer queues a frame under the result the tests use for a delivered exchange; Fail queues
  // only a result.
  void Answer(SdoFrameBytes bytes) { answers.push_back({0x09130000, kExchangeTime, bytes}); }
  void Fail(std::uint32_t result) { answers.push_back({result, kExchangeTime, {}}); }
};

// Eight-byte answer: command, index low then high, sub-index, then data little-endian, so
// 0x44332211 fills bytes 4 to 7 with 0x11, 0x22, 0x33, 0x44.
SdoFrameBytes ObjectAnswer(std::uint8_t specifier, std::uint16_t index = kIndex,
                           std::uint8_t sub = kSub, std::uint32_t data = 0) {
  return {specifier,
          static_cast<std::uint8_t>(index & 0xFF),
          static_cast<std::uint8_t>(index >> 8),
          sub,
          static_cast<std::uint8_t>(data),
          static_cast<std::uint8_t>(data >> 8),
          static_cast<std::uint8_t>(data >> 16),
          static_cast<std::uint8_t>(data >> 24)};
}

// The seven data bytes count up from first, so payloads can be compared with Counting; first 8
// gives bytes 8 to 14.
SdoFrameBytes Segment(std::uint8_t specifier, std::uint8_t first = 0) {
  SdoFrameBytes frame{};
  frame[0] = specifier;
  for (std::size_t i = 1; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(first + i - 1);
  return frame;
}

// The abort the library sends: command 0x80, index 0x2100, sub-index 0 and four zero bytes.
const Bytes kAbortRequest = {0x80, 0x00, 0x21, 0x00, 0, 0, 0, 0};
// The node's abort carries 0x06010000 in its data bytes, which the job must copy into abortCode.
const SdoFrameBytes kNodeAbort = ObjectAnswer(0x80, kIndex, kSub, 0x06010000);

// Bytes 1, 2, 3 and so on, so each byte's position shows in a frame.
Bytes Counting(std::size_t count) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  return bytes;
}

// The job carries transferred, timeUsed and abortCode back from the library.
struct Outcome {
  std::uint32_t result;
  DomainTransferJob job;
};

// An upload writes into the caller's vector, which the upload tests read afterwards.
Outcome Transfer(ScriptedNode& node, TransferDirection direction, Bytes& data) {
  Outcome run{0, {}};
  run.job.direction = direction;
  run.job.index = kIndex;
  run.job.subIndex = kSub;
  run.job.data = data;
  run.result = RunDomainTransfer(run.job, node);
  return run;
}

Outcome Download(ScriptedNode& node, Bytes& data) {
  return Transfer(node, TransferDirection::Download, data);
}

Outcome Upload(ScriptedNode& node, Bytes& buffer) {
  return Transfer(node, TransferDirection::Upload, buffer);
}

// Up to four bytes fit one expedited frame: 0x23 with the unused count in bits 2 and 3, so one
// byte gives 0x23 | (3 << 2) = 0x2F and four give 0x23.
TEST(DomainTransferDownload, ExpeditedFramesCarryTheirLengthAndUnusedByteCount) {
  struct Case {
    std::size_t count;
    std::uint8_t specifier;
  };
  for (const Case c : {Case{1, 0x2F}, Case{2, 0x2B}, Case{3, 0x27}, Case{4, 0x23}}) {
    ScriptedNode node;
    node.Answer(ObjectAnswer(0x60));
    Bytes data = Counting(c.count);
    const Outcome run = Download(node, data);
    EXPECT_EQ(run.result, kDone) << c.count;
    EXPECT_EQ(run.job.transferred, c.count);
    EXPECT_EQ(run.job.timeUsed, kExchangeTime);
    ASSERT_EQ(node.requests.size(), 1u);
    Bytes expected = {c.specifier, 0x00, 0x21, kSub};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(node.requests[0], expected) << "the request length is 4 + n";
  }
}

// Five or more bytes send an initiate 0x21 with the size, then segments of up to seven bytes; bit
// 4 toggles from 0, and the last sets bit 0 with its unused count in bits 1 to 3. Eight bytes:
// full segment 0x00, then one byte as 0x10 | (6 << 1) | 1 = 0x1D in a two-byte request.
TEST(DomainTransferDownload, SegmentsToggleAndTheLastTellsItsUnusedBytes) {
  struct Case {
    std::size_t count;
    std::vector<std::pair<std::uint8_t, std::size_t>> segments;  // byte 0, request length
  };
  // Five bytes need one last segment with 2 unused, 0x05; 64 bytes are nine full segments and a
  // tenth of one byte, whose toggle is 1 after nine alternations.
  const Case cases[] = {
      {5, {{0x05, 6}}},
      {7, {{0x01, 8}}},
      {8, {{0x00, 8}, {0x1D, 2}}},
      {64, {{0x00, 8}, {0x10, 8}, {0x00, 8}, {0x10, 8}, {0x00, 8}, {0x10, 8}, {0x00, 8},
            {0x10, 8}, {0x00, 8}, {0x1D, 2}}},
  };
  for (const Case& c : cases) {
    ScriptedNode node;
    node.Answer(ObjectAnswer(0x60));
    // The node confirms each segment with 0x20 plus the toggle it received.
    for (const auto& segment : c.segments) node.Answer(Segment(0x20 | (segment.first & 0x10)));
    Bytes data = Counting(c.count);
    const Outcome run = Download(node, data);
    EXPECT_EQ(run.result, kDone) << c.count;
    EXPECT_EQ(run.job.transferred, c.count);
    ASSERT_EQ(node.requests.size(), c.segments.size() + 1) << c.count;
    // The size sits in bytes 4 to 7 little-endian; counts up to 64 leave the upper three at 0.
    EXPECT_EQ(node.requests[0], (Bytes{0x21, 0x00, 0x21, kSub, static_cast<std::uint8_t>(c.count),
                                       0, 0, 0}));
    std::size_t position = 0;
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      const Bytes& request = node.requests[i + 1];
      ASSERT_EQ(request.size(), c.segments[i].second) << c.count << " segment " << i;
      EXPECT_EQ(request[0], c.segments[i].first) << c.count << " segment " << i;
      // Each payload continues where the last ended, so the data goes out in order without gaps or
      // repeats.
      EXPECT_TRUE(std::equal(request.begin() + 1, request.end(), data.begin() + position));
      position += request.size() - 1;
    }
  }
}

// abortSent says whether kAbortRequest must follow the bad answer: after a node's abort or any
// expedited failure none is sent; after a bad or missing initiate or segment answer one is. Toggle
// not flipped keeps 7 transferred, since the first segment was confirmed.
TEST(DomainTransferDownload, WrongAnswersAbortedAndFailedExchangesPerState) {
  struct Case {
    const char* name;
    std::size_t count;
    std::vector<SdoExchangeOutcome> answers;
    std::uint32_t result;
    bool abortSent;
    std::uint32_t transferred;
  };
  const auto ok = [](SdoFrameBytes bytes) { return SdoExchangeOutcome{0x09130000, 1, bytes}; };
  const SdoExchangeOutcome silent{kTimeout, 1, {}};
  const Case cases[] = {
      {"expedited: abort", 4, {ok(kNodeAbort)}, kInvalid, false, 0},
      {"expedited: wrong kind", 4, {ok(ObjectAnswer(0x40))}, kInvalid, false, 0},
      {"expedited: wrong index", 4, {ok(ObjectAnswer(0x60, 0x2101))}, kInvalid, false, 0},
      {"expedited: wrong sub-index", 4, {ok(ObjectAnswer(0x60, kIndex, 1))}, kInvalid, false, 0},
      {"expedited: silent node", 4, {silent}, kTimeout, false, 0},
      {"initiate: abort", 8, {ok(kNodeAbort)}, kInvalid, false, 0},
      {"initiate: wrong kind", 8, {ok(ObjectAnswer(0x20))}, kInvalid, true, 0},
      {"initiate: wrong index", 8, {ok(ObjectAnswer(0x60, 0x2000))}, kInvalid, true, 0},
      {"initiate: wrong sub-index", 8, {ok(ObjectAnswer(0x60, kIndex, 2))}, kInvalid, true, 0},
      {"initiate: silent node", 8, {silent}, kTimeout, true, 0},
      {"segment: abort", 8, {ok(ObjectAnswer(0x60)), ok(kNodeAbort)}, kInvalid, false, 0},
      {"segment: wrong toggle", 8, {ok(ObjectAnswer(0x60)), ok(Segment(0x30))}, kInvalid, true, 0},
      {"second segment: toggle not flipped",
       8,
       {ok(ObjectAnswer(0x60)), ok(Segment(0x20)), ok(Segment(0x20))},
       kInvalid,
       true,
       7},
      {"segment: wrong kind", 8, {ok(ObjectAnswer(0x60)), ok(Segment(0x60))}, kInvalid, true, 0},
      {"segment: silent node", 8, {ok(ObjectAnswer(0x60)), silent}, kTimeout, true, 0},
  };
  for (const Case& c : cases) {
    ScriptedNode node;
    node.answers.assign(c.answers.begin(), c.answers.end());
    Bytes data = Counting(c.count);
    const Outcome run = Download(node, data);
    EXPECT_EQ(run.result, c.result) << c.name;
    EXPECT_EQ(run.job.transferred, c.transferred) << c.name;
    // One request per scripted answer plus the abort if due; nothing else follows a failure.
    EXPECT_EQ(node.requests.size(), c.answers.size() + (c.abortSent ? 1 : 0)) << c.name;
    if (c.abortSent) {
      EXPECT_EQ(node.requests.back(), kAbortRequest) << c.name;
    }
    // Only the node's own abort frame sets abortCode; every other failure leaves it 0.
    const bool aborted = c.answers.back().answer == kNodeAbort;
    EXPECT_EQ(run.job.abortCode, aborted ? 0x06010000u : 0u) << c.name;
  }
}

// An empty download fails with 0xC9140006 before any frame.
TEST(DomainTransferDownload, NothingToWriteIsRefusedWithoutAFrame) {
  ScriptedNode node;
  Bytes data;
  EXPECT_EQ(Download(node, data).result, 0xC9140006u);
  EXPECT_TRUE(node.requests.empty());
}

// The request is the four-byte initiate 0x40; the answer's unused count sits in bits 2 and 3, so
// 0x4B gives two bytes, while 0x42 states no size and all four are taken. Too small a buffer gets
// what fits and kTooSmall: 0x43 into three bytes gives 0x11, 0x22, 0x33.
TEST(DomainTransferUpload, ExpeditedAnswersDeliverTheirSizeOrWhatFits) {
  struct Case {
    std::uint8_t specifier;
    std::size_t buffer;
    std::uint32_t result;
    std::size_t delivered;
  };
  const Case cases[] = {
      {0x4F, 4, kDone, 1}, {0x4B, 4, kDone, 2}, {0x47, 4, kDone, 3},
      {0x43, 4, kDone, 4}, {0x42, 8, kDone, 4}, {0x43, 3, kTooSmall, 3},
      {0x4F, 0, kTooSmall, 0},
  };
  for (const Case& c : cases) {
    ScriptedNode node;
    node.Answer(ObjectAnswer(c.specifier, kIndex, kSub, 0x44332211));
    Bytes buffer(c.buffer, 0xEE);
    const Outcome run = Upload(node, buffer);
    EXPECT_EQ(run.result, c.result) << int{c.specifier} << " into " << c.buffer;
    EXPECT_EQ(run.job.transferred, c.delivered);
    // Little-endian data makes byte i equal 0x11 * (i + 1).
    for (std::size_t i = 0; i < c.delivered; ++i) EXPECT_EQ(buffer[i], 0x11 + 0x11 * i);
    ASSERT_EQ(node.requests.size(), 1u);
    EXPECT_EQ(node.requests[0], (Bytes{0x40, 0x00, 0x21, kSub})) << "the request length is 4";
  }
}

// The node's segments of a 10-byte object: 7 bytes, then 3 and the last.
void ScriptTenBytes(ScriptedNode& node, bool sizeIndicated) {
  // 0x41 starts a segmented upload announcing 10 bytes; 0x40 starts one without a size.
  node.Answer(ObjectAnswer(sizeIndicated ? 0x41 : 0x40, kIndex, kSub, sizeIndicated ? 10 : 0));
  // Toggle 0, not last: bytes 1 to 7.
  node.Answer(Segment(0x00, 1));
  // Toggle 1, four unused, last: only bytes 8, 9 and 10 of its seven count.
  node.Answer(Segment(0x10 | (4 << 1) | 1, 8));
}

// The last segment ends both forms at 10 bytes; segment requests are 0x60 then 0x70, differing
// only in the toggle, and three exchanges make the time.
TEST(DomainTransferUpload, SegmentsFillTheBufferWithOrWithoutAnnouncedSize) {
  for (const bool sizeIndicated : {true, false}) {
    ScriptedNode node;
    ScriptTenBytes(node, sizeIndicated);
    Bytes buffer(16, 0);
    const Outcome run = Upload(node, buffer);
    EXPECT_EQ(run.result, kDone) << sizeIndicated;
    EXPECT_EQ(run.job.transferred, 10u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Counting(10));
    ASSERT_EQ(node.requests.size(), 3u);
    EXPECT_EQ(node.requests[1], Bytes{0x60});
    EXPECT_EQ(node.requests[2], Bytes{0x70});
    EXPECT_EQ(run.job.timeUsed, 3 * kExchangeTime);
  }
}

// With 8 bytes the first segment fits and one of the last segment's three; the node has finished,
// so no abort follows. With 5 the first segment overflows, five bytes are kept, and an abort
// replaces the next segment request.
TEST(DomainTransferUpload, ShortBuffersGetWhatFits) {
  {
    // The last segment cut: 8 of 10 bytes, no abort needed.
    ScriptedNode node;
    ScriptTenBytes(node, true);
    Bytes buffer(8, 0);
    const Outcome run = Upload(node, buffer);
    EXPECT_EQ(run.result, kTooSmall);
    EXPECT_EQ(run.job.transferred, 8u);
    EXPECT_EQ(buffer, Counting(8));
    EXPECT_EQ(node.requests.size(), 3u);
  }
  {
    // Full before the last segment: the node is told to stop.
    ScriptedNode node;
    ScriptTenBytes(node, true);
    Bytes buffer(5, 0);
    const Outcome run = Upload(node, buffer);
    EXPECT_EQ(run.result, kTooSmall);
    EXPECT_EQ(run.job.transferred, 5u);
    EXPECT_EQ(buffer, Counting(5));
    ASSERT_EQ(node.requests.size(), 3u);
    EXPECT_EQ(node.requests[2], kAbortRequest);
    EXPECT_EQ(run.job.timeUsed, 3 * kExchangeTime) << "the abort's time counts too";
  }
}

TEST(DomainTransferUpload, WrongAnswersAbortedAndFailedExchangesPerState) {
  struct Case {
    const char* name;
    std::vector<SdoExchangeOutcome> answers;
    std::uint32_t result;
    bool abortSent;
  };
  const auto ok = [](SdoFrameBytes bytes) { return SdoExchangeOutcome{0x09130000, 1, bytes}; };
  const SdoExchangeOutcome silent{kTimeout, 1, {}};
  // Announces 10 bytes, so the segment cases have a length to be checked against.
  const SdoExchangeOutcome started = ok(ObjectAnswer(0x41, kIndex, kSub, 10));
  // 0x20 is no upload segment answer, 0x10 starts with toggle 1, 0x00 then 0x01 repeats toggle 0,
  // 0x01 ends after 7 of 10 bytes with no abort since the node has finished, 0x00 then 0x10 brings
  // 14, and 0x0E claims seven unused bytes without the last bit.
  const Case cases[] = {
      {"initiate: abort", {ok(kNodeAbort)}, kInvalid, false},
      {"initiate: wrong kind", {ok(ObjectAnswer(0x60))}, kInvalid, true},
      {"initiate: wrong index", {ok(ObjectAnswer(0x43, 0x2000))}, kInvalid, true},
      {"initiate: wrong sub-index", {ok(ObjectAnswer(0x43, kIndex, 3))}, kInvalid, true},
      {"initiate: silent node", {silent}, kTimeout, true},
      {"segment: abort", {started, ok(kNodeAbort)}, kInvalid, false},
      {"segment: wrong kind", {started, ok(Segment(0x20))}, kInvalid, true},
      {"segment: wrong toggle", {started, ok(Segment(0x10))}, kInvalid, true},
      {"second segment: toggle not flipped", {started, ok(Segment(0x00)), ok(Segment(0x01))},
       kInvalid, true},
      {"segment: silent node", {started, silent}, kTimeout, true},
      {"last segment short of the announced size", {started, ok(Segment(0x01))}, kInvalid, false},
      {"more than announced", {started, ok(Segment(0x00)), ok(Segment(0x10))}, kInvalid, true},
      {"an empty segment that is not the last", {started, ok(Segment(0x0E))}, kInvalid, true},
  };
  for (const Case& c : cases) {
    ScriptedNode node;
    node.answers.assign(c.answers.begin(), c.answers.end());
    Bytes buffer(64, 0);
    const Outcome run = Upload(node, buffer);
    EXPECT_EQ(run.result, c.result) << c.name;
    // Requests are the scripted answers plus the abort where due.
    EXPECT_EQ(node.requests.size(), c.answers.size() + (c.abortSent ? 1 : 0)) << c.name;
    if (c.abortSent) {
      EXPECT_EQ(node.requests.back(), kAbortRequest) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantor::interface
