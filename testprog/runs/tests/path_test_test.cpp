// The path test's start, timer, stop and ends on scripted library answers,
// with its real waiter thread and named events.
#include "testprog/runs/path_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "testprog/runs/movement_command.h"
#include "testprog/runs/tests/fake_frame_link.h"
#include "testprog/runs/tests/fake_runs_library.h"

namespace vantor::testprog {
namespace {

using testing::FakeFrameLink;
using testing::FakeRunsLibrary;
using Log = std::vector<std::string>;

constexpr LinkoraStatus kPathQueueFull = 0xC9130022;
constexpr LinkoraStatus kDllBufferFull = 0xC914000D;

class OwnNamespace : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("VANTOR_NAMESPACE", ("probex-path-test-" + std::to_string(::getpid())).c_str(), 1);
  }
};
::testing::Environment* const kNamespace = ::testing::AddGlobalTestEnvironment(new OwnNamespace);

bool EventExists(int event) {
  return os::Event::Open(kPathTestEventNames[static_cast<std::size_t>(event)]).ok();
}

template <class Condition>
bool Eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct PathTestBench {
  FakeRunsLibrary library;
  FakeFrameLink frame;
  MovementState state;
  PathTest test{library, frame, state};
};

// An ended test has left the path type and the DLL buffer, made exactly
// these calls and messages, and removed its event.
void ExpectEndedWith(const PathTestBench& f, const Log& calls, const Log& log) {
  EXPECT_FALSE(f.test.Running());
  EXPECT_FALSE(f.state.path);
  EXPECT_FALSE(f.state.dllBuffer);
  EXPECT_EQ(f.library.calls, calls);
  EXPECT_EQ(f.frame.log, log);
  EXPECT_FALSE(EventExists(0));
}

TEST(PathTest, StartsNothingWithoutASegmentInSlotsThreeToFourteen) {
  PathTestBench f;
  for (std::size_t slot = 2; slot < f.state.segments.size(); ++slot)
    f.state.segments[slot].used = false;
  f.state.path = true;
  f.test.Start();
  EXPECT_FALSE(f.state.path);
  EXPECT_FALSE(f.test.Running());
  EXPECT_TRUE(f.library.calls.empty());
  EXPECT_EQ(f.frame.log, (Log{"text Es gibt keinen Bewegungssegment"}));
}

TEST(PathTest, AFailedSwitchEndsTheStart) {
  struct Case {
    bool dllBuffer;
    const char* failing;
    Log calls;
  };
  const Case cases[] = {
      {false, "EnablePath", {"EnablePath"}},
      {true, "EnableDllPathBuffer", {"EnablePath", "EnableDllPathBuffer", "DisablePath"}},
  };
  for (const Case& c : cases) {
    PathTestBench f;
    f.state.path = true;
    f.state.dllBuffer = c.dllBuffer;
    f.library.Always(c.failing, 0xC9140003);
    f.test.Start();
    EXPECT_FALSE(f.state.path);
    EXPECT_FALSE(f.state.dllBuffer);
    EXPECT_EQ(f.library.calls, c.calls);
    EXPECT_EQ(f.frame.log, (Log{"code C9140003"}));
  }
}

TEST(PathTest, RunsUntilTheQueueIsFullAndTheTimerFillsOn) {
  PathTestBench f;
  f.state.path = true;
  auto answers = std::vector<FakeRunsLibrary::Answer>(30, {0x09140000});
  answers.push_back({kPathQueueFull});
  answers.push_back({0x09140000});
  answers.push_back({kPathQueueFull});
  f.library.Script("MoveRel", answers);
  f.library.Script("CircleRel", {});
  f.test.Start();
  ASSERT_TRUE(f.test.Running());
  EXPECT_TRUE(f.state.path);
  EXPECT_EQ(f.frame.log, (Log{"code 09140000"}));
  EXPECT_EQ(f.library.calls.back(), "StartPath");
  EXPECT_EQ(f.library.events.size(), 2u);
  // Both registrations went to the path: the events are there, unset.
  EXPECT_TRUE(EventExists(0));
  EXPECT_FALSE(f.test.waiter()->Finished());
  f.test.Tick();
  EXPECT_TRUE(f.test.Running());

  // The kernel reaches both events: the waiter ends.
  os::Event::Open(kPathTestEventNames[0])->Set();
  os::Event::Open(kPathTestEventNames[1])->Set();
  EXPECT_TRUE(Eventually([&] { return f.test.waiter()->Finished(); }));

  // The user switches the editor back to "Vector" while the path runs: the
  // path is ended and path mode left, and that answer is shown.
  f.state.path = false;
  f.library.calls.clear();
  f.frame.log.clear();
  AfterMovementEditor(true, f.state, f.test, f.library, f.frame);
  EXPECT_EQ(f.library.calls, (Log{"DisableDllPathBuffer", "EndPath", "DisablePath"}));
  EXPECT_EQ(f.frame.log, (Log{"code 09140000"}));
  EXPECT_FALSE(f.test.Running());
  EXPECT_FALSE(f.test.EndPending());
  EXPECT_FALSE(EventExists(0));
  EXPECT_FALSE(EventExists(1));
}

// A path whose motion still runs out its queue when the test ends cannot
// be ended at once: path mode is left, and the timer ends the path once
// the kernel takes the end; a refusal for good asks for a reset.
TEST(PathTest, AnEndRefusedWhileTheMotionRunsOutIsTakenByTheTimer) {
  struct Case {
    const char* name;
    LinkoraStatus laterAnswer;
    Log log;
  };
  const Case cases[] = {
      {"the motion ends", 0x09140000, {"code 09140000"}},
      {"the kernel refuses for good",
       0xC913001E,
       {"code 09140000", "text Ein Aufruf der Resetfunktion ist notwendig"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathTestBench f;
    f.state.path = true;
    f.library.Script("MoveRel", {{kPathQueueFull}});
    f.test.Start();
    ASSERT_TRUE(f.test.Running());
    f.library.calls.clear();
    f.frame.log.clear();
    f.library.Script("EndPath", {{0xC9130024}, {0xC9130024}, {0xC9130024}, {c.laterAnswer}});
    f.state.path = false;
    AfterMovementEditor(true, f.state, f.test, f.library, f.frame);
    EXPECT_EQ(f.library.calls, (Log{"DisableDllPathBuffer", "EndPath", "DisablePath"}));
    EXPECT_FALSE(f.test.Running());
    EXPECT_TRUE(f.test.EndPending());
    // Still running out: the timer asks again on each tick.
    f.test.Tick();
    f.test.Tick();
    EXPECT_TRUE(f.test.EndPending());
    f.test.Tick();
    EXPECT_FALSE(f.test.EndPending());
    EXPECT_EQ(f.library.calls,
              (Log{"DisableDllPathBuffer", "EndPath", "DisablePath", "EndPath", "EndPath", "EndPath"}));
    EXPECT_EQ(f.frame.log, c.log);
    // Ended: further ticks ask nothing.
    f.test.Tick();
    EXPECT_EQ(f.library.calls.size(), 6u);
  }
}

// A reset or an exit drops a pending end without a library call; a new
// start first tries it.
TEST(PathTest, APendingEndIsDroppedByAResetAndTriedByTheNextStart) {
  PathTestBench f;
  f.state.path = true;
  f.library.Script("MoveRel", {{kPathQueueFull}});
  f.test.Start();
  f.library.Script("EndPath", {{0xC9130024}});
  f.state.path = false;
  f.test.StopByUser();
  ASSERT_TRUE(f.test.EndPending());
  f.library.calls.clear();
  f.test.Abandon();
  EXPECT_FALSE(f.test.EndPending());
  f.test.Tick();
  EXPECT_TRUE(f.library.calls.empty());

  f.library.Script("EndPath", {{0xC9130024}});
  f.test.StopByUser();
  ASSERT_TRUE(f.test.EndPending());
  f.library.calls.clear();
  f.library.Script("MoveRel", {{kPathQueueFull}});
  f.state.path = true;
  f.test.Start();
  EXPECT_FALSE(f.test.EndPending());
  EXPECT_EQ(f.library.calls, (Log{"EndPath", "EnablePath", "MoveRel", "StartPath"}));
}

TEST(PathTest, AFailedRegistrationSetsItsEventAndTheWaiterStillEnds) {
  PathTestBench f;
  f.state.path = true;
  f.library.Always("EventToSet", 0xC914000D);
  auto answers = std::vector<FakeRunsLibrary::Answer>(40, {0x09140000});
  answers.push_back({kPathQueueFull});
  f.library.Script("MoveRel", answers);
  f.test.Start();
  ASSERT_TRUE(f.test.Running());
  EXPECT_TRUE(Eventually([&] { return f.test.waiter()->Finished(); }));
}

TEST(PathTest, AFailedFillEndsTheTestWithItsMessage) {
  struct Case {
    bool dllBuffer;
    LinkoraStatus endAnswer;
    LinkoraStatus disableAnswer;
    Log calls;
    Log log;
  };
  const Log plain = {"EnablePath", "MoveRel", "EndPath", "DisablePath"};
  const Log resetNeeded = {"text Ein Aufruf der Resetfunktion ist notwendig"};
  const Case cases[] = {
      {false, 0x09140000, 0x09140000, plain, {"code C9130010"}},
      {false, 0x09140000, 0xC9130001, plain, resetNeeded},
      // The path stays started whatever path mode does.
      {false, 0xC9130018, 0x09140000, plain, resetNeeded},
      {true,
       0x09140000,
       0x09140000,
       {"EnablePath", "EnableDllPathBuffer", "MoveRel", "DisableDllPathBuffer", "EndPath",
        "DisablePath"},
       {"code C9130010"}},
  };
  for (const Case& c : cases) {
    PathTestBench f;
    f.state.path = true;
    f.state.dllBuffer = c.dllBuffer;
    f.library.Script("MoveRel", {{0xC9130010}});
    f.library.Always("EndPath", c.endAnswer);
    f.library.Always("DisablePath", c.disableAnswer);
    f.test.Start();
    ExpectEndedWith(f, c.calls, c.log);
  }
}

// The timer's end is silent, unless the path stays started until a reset.
TEST(PathTest, AFailureOnTheTimerEndsTheTestWithoutMessages) {
  for (const LinkoraStatus endAnswer : {LinkoraStatus{0x09140000}, LinkoraStatus{0xC9130018}}) {
    PathTestBench f;
    f.state.path = true;
    f.state.dllBuffer = true;
    f.library.Script("MoveRel", {{0x09140000}, {0xC914000D}});
    f.library.Script("TransferDllPathBuffer", {{kPathQueueFull, 0}, {0xC9130005}});
    f.library.Always("EndPath", endAnswer);
    f.test.Start();
    ASSERT_TRUE(f.test.Running());
    f.frame.log.clear();
    f.library.Script("MoveRel", {{0xC914000D}});
    f.test.Tick();
    EXPECT_FALSE(f.test.Running());
    EXPECT_FALSE(f.state.path);
    EXPECT_FALSE(f.state.dllBuffer);
    EXPECT_EQ(f.frame.log, common::IsSuccess(endAnswer)
                               ? Log{}
                               : Log{"text Ein Aufruf der Resetfunktion ist notwendig"});
    const Log tail(f.library.calls.end() - 3, f.library.calls.end());
    EXPECT_EQ(tail, (Log{"DisableDllPathBuffer", "EndPath", "DisablePath"}));
  }
}

// Each motion state ends a running test: the path is ended and path mode
// left as at every end of a test. A stop keeps the rest of the queue in a
// motion that stays active, so the test drops it first; a continued path
// runs out and is ended later; only a refusal that holds until a reset is
// told.
TEST(PathTest, EachMotionStateEndsTheTestAndLeavesThePath) {
  struct Case {
    const char* name;
    std::uint32_t state;
    bool dllBuffer;
    LinkoraStatus endAnswer;
    LinkoraStatus disableAnswer;
    Log calls;
    Log log;
    bool endPending;
  };
  const Log resetNeeded = {"text Ein Aufruf der Resetfunktion ist notwendig"};
  const Case cases[] = {
      {"abort", 3, false, 0x09140000, 0x09140000, {"EndPath", "DisablePath"}, {}, false},
      {"abort with the DLL buffer",
       3,
       true,
       0x09140000,
       0x09140000,
       {"DisableDllPathBuffer", "EndPath", "DisablePath"},
       {},
       false},
      {"stop", 1, false, 0x09140000, 0x09140000,
       {"SetMotionState 3", "EndPath", "DisablePath"}, {}, false},
      {"start: the path runs out", 0, false, 0xC9130024, 0x09140000,
       {"EndPath", "DisablePath"}, {}, true},
      {"break: quick-stopped until a reset", 2, false, 0xC9130018, 0x09140000,
       {"EndPath", "DisablePath"}, resetNeeded, false},
      {"path mode refused", 3, false, 0x09140000, 0xC9130005,
       {"EndPath", "DisablePath"}, resetNeeded, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathTestBench f;
    f.state.path = true;
    f.state.dllBuffer = c.dllBuffer;
    // The queue full at once, with the DLL buffer through its hand-over.
    f.library.Script("MoveRel", {{c.dllBuffer ? kDllBufferFull : kPathQueueFull}});
    f.library.Script("TransferDllPathBuffer", {{kPathQueueFull, 0}});
    f.library.Always("EndPath", c.endAnswer);
    f.library.Always("DisablePath", c.disableAnswer);
    f.test.Start();
    ASSERT_TRUE(f.test.Running());
    f.library.calls.clear();
    f.frame.log.clear();
    f.test.StopByMotionState(c.state);
    ExpectEndedWith(f, c.calls, c.log);
    EXPECT_EQ(f.test.EndPending(), c.endPending);
  }
}

// After its test, a path that runs out is still the program's: a stop
// there drops its rest, so that its end is taken; without a path left to
// end only the type goes back.
TEST(PathTest, AMotionStateAfterTheTestFinishesAPathThatRunsOut) {
  PathTestBench f;
  f.state.path = true;
  f.library.Script("MoveRel", {{kPathQueueFull}});
  f.test.Start();
  f.frame.log.clear();
  f.library.Script("EndPath", {{0xC9130024}});
  f.test.StopByMotionState(0);
  ASSERT_TRUE(f.test.EndPending());
  f.library.calls.clear();
  f.test.StopByMotionState(1);
  EXPECT_FALSE(f.test.EndPending());
  EXPECT_EQ(f.library.calls, (Log{"SetMotionState 3", "EndPath"}));
  EXPECT_TRUE(f.frame.log.empty());

  PathTestBench idle;
  idle.state.path = true;
  idle.test.StopByMotionState(1);
  EXPECT_FALSE(idle.state.path);
  EXPECT_TRUE(idle.library.calls.empty());
  EXPECT_TRUE(idle.frame.log.empty());
}

TEST(PathTest, AbandonEndsTheWaiterWithoutLibraryCalls) {
  PathTestBench f;
  f.state.path = true;
  f.library.Script("MoveRel", {{kPathQueueFull}});
  f.test.Start();
  ASSERT_TRUE(f.test.Running());
  f.library.calls.clear();
  // Neither event was set: only the test's end wakes the waiter.
  f.test.Abandon();
  EXPECT_FALSE(f.test.Running());
  EXPECT_FALSE(f.state.path);
  EXPECT_TRUE(f.library.calls.empty());
  EXPECT_FALSE(EventExists(0));
}

TEST(MovementCommand, TheTypesBeforeAndAfterTheEditorChooseTheAction) {
  // Path before and after: the test goes on.
  {
    PathTestBench f;
    f.state.path = true;
    AfterMovementEditor(true, f.state, f.test, f.library, f.frame);
    EXPECT_EQ(f.frame.log, (Log{"text  Die Bahnbearbeitung ist bereit aktiv"}));
    EXPECT_TRUE(f.library.calls.empty());
  }
  // Vector before and after: the current slot as a single move.
  {
    PathTestBench f;
    f.state.currentSlot = 1;
    f.state.segments[1].relative = false;
    AfterMovementEditor(false, f.state, f.test, f.library, f.frame);
    EXPECT_EQ(f.library.calls, (Log{"MoveAbs"}));
    EXPECT_EQ(f.library.lines.at(0)[0], -25000);
    EXPECT_EQ(f.frame.log, (Log{"code 09140000"}));
  }
  // An unused slot sends nothing.
  {
    PathTestBench f;
    f.state.segments[0].used = false;
    AfterMovementEditor(false, f.state, f.test, f.library, f.frame);
    EXPECT_TRUE(f.library.calls.empty());
    EXPECT_TRUE(f.frame.log.empty());
  }
}

}  // namespace
}  // namespace vantor::testprog
