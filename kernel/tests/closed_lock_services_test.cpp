// Every node service over a kernel whose locks the CNC exit has closed: the
// take of the kernel data lock fails, and each service must then end with
// the cycle-gone answer, having armed, sent, written and released nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/analogue/analogue_input.h"
#include "kernel/canopen/global_slot.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_services.h"
#include "kernel/canopen/tests/canopen_test_support.h"
#include "kernel/drives/axis_chain.h"
#include "kernel/drives/axis_drive_settings.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/drive_parameters.h"
#include "kernel/drives/drive_reads.h"
#include "kernel/drives/drive_services.h"
#include "kernel/drives/guarding_setup.h"
#include "kernel/drives/handling_axis_moves.h"
#include "kernel/drives/held_positions.h"
#include "kernel/drives/masked_axis_sdo.h"
#include "kernel/drives/modes_of_operation.h"
#include "kernel/drives/module_identification.h"
#include "kernel/drives/nmt_services.h"
#include "kernel/drives/pdo_layout.h"
#include "kernel/drives/pdo_motion.h"
#include "kernel/handling_axes/handling_axis_services.h"
#include "kernel/handwheel/handwheel_drives.h"
#include "kernel/handwheel/handwheel_gantry.h"
#include "kernel/handwheel/handwheel_gateway.h"
#include "kernel/handwheel/handwheel_link.h"
#include "kernel/homing/gantry_homing_objects.h"
#include "kernel/homing/gantry_homing_runs.h"
#include "kernel/homing/home_axes.h"
#include "kernel/homing/startup_probes.h"
#include "kernel/moveout/leave_mode.h"
#include "kernel/moveout/limit_switch_moveout.h"
#include "kernel/moveout/multi_axis_moveout.h"
#include "kernel/stop_on_input/stop_on_input_drives.h"
#include "kernel/stop_on_input/stop_on_input_pdos.h"

namespace vantor::canopen {
namespace {

using common::StatusCode;
// The one answer every answering case must give, whether the lock is refused from the start or
// partway through. The wrapper built by Silent also returns it, but only so the signature fits;
// those cases set answers to false and their result is never compared.
constexpr StatusCode kCycleGone = kernel::kCycleNotRunning;

// The bytes of an object, to find any write to it.
template <typename T>
std::vector<unsigned char> BytesOf(const T& object) {
  // Copies the object's raw representation, so two snapshots of the same object compare equal only
  // when every byte matches. If a service flips a single field from 0 to 1 anywhere inside the
  // object, the vectors differ, and no field has to be named.
  std::vector<unsigned char> bytes(sizeof(T));
  std::memcpy(bytes.data(), &object, sizeof(T));
  return bytes;
}

// Declared ahead because each of the two types needs the other: a case's setUp takes a Bench, and
// a Bench is built from a case.
struct Bench;

// A service run once; `answers` is false for the few that have no result
// to give (they must still touch nothing). `setUp` changes the bench first.
struct ClosedLockCase {
  // With the defaults, most entries in the case list are just a name and a service. The case
  // answers, and its empty setUp leaves the bench exactly as the Bench constructor built it.
  ClosedLockCase(std::string name, std::function<StatusCode(ServiceContext&)> service,
                 bool answers = true, std::function<void(Bench&)> setUp = {})
      : name(std::move(name)),
        service(std::move(service)),
        answers(answers),
        setUp(std::move(setUp)) {}

  // Also becomes the test name through the generator at the end of the instantiation. Google Test
  // needs these names to be unique and made only of letters, digits and underscores.
  std::string name;
  // Gets the bench's own context, so everything the service changes lands in state that Look can
  // read.
  std::function<StatusCode(ServiceContext&)> service;
  // False only for the wrappers built by Silent. Their return value is ignored, but the
  // nothing-changed and no-lock checks still apply to them.
  bool answers = true;
  // Runs after the bench is fully built and its servers attached, and before any snapshot.
  // Whatever it changes is therefore part of the baseline, not counted as the service's doing.
  std::function<void(Bench&)> setUp;
};

// Google Test finds this printer by argument-dependent lookup in the same namespace. A failing
// case then shows its name instead of a dump of the std::function bytes.
void PrintTo(const ClosedLockCase& value, std::ostream* out) { *out << value.name; }

// For services that give back nothing, or whose own result the case ignores. Each such service's
// value is discarded inside the lambda passed in, and the wrapper reports the cycle-gone code in
// its place.
ClosedLockCase Silent(std::string name, std::function<void(ServiceContext&)> service) {
  return {std::move(name),
          [service = std::move(service)](ServiceContext& c) {
            service(c);
            return kCycleGone;
          },
          false};
}

// Nodes 5 (with the axes 6 and 8) and 7 (with the axis 9), the first an
// interpolated axis; every drive answers, so that only the lock keeps a
// service from going on.
struct Bench {
  // Members are built in declaration order: nodes, servers, bus, host, then context. The bus
  // therefore exists before host receives it, and host exists before context receives it. The five
  // servers are ordered node 5, node 7, then axes 6, 8 and 9, so index 4 is axis 9.
  Bench()
      : nodes({5, 7}, {{6, 8}, {9}}),
        servers{testing::SdoServer(5), testing::SdoServer(7), testing::SdoServer(6),
                testing::SdoServer(8), testing::SdoServer(9)},
        host(nodes.table, bus),
        context{host, nodes.table} {
    // Attaching a server for every node and axis id means no service stalls on a missing answer.
    // The lock is then the only thing that can cut a run short.
    for (auto& server : servers) bus.Attach(server);
    // Both flags are set before any case's setUp runs, so a setUp can still change either of them.
    host.interpolatedNodes = 1;
    host.resetPending = true;
  }
  // Delegates to the default constructor first, so a setUp sees the complete bench. For example,
  // AxisDriveSilent silences servers[4] only after it has been attached.
  explicit Bench(const ClosedLockCase& c) : Bench() {
    if (c.setUp) c.setUp(*this);
  }
  // Copying is barred so each test works on the one bench it built. It also keeps the destructor
  // from freeing a leftover slot twice.
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
  // Runs at the end of every test, including the runs inside each loop. The cleanup it does is
  // therefore repeated for every refused-take position.
  ~Bench() {
    // A slot of the service's own that the table kept when the tidy-up
    // that takes it out was refused.
    NodeObject* left = nodes.table.nodes[0];
    // Only a pointer that none of nodes.objects owns is freed, so an owned node is never deleted
    // here. If entry 0 is null, as it can be after WithoutNodes empties the table, the delete does
    // nothing.
    if (std::none_of(nodes.objects.begin(), nodes.objects.end(),
                     [left](const auto& node) { return node.get() == left; })) {
      delete left;
    }
  }

  // Owns the node objects and the table that points at them; table entry 0 is the node with id 5.
  testing::TestNodes nodes;
  // Order matters: AxisDriveSilent reaches axis 9 by index 4.
  std::vector<testing::SdoServer> servers;
  // Sent frames collect here; only their count is compared, so a service that sends one frame
  // shows as the count rising by one.
  testing::FakeBus bus;
  testing::FakeHost host;
  // Built from host and the table, and handed to every service as it stands.
  ServiceContext context;
};

// Everything a service can change of the node data, the slots, the bus and
// the kernel state beyond them.
struct Seen {
  // The node table's bytes, catching any change to which slots the table points at or to the
  // table's own fields.
  std::vector<unsigned char> table;
  // One byte vector per owned node object, kept in the order of nodes.objects so index k names the
  // same node in both snapshots.
  std::vector<std::vector<unsigned char>> nodes;
  std::vector<unsigned char> global;
  // Counts and sizes rather than contents: any service that appends an entry or increments one of
  // these shows up as a larger value.
  std::size_t frames = 0;
  int waits = 0;
  std::size_t profileMoves = 0;
  std::size_t clearedEnableWords = 0;
  int positionsTaken = 0;
  std::size_t axisPositionsTaken = 0;
  std::size_t configuredRpdos = 0;
  // Host flags that a service may set; a change from false to true is caught by the comparison.
  bool limitSwitchBridge = false;
  bool stopOnInput = false;
};

// Takes the snapshot used as both the before and the after picture. It is also called from the
// onLockClosed callback to record the state at the moment the lock closed.
Seen Look(Bench& b) {
  Seen seen;
  seen.table = BytesOf(b.nodes.table);
  // Walks the owned objects, not the table, so node data stays covered even when WithoutNodes has
  // emptied the table.
  for (const auto& node : b.nodes.objects) seen.nodes.push_back(BytesOf(*node));
  seen.global = BytesOf(b.host.global);
  seen.frames = b.bus.frames.size();
  seen.waits = b.host.waits;
  seen.profileMoves = b.host.profileMasks.size();
  seen.clearedEnableWords = b.host.clearedEnableWords.size();
  seen.positionsTaken = b.host.positionsTaken;
  seen.axisPositionsTaken = b.host.axisPositionsTaken.size();
  seen.configuredRpdos = b.host.configuredRpdos.size();
  seen.limitSwitchBridge = b.host.limitSwitchBridge;
  seen.stopOnInput = b.host.stopOnInput;
  return seen;
}

// Compares field by field and labels each failure with what the service did. A single run can
// therefore report several distinct writes at once.
void ExpectNothingChanged(const Seen& before, const Seen& after) {
  EXPECT_EQ(after.table, before.table) << "the node table was written";
  // Loops over the before snapshot's node count; both snapshots walk the same objects vector of
  // the same bench.
  for (std::size_t k = 0; k < before.nodes.size(); ++k) {
    EXPECT_EQ(after.nodes[k], before.nodes[k]) << "node " << k << " was written";
  }
  EXPECT_EQ(after.global, before.global) << "the global slot was written";
  EXPECT_EQ(after.frames, before.frames) << "a frame was sent";
  EXPECT_EQ(after.waits, before.waits) << "a slot was awaited";
  EXPECT_EQ(after.profileMoves, before.profileMoves) << "a profile move was started";
  // These counters carry no message, because Google Test already prints the compared expressions,
  // which name the field.
  EXPECT_EQ(after.clearedEnableWords, before.clearedEnableWords);
  EXPECT_EQ(after.positionsTaken, before.positionsTaken);
  EXPECT_EQ(after.axisPositionsTaken, before.axisPositionsTaken);
  EXPECT_EQ(after.configuredRpdos, before.configuredRpdos);
  EXPECT_EQ(after.limitSwitchBridge, before.limitSwitchBridge);
  EXPECT_EQ(after.stopOnInput, before.stopOnInput);
}

// Nothing released that was not taken, nothing left held.
void ExpectNoLockHeld(const testing::FakeHost& host) {
  // Each lock is checked separately. A depth below 0 means a release without a matching take;
  // above 0 means a take left held when the service returned.
  EXPECT_EQ(host.lockDepth, 0);
  EXPECT_EQ(host.globalLockDepth, 0);
  EXPECT_EQ(host.canObjectsLockDepth, 0);
}

// Has no members of its own; each test reads its case through GetParam() and builds a fresh bench
// from it.
class ClosedLock : public ::testing::TestWithParam<ClosedLockCase> {};

// The simplest refusal: the very first take fails, so the service must stop before anything at
// all.
TEST_P(ClosedLock, ALockClosedFromTheStartEndsTheServiceAsTheCycleGoneTouchingNothing) {
  Bench b(GetParam());
  // Set after the setUp but before the snapshot. The baseline therefore already holds the case's
  // preparation, and only the service's own effects are compared.
  b.host.lockFails = true;
  const Seen before = Look(b);
  // Runs exactly once. A service that retried a refused take would still have to leave the state
  // equal to the snapshot.
  const StatusCode result = GetParam().service(b.context);
  // Wrapped no-result services skip this check; their returned value is only the wrapper's.
  if (GetParam().answers) {
    EXPECT_EQ(result, kCycleGone);
  }
  ExpectNothingChanged(before, Look(b));
  ExpectNoLockHeld(b.host);
}

// The CNC exit closes the lock at any point of a service: after each of the
// takes a whole run makes, the service touches nothing from the refused
// take on, and answers as when the cycle is gone.
TEST_P(ClosedLock, ALockClosedBetweenTwoTakesEndsTheServiceThereTouchingNothingMore) {
  // A first run with the lock always open counts the takes a full run makes. That count bounds the
  // positions tried below.
  int takes = 0;
  {
    // Scoped so this bench, including its destructor's cleanup, is gone before the loop builds its
    // own benches.
    Bench b(GetParam());
    static_cast<void>(GetParam().service(b.context));
    takes = b.host.lockTakes;
  }
  // Tries every closing point in turn. For example, with takes equal to 3, the lock closes after
  // the first, then the second, then the third take, each time on a fresh bench.
  for (int open = 1; open <= takes; ++open) {
    SCOPED_TRACE("the lock closes after " + std::to_string(open) + " of " + std::to_string(takes) +
                 " takes");
    Bench b(GetParam());
    // Set before the run; each loop pass builds its own bench, so no earlier pass's setting
    // carries over.
    b.host.takesBeforeLockCloses = open;
    std::optional<Seen> atClosing;
    // The callback snapshots the bench the moment the lock closes. Work done under the earlier
    // granted takes becomes part of the baseline and is allowed; only what follows the closing is
    // checked.
    b.host.onLockClosed = [&] { atClosing = Look(b); };
    const StatusCode result = GetParam().service(b.context);
    // A run can take a shorter path and never reach the closing point, leaving no snapshot; such a
    // position is skipped, not failed.
    if (!atClosing) continue;  // this run took another way, with fewer takes
    // Only a tidy-up in a destructor after the answer was made (the node
    // addressing put back, the gateway's borrowed slot returned) leaves the
    // answer as it was when its take is refused, touching nothing; where
    // any other take was refused, that is the answer.
    if (GetParam().answers && b.host.refusedOutsideTidyUps > 0) {
      EXPECT_EQ(result, kCycleGone);
    }
    // Compared against the state at closing, not the state before the run.
    ExpectNothingChanged(*atClosing, Look(b));
    ExpectNoLockHeld(b.host);
    // Stops at the first failing position, so one break is not reported once for every later
    // position too.
    if (::testing::Test::HasFailure()) return;
  }
}

// Where a wait for the lock fails once and the lock is had again after
// it, a service that keeps drives' results or addressing to put them back
// later keeps them only under a granted take: nothing it did not keep is
// put back, so no drive's result and no node's addressing becomes 0 (0 is
// neither a result nor an identifier).
TEST_P(ClosedLock, ATakeRefusedOncePutsBackNothingThatWasNotKept) {
  // Same counting run as the test above, so both tests cover the same take positions.
  int takes = 0;
  {
    Bench b(GetParam());
    static_cast<void>(GetParam().service(b.context));
    takes = b.host.lockTakes;
  }
  // One take at a time is refused, the rest granted. A run with 4 takes becomes four runs,
  // refusing the 1st, 2nd, 3rd and 4th take in turn.
  for (int refused = 1; refused <= takes; ++refused) {
    SCOPED_TRACE("take " + std::to_string(refused) + " of " + std::to_string(takes) +
                 " refused");
    Bench b(GetParam());
    // refusedTry names which single take is refused. Unlike takesBeforeLockCloses, the takes after
    // it are granted again.
    b.host.refusedTry = refused;
    static_cast<void>(GetParam().service(b.context));
    // A refused tidy-up after the answer puts back nothing at all: what it
    // would have put back stays as the service left it.
    if (b.host.refusedOutsideTidyUps == 0) continue;
    // Every owned node is checked, not just the ones a case addresses. A put-back of an unkept
    // zero would show wherever it landed.
    for (std::size_t k = 0; k < b.nodes.objects.size(); ++k) {
      const NodeObject& node = *b.nodes.objects[k];
      // The three fields a service keeps and later puts back; each must still hold a non-zero
      // value after the run.
      EXPECT_NE(node.request.lastResult, 0u) << "node " << k;
      EXPECT_NE(node.sdoRequestCobId, 0u) << "node " << k;
      EXPECT_NE(node.sdoResponseCobId, 0u) << "node " << k;
      // Bounded by each node's own axisCount, so only axes that node actually has are read.
      for (std::uint32_t a = 0; a < node.axisCount; ++a) {
        EXPECT_NE(node.axes[a].axisResult, 0u) << "node " << k << " axis " << a;
      }
    }
    // Locks are checked even when every value survived: a granted take after the refused one must
    // still be released.
    ExpectNoLockHeld(b.host);
    if (::testing::Test::HasFailure()) return;
  }
}

// The slot the external axes borrow when no node is configured.
void WithoutNodes(Bench& b) { b.nodes.table = NodeTable{}; }
// The drive of axis 9 stays silent: the enable fails on the axes.
void AxisDriveSilent(Bench& b) { b.servers[4].silent = true; }

// One value-initialised record set shared by every download case. It is const, so no case can
// change what another one sends.
const SdoRecords kRecords{};

// Each case below becomes three tests, one per TEST_P, named after the case.
INSTANTIATE_TEST_SUITE_P(
    NodeServices, ClosedLock,
    ::testing::Values(
        // ---- Single node and all-node transfers, results and addressing.
        ClosedLockCase{"SdoUploadFromNode",
                       [](ServiceContext& c) {
                         std::uint32_t v = 0;
                         // Node index 0 is the first table entry, node 5; the value read lands in
                         // the local v.
                         return SdoUploadFromNode(c, 0, 0x2000, 1, 4, v);
                       }},
        ClosedLockCase{"SdoDownloadToNode",
                       [](ServiceContext& c) { return SdoDownloadToNode(c, 0, 0x2000, 1, 4, 1); }},
        ClosedLockCase{"SendRawFrame",
                       [](ServiceContext& c) {
                         const std::array<std::uint8_t, 1> d{1};
                         // A single data byte, given as both the length and the one-element array.
                         return SendRawFrame(c, 0, 0x205, 1, d);
                       }},
        ClosedLockCase{"SdoUploadFromNodes",
                       [](ServiceContext& c) {
                         SdoRecords r{};
                         // Reads from both nodes into a local record set that is thrown away with
                         // the lambda.
                         return SdoUploadFromNodes(c, 0b11, r);
                       }},
        ClosedLockCase{"SdoDownloadToNodes",
                       [](ServiceContext& c) { return SdoDownloadToNodes(c, true, 0b11, kRecords); }},
        Silent("SaveNodeAddressing",
               [](ServiceContext& c) {
                 NodeAddressing saved{};
                 // The addressing saved into the local is discarded; only the state and locks are
                 // checked.
                 static_cast<void>(SaveNodeAddressing(c, saved));
               }),
        Silent("RestoreNodeAddressing",
               [](ServiceContext& c) { RestoreNodeAddressing(c, NodeAddressing{}); }),
        ClosedLockCase{"CollectNodeResults",
                       [](ServiceContext& c) { return CollectNodeResults(c, true); }},
        Silent("ClearAxisResults", [](ServiceContext& c) { ClearAxisResults(c, true); }),
        ClosedLockCase{"CollectAxisResults",
                       [](ServiceContext& c) { return CollectAxisResults(c, true, 0); }},
        ClosedLockCase{"CheckAxisResults", [](ServiceContext& c) { return CheckAxisResults(c, 0); }},
        ClosedLockCase{"CheckAllAxisResults",
                       [](ServiceContext& c) { return CheckAllAxisResults(c); }},
        ClosedLockCase{"CollectMaskedResults",
                       [](ServiceContext& c) { return CollectMaskedResults(c, true, 0b11, -1); }},
        // ---- Axes behind their nodes.
        Silent("SwitchNodesToAxis",
               [](ServiceContext& c) { static_cast<void>(SwitchNodesToAxis(c, 0b11, 0)); }),
        ClosedLockCase{"EnableDrivesOnAxes", [](ServiceContext& c) { return EnableDrivesOnAxes(c); }},
        ClosedLockCase{"DisableDrivesOnAxes",
                       [](ServiceContext& c) { return DisableDrivesOnAxes(c); }},
        ClosedLockCase{"SdoDownloadToAxes",
                       [](ServiceContext& c) {
                         return SdoDownloadToAxes(c, true, true, 0b11, kRecords);
                       }},
        ClosedLockCase{"SdoUploadFromNodeAxes",
                       [](ServiceContext& c) {
                         bool supported = false;
                         return SdoUploadFromNodeAxes(c, 0, 0x2000, 1, 4, supported);
                       }},
        ClosedLockCase{"CheckObjectOnNodeAxes",
                       [](ServiceContext& c) {
                         bool exists = false;
                         bool agree = false;
                         return CheckObjectOnNodeAxes(c, 0, 0x2000, 1, 4, exists, agree);
                       }},
        ClosedLockCase{"SdoDownloadToNodeAxes",
                       [](ServiceContext& c) {
                         return SdoDownloadToNodeAxes(c, true, 0, 0x2000, 1, 4, 1);
                       }},
        ClosedLockCase{"SdoDownloadToMaskedAxis",
                       [](ServiceContext& c) {
                         // Kept in a named local so the call gets an lvalue it may write back
                         // into, not a temporary.
                         NodeMask mask = 0b11;
                         return SdoDownloadToMaskedAxis(c, true, true, 0, mask, kRecords);
                       }},
        ClosedLockCase{"SdoUploadFromMaskedAxis",
                       [](ServiceContext& c) {
                         NodeMask mask = 0b11;
                         SdoRecords r{};
                         return SdoUploadFromMaskedAxis(c, true, 0, mask, r);
                       }},
        Silent("SucceededNodes",
               [](ServiceContext& c) { static_cast<void>(SucceededNodes(c, 0b11)); }),
        ClosedLockCase{"ProbeAxisChain", [](ServiceContext& c) { return ProbeAxisChain(c, true); }},
        ClosedLockCase{"SetAxisChainState",
                       [](ServiceContext& c) { return SetAxisChainState(c, true, true, 0b11); }},
        ClosedLockCase{"ConfigureAxisChain",
                       [](ServiceContext& c) { return ConfigureAxisChain(c); }},
        ClosedLockCase{"ReportAxisErrors", [](ServiceContext& c) { return ReportAxisErrors(c, 0); }},
        ClosedLockCase{"HoldHandlingAxisPositionOnAxes",
                       [](ServiceContext& c) { return HoldHandlingAxisPositionOnAxes(c, 0); }},
        ClosedLockCase{"SetVelocityModeHaltedOnAxes",
                       [](ServiceContext& c) { return SetVelocityModeHaltedOnAxes(c, 0); }},
        ClosedLockCase{"RestoreGearRatiosOnAxes",
                       [](ServiceContext& c) { return RestoreGearRatiosOnAxes(c); }},
        // ---- Drive parameters, states and options.
        ClosedLockCase{"ReadDriveParameters",
                       [](ServiceContext& c) { return ReadDriveParameters(c); }},
        ClosedLockCase{"ReadDriveParametersOnAxes",
                       [](ServiceContext& c) { return ReadDriveParametersOnAxes(c); }},
        ClosedLockCase{"WritePositionOption",
                       [](ServiceContext& c) { return WritePositionOption(c, 1); }},
        ClosedLockCase{"WritePositionOptionOnAxes",
                       [](ServiceContext& c) { return WritePositionOptionOnAxes(c, 1); }},
        ClosedLockCase{"SetGearRatio", [](ServiceContext& c) { return SetGearRatio(c, 0, 2, 1); }},
        ClosedLockCase{"RestoreGearRatios", [](ServiceContext& c) { return RestoreGearRatios(c); }},
        ClosedLockCase{"RestoreProfileParameters",
                       [](ServiceContext& c) { return RestoreProfileParameters(c); }},
        ClosedLockCase{"RestoreProfileParametersOnAxes",
                       [](ServiceContext& c) { return RestoreProfileParametersOnAxes(c); }},
        ClosedLockCase{"WriteBufferDepth", [](ServiceContext& c) { return WriteBufferDepth(c, 4); }},
        ClosedLockCase{"WriteBufferDepthOnAxes",
                       [](ServiceContext& c) { return WriteBufferDepthOnAxes(c, 4); }},
        ClosedLockCase{"WriteInterpolationPeriod",
                       [](ServiceContext& c) { return WriteInterpolationPeriod(c); }},
        ClosedLockCase{"WriteInterpolationPeriodOnAxes",
                       [](ServiceContext& c) { return WriteInterpolationPeriodOnAxes(c); }},
        ClosedLockCase{"WriteInterpolationSubMode",
                       [](ServiceContext& c) { return WriteInterpolationSubMode(c); }},
        ClosedLockCase{"WriteInterpolationSubModeOnAxes",
                       [](ServiceContext& c) { return WriteInterpolationSubModeOnAxes(c); }},
        ClosedLockCase{"SetLimitSwitchBridging",
                       [](ServiceContext& c) { return SetLimitSwitchBridging(c, true, true); }},
        ClosedLockCase{"SetLimitSwitchBridgingOnAxes",
                       [](ServiceContext& c) { return SetLimitSwitchBridgingOnAxes(c, true); }},
        ClosedLockCase{"ReadDriveErrors", [](ServiceContext& c) { return ReadDriveErrors(c); }},
        ClosedLockCase{"ArmAllNodeRecords",
                       [](ServiceContext& c) {
                         // Arms records on all nodes, the kind of write the global-slot and
                         // node-byte comparisons exist to catch.
                         return ArmAllNodeRecords(c, RecordArming::Arm, true);
                       }},
        ClosedLockCase{"ArmNodeRecord", [](ServiceContext& c) { return ArmNodeRecord(c, true, 0); }},
        ClosedLockCase{"ArmNodeRecordsMasked",
                       [](ServiceContext& c) { return ArmNodeRecordsMasked(c, true, 0b11); }},
        ClosedLockCase{"EnableAllDrives", [](ServiceContext& c) { return EnableAllDrives(c, true); }},
        ClosedLockCase{"EnableAllDrivesFailingOnAnAxis",
                       [](ServiceContext& c) { return EnableAllDrives(c, true); }, true,
                       AxisDriveSilent},
        ClosedLockCase{"DisableAllDrives", [](ServiceContext& c) { return DisableAllDrives(c); }},
        ClosedLockCase{"ClearDriveOption",
                       [](ServiceContext& c) { return ClearDriveOption(c, 0b11); }},
        ClosedLockCase{"SetDriveOption", [](ServiceContext& c) { return SetDriveOption(c, 0b11); }},
        ClosedLockCase{"ClearDriveOptionOnAxes",
                       [](ServiceContext& c) {
                         bool changed = false;
                         return ClearDriveOptionOnAxes(c, 0b11, changed);
                       }},
        ClosedLockCase{"SetDriveOptionOnAxes",
                       [](ServiceContext& c) { return SetDriveOptionOnAxes(c, 0b11); }},
        ClosedLockCase{"ReadGuardingParameters",
                       [](ServiceContext& c) { return ReadGuardingParameters(c); }},
        ClosedLockCase{"ReadGuardingParametersOnAxes",
                       [](ServiceContext& c) { return ReadGuardingParametersOnAxes(c); }},
        ClosedLockCase{"StartGuarding", [](ServiceContext& c) { return StartGuarding(c); }},
        ClosedLockCase{"HoldAtPositionDemand",
                       [](ServiceContext& c) {
                         std::uint32_t demand = 0;
                         return HoldAtPositionDemand(c, 0, demand);
                       }},
        ClosedLockCase{"SetVelocityModeHalted",
                       [](ServiceContext& c) { return SetVelocityModeHalted(c, 0); }},
        ClosedLockCase{"StartProfilePositionMove",
                       [](ServiceContext& c) {
                         return StartProfilePositionMove(c, 0, 100, 100, 1000);
                       }},
        ClosedLockCase{"StartProfileVelocityMove",
                       [](ServiceContext& c) { return StartProfileVelocityMove(c, 0, 100, 100); }},
        ClosedLockCase{"ReadHoldPositions",
                       [](ServiceContext& c) {
                         HeldPositions held{};
                         return ReadHoldPositions(c, held);
                       }},
        ClosedLockCase{"RestoreHeldPositions",
                       [](ServiceContext& c) {
                         HeldPositions held{};
                         // Marks both nodes as held, so the restore has positions to put back
                         // rather than nothing.
                         held.mask = 0b11;
                         return RestoreHeldPositions(c, held);
                       }},
        ClosedLockCase{"SetAllModesOfOperation",
                       [](ServiceContext& c) { return SetAllModesOfOperation(c); }},
        ClosedLockCase{"SetAllModesOfOperationOnAxes",
                       [](ServiceContext& c) { return SetAllModesOfOperationOnAxes(c); }},
        ClosedLockCase{"SetNodeModeOfOperation",
                       [](ServiceContext& c) { return SetNodeModeOfOperation(c, 0); }},
        ClosedLockCase{"SetNodeModeOfOperationOnAxes",
                       [](ServiceContext& c) { return SetNodeModeOfOperationOnAxes(c, 0); }},
        ClosedLockCase{"SetStartModes", [](ServiceContext& c) { return SetStartModes(c); }},
        ClosedLockCase{"IdentifyModules",
                       [](ServiceContext& c) {
                         std::array<ExternalAxis, 2> external{};
                         return IdentifyModules(c, external);
                       }},
        ClosedLockCase{"IdentifyModulesOnAxes",
                       [](ServiceContext& c) { return IdentifyModulesOnAxes(c); }},
        ClosedLockCase{"IdentifyExternalAxesWithoutNodes",
                       [](ServiceContext& c) {
                         std::array<ExternalAxis, 1> external{};
                         // A single external axis described in full, because with WithoutNodes
                         // there is no configured node to take one from.
                         external[0] = {1, 10, 0x606, 0x586, {}};
                         return IdentifyExternalAxes(c, external);
                       },
                       true, WithoutNodes},
        // ---- NMT, PDOs.
        ClosedLockCase{"SendNmtCommand",
                       [](ServiceContext& c) { return SendNmtCommand(c, true, 0x01); }},
        ClosedLockCase{"SendNmtCommandToAxes",
                       [](ServiceContext& c) { return SendNmtCommandToAxes(c, 0b11, 0x01); }},
        ClosedLockCase{"WriteMakerObject2047",
                       [](ServiceContext& c) { return WriteMakerObject2047(c, 0b11); }},
        ClosedLockCase{"ResetAllRpdos", [](ServiceContext& c) { return ResetAllRpdos(c); }},
        ClosedLockCase{"ResetAllTpdos", [](ServiceContext& c) { return ResetAllTpdos(c); }},
        ClosedLockCase{"ResetRpdosOnAxes", [](ServiceContext& c) { return ResetRpdosOnAxes(c, 1); }},
        ClosedLockCase{"ResetTpdosOnAxes", [](ServiceContext& c) { return ResetTpdosOnAxes(c, 1); }},
        ClosedLockCase{"ResetNodeTpdo", [](ServiceContext& c) { return ResetNodeTpdo(c, 0, 1); }},
        ClosedLockCase{"MapControlwordRpdo",
                       [](ServiceContext& c) { return MapControlwordRpdo(c, 1); }},
        ClosedLockCase{"MapControlwordRpdoOnAxes",
                       [](ServiceContext& c) { return MapControlwordRpdoOnAxes(c, 1); }},
        ClosedLockCase{"MapSetpointRpdo", [](ServiceContext& c) { return MapSetpointRpdo(c, 2); }},
        ClosedLockCase{"MapSetpointRpdoOnAxes",
                       [](ServiceContext& c) { return MapSetpointRpdoOnAxes(c, 2); }},
        ClosedLockCase{"MapControlwordToRpdo",
                       [](ServiceContext& c) { return MapControlwordToRpdo(c, 0b11); }},
        ClosedLockCase{"MapSetpointRpdoMasked",
                       [](ServiceContext& c) { return MapSetpointRpdoMasked(c, 0b11); }},
        ClosedLockCase{"MapTimeStampRpdo", [](ServiceContext& c) { return MapTimeStampRpdo(c, 3); }},
        ClosedLockCase{"MapTimeStampRpdoOnAxes",
                       [](ServiceContext& c) { return MapTimeStampRpdoOnAxes(c, 3); }},
        ClosedLockCase{"MapStateTpdoOnAxes",
                       [](ServiceContext& c) { return MapStateTpdoOnAxes(c, 1); }},
        ClosedLockCase{"MapInputTpdo2055", [](ServiceContext& c) { return MapInputTpdo2055(c, true); }},
        ClosedLockCase{"MapInputTpdo205C",
                       [](ServiceContext& c) { return MapInputTpdo205C(c, true, 0b11); }},
        ClosedLockCase{"MapInputTpdo205D",
                       [](ServiceContext& c) { return MapInputTpdo205D(c, true, 0b11); }},
        ClosedLockCase{"MapFeedbackTpdo", [](ServiceContext& c) { return MapFeedbackTpdo(c, 2); }},
        ClosedLockCase{"MapTimeStampTpdo", [](ServiceContext& c) { return MapTimeStampTpdo(c, 3); }},
        Silent("TimeStampCobId",
               [](ServiceContext& c) { static_cast<void>(TimeStampCobId(c)); }),
        ClosedLockCase{"MapObjectToRpdo",
                       [](ServiceContext& c) {
                         return MapObjectToRpdo(c, 0, 3, 1, 32, 0x60FF, 0);
                       }},
        ClosedLockCase{"MapObjectsToRpdo",
                       [](ServiceContext& c) {
                         const std::array<std::uint32_t, 1> entries{0x60FF0020};
                         return MapObjectsToRpdo(c, 0, 3, 1, entries);
                       }},
        ClosedLockCase{"ProfileVelocityMoveByPdo",
                       [](ServiceContext& c) { return ProfileVelocityMoveByPdo(c, 0, 100, 100); }},
        ClosedLockCase{"ArmGlobalSlot", [](ServiceContext& c) { return ArmGlobalSlot(c, true); }},
        // ---- Stop on input and the handwheel.
        ClosedLockCase{"ConfigureStopOnInputDrives",
                       [](ServiceContext& c) {
                         return ConfigureStopOnInputDrives(c, StopOnInputParameters{}, true);
                       }},
        ClosedLockCase{"ArmStopOnInputDrives",
                       [](ServiceContext& c) { return ArmStopOnInputDrives(c, true); }},
        ClosedLockCase{"AreStopOnInputPositionsLatched",
                       [](ServiceContext& c) { return AreStopOnInputPositionsLatched(c); }},
        ClosedLockCase{"TakePositionDemands",
                       [](ServiceContext& c) {
                         std::array<std::int32_t, kMaxNodes> positions{};
                         // Output count paired with the kMaxNodes-sized position array the service
                         // fills.
                         std::uint32_t count = 0;
                         return TakePositionDemands(c, positions, count);
                       }},
        ClosedLockCase{"ResynchroniseAxisPositions",
                       [](ServiceContext& c) { return ResynchroniseAxisPositions(c); }},
        ClosedLockCase{"ConfigureStopOnInputPdos",
                       [](ServiceContext& c) {
                         return ConfigureStopOnInputPdos(c, StopOnInputParameters{}, true);
                       }},
        ClosedLockCase{"SwitchHandwheelOn",
                       [](ServiceContext& c) {
                         HandwheelTravel before{};
                         // The travel recorded before the switch is written into a local and then
                         // dropped.
                         return SwitchHandwheelOn(c, HandwheelParameters{}, HandwheelTravel{},
                                                  HandwheelGateway{}, before);
                       }},
        ClosedLockCase{"SwitchHandwheelOff",
                       [](ServiceContext& c) {
                         return SwitchHandwheelOff(c, HandwheelGateway{}, HandwheelTravel{});
                       }},
        ClosedLockCase{"StopHandwheelAxes",
                       [](ServiceContext& c) { return StopHandwheelAxes(c, false); }},
        ClosedLockCase{"SetSlaveHandwheelPdos",
                       [](ServiceContext& c) {
                         return SetSlaveHandwheelPdos(c, HandwheelGateway{}, true);
                       }},
        ClosedLockCase{"PlaceGantrySlaves",
                       [](ServiceContext& c) {
                         const std::array<std::int32_t, 2> positions{10, 20};
                         // Two positions with a count of 2, so the count matches the array's size.
                         return PlaceGantrySlaves(c, positions, 2, false);
                       }},
        ClosedLockCase{"HandwheelSdoUpload",
                       [](ServiceContext& c) {
                         std::uint32_t v = 0;
                         return HandwheelSdoUpload(c, HandwheelGateway{}, 0x1000, 0, 4, v);
                       }},
        ClosedLockCase{"HandwheelSdoDownload",
                       [](ServiceContext& c) {
                         return HandwheelSdoDownload(c, HandwheelGateway{}, 0x1017, 0, 2, 100);
                       }},
        ClosedLockCase{"HandwheelNmt",
                       [](ServiceContext& c) { return HandwheelNmt(c, HandwheelGateway{}, 0x01); }},
        ClosedLockCase{"SetGatewayGuarding",
                       [](ServiceContext& c) {
                         return SetGatewayGuarding(c, HandwheelGateway{}, true);
                       }},
        ClosedLockCase{"ResetHandwheelGateway",
                       [](ServiceContext& c) {
                         return ResetHandwheelGateway(c, HandwheelGateway{}, false, false);
                       }},
        ClosedLockCase{"IdentifyGatewayDevice",
                       [](ServiceContext& c) {
                         HandwheelModelText model{};
                         return IdentifyGatewayDevice(c, HandwheelGateway{}, model);
                       }},
        ClosedLockCase{"CheckAmplifierFirmware",
                       [](ServiceContext& c) { return CheckAmplifierFirmware(c); }},
        ClosedLockCase{"SetHandwheelPdos",
                       [](ServiceContext& c) { return SetHandwheelPdos(c, HandwheelGateway{}, true); }},
        ClosedLockCase{"WriteHandwheelLinkSwitch",
                       [](ServiceContext& c) { return WriteHandwheelLinkSwitch(c, true); }},
        // ---- Homing and leaving the limit switches.
        ClosedLockCase{"ResetGantryHomingObjects",
                       [](ServiceContext& c) { return ResetGantryHomingObjects(c, 1); }},
        ClosedLockCase{"ResetAllGantryHomingObjects",
                       [](ServiceContext& c) { return ResetAllGantryHomingObjects(c); }},
        ClosedLockCase{"DownloadGantryHomingParameters",
                       [](ServiceContext& c) { return DownloadGantryHomingParameters(c); }},
        ClosedLockCase{"RunGantryHoming",
                       [](ServiceContext& c) { return RunGantryHoming(c, 1, HomingRun{}); }},
        ClosedLockCase{"RunHoming", [](ServiceContext& c) { return RunHoming(c, 2, HomingRun{}); }},
        ClosedLockCase{"RunHomingWithGantryPdo",
                       [](ServiceContext& c) { return RunHomingWithGantryPdo(c, 1, HomingRun{}); }},
        ClosedLockCase{"CheckGantryDriveStates",
                       [](ServiceContext& c) { return CheckGantryDriveStates(c, 1); }},
        ClosedLockCase{"HomeAxes", [](ServiceContext& c) { return HomeAxes(c, 0b11, HomingRun{}); }},
        ClosedLockCase{"ReadMakerObject2047Support",
                       [](ServiceContext& c) { return ReadMakerObject2047Support(c); }},
        ClosedLockCase{"ReadAnalogueSupport",
                       [](ServiceContext& c) { return ReadAnalogueSupport(c); }},
        ClosedLockCase{"ReadHomeShiftSupport",
                       [](ServiceContext& c) { return ReadHomeShiftSupport(c); }},
        ClosedLockCase{"ReadGantryHomingObjects",
                       [](ServiceContext& c) { return ReadGantryHomingObjects(c); }},
        ClosedLockCase{"CheckStopOnInputCapability",
                       [](ServiceContext& c) { return CheckStopOnInputCapability(c); }},
        ClosedLockCase{"ReadInputCapabilities",
                       [](ServiceContext& c) { return ReadInputCapabilities(c); }},
        ClosedLockCase{"EnterLeaveMode", [](ServiceContext& c) { return EnterLeaveMode(c); }},
        ClosedLockCase{"LeaveLimitSwitches",
                       [](ServiceContext& c) { return LeaveLimitSwitches(c, 0b11); }},
        ClosedLockCase{"MoveOutOfLimitSwitches",
                       [](ServiceContext& c) { return MoveOutOfLimitSwitches(c, 0b11); }},
        ClosedLockCase{"ReadLimitSwitchStates",
                       [](ServiceContext& c) {
                         LimitSwitchStates states{};
                         return ReadLimitSwitchStates(c, 0b11, states);
                       }},
        ClosedLockCase{"CompensateSynchronisedAxes",
                       [](ServiceContext& c) {
                         NodeMask mask = 0b11;
                         return CompensateSynchronisedAxes(c, mask, 0x0F, 1000);
                       }},
        ClosedLockCase{"MoveMultiAxisNodesOut",
                       [](ServiceContext& c) { return MoveMultiAxisNodesOut(c, 0b11); }},
        // ---- The A/D input and the handling axes.
        ClosedLockCase{"StartAnalogueConversion",
                       [](ServiceContext& c) { return StartAnalogueConversion(c, 0); }},
        ClosedLockCase{"StopAnalogueConversion",
                       [](ServiceContext& c) { return StopAnalogueConversion(c, 0); }},
        ClosedLockCase{"SwitchAnalogueTpdoOff",
                       [](ServiceContext& c) { return SwitchAnalogueTpdoOff(c, 0); }},
        ClosedLockCase{"WriteRegulatorArea",
                       [](ServiceContext& c) {
                         return WriteRegulatorArea(c, 0, RegulatorArea{}, true, RegulatorRange{});
                       }},
        ClosedLockCase{"SwitchRegulator",
                       [](ServiceContext& c) {
                         std::int32_t demand = 0;
                         return SwitchRegulator(c, 0, true, demand);
                       }},
        ClosedLockCase{"ReadRegulatorParameters",
                       [](ServiceContext& c) {
                         RegulatorParameters read{};
                         return ReadRegulatorParameters(c, 0, read);
                       }},
        Silent("FindRunningAnalogueFunctions",
               [](ServiceContext& c) { static_cast<void>(FindRunningAnalogueFunctions(c)); }),
        ClosedLockCase{"SwitchAnalogueFunctionsOff",
                       [](ServiceContext& c) {
                         RunningAnalogueFunctions running{};
                         // Both functions marked running on both nodes, so the switch-off has work
                         // to do on each.
                         running.conversion = 0b11;
                         running.regulator = 0b11;
                         return SwitchAnalogueFunctionsOff(c, running);
                       }},
        ClosedLockCase{"HoldHandlingAxisPosition",
                       [](ServiceContext& c) { return HoldHandlingAxisPosition(c, 1); }},
        ClosedLockCase{"SyncHandlingAxisLimits",
                       [](ServiceContext& c) { return SyncHandlingAxisLimits(c, 1); }},
        ClosedLockCase{"WriteMotionStateControlword",
                       [](ServiceContext& c) {
                         // A mask of 0b10 sets only the second bit, leaving the first out of the
                         // halt.
                         return WriteMotionStateControlword(c, 0b10, HandlingMotionState::Halt);
                       }}),
    [](const ::testing::TestParamInfo<ClosedLockCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantor::canopen
