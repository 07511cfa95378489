// Every message code of records 1 to 14 and of record 15 through a fixed
// cycle: the code and result the caller gets back, the controller object
// after the take-over and after the reply, and the frames on the bus.
#include <gtest/gtest.h>

#include <functional>

#include "drivers/canlayer/tests/bus_peer.h"
#include "drivers/canlayer/tests/card_fixture.h"

namespace vantor::canlayer::testing {
namespace {

namespace c = common;
namespace eb = common::exchange_buffer;

// Every test request and every peer frame uses this identifier.
constexpr std::uint16_t kCobId = 0x123;
// The result byte is preset to this value, so a reply that still shows it means the driver never
// wrote the result.
constexpr std::uint8_t kUntouched = 0xEE;  // result preset by the caller

enum class ObjectRole { kInvalid, kTransmitter, kReceiver };

// The bus peer is attached to can0 for the whole life of the fixture and detached in the
// destructor.
class MessageCodeFixture : public CardFixture {
 protected:
  MessageCodeFixture() {
    const ModelAccess models(pump_);
    machine_.FindBus("can0")->Attach(&peer_);
  }
  ~MessageCodeFixture() override {
    const ModelAccess models(pump_);
    machine_.FindBus("can0")->Detach(&peer_);
  }

  // Takes both masks over with 0x7FF, which compares every identifier bit, and lets one cycle pass
  // so they are in force before any request.
  void StartFixedRun() {
    owner_ = Open();
    ASSERT_EQ(StartRun(owner_, {}), c::kDriverSuccess);
    c::ExchangeBuffer masks;
    masks.Set(eb::kGlobalMaskRequest, 1);
    masks.Set(eb::kGlobalStandardMask, 0x7FF);
    masks.Set(eb::kReceiveObjectMaskRequest, 1);
    masks.Set(eb::kReceiveObjectMask, 0x7FF);
    ASSERT_TRUE(Cycle(masks) != nullptr);
  }

  // Builds record `record` with the given code, the untouched result, identifier 0x123, and a
  // two-byte payload of A1 B2.
  static c::ExchangeBuffer Request(int record, std::uint8_t code) {
    c::ExchangeBuffer buffer;
    // Byte 0 of the record is the code and byte 1 the result; bytes 2 and 3 are the identifier,
    // byte 4 the length and bytes 5 onward the data.
    const std::size_t base = 28 * static_cast<std::size_t>(record - 1);
    buffer.Store<std::uint8_t>(base + 0, code);
    buffer.Store<std::uint8_t>(base + 1, kUntouched);
    buffer.Store<std::uint16_t>(base + 2, kCobId);
    buffer.Store<std::uint8_t>(base + 4, 2);
    buffer.Store<std::uint8_t>(base + 5, 0xA1);
    buffer.Store<std::uint8_t>(base + 6, 0xB2);
    return buffer;
  }

  // Hands the request in and lets one whole cycle pass.
  std::shared_ptr<ReplySink> Cycle(const c::ExchangeBuffer& buffer,
                                   const std::function<void()>& afterTakeOver = {}) {
    const auto reply = Exchange(owner_, buffer);
    // Runs after hand-in but before the wrap, the window in which the take-over has already
    // happened.
    if (afterTakeOver) afterTakeOver();
    // Advancing a whole cycle crosses exactly one wrap, wherever in the cycle the request came in.
    AdvanceBy(kCycle);
    EXPECT_TRUE(reply->Done());
    EXPECT_EQ(reply->Word(12464), c::kDriverSuccess);
    // Returns null when the request is not done, so callers can ASSERT_NE and stop.
    return reply->Done() ? reply : nullptr;
  }

  // Controller objects are 16 bytes apart. Bits 7 and 6 of control 0 equal to 10 mark the object
  // valid, and bit 3 of the configuration register at +6 tells transmitter from receiver.
  ObjectRole RoleOf(int object) {
    const ModelAccess models(pump_);
    const std::uint8_t control0 = Controller(1).Read(static_cast<std::uint8_t>(16 * object));
    if (((control0 >> 6) & 0b11) != 0b10) return ObjectRole::kInvalid;
    const std::uint8_t configuration =
        Controller(1).Read(static_cast<std::uint8_t>(16 * object + 6));
    return (configuration & 0x08) != 0 ? ObjectRole::kTransmitter : ObjectRole::kReceiver;
  }

  void BreakNextControl1Read(int object) {
    const ModelAccess models(pump_);
    // Control 1 reads 0x00 only once; later reads see the real register again.
    Controller(1).OverrideNextRead(static_cast<std::uint8_t>(16 * object + 1), 0x00);
  }

  // Counts only data frames on kCobId; remote frames the card sends are left out.
  int CardFrames() const {
    int count = 0;
    for (const auto& heard : peer_.HeardFrames())
      if (heard.frame.identifier == kCobId && !heard.frame.remote) ++count;
    return count;
  }

  BusPeer peer_;
  std::shared_ptr<devhost::FileObject> owner_;
};

// What the peer does around the request.
enum class Scene {
  kQuiet,
  kPendingBefore,        // a frame of the object waits unacknowledged
  kConfiguredBefore,     // the object was set up as transmitter of the COB-ID
  kFrameArrives,         // the peer sends a frame on the COB-ID after the take-over
  kRemoteAnswered,       // the peer answers a remote frame of the COB-ID
  kBrokenControl,        // the next read of control 1 gives invalid bit pairs
  kSingleReceiveBefore,  // the object was set up for a single receive
};

// One row per case: the code and result read back from the reply, the object's role after
// take-over and after the reply, and the frames sent.
struct CodeCase {
  const char* name;
  int record;
  std::uint8_t code;
  Scene scene;
  std::uint8_t codeAfter;
  std::uint8_t resultAfter;
  ObjectRole roleAfterTakeOver;
  ObjectRole roleAfterReply;
  int framesSent;
};

// Gives gtest a readable name when it prints a failing parameter.
std::ostream& operator<<(std::ostream& out, const CodeCase& test) { return out << test.name; }

constexpr auto kInv = ObjectRole::kInvalid;
constexpr auto kTx = ObjectRole::kTransmitter;
constexpr auto kRx = ObjectRole::kReceiver;

// A result of kUntouched means the driver never wrote the result; role columns are read through
// RoleOf.
const CodeCase kCodeCases[] = {
    {"Release", 3, 0, Scene::kQuiet, 0, 0, kInv, kInv, 0},
    {"ConfigureTransmitter", 3, 1, Scene::kQuiet, 1, 0, kTx, kTx, 0},
    {"SendOnce", 3, 2, Scene::kQuiet, 3, 0, kTx, kTx, 1},
    {"SentOnceStillPending", 3, 3, Scene::kPendingBefore, 3, 1, kTx, kTx, 0},
    {"SentOnceControllerError", 3, 3, Scene::kBrokenControl, 3, 5, kInv, kInv, 0},
    {"SendFullSetUp", 3, 4, Scene::kQuiet, 5, 0, kTx, kTx, 1},
    {"SendFullSetUpAfterPending", 3, 4, Scene::kPendingBefore, 5, 1, kTx, kTx, 0},
    {"SendAgain", 3, 5, Scene::kConfiguredBefore, 5, 0, kTx, kTx, 1},
    {"SendWhenFreeFullSetUp", 3, 6, Scene::kQuiet, 7, 0, kTx, kTx, 1},
    {"SendWhenFreeWhileBusy", 3, 6, Scene::kPendingBefore, 6, 1, kTx, kTx, 0},
    {"SendAgainWhenFree", 3, 7, Scene::kConfiguredBefore, 7, 0, kTx, kTx, 1},
    {"SynchronisedSendWaitsForTheBufferedCycle", 3, 8, Scene::kQuiet, 8, kUntouched, kInv, kInv, 0},
    {"SynchronisedSendUnderWayUntouched", 3, 9, Scene::kQuiet, 9, kUntouched, kInv, kInv, 0},
    {"StartSetpointObject", 3, 10, Scene::kQuiet, 11, kUntouched, kTx, kTx, 0},
    {"SetpointObjectActive", 3, 11, Scene::kQuiet, 11, kUntouched, kInv, kInv, 0},
    {"StartAnswerObject", 3, 12, Scene::kQuiet, 13, kUntouched, kRx, kRx, 0},
    {"AnswerObjectActive", 3, 13, Scene::kQuiet, 13, kUntouched, kInv, kInv, 0},
    {"StartContinuousReceive", 3, 14, Scene::kQuiet, 15, 2, kRx, kRx, 0},
    {"ContinuousReceiveCollectsAFrame", 3, 14, Scene::kFrameArrives, 15, 0, kRx, kRx, 0},
    {"SendOnceAndRelease", 3, 16, Scene::kQuiet, 0, 0, kTx, kInv, 1},
    {"SentReleaseWhenDoneStillPending", 3, 17, Scene::kPendingBefore, 17, 1, kTx, kTx, 0},
    {"StartSingleReceive", 3, 18, Scene::kQuiet, 19, 2, kRx, kRx, 0},
    {"SingleReceiveTakesAFrameAndReleases", 3, 18, Scene::kFrameArrives, 0, 0, kRx, kInv, 0},
    {"SingleReceiveControllerError", 3, 19, Scene::kSingleReceiveBefore, 0, 5, kRx, kInv, 0},
    {"RemoteRequestAnswered", 3, 20, Scene::kRemoteAnswered, 21, 0, kRx, kRx, 0},
    {"RemoteAnswerNothing", 3, 21, Scene::kQuiet, 21, 2, kInv, kInv, 0},
    {"SynchronisedBufferedStartArms", 3, 22, Scene::kQuiet, 23, 0, kTx, kTx, 0},
    {"SynchronisationActiveWithoutStart", 3, 23, Scene::kQuiet, 23, 0, kInv, kInv, 0},
    {"StartAnswerObjectLate", 3, 24, Scene::kQuiet, 13, kUntouched, kRx, kRx, 0},
    {"InvalidCode25", 3, 25, Scene::kQuiet, 25, 6, kInv, kInv, 0},
    {"InvalidCode255", 3, 255, Scene::kQuiet, 255, 6, kInv, kInv, 0},
    {"Object15Release", 15, 0, Scene::kQuiet, 0, 0, kInv, kInv, 0},
    {"Object15StartContinuousReceive", 15, 14, Scene::kQuiet, 15, 0, kRx, kRx, 0},
    {"Object15ContinuousReceiveUnset", 15, 15, Scene::kQuiet, 15, 0, kInv, kInv, 0},
    {"Object15StartSingleReceive", 15, 18, Scene::kQuiet, 19, 0, kRx, kRx, 0},
    {"Object15SingleReceiveTakesAFrame", 15, 18, Scene::kFrameArrives, 0, 1, kRx, kInv, 0},
    {"Object15ContinuousReceiveWithAFrame", 15, 14, Scene::kFrameArrives, 15, 1, kRx, kRx, 0},
    {"Object15AnswerObjectRefused", 15, 12, Scene::kQuiet, 12, 5, kInv, kInv, 0},
    {"Object15SendCodeRefused", 15, 2, Scene::kQuiet, 2, 5, kInv, kInv, 0},
};

class MessageCodeTest : public MessageCodeFixture,
                        public ::testing::WithParamInterface<CodeCase> {};

TEST_P(MessageCodeTest, CodeResultObjectAndFrames) {
  const CodeCase& test = GetParam();
  StartFixedRun();
  const int object = test.record;
  switch (test.scene) {
    case Scene::kPendingBefore:
      // With the peer offline no one acknowledges the frame, so the send stays pending into the
      // next request.
      peer_.SetOnline(false);
      Cycle(Request(object, 2));
      break;
    case Scene::kConfiguredBefore:
      Cycle(Request(object, 1));
      break;
    case Scene::kSingleReceiveBefore: {
      // The single receive must already be armed, showing code 19, before the broken read is
      // tried.
      const auto reply = Cycle(Request(object, 18));
      ASSERT_NE(reply, nullptr);
      ASSERT_EQ(reply->Data()[28 * (object - 1)], 19);
      break;
    }
    case Scene::kRemoteAnswered:
      // Set up before the request, so the peer answers the card's remote frame.
      peer_.AnswerRemote(kCobId, DataFrame(kCobId, {0x5A, 0x6B, 0x7C}));
      break;
    default:
      break;
  }
  // Forgets the frames from the setup, so only frames sent after this point count.
  peer_.ForgetHeard();

  ObjectRole afterTakeOver = kInv;
  // Reads the role during the take-over window, then injects the frame or the broken read.
  const auto reply = Cycle(Request(object, test.code), [&] {
    afterTakeOver = RoleOf(object);
    if (test.scene == Scene::kFrameArrives) peer_.Queue(DataFrame(kCobId, {0x5A, 0x6B, 0x7C}));
    if (test.scene == Scene::kBrokenControl || test.scene == Scene::kSingleReceiveBefore)
      BreakNextControl1Read(object);
  });
  ASSERT_NE(reply, nullptr);
  const auto data = reply->Data();
  const std::size_t base = 28 * static_cast<std::size_t>(object - 1);
  EXPECT_EQ(data[base + 0], test.codeAfter);
  EXPECT_EQ(data[base + 1], test.resultAfter);
  EXPECT_EQ(afterTakeOver, test.roleAfterTakeOver);
  EXPECT_EQ(RoleOf(object), test.roleAfterReply);
  EXPECT_EQ(CardFrames(), test.framesSent);

  // Frames from the peer carry three bytes, 5A 6B 7C, so the record must show length 3 and that
  // data.
  const bool received = test.scene == Scene::kFrameArrives || test.scene == Scene::kRemoteAnswered;
  if (received) {
    // The identifier is stored low byte first.
    EXPECT_EQ(data[base + 2] | data[base + 3] << 8, kCobId);
    EXPECT_EQ(data[base + 4], 3);
    EXPECT_EQ(data[base + 5], 0x5A);
    EXPECT_EQ(data[base + 7], 0x7C);
  }
  // Whenever the card sent a frame, its payload must be the request's two bytes.
  if (test.framesSent > 0 && test.code != 22) {
    const auto frames = peer_.FramesWithId(kCobId);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].length, 2);
    EXPECT_EQ(frames[0].data[0], 0xA1);
    EXPECT_EQ(frames[0].data[1], 0xB2);
  }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, MessageCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames arriving on a receive record between take-over and answer: a
// second frame overwrites the unread first one, which only a channel
// that reports overwritten frames tells apart from a plain frame.
struct OverwriteCase {
  const char* name;
  std::uint8_t code;
  bool reportOverwrittenFrames;
  int frames;  // data frames the peer sends after the take-over
  std::uint8_t codeAfter;
  std::uint8_t resultAfter;
};

std::ostream& operator<<(std::ostream& out, const OverwriteCase& test) { return out << test.name; }

// Only a channel that reports overwritten frames, with two frames arriving, gives result 3.
const OverwriteCase kOverwriteCases[] = {
    {"ContinuousOneFrame", 14, false, 1, 15, 0},
    {"ContinuousOneFrameReported", 14, true, 1, 15, 0},
    {"ContinuousOverwritten", 14, false, 2, 15, 0},
    {"ContinuousOverwrittenReported", 14, true, 2, 15, 3},
    {"SingleOneFrameReported", 18, true, 1, 0, 0},
    {"SingleOverwritten", 18, false, 2, 0, 0},
    {"SingleOverwrittenReported", 18, true, 2, 0, 3},
    {"RemoteAnswerOverwritten", 20, false, 2, 21, 0},
    {"RemoteAnswerOverwrittenReported", 20, true, 2, 21, 3},
};

class OverwrittenFrameTest : public MessageCodeFixture,
                             public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwrittenFrameTest, ResultAndNewestFrame) {
  const OverwriteCase& test = GetParam();
  CanChannelSettings settings;
  settings.reportOverwrittenFrames = test.reportOverwrittenFrames;
  // The channel is rebuilt with the setting before the run starts.
  RebuildChannelOne(settings);
  StartFixedRun();
  constexpr int kRecord = 3;
  const auto reply = Cycle(Request(kRecord, test.code), [&] {
    // Frame i carries payload byte i, so the newest frame's payload equals the frame count.
    for (int i = 1; i <= test.frames; ++i)
      peer_.Queue(DataFrame(kCobId, {static_cast<std::uint8_t>(i)}));
  });
  ASSERT_NE(reply, nullptr);
  const auto data = reply->Data();
  const std::size_t base = 28 * (kRecord - 1);
  EXPECT_EQ(data[base + 0], test.codeAfter);
  EXPECT_EQ(data[base + 1], test.resultAfter);
  EXPECT_EQ(data[base + 4], 1);
  // Data byte 5 holds the newest frame's payload.
  EXPECT_EQ(data[base + 5], test.frames) << "the newest frame is kept";
}

INSTANTIATE_TEST_SUITE_P(ReceiveCodes, OverwrittenFrameTest, ::testing::ValuesIn(kOverwriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

using Object15Test = MessageCodeFixture;

// Continuous receive on object 15 between exchange points: nothing, one
// frame, two frames, and three frames of which the oldest is lost.
TEST_F(Object15Test, ArrivalsBetweenExchangePointsFillTheTwoFrameStore) {
  StartFixedRun();
  // Record 15 starts at byte 28 × 14 = 392, and its identifier 0x300 sits at bytes 394 and 395.
  c::ExchangeBuffer request = Request(15, 14);
  request.Set(eb::kReceiveObjectMaskRequest, 1);
  request.Set(eb::kReceiveObjectMask, 0x700);  // 0x300 to 0x3FF
  request.Store<std::uint16_t>(28 * 14 + 2, 0x300);
  auto reply = Cycle(request);
  ASSERT_NE(reply, nullptr);
  struct Arrivals {
    int frames;
    std::uint8_t result;
    std::uint16_t first;
    std::uint16_t second;
  };
  const Arrivals cases[] = {
      {0, 0, 0, 0}, {1, 1, 0x301, 0}, {2, 2, 0x301, 0x302}, {3, 3, 0x301, 0x303}};
  for (const Arrivals& test : cases) {
    SCOPED_TRACE(test.frames);
    c::ExchangeBuffer next;
    const auto previous = reply->Data();
    // Copies the previous reply so that record 15 keeps code 15 and the run continues; the status
    // is cleared.
    std::copy(previous.begin(), previous.end(), next.MutableBytes().begin());
    next.Set(eb::kStatus, 0);
    // Clears bytes 2 to 25 of record 15, so nothing left from the last reply can match the
    // expected frames.
    for (std::size_t byte = 28 * 14 + 2; byte < 28 * 14 + 26; ++byte)
      next.Store<std::uint8_t>(byte, 0);
    reply = Cycle(next, [&] {
      for (int i = 1; i <= test.frames; ++i)
        peer_.Queue(
            DataFrame(static_cast<std::uint16_t>(0x300 + i), {static_cast<std::uint8_t>(i)}));
    });
    ASSERT_NE(reply, nullptr);
    const auto data = reply->Data();
    const std::size_t base = 28 * 14;
    EXPECT_EQ(data[base + 0], 15);
    EXPECT_EQ(data[base + 1], test.result);
    if (test.frames == 0) continue;
    EXPECT_EQ(data[base + 2] | data[base + 3] << 8, test.first);
    EXPECT_EQ(data[base + 4], 1);
    // Frame 0x300 + i carries payload i, which is the identifier's low byte.
    EXPECT_EQ(data[base + 5], test.first & 0xFF);
    if (test.frames < 2) continue;
    // The second slot starts at byte 14 of the record, with its identifier at 14 and 15, its
    // length at 16 and its data at 17.
    EXPECT_EQ(data[base + 14] | data[base + 15] << 8, test.second);
    EXPECT_EQ(data[base + 16], 1);
    EXPECT_EQ(data[base + 17], test.second & 0xFF);
  }
}

}  // namespace
}  // namespace vantor::canlayer::testing
