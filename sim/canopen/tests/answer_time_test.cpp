// A node's processing time: each SDO request and remote request is
// answered after a time drawn from the node's range, the same sequence for
// the same seed; frames the node sends of its own accord do not wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/canopen/tests/node_harness.h"

namespace vantor::sim::canopen {
namespace {

using namespace nodetest;

constexpr SimTime kUs = kNanosecondsPerMicrosecond;
const CanFrame kUpload1000 = Frame(0x605, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0});

NodeOptions WithAnswerTime(SimTime minimum, SimTime maximum, std::uint64_t seed) {
  NodeOptions options = NodeHarness::Defaults();
  options.answerTime = {minimum, maximum, seed};
  return options;
}

// When each of `count` requests was answered, counted from its request.
std::vector<SimTime> AnswerTimes(NodeHarness& node, const CanFrame& request, int count) {
  std::vector<SimTime> times;
  for (int i = 0; i < count; ++i) {
    const SimTime asked = node.now;
    node.sent.clear();
    node.Receive(request);
    while (node.sent.empty() && node.now < asked + kNanosecondsPerMillisecond * 10) {
      node.AdvanceTo(node.now + kUs);
    }
    times.push_back(node.now - asked);
    node.AdvanceTo(node.now + 100 * kUs);
  }
  return times;
}

TEST(AnswerTimeTest, RequestsAreAnsweredWithinTheRangeInTheSameSequencePerSeed) {
  NodeHarness first(WithAnswerTime(200 * kUs, 800 * kUs, 7));
  NodeHarness second(WithAnswerTime(200 * kUs, 800 * kUs, 7));
  NodeHarness other(WithAnswerTime(200 * kUs, 800 * kUs, 8));
  for (NodeHarness* node : {&first, &second, &other}) node->Boot();
  const std::vector<SimTime> times = AnswerTimes(first, kUpload1000, 20);
  EXPECT_EQ(AnswerTimes(second, kUpload1000, 20), times);
  EXPECT_NE(AnswerTimes(other, kUpload1000, 20), times);
  for (const SimTime time : times) {
    EXPECT_GE(time, 200 * kUs);
    EXPECT_LE(time, 800 * kUs);
  }
  // Not one fixed time either.
  EXPECT_NE(*std::min_element(times.begin(), times.end()),
            *std::max_element(times.begin(), times.end()));
}

TEST(AnswerTimeTest, GuardAnswersWaitAndASetTimeHoldsFromThenOn) {
  NodeHarness node(WithAnswerTime(200 * kUs, 800 * kUs, 1));
  node.Boot();
  node.Core().SetAnswerTime(500 * kUs, 500 * kUs);
  EXPECT_THAT(AnswerTimes(node, kGuardRequest, 3), ElementsAre(500 * kUs, 500 * kUs, 500 * kUs));
  EXPECT_FALSE(node.Core().SetAnswerTime(600 * kUs, 500 * kUs));
  EXPECT_EQ(node.Core().CurrentAnswerTime().minimum, 500 * kUs);
}

TEST(AnswerTimeTest, TheBootUpFrameDoesNotWait) {
  NodeHarness node(WithAnswerTime(800 * kUs, 800 * kUs, 1));
  node.AdvanceTo(0);
  EXPECT_THAT(node.Take(), ElementsAre(Frame(0x705, {0x00})));
}

}  // namespace
}  // namespace vantor::sim::canopen
