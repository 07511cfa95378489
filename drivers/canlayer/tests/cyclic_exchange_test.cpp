// The run's tick and the parked exchange: pacing in both run modes, the
// ways a held request ends, latency statistics and refused exchanges.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <utility>

#include "common/byte_order.h"
#include "drivers/canlayer/controller_registers.h"
#include "drivers/canlayer/tests/card_fixture.h"

namespace vantor::canlayer::testing {
namespace {

namespace c = common;
namespace eb = common::exchange_buffer;

// The one-tick test reads 512 in the same field, so one tick is 512 microseconds and this
// five-tick cycle gives 5 × 512 = 2560.
constexpr std::uint32_t kCycleMicroseconds = 2560;  // N = 5, d = 4

// Converts simulated time to performance-counter counts at one count per 100 time units; the
// 10'000'000 counter frequency and the factor 10 in the latency test follow from this rate.
devhost::Ticks CounterAt(sim::SimTime time) { return static_cast<devhost::Ticks>(time / 100); }

// Owns one handle that starts the run, and measures every expected completion time from the moment
// that run began.
class CyclicExchangeTest : public CardFixture {
 protected:
  // Starts the run and remembers when the card's tick began counting.
  void Start(const RunRecordFields& fields = {}) {
    owner_ = Open();
    ASSERT_EQ(StartRun(owner_, fields), c::kDriverSuccess);
    // Taken only after StartRun has succeeded, so AtTick(k) lands on the card's k-th tick; with
    // the default run, AtTick(5), AtTick(10) and so on are the cycle wraps.
    started_ = Now();
  }
  // Start must have run first, otherwise started_ is still 0 and every tick is counted from time
  // zero.
  sim::SimTime AtTick(int tick) const { return started_ + tick * kTick; }

  std::shared_ptr<devhost::FileObject> owner_;
  sim::SimTime started_ = 0;
};

TEST_F(CyclicExchangeTest, FixedCycleCompletesAtTheNextWrapNeverMidCycle) {
  Start();
  // Two and a half ticks in, so the request arrives in the middle of the first cycle.
  AdvanceTo(AtTick(2) + kTick / 2);
  const auto first = Exchange(owner_);
  // One time unit before the wrap is the last moment the request can still be parked.
  AdvanceTo(AtTick(5) - 1);
  EXPECT_FALSE(first->Done()) << "held until the cycle ends";
  AdvanceTo(AtTick(5));
  ASSERT_TRUE(first->Done());
  EXPECT_EQ(first->Status(), os::kStatusSuccess);
  // A successful exchange hands back the whole buffer, so Information equals its full size.
  EXPECT_EQ(first->Information(), c::kExchangeBufferSize);
  EXPECT_EQ(first->CompletedAt(), CounterAt(AtTick(5)));
  // This field carries the cycle length in microseconds, 2560 for a five-tick cycle.
  EXPECT_EQ(first->Word(428), kCycleMicroseconds);
  // The driver's own status lives in this word, separate from the request's OS status.
  EXPECT_EQ(first->Word(12464), c::kDriverSuccess);

  // Handed in right at the wrap: a whole cycle later.
  const auto second = Exchange(owner_);
  AdvanceTo(AtTick(10) - 1);
  EXPECT_FALSE(second->Done());
  AdvanceTo(AtTick(10));
  EXPECT_TRUE(second->Done());
  EXPECT_EQ(second->CompletedAt(), CounterAt(AtTick(10)));

  // With nothing outstanding the cycles go on; the next request waits for
  // the next wrap.
  AdvanceTo(AtTick(23));
  // Handed in at tick 23, two ticks before the wrap at 25; it still completes at that wrap and is
  // not pushed out by a whole cycle.
  const auto third = Exchange(owner_);
  AdvanceTo(AtTick(25));
  EXPECT_EQ(third->CompletedAt(), CounterAt(AtTick(25)));
}

// A divider of 1 makes each tick a wrap, so the length field reports a single tick of 512
// microseconds.
TEST_F(CyclicExchangeTest, OneTickCycleCompletesEveryTick) {
  RunRecordFields fields;
  fields.cycleDivider = 1;
  Start(fields);
  // Each request goes in right after the previous one completed, and is answered at the very next
  // tick.
  for (int tick = 1; tick <= 3; ++tick) {
    const auto reply = Exchange(owner_);
    AdvanceTo(AtTick(tick));
    ASSERT_TRUE(reply->Done());
    EXPECT_EQ(reply->CompletedAt(), CounterAt(AtTick(tick)));
    EXPECT_EQ(reply->Word(428), 512u);
  }
}

// Mode 1 still answers at the wrap, but the length field counts from the previous answer and not
// from the cycle start.
TEST_F(CyclicExchangeTest, BufferedCycleAnswersAtCycleStartWithTheTimeSinceTheLastAnswer) {
  RunRecordFields fields;
  fields.mode = 1;
  Start(fields);
  AdvanceTo(AtTick(2) + kTick / 2);
  const auto first = Exchange(owner_);
  AdvanceTo(AtTick(5) - 1);
  EXPECT_FALSE(first->Done());
  AdvanceTo(AtTick(5));
  ASSERT_TRUE(first->Done());
  EXPECT_EQ(first->Word(428), kCycleMicroseconds);
  EXPECT_EQ(first->Word(12464), c::kDriverSuccess);

  // Three cycles pass unanswered; the next answer counts all four.
  AdvanceTo(AtTick(20) + kTick / 2);
  const auto second = Exchange(owner_);
  AdvanceTo(AtTick(25));
  ASSERT_TRUE(second->Done());
  EXPECT_EQ(second->CompletedAt(), CounterAt(AtTick(25)));
  // The last answer came at tick 5 and this one at tick 25: twenty ticks, so 4 × 2560 = 10240
  // microseconds.
  EXPECT_EQ(second->Word(428), 4 * kCycleMicroseconds);
}

// A handler held up for more than a cycle: the performance counter jumps
// six ticks ahead of the card's ticks. Unless cycles are exactly N ticks,
// the next tick starts the cycle at once.
struct EarlyCycleCase {
  const char* name;
  // Sets the channel option that decides whether a buffered cycle must last exactly N ticks.
  bool exactTickBufferedCycle;
  // The card tick at which the second request is first seen done.
  int answeredAtTick;
};

// Uses the exchange fixture and takes one EarlyCycleCase per instantiation.
class BufferedCycleLengthTest : public CyclicExchangeTest,
                                public ::testing::WithParamInterface<EarlyCycleCase> {};

TEST_P(BufferedCycleLengthTest, CycleStartAfterTheCounterRanAhead) {
  const EarlyCycleCase& test = GetParam();
  CanChannelSettings settings;
  settings.exactTickBufferedCycle = test.exactTickBufferedCycle;
  // Settings only take effect on a rebuilt channel, so the rebuild has to come before Start.
  RebuildChannelOne(settings);
  RunRecordFields fields;
  fields.mode = 1;
  Start(fields);
  const auto first = Exchange(owner_);
  AdvanceTo(AtTick(5));
  ASSERT_TRUE(first->Done());

  // Moves only the performance counter six ticks ahead; the simulated card time stays at tick 5.
  clock_.Advance(CounterAt(6 * kTick));
  const auto second = Exchange(owner_);
  // Without the exact-N option the answer comes at tick 6, one tick after the last one; with it
  // the answer waits for tick 10.
  AdvanceTo(AtTick(test.answeredAtTick) - 1);
  EXPECT_FALSE(second->Done());
  AdvanceTo(AtTick(test.answeredAtTick));
  ASSERT_TRUE(second->Done());
  // In both cases the reported length stays one cycle, 2560 microseconds, even though the counter
  // ran ahead.
  EXPECT_EQ(second->Word(428), kCycleMicroseconds);
}

// Each case's name string becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(EarlyStart, BufferedCycleLengthTest,
                         ::testing::Values(EarlyCycleCase{"CardStartsEarly", false, 6},
                                           EarlyCycleCase{"ExactNTicks", true, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two ways a parked request is cancelled: a stop on the owning handle, and the owner closing that
// handle.
TEST_F(CyclicExchangeTest, StopAndOwnersCloseCancelTheParkedRequest) {
  Start();
  const auto parked = Exchange(owner_);
  EXPECT_EQ(Status(owner_, c::IOCTL_CAN_STOP_RUN), c::kDriverSuccess);
  ASSERT_TRUE(parked->Done());
  EXPECT_EQ(parked->Status(), os::kStatusCancelled);
  // A cancelled request transfers no bytes.
  EXPECT_EQ(parked->Information(), 0u);

  // The same handle can start a new run right after the stop.
  ASSERT_EQ(StartRun(owner_, {}), c::kDriverSuccess);
  const auto again = Exchange(owner_);
  // Closing the owner both cancels its request and ends the run; no interrupt handler stays
  // registered on the card's vector.
  Close(owner_);
  ASSERT_TRUE(again->Done());
  EXPECT_EQ(again->Status(), os::kStatusCancelled);
  EXPECT_FALSE(channelOne_->Channel().RunActive());
  EXPECT_EQ(host_->Interrupt(kCardVector).HandlerCount(), 0u);
  // Ten more ticks would cross two wraps, so a second delivery of the cancelled request would show
  // up here.
  AdvanceBy(10 * kTick);
  EXPECT_EQ(again->Deliveries(), 1);
}

// A request parked on a second handle is cancelled when that handle closes, while the owner's run
// goes on.
TEST_F(CyclicExchangeTest, AnotherHandlesCloseCancelsOnlyItsOwnRequest) {
  Start();
  const auto other = Open();
  const auto foreign = Exchange(other);
  Close(other);
  ASSERT_TRUE(foreign->Done());
  EXPECT_EQ(foreign->Status(), os::kStatusCancelled);
  // Closing a handle that is not the owner does not end the run.
  EXPECT_TRUE(channelOne_->Channel().RunActive());
  const auto own = Exchange(owner_);
  AdvanceTo(AtTick(5));
  EXPECT_EQ(own->Status(), os::kStatusSuccess);
}

// Closing another handle must not touch a request that the owner has parked.
TEST_F(CyclicExchangeTest, AnotherHandlesCloseLeavesTheOwnersParkedRequestAlone) {
  Start();
  const auto own = Exchange(owner_);
  const auto other = Open();
  Close(other);
  EXPECT_FALSE(own->Done()) << "still parked";
  AdvanceTo(AtTick(5));
  ASSERT_TRUE(own->Done());
  EXPECT_EQ(own->Status(), os::kStatusSuccess);
  EXPECT_EQ(own->Word(12464), c::kDriverSuccess);
  EXPECT_TRUE(channelOne_->Channel().RunActive());
}

// Fills the deferred-call worker so that the completion scheduled at the exchange point cannot
// run, and then stops the run in that gap.
TEST_F(CyclicExchangeTest, StopBetweenExchangePointAndDeferredCallCancelsOnce) {
  Start();
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Signals once it is running and then blocks until released; this holds the worker.
  devhost::DeferredCall blocker(channelOne_->Device().DeferredCalls(), [&](void*, void*) {
    entered.set_value();
    released.wait();
  });
  // Lets the worker go however the test ends, so a failure cannot hang it.
  struct ReleaseOnExit {
    std::promise<void>& release;
    bool done = false;
    void Now() {
      // std::exchange makes the first call the only one that sets the promise; setting a promise
      // twice throws.
      if (!std::exchange(done, true)) release.set_value();
    }
    ~ReleaseOnExit() { Now(); }
  } releaseOnExit{release};

  const auto parked = Exchange(owner_);
  ASSERT_TRUE(blocker.Queue(nullptr, nullptr));
  // The deadline turns a worker that never starts into a test failure, not a hang.
  ASSERT_EQ(entered.get_future().wait_for(kTestDeadline), std::future_status::ready);
  // Cleared while the blocker holds the worker, and set again once the worker is released.
  waitForDeferredCalls_ = false;
  AdvanceTo(AtTick(5));
  // Tick 5 was the wrap, but its completion still sits in the blocked queue.
  EXPECT_FALSE(parked->Done()) << "the exchange point passed; the deferred call waits";

  // The stop cancels the request at once, without waiting for the queued deferred call.
  EXPECT_EQ(Status(owner_, c::IOCTL_CAN_STOP_RUN), c::kDriverSuccess);
  EXPECT_TRUE(parked->Done());
  EXPECT_EQ(parked->Status(), os::kStatusCancelled);
  releaseOnExit.Now();
  waitForDeferredCalls_ = true;
  // Lets the held deferred call run; it must not deliver the request a second time or overwrite
  // the cancelled status.
  ASSERT_TRUE(WaitDeferredCalls());
  EXPECT_EQ(parked->Deliveries(), 1);
  EXPECT_EQ(parked->Status(), os::kStatusCancelled);
}

// The abort call succeeds with no request parked, and with one parked it cancels only that
// request.
TEST_F(CyclicExchangeTest, AbortWithAndWithoutAParkedRequest) {
  Start();
  EXPECT_EQ(Status(owner_, c::IOCTL_CAN_ABORT_EXCHANGE), c::kDriverSuccess);
  const auto parked = Exchange(owner_);
  EXPECT_EQ(Status(owner_, c::IOCTL_CAN_ABORT_EXCHANGE), c::kDriverSuccess);
  ASSERT_TRUE(parked->Done());
  EXPECT_EQ(parked->Status(), os::kStatusCancelled);
  EXPECT_TRUE(channelOne_->Channel().RunActive()) << "an abort leaves the run";

  // After an abort the same handle can park a new request, and that request completes at the next
  // wrap.
  const auto next = Exchange(owner_);
  AdvanceTo(AtTick(5));
  EXPECT_EQ(next->Status(), os::kStatusSuccess);
  EXPECT_EQ(parked->Deliveries(), 1);
}

// Only one request can be parked on each handle.
TEST_F(CyclicExchangeTest, ASecondRequestOnTheSameHandleIsRefusedAndTheParkedOneKept) {
  Start();
  const auto parked = Exchange(owner_);
  const auto second = Exchange(owner_);
  ASSERT_TRUE(second->Done());
  // The refusal is reported in the driver status word, while the OS status stays success.
  EXPECT_EQ(second->Status(), os::kStatusSuccess);
  EXPECT_EQ(second->Word(12464), c::kDriverBufferedRunRefused);
  EXPECT_FALSE(parked->Done());
  AdvanceTo(AtTick(5));
  EXPECT_EQ(parked->Status(), os::kStatusSuccess);
  EXPECT_EQ(parked->Word(12464), c::kDriverSuccess);
  EXPECT_EQ(parked->Deliveries(), 1);
}

TEST_F(CyclicExchangeTest, RefusedExchangesCompleteAtOnceAndChangeNothing) {
  // A handle with no run gets an immediate refusal and does not park.
  const auto noRun = Exchange(Open());
  ASSERT_TRUE(noRun->Done());
  EXPECT_EQ(noRun->Word(12464), c::kDriverNoRun);

  Start();
  struct Case {
    const char* name;
    std::function<void(c::ExchangeBuffer&)> fill;
  };
  const Case cases[] = {
      {"data length 9 on a send",
       [](c::ExchangeBuffer& b) {
         // A record is 28 bytes: byte 0 holds the code and byte 4 the data length. Code 2 with
         // length 9 is one more than the 8 data bytes a CAN frame carries.
         b.Store<std::uint8_t>(0, 2);
         b.Store<std::uint8_t>(4, 9);
       }},
      {"start frame of length 9",
       [](c::ExchangeBuffer& b) {
         // Code 10 in record 2, with length 9 in byte 16 of that record.
         b.Store<std::uint8_t>(28, 10);
         b.Store<std::uint8_t>(28 + 16, 9);
       }},
      {"seven set-point objects",
       [](c::ExchangeBuffer& b) {
         // Code 11 in records 1 to 7.
         for (std::size_t k = 0; k < 7; ++k) b.Store<std::uint8_t>(28 * k, 11);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    c::ExchangeBuffer buffer;
    test.fill(buffer);
    // Each bad request also carries a global mask request, so the test can show a refusal does not
    // consume it.
    buffer.Set(eb::kGlobalMaskRequest, 1);
    buffer.Set(eb::kGlobalStandardMask, 0x123);
    const auto reply = Exchange(owner_, buffer);
    ASSERT_TRUE(reply->Done());
    EXPECT_EQ(reply->Word(12464), c::kDriverBufferedRunRefused);
    const auto data = reply->Data();
    // Byte 418 is the mask-request flag; it is still 1, so the refused request did not take the
    // mask over.
    EXPECT_EQ(data[418], 1) << "mask request not consumed";
    // Everything before the status word comes back byte for byte as it was sent.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 12464, buffer.Bytes().begin()));
  }

  // A valid request takes its mask request over.
  c::ExchangeBuffer buffer;
  buffer.Set(eb::kGlobalMaskRequest, 1);
  buffer.Set(eb::kGlobalStandardMask, 0x123);
  // A valid request takes the mask over at hand-in, before the wrap.
  const auto reply = Exchange(owner_, buffer);
  {
    const ModelAccess models(pump_);
    // 0x123 shifted left by five is 0x2460, and 0x24 is its upper byte.
    EXPECT_EQ(Controller(1).Read(0x06), 0x24);
  }
  AdvanceTo(AtTick(5));
  ASSERT_EQ(reply->Status(), os::kStatusSuccess);
  // After the reply the mask-request flag reads 0, so the mask was consumed.
  EXPECT_EQ(reply->Data()[418], 0);
}

TEST_F(CyclicExchangeTest, BusOffAtTheExchangeAfterFourRestarts) {
  Start();
  {
    const ModelAccess models(pump_);
    // With the controller held in bus-off, the send below cannot succeed.
    machine_.FindBus("can0")->InjectBusOff(&Controller(1));
  }
  const FrameData data{};
  // Gives the controller a frame to send so that it reaches bus-off.
  channelOne_->Channel().Controller().LoadAndSend(1, 0x123, 0, data);
  AdvanceBy(200 * kMicrosecond);
  ASSERT_TRUE(Controller(1).IsBusOff());

  host_->Hardware().Log().Enable(true);
  (void)host_->Hardware().Log().Take();
  const auto refused = Exchange(owner_);
  const auto accesses = host_->Hardware().Log().Take();
  host_->Hardware().Log().Enable(false);
  ASSERT_TRUE(refused->Done());
  EXPECT_EQ(refused->Word(12464), c::kDriverBusOff);
  // BAR 2 is the address of the control register; only 8-bit writes to it are counted.
  const std::uint64_t control = card_->BarInfo(2).address;
  const auto controlWrites =
      std::count_if(accesses.begin(), accesses.end(), [control](const devhost::AccessRecord& a) {
        return a.kind == devhost::AccessKind::kWrite8 && a.address == control;
      });
  // Each restart is two writes to the control register; the exchange is refused after the fourth,
  // and the run stays active.
  EXPECT_EQ(controlWrites, 8) << "four restarts of two writes each";
  EXPECT_TRUE(channelOne_->Channel().RunActive());

  // The last restart lets the controller recover on its own; then the
  // exchange goes through.
  AdvanceBy(2 * sim::kNanosecondsPerMillisecond);
  const auto later = Exchange(owner_);
  EXPECT_FALSE(later->Done());
  AdvanceBy(5 * kTick);
  EXPECT_EQ(later->Status(), os::kStatusSuccess);
}

// The statistics need two completions, because they measure the time between answers.
TEST_F(CyclicExchangeTest, LatencyStatisticsStayZeroUntilTwoSamples) {
  RunRecordFields fields;
  fields.latency = 1;
  Start(fields);
  const auto latency = [&] { return Send(owner_, c::IOCTL_CAN_GET_LATENCY_TIME)->Data(); };
  const auto word = [](const std::vector<std::uint8_t>& d, std::size_t offset) {
    return c::LoadLittleEndian<std::uint32_t>(d.data() + offset);
  };
  auto record = latency();
  // Offset 0 holds the cycle length in microseconds; offsets 4 to 16 hold the four statistics, all
  // 0 before any sample.
  EXPECT_EQ(word(record, 0), kCycleMicroseconds);
  for (std::size_t offset : {4u, 8u, 12u, 16u}) EXPECT_EQ(word(record, offset), 0u);
  // A 64-bit value at offset 24: the counter frequency, 10'000'000 counts per second.
  EXPECT_EQ(c::LoadLittleEndian<std::uint64_t>(record.data() + 24), 10'000'000u);
  EXPECT_EQ(word(record, 32), c::kDriverSuccess);

  const auto first = Exchange(owner_);
  AdvanceTo(AtTick(5));
  ASSERT_TRUE(first->Done());
  record = latency();
  // One completion gives no interval yet, so the statistics stay zero.
  for (std::size_t offset : {4u, 8u, 12u, 16u}) EXPECT_EQ(word(record, offset), 0u);

  const auto second = Exchange(owner_);
  AdvanceTo(AtTick(10));
  ASSERT_TRUE(second->Done());
  record = latency();
  // The only interval is one cycle: 2560 microseconds × 10 counts = 25600 counts, so all four
  // statistics equal it.
  const std::uint32_t cycleTicks = kCycleMicroseconds * 10;
  for (std::size_t offset : {4u, 8u, 12u, 16u}) EXPECT_EQ(word(record, offset), cycleTicks);
}

TEST_F(CyclicExchangeTest, LedsToggleAtEachCompletionOrOncePerCycle) {
  Start();
  // Masks the LED bits out of the controller's port 2 output.
  const auto leds = [&] { return Controller(1).Port2Output() & reg::kPort2Leds; };
  EXPECT_EQ(leds(), 0);
  Exchange(owner_);
  AdvanceTo(AtTick(5));
  // By default the LEDs toggle when a request completes.
  EXPECT_EQ(leds(), reg::kPort2Leds);
  AdvanceTo(AtTick(15));
  EXPECT_EQ(leds(), reg::kPort2Leds) << "no completion, no toggle";

  // In per-cycle mode they toggle at each wrap instead: off at tick 20 and on again at tick 25,
  // with no request parked.
  EXPECT_EQ(Status(owner_, c::IOCTL_CAN_LED_PER_CYCLE), c::kDriverSuccess);
  AdvanceTo(AtTick(20));
  EXPECT_EQ(leds(), 0);
  AdvanceTo(AtTick(25));
  EXPECT_EQ(leds(), reg::kPort2Leds);
}

}  // namespace
}  // namespace vantor::canlayer::testing

namespace vantor::canlayer::testing {
namespace {

TEST_F(CyclicExchangeTest, TestPortMarksCyclesCompletionsAndClientMarks) {
  constexpr std::uint16_t kTestPort = 0x300;
  // Adds a simulated one-byte port at 0x300 and maps it into the host's port space, so the
  // driver's writes reach it.
  sim::TestPort* port = machine_.AddTestPort("marks", kTestPort);
  ASSERT_NE(port, nullptr);
  host::SimulatedPorts ports(pump_, machine_.Ports(), kTestPort);
  ASSERT_TRUE(host_->Hardware().AddPortRange(kTestPort, 1, ports));
  CanChannelSettings settings;
  settings.testPort = kTestPort;
  // The channel must be rebuilt for the test-port setting to take effect.
  RebuildChannelOne(settings);

  Start();
  Exchange(owner_);
  AdvanceTo(AtTick(5));
  // The clear and toggle calls add the client's own writes after the completion's writes.
  EXPECT_EQ(Status(owner_, c::IOCTL_CAN_TESTPORT_CLEAR), c::kDriverSuccess);
  EXPECT_EQ(Status(owner_, c::IOCTL_CAN_TESTPORT_TOGGLE), c::kDriverSuccess);
  AdvanceTo(AtTick(10));
  std::vector<std::uint8_t> written;
  {
    const ModelAccess models(pump_);
    // The writes are read under ModelAccess, like every other access to model state.
    for (const auto& write : port->Writes()) written.push_back(write.value);
  }
  // Cycle mark (bit 0), completion toggle (bit 1) and mark (bit 3), the
  // client's clear of bit 3 and toggle of bit 4, the next cycle mark.
  EXPECT_EQ(written, (std::vector<std::uint8_t>{0xFE, 0xFC, 0xFC, 0xF4, 0xE4, 0xE5}));
  // Closed explicitly so that the run ends.
  Close(owner_);
}

}  // namespace
}  // namespace vantor::canlayer::testing

namespace vantor::canlayer::testing {
namespace {

// In buffered mode some requests are refused and complete at once; the others park until the next
// wrap.
TEST_F(CyclicExchangeTest, BufferedRunRefusesMixedCodesAndOverfullRings) {
  RunRecordFields fields;
  fields.mode = 1;
  // With a fill limit of 5, a ring count above 5 is refused and a count of exactly 5 is accepted.
  fields.fillLimit = 5;
  Start(fields);
  struct Case {
    const char* name;
    std::function<void(c::ExchangeBuffer&)> fill;
    std::uint32_t status;
  };
  const auto code = [](c::ExchangeBuffer& b, std::size_t record, std::uint8_t value) {
    // Records are numbered from 1, and record k starts at byte 28 × (k − 1).
    b.Store<std::uint8_t>(28 * (record - 1), value);
  };
  // Sets the ring control byte and the set-point entry count.
  const auto ring = [](c::ExchangeBuffer& b, std::uint8_t control, std::int16_t entries) {
    b.Set(eb::kRingControl, control);
    b.Set(eb::kSetpointCount, entries);
  };
  const Case cases[] = {
      {"start and active codes together",
       [&](c::ExchangeBuffer& b) {
         code(b, 1, 10);
         code(b, 2, 13);
       },
       c::kDriverBufferedRunRefused},
      {"record 15 as answer object", [&](c::ExchangeBuffer& b) { code(b, 15, 12); },
       c::kDriverBufferedRunRefused},
      {"more entries than the record holds", [&](c::ExchangeBuffer& b) { ring(b, 1, 501); },
       c::kDriverBufferedRunRefused},
      {"negative entry count", [&](c::ExchangeBuffer& b) { ring(b, 2, -1); },
       c::kDriverBufferedRunRefused},
      {"above the fill limit", [&](c::ExchangeBuffer& b) { ring(b, 1, 6); },
       c::kDriverBufferedRunRefused},
      {"up to the fill limit", [&](c::ExchangeBuffer& b) { ring(b, 1, 5); }, c::kDriverSuccess},
      {"ring not in use ignores the count", [&](c::ExchangeBuffer& b) { ring(b, 0, 600); },
       c::kDriverSuccess},
      {"start codes alone", [&](c::ExchangeBuffer& b) { code(b, 1, 10); }, c::kDriverSuccess},
  };
  // Time moves on only for accepted requests, five ticks at a time, so every accepted request is
  // answered at the next wrap; refused ones leave the clock where it was.
  int tick = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    c::ExchangeBuffer buffer;
    test.fill(buffer);
    const auto reply = Exchange(owner_, buffer);
    if (test.status != c::kDriverSuccess) {
      ASSERT_TRUE(reply->Done());
      EXPECT_EQ(reply->Word(12464), test.status);
      continue;
    }
    // An accepted request must still be parked before the wrap.
    EXPECT_FALSE(reply->Done());
    tick += 5;
    AdvanceTo(AtTick(tick));
    ASSERT_TRUE(reply->Done());
    EXPECT_EQ(reply->Word(12464), c::kDriverSuccess);
  }
}

}  // namespace
}  // namespace vantor::canlayer::testing
