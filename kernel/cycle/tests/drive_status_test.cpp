// The drives' status rows as one cyclic answer leaves them, and what the
// rows allow: running (all flags good) and motion (the drive stop's test).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "kernel/cycle/drive_status.h"

namespace vantor::kernel {
namespace {

using F = StatusFlag;

NodeStatusRow Good() {
  NodeStatusRow row;
  row.SetAll(true);
  return row;
}

NodeStatusRow GoodWithout(std::initializer_list<F> cleared) {
  NodeStatusRow row = Good();
  for (const F flag : cleared) row.Set(flag, false);
  return row;
}

// Appends one letter per cleared flag in index order, which is why both limit switches give "FE"
// and not "EF". The letter table must be at least kStatusFlagCount long.
std::string Cleared(const NodeStatusRow& row) {
  static const char* const kNames = "ABCIGHJKLFEDMN";
  std::string text;
  for (std::size_t i = 0; i < kStatusFlagCount; ++i) {
    if (row.flags[i] == 0) text += kNames[i];
  }
  return text;
}

// A DriveAnswer is given positionally as follows: the input byte (bit 0 is the negative limit, bit
// 1 the positive limit, higher bits are ignored), the statusword, the send result, a
// missing-answer count, drive error, node check failed and handling axis.
struct AnswerCase {
  const char* name;
  DriveAnswer answer;
  const char* cleared;  // in both rows, in row order
  bool faultReactionEntered;
};

// Each case starts from two all-good rows, and both rows must lose exactly the same flags.
TEST(EvaluateDriveStatus, ClearsFailedFlagsInBothRows) {
  const AnswerCase cases[] = {
      {"operation enabled", {0x00, 0x0027, 0, 0, false, false, false}, "", false},
      {"switch-on disabled", {0x00, 0x0060, 0, 0, false, false, false}, "GH", false},
      {"fault reaction", {0x00, 0x000F, 0, 0, false, false, false}, "IG", true},
      {"fault reaction, quick stop bit", {0x00, 0x002F, 0, 0, false, false, false}, "IG", true},
      {"bit 4", {0x00, 0x0037, 0, 0, false, false, false}, "J", false},
      {"warning", {0x00, 0x00A7, 0, 0, false, false, false}, "K", false},
      {"bit 8", {0x00, 0x0127, 0, 0, false, false, false}, "L", false},
      {"following error", {0x00, 0x2027, 0, 0, false, false, false}, "M", false},
      {"negative limit switch", {0x01, 0x0027, 0, 0, false, false, false}, "E", false},
      {"positive limit switch", {0x02, 0x0027, 0, 0, false, false, false}, "F", false},
      {"both limit switches", {0x03, 0x0027, 0, 0, false, false, false}, "FE", false},
      {"other input bits", {0xF4, 0x0027, 0, 0, false, false, false}, "", false},
      {"send failed", {0x00, 0x0027, 3, 0, false, false, false}, "B", false},
      // Without an answer its contents are not looked at.
      {"no answer", {0x03, 0x0060, 0, 2, false, false, false}, "ACD", false},
      {"drive error", {0x00, 0x0027, 0, 0, true, false, false}, "AD", false},
      {"node check failed", {0x00, 0x0027, 0, 0, false, true, false}, "AD", false},
  };
  for (const AnswerCase& c : cases) {
    NodeStatusRow latched = Good();
    NodeStatusRow current = Good();
    const DriveStatusOutcome outcome = EvaluateDriveStatus(c.answer, latched, current);
    EXPECT_EQ(Cleared(current), c.cleared) << c.name;
    EXPECT_EQ(Cleared(latched), c.cleared) << c.name;
    EXPECT_EQ(outcome.faultReactionEntered, c.faultReactionEntered) << c.name;
  }
}

// The fault answer clears B, I, G and E. A later good answer restores the current row fully, but
// the latched row keeps all four. The fault reaction counts as entered only on the answer that
// brings it in.
TEST(EvaluateDriveStatus, GoodAnswersRestoreOnlyTheCurrentRow) {
  NodeStatusRow latched = Good();
  NodeStatusRow current = Good();
  const DriveAnswer fault{0x01, 0x000F, 1, 0, false, false, false};
  EXPECT_TRUE(EvaluateDriveStatus(fault, latched, current).faultReactionEntered);
  // Still in the fault reaction: not entered again.
  EXPECT_FALSE(EvaluateDriveStatus(fault, latched, current).faultReactionEntered);

  const DriveAnswer good{0x00, 0x0027, 0, 0, false, false, false};
  EvaluateDriveStatus(good, latched, current);
  EXPECT_EQ(Cleared(current), "");
  EXPECT_EQ(Cleared(latched), "BIGE");

  // A and D come back only through homing and the reset, never here.
  NodeStatusRow currentWithoutA = GoodWithout({F::Started, F::Homed, F::RunEnabled});
  NodeStatusRow latchedAll = Good();
  EvaluateDriveStatus(good, latchedAll, currentWithoutA);
  EXPECT_EQ(Cleared(currentWithoutA), "ADN");
}

// For a handling axis, targetReached follows statusword bit 10 (0x0400). For any other drive it is
// always reported as reached.
TEST(EvaluateDriveStatus, TargetReachedOnlyMattersForHandlingAxes) {
  NodeStatusRow latched = Good();
  NodeStatusRow current = Good();
  EXPECT_FALSE(
      EvaluateDriveStatus({0, 0x0027, 0, 0, false, false, true}, latched, current).targetReached);
  EXPECT_TRUE(
      EvaluateDriveStatus({0, 0x0427, 0, 0, false, false, true}, latched, current).targetReached);
  EXPECT_TRUE(
      EvaluateDriveStatus({0, 0x0027, 0, 0, false, false, false}, latched, current).targetReached);
}

struct AllowanceCase {
  const char* name;
  NodeStatusRow latched;
  NodeStatusRow current;
  bool inMotion;
  StopAllowance allowance;
  bool allowed;
};

TEST(StopAllowance, RowsFlagsAndModes) {
  const NodeStatusRow good = Good();
  const NodeStatusRow disabled = GoodWithout({F::OperationEnabled, F::NotSwitchOnDisabled});
  const StopAllowance normal{};
  // The three allowance switches are, in order, power off, test mode and limit-switch bridge; the
  // names of the locals below show which is which.
  const StopAllowance powerOff{true, false, false};
  const StopAllowance testMode{false, true, false};
  const StopAllowance bridge{false, false, true};
  // Power off requires switch-on disabled rows, and without power off such rows block. A warning
  // or a missing run enable in either row blocks, while Homed does not matter. Limit switches
  // block unless bridged or in test mode. A following error blocks only a standing drive outside
  // test mode. A latched fault blocks even when bridged, and lost answers block even in test mode.
  const AllowanceCase cases[] = {
      {"all good", good, good, true, normal, true},
      {"power off needs switch-on disabled", good, good, true, powerOff, false},
      {"power off, switch-on disabled", disabled, disabled, true, powerOff, true},
      {"switch-on disabled without power off", disabled, disabled, true, normal, false},
      {"current warning", good, GoodWithout({F::NoCurrentLimitWarning}), true, normal, false},
      {"latched warning", GoodWithout({F::NoCurrentLimitWarning}), good, true, normal, false},
      {"not homed does not stop", GoodWithout({F::Homed}), GoodWithout({F::Homed}), true, normal,
       true},
      {"limit switch", good, GoodWithout({F::NegativeLimitFree}), true, normal, false},
      {"limit switch, bridged", GoodWithout({F::NegativeLimitFree}),
       GoodWithout({F::NegativeLimitFree}), true, bridge, true},
      {"limit switch, test mode", GoodWithout({F::PositiveLimitFree}),
       GoodWithout({F::PositiveLimitFree}), true, testMode, true},
      {"following error, standing", good, GoodWithout({F::NoFollowingError}), false, normal, false},
      {"following error, in motion", good, GoodWithout({F::NoFollowingError}), true, normal, true},
      {"following error, test mode", good, GoodWithout({F::NoFollowingError}), false, testMode,
       true},
      {"standing, no following error", good, good, false, normal, true},
      {"no run enable", good, GoodWithout({F::RunEnabled}), true, normal, false},
      {"no latched run enable", GoodWithout({F::RunEnabled}), good, true, normal, false},
      {"latched fault", GoodWithout({F::NoFaultReaction}), good, true, bridge, false},
      {"answers lost", good, GoodWithout({F::AnswersReceived}), true, testMode, false},
  };
  for (const AllowanceCase& c : cases) {
    EXPECT_EQ(NodeAllowsMotion(c.latched, c.current, c.inMotion, c.allowance), c.allowed) << c.name;
  }
}

// Unlike NodeAllowsMotion, a missing Homed flag fails here, and current-limit warnings are
// ignored. The third argument selects the expected state: true accepts only switch-on disabled
// rows and false accepts only enabled rows.
TEST(AllDriveFlagsOk, WarningsAsideEveryFlagCounts) {
  const NodeStatusRow good = Good();
  EXPECT_TRUE(AllDriveFlagsOk(good, good, false));
  EXPECT_TRUE(AllDriveFlagsOk(GoodWithout({F::NoCurrentLimitWarning}),
                              GoodWithout({F::NoCurrentLimitWarning}), false));
  EXPECT_FALSE(AllDriveFlagsOk(GoodWithout({F::Homed}), good, false));
  EXPECT_FALSE(AllDriveFlagsOk(good, GoodWithout({F::NoFollowingError}), false));
  EXPECT_FALSE(AllDriveFlagsOk(good, good, true));
  const NodeStatusRow disabled = GoodWithout({F::OperationEnabled, F::NotSwitchOnDisabled});
  EXPECT_TRUE(AllDriveFlagsOk(disabled, disabled, true));
  EXPECT_FALSE(AllDriveFlagsOk(disabled, disabled, false));
}

}  // namespace
}  // namespace vantor::kernel
