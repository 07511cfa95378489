// The path test's fill loop on scripted library answers.
#include "testprog/runs/path_fill_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "testprog/runs/tests/fake_runs_library.h"

namespace vantor::testprog {
namespace {

using testing::FakeRunsLibrary;
using Outcome = PathFillLoop::Outcome;

constexpr LinkoraStatus kQueueFull = 0xC9130022;
constexpr LinkoraStatus kDllFull = 0xC914000D;
constexpr LinkoraStatus kOk = 0x09140000;

// Relative lines in slots 3 to 14 whose first word names the slot; slots 1
// and 2 used too, so that a send of them would show.
SegmentSlots NumberedLines() {
  SegmentSlots slots;
  for (int slot = 1; slot <= kSegmentSlotCount; ++slot) {
    auto& s = slots[static_cast<std::size_t>(slot - 1)];
    s.used = true;
    s.data[0] = slot;
  }
  return slots;
}

std::vector<int> SentSlots(const FakeRunsLibrary& library) {
  std::vector<int> sent;
  for (const LineMove& line : library.lines) sent.push_back(line[0]);
  return sent;
}

std::vector<FakeRunsLibrary::Answer> Repeat(LinkoraStatus code, int times) {
  return std::vector<FakeRunsLibrary::Answer>(static_cast<std::size_t>(times), {code});
}

struct Fixture {
  FakeRunsLibrary library;
  std::vector<int> setEvents;
  PathFillLoop Loop(const SegmentSlots& slots, bool dllBuffer) {
    return PathFillLoop(library, slots, dllBuffer,
                        [this](int event) { setEvents.push_back(event); });
  }
};

TEST(PathFillLoop, FillsFromSlotThreeRoundAndRoundAndStartsOnAFullQueue) {
  Fixture f;
  // 14 sends fit, the 15th finds the queue full.
  auto answers = Repeat(kOk, 14);
  answers.push_back({kQueueFull});
  f.library.Script("MoveRel", answers);
  PathFillLoop loop = f.Loop(NumberedLines(), false);
  const auto result = loop.FirstFill();
  EXPECT_EQ(result.outcome, Outcome::kPathStarted);
  EXPECT_EQ(result.code, kOk);
  // Each round begins with an empty step before slot 3; slots 1 and 2 never go.
  EXPECT_EQ(SentSlots(f.library),
            (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 3, 4, 5}));
  EXPECT_EQ(f.library.calls.back(), "StartPath");
  // The slot that did not fit goes first on the timer's fill.
  EXPECT_EQ(loop.nextSlot(), 5);
  EXPECT_TRUE(f.library.events.empty());
}

TEST(PathFillLoop, RegistersTheEventsOnStepsTwentyAndTwentyTwo) {
  struct Case {
    std::vector<FakeRunsLibrary::Answer> eventAnswers;
    std::vector<int> setDirectly;
  };
  const Case cases[] = {
      {{{kOk}, {kOk}}, {}},
      // A failed registration sets its event directly and the fill goes on.
      {{{kDllFull}, {kOk}}, {0}},
      {{{0xC9140003}, {0xC9130001}}, {0, 1}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.library.Script("EventToSet", c.eventAnswers);
    auto answers = Repeat(kOk, 25);
    answers.push_back({kQueueFull});
    f.library.Script("MoveRel", answers);
    PathFillLoop loop = f.Loop(NumberedLines(), false);
    EXPECT_EQ(loop.FirstFill().outcome, Outcome::kPathStarted);
    EXPECT_EQ(f.library.events, (std::vector<std::string>{"Vantor Automation Test Event 1",
                                                          "Vantor Automation Test Event 2"}));
    EXPECT_EQ(f.setEvents, c.setDirectly);
    // Steps 0 and 13 are empty, 20 and 22 the events: step 21 sends slot
    // 9 and step 23 slot 10, no slot is skipped.
    const auto sent = SentSlots(f.library);
    ASSERT_GE(sent.size(), 21u);
    EXPECT_EQ(std::vector<int>(sent.begin() + 17, sent.begin() + 21),
              (std::vector<int>{8, 9, 10, 11}));
  }
}

TEST(PathFillLoop, WithTheDllBufferAFullBufferIsTransferred) {
  struct Case {
    std::vector<FakeRunsLibrary::Answer> transfers;
    Outcome outcome;
    LinkoraStatus code;
    int nextSlot;
  };
  const Case cases[] = {
      // Transferred: the same slot again; then the kernel's queue is full
      // with nothing refused: the path starts and slot 4 goes first later.
      {{{kOk}, {kQueueFull, 0}}, Outcome::kPathStarted, kOk, 4},
      // A refused record ends the loop.
      {{{kQueueFull, 7}}, Outcome::kEnded, kQueueFull, 4},
      {{{0xC9140002}}, Outcome::kEnded, 0xC9140002, 4},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.library.Script("MoveRel", {{kOk}, {kDllFull}, {kDllFull}, {kDllFull}});
    f.library.Script("TransferDllPathBuffer", c.transfers);
    PathFillLoop loop = f.Loop(NumberedLines(), true);
    const auto result = loop.FirstFill();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(loop.nextSlot(), c.nextSlot);
  }
  // Slot 4 was sent again after the transfer.
  Fixture f;
  f.library.Script("MoveRel", {{kOk}, {kDllFull}, {kOk}, {kDllFull}});
  f.library.Script("TransferDllPathBuffer", {{kOk}, {kQueueFull, 0}});
  PathFillLoop loop = f.Loop(NumberedLines(), true);
  EXPECT_EQ(loop.FirstFill().outcome, Outcome::kPathStarted);
  EXPECT_EQ(SentSlots(f.library), (std::vector<int>{3, 4, 4, 5}));
}

TEST(PathFillLoop, FailuresEndTheLoopWithTheirCode) {
  struct Case {
    bool dllBuffer;
    LinkoraStatus sendAnswer;
    LinkoraStatus startAnswer;
    Outcome outcome;
    LinkoraStatus code;
  };
  const Case cases[] = {
      {false, 0xC9130010, kOk, Outcome::kEnded, 0xC9130010},
      // Without the buffer a full DLL buffer is just a failure, and with
      // it a full kernel queue is.
      {false, kDllFull, kOk, Outcome::kEnded, kDllFull},
      {true, kQueueFull, kOk, Outcome::kEnded, kQueueFull},
      {false, kQueueFull, 0xC9130005, Outcome::kEnded, 0xC9130005},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.library.Script("MoveRel", {{c.sendAnswer}});
    f.library.Always("StartPath", c.startAnswer);
    PathFillLoop loop = f.Loop(NumberedLines(), c.dllBuffer);
    const auto result = loop.FirstFill();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.code, c.code);
  }
}

TEST(PathFillLoop, TheTimersFillGoesOnWithoutEventsUntilTheQueueIsFullAgain) {
  Fixture f;
  SegmentSlots slots;
  // Only slot 14 and slot 3 hold segments.
  slots[2].used = true;
  slots[2].data[0] = 3;
  slots[13].used = true;
  slots[13].data[0] = 14;
  f.library.Script("MoveRel", {{kOk}, {kQueueFull}});
  PathFillLoop loop = f.Loop(slots, false);
  ASSERT_EQ(loop.FirstFill().outcome, Outcome::kPathStarted);
  EXPECT_EQ(loop.nextSlot(), 14);

  // 30 sends fit, then the queue is full: more than 22 steps, no events.
  auto answers = Repeat(kOk, 30);
  answers.push_back({kQueueFull});
  f.library.Script("MoveRel", answers);
  const auto result = loop.Continue();
  EXPECT_EQ(result.outcome, Outcome::kQueueFull);
  EXPECT_TRUE(f.library.events.empty());
  EXPECT_EQ(std::count(f.library.calls.begin(), f.library.calls.end(), "StartPath"), 1);
  const auto sent = SentSlots(f.library);
  EXPECT_EQ(sent.size(), 2u + 31u);
  EXPECT_EQ(std::vector<int>(sent.begin() + 2, sent.begin() + 6), (std::vector<int>{14, 3, 14, 3}));
}

TEST(PathFillLoop, TheSlotsAreCopiedWhenTheLoopIsMade) {
  Fixture f;
  SegmentSlots slots = NumberedLines();
  PathFillLoop loop = f.Loop(slots, false);
  // The editor clears every slot while the test runs.
  for (auto& slot : slots) slot.used = false;
  f.library.Script("MoveRel", {{kQueueFull}});
  EXPECT_EQ(loop.FirstFill().outcome, Outcome::kPathStarted);
}

TEST(PathFillLoop, HasPathSegmentLooksAtSlotsThreeToFourteenOnly) {
  SegmentSlots slots;
  slots[0].used = true;
  slots[1].used = true;
  EXPECT_FALSE(HasPathSegment(slots));
  slots[13].used = true;
  EXPECT_TRUE(HasPathSegment(slots));
}

}  // namespace
}  // namespace vantor::testprog
