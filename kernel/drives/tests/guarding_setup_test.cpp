/*
 * Tests the node guarding setup. ReadGuardingParameters reads each drive's 0x100C and 0x100D and
 * lists one guarding entry per node and per axis, StartGuarding activates the entries, and
 * PauseNodeGuarding and PauseAxisGuarding act on them by mask. The fixture empties the host's CAN
 * object list and gives drives 5, 6 and 7 a guard time of 100 and a factor of 3. It also marks
 * nodes 5 and 7 started and homed, so a first listing can be seen changing those flags. Entries
 * are looked up by COB-ID 0x700 plus the drive's ID.
 */
#include "kernel/drives/guarding_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using kernel::StatusFlag;
using testing::kOk;

// Drives 5 and 7 as nodes, node 5 with axis drive 6.
class GuardingSetup : public ::testing::Test {
 protected:
  GuardingSetup()
      : nodes({5, 7}, {{6}}),
        drive5(5),
        drive6(6),
        drive7(7),
        host(nodes.table, bus),
        context{host, nodes.table} {
    // Emptying the list first means no entry exists before a test's first read.
    ResetCanObjectList(*host.canObjects);
    for (testing::SdoServer* drive : {&drive5, &drive6, &drive7}) {
      drive->Define(0x100C, 0, 2, 100);
      drive->Define(0x100D, 0, 1, 3);
      bus.Attach(*drive);
    }
    for (std::size_t k = 0; k < 2; ++k) {
      nodes[k].SetFlagInBothRows(StatusFlag::Started, true);
      nodes[k].SetFlagInBothRows(StatusFlag::Homed, true);
    }
  }
  CanObjectEntry* Entry(std::uint8_t id) {
    // Returns null when no entry for that ID is listed, which the tests use to see an entry taken
    // out.
    return FindCanObject(static_cast<std::uint16_t>(0x700 + id), *host.canObjects);
  }

  testing::TestNodes nodes;
  testing::SdoServer drive5;
  testing::SdoServer drive6;
  testing::SdoServer drive7;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
};

TEST_F(GuardingSetup, EveryDriveIsListedThenStarted) {
  // Drive 6 gets its own guard time, so the checks can tell the axis entry from the node entries.
  drive6.Define(0x100C, 0, 2, 250);
  EXPECT_EQ(ReadGuardingParameters(context), kOk);
  // The list lock taken by the read must be released again.
  EXPECT_EQ(host.canObjectsLockDepth, 0);
  for (std::uint8_t id : {5, 6, 7}) {
    CanObjectEntry* entry = Entry(id);
    ASSERT_NE(entry, nullptr) << int{id};
    EXPECT_TRUE(entry->IsGuarding());
    EXPECT_FALSE(entry->IsTransmit());
    EXPECT_EQ(entry->active, 0u);
    EXPECT_EQ(entry->length, 1);
    // A new entry starts inactive, with one data byte holding kGuardingToggleBit.
    EXPECT_EQ(entry->data[0], kGuardingToggleBit);
    // The period is the guard time times 1000: 100 gives 100000 and 250 gives 250000. The answer
    // timeout equals the period.
    EXPECT_EQ(entry->period, id == 6 ? 250000 : 100000) << int{id};
    EXPECT_EQ(entry->answerTimeout, entry->period);
  }
  EXPECT_EQ(nodes[0].guarded, 1u);
  EXPECT_EQ(nodes[0].axes[0].guarded, 1u);
  // Listing node 5 for the first time clears its Started flag in the latched row and its Homed
  // flag in the current row.
  EXPECT_FALSE(nodes[0].latched.Has(StatusFlag::Started));
  EXPECT_FALSE(nodes[0].current.Has(StatusFlag::Homed));

  // A second read with a new time changes only the times.
  drive7.Define(0x100C, 0, 2, 40);
  nodes[1].SetFlagInBothRows(StatusFlag::Homed, true);
  EXPECT_EQ(ReadGuardingParameters(context), kOk);
  // Node 7 is already listed, so the second read only rewrites its period to 40 × 1000.
  EXPECT_EQ(Entry(7)->period, 40000);
  EXPECT_TRUE(nodes[1].current.Has(StatusFlag::Homed)) << "a listed entry keeps the flags";

  // Node 5, not started, gets failures and a changed toggle byte. Node 7 is marked started and
  // gets a byte of its own.
  Entry(5)->failures = 2;
  Entry(5)->data[0] = 0x05;
  nodes[1].SetFlagInBothRows(StatusFlag::Started, true);
  Entry(7)->data[0] = 0x05;
  // Starting activates all three entries. Unstarted node 5 has its failures reset, its byte set
  // back to the toggle bit, and Started set in both rows. Started node 7 keeps 0x05.
  EXPECT_EQ(StartGuarding(context), kOk);
  for (std::uint8_t id : {5, 6, 7}) EXPECT_EQ(Entry(id)->active, 1u) << int{id};
  EXPECT_EQ(Entry(5)->failures, 0);
  EXPECT_EQ(Entry(5)->data[0], kGuardingToggleBit) << "a node not yet started expects a toggle";
  EXPECT_TRUE(nodes[0].latched.Has(StatusFlag::Started));
  EXPECT_TRUE(nodes[0].current.Has(StatusFlag::Started));
  EXPECT_EQ(Entry(7)->data[0], 0x05) << "a started node keeps its toggle";
}

TEST_F(GuardingSetup, AZeroGuardTimeFailsItsNodeAndTakesItsEntryOut) {
  ASSERT_EQ(ReadGuardingParameters(context), kOk);
  ASSERT_NE(Entry(7), nullptr);
  // A guard time of 0 on drive 7 fails only node 7, with kKernelNodeParameterInvalid. Its entry is
  // removed and guarded goes to 0, node 5 stays listed, and the service returns
  // kKernelOperationFailed.
  drive7.Define(0x100C, 0, 2, 0);
  EXPECT_EQ(ReadGuardingParameters(context), common::kKernelOperationFailed);
  EXPECT_EQ(nodes[1].request.lastResult, common::kKernelNodeParameterInvalid);
  EXPECT_EQ(nodes[0].request.lastResult, kOk);
  EXPECT_EQ(Entry(7), nullptr);
  EXPECT_EQ(nodes[1].guarded, 0u);
  EXPECT_NE(Entry(5), nullptr);

  drive7.Define(0x100C, 0, 2, 100);
  // A life time factor of 0 on axis drive 6 fails the axis through axisResult instead, and leaves
  // node 5's result and node 5's own entry alone.
  drive6.Define(0x100D, 0, 1, 0);
  EXPECT_EQ(ReadGuardingParameters(context), common::kKernelOperationFailed);
  EXPECT_EQ(nodes[0].axes[0].axisResult, common::kKernelNodeParameterInvalid);
  EXPECT_EQ(nodes[0].request.lastResult, kOk);
  EXPECT_EQ(Entry(6), nullptr);
  EXPECT_EQ(nodes[0].axes[0].guarded, 0u);
  EXPECT_NE(Entry(5), nullptr) << "the node's own entry stays";
}

// The list's entries change only under the list's lock: a lock that cannot
// be taken (the kernel is ending) leaves every entry as it was, reports a
// gone cycle where the service answers, and releases nothing it did not take.
TEST_F(GuardingSetup, AListLockNotTakenTouchesNoEntryAndReleasesNothing) {
  // Entries are listed and started first, so every entry is active before the locks fail.
  ASSERT_EQ(ReadGuardingParameters(context), kOk);
  ASSERT_EQ(StartGuarding(context), kOk);
  drive7.Define(0x100C, 0, 2, 40);

  struct Case {
    const char* name;
    std::function<common::StatusCode()> service;
    common::StatusCode expected;
  };
  const std::vector<Case> cases{
      {"read", [&] { return ReadGuardingParameters(context); }, kernel::kCycleNotRunning},
      {"start", [&] { return StartGuarding(context); }, kernel::kCycleNotRunning},
      {"pause nodes",
       [&] {
         PauseNodeGuarding(context, 0b11);
         return kOk;
       },
       kOk},
      {"pause axes",
       [&] {
         PauseAxisGuarding(context, 0b11);
         return kOk;
       },
       kOk},
  };
  // Each service runs twice: once with only the list lock failing, and once with the data lock
  // failing as well.
  for (const bool dataLockFails : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dataLockFails ? ", data lock" : ", list lock"));
      host.lockFails = dataLockFails;
      host.canObjectsLockFails = true;
      Entry(6)->failures = 1;
      const common::StatusCode result = c.service();
      // When the data lock also fails the return value is not checked, only that nothing changed.
      if (!dataLockFails) {
        EXPECT_EQ(result, c.expected);
      }
      for (std::uint8_t id : {5, 6, 7}) EXPECT_EQ(Entry(id)->active, 1u) << int{id};
      EXPECT_EQ(Entry(6)->failures, 1) << "the start did not run";
      // Drive 7's new guard time would give 40000, so 100000 shows that no entry was rewritten.
      EXPECT_EQ(Entry(7)->period, 100000) << "the read did not write";
      // Both depths back at 0 mean that, for the data lock and the list lock alike, takes and
      // releases balanced.
      EXPECT_EQ(host.lockDepth, 0);
      EXPECT_EQ(host.canObjectsLockDepth, 0);
    }
  }
}

}  // namespace
}  // namespace vantor::canopen
