/*
 * Checks the gateway helpers against fake SDO servers on a fake bus: the string upload that keeps
 * at most 49 characters, appending the version to the model text, which node ids and CAN
 * identifiers the gateway may use, identifying the gateway through the first node's SDO slot, its
 * resets, and the drives' firmware check. The fixture puts drives 5 and 7 and the gateway on one
 * bus. Several tests build their own bus, table and host inside a case, so that only one server
 * answers.
 */
#include "kernel/handwheel/handwheel_gateway.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kernel/canopen/node_services.h"
#include "kernel/canopen/string_upload.h"
#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using testing::kOk;
// Gives the gateway's identifiers checked below: 0x194, 0x214 and 0x714 are 0x180, 0x200 and 0x700
// plus 20, and its SDO requests go to 0x614.
constexpr std::uint8_t kGatewayId = 20;

// Drives 5 and 7 as nodes, node 5 with axis drive 6; the gateway on 20.
class GatewayBus : public ::testing::Test {
 protected:
  // Node 5 gets axis drive 6, which has no server. The data identifier 0x485 checked later is
  // 0x480 plus the drive 5 given to AddressGateway.
  GatewayBus()
      : nodes({5, 7}, {{6}}),
        drive5(5),
        drive7(7),
        gatewayServer(kGatewayId),
        host(nodes.table, bus),
        context{host, nodes.table},
        gateway(AddressGateway(kGatewayId, 5, 300)) {
    // Only the gateway accepts downloads of undefined objects; a write to such an object on drive
    // 5 or 7 is refused.
    for (testing::SdoServer* server : {&drive5, &drive7, &gatewayServer}) bus.Attach(*server);
    gatewayServer.acceptUnknownDownloads = true;
  }

  // Returns every logged frame with that identifier, in bus order. An identifier of 0x000 selects
  // the NMT commands.
  std::vector<testing::LoggedFrame> FramesTo(std::uint16_t cobId) const {
    std::vector<testing::LoggedFrame> out;
    for (const auto& frame : bus.frames) {
      if (frame.cobId == cobId) out.push_back(frame);
    }
    return out;
  }

  // A bare string upload of `index` on node 5's slot.
  common::StatusCode Upload(std::uint16_t index, std::string& text) {
    const common::StatusCode run =
        RunOnNodes(context, NodeMask{1}, StringUploadStep, [index](NodeObject& node, auto) {
          PrepareStringUpload(*node.request.requestRecord, index, 0);
        });
    if (run != kOk) return run;
    text = std::string(UploadedText(nodes[0].requestRecord));
    return nodes[0].request.requestResult;
  }

  testing::TestNodes nodes;
  testing::SdoServer drive5;
  testing::SdoServer drive7;
  testing::SdoServer gatewayServer;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
  HandwheelGateway gateway;
};

TEST_F(GatewayBus, StringUploadKeepsAtMost49CharactersAndSucceedsAfterItsAbort) {
  struct Case {
    const char* name;
    std::string served;
    std::string kept;
    int segments;
    std::size_t aborts;
  };
  // 49 characters fill exactly seven segments of seven bytes. The sixty-character text runs eleven
  // past that.
  const std::string fortyNine(49, 'n');
  const std::string sixty = std::string(49, 's') + "0123456789A";
  const Case cases[] = {
      {"expedited", "", "Hw1", 0, 0},
      {"seven_full_segments", fortyNine, fortyNine, 7, 0},
      {"cut_after_the_seventh", sixty, std::string(49, 's'), 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SdoServer server(5);
    if (c.served.empty()) {
      // Three bytes, little-endian, read back as "Hw1" from an expedited answer with no segment.
      server.Define(0x1008, 0, 3, 'H' | ('w' << 8) | ('1' << 16));
    } else {
      server.DefineText(0x1008, 0, c.served);
    }
    testing::FakeBus ownBus;
    ownBus.Attach(server);
    testing::TestNodes own({5});
    testing::FakeHost ownHost(own.table, ownBus);
    ServiceContext ownContext{ownHost, own.table};
    const common::StatusCode run =
        RunOnNodes(ownContext, NodeMask{1}, StringUploadStep, [](NodeObject& node, auto) {
          PrepareStringUpload(*node.request.requestRecord, 0x1008, 0);
        });
    ASSERT_EQ(run, kOk);
    // Aborting after the seventh segment doesn't turn the request into a failure.
    EXPECT_EQ(own[0].request.requestResult, kOk);
    EXPECT_EQ(std::string(UploadedText(own[0].requestRecord)), c.kept);
    EXPECT_EQ(server.segmentsSent, c.segments);
    EXPECT_EQ(server.abortsReceived.size(), c.aborts);
  }
}

TEST(AppendGatewayVersion, TheModelTextStaysAt49Characters) {
  struct Case {
    std::size_t modelLength;
    std::string expected;  // what follows the model
  };
  // There is room for 49 characters. A model of 42 takes all of "_V3.2.1", 46 only "_V3" and 47
  // only "_V"; at 48 even a lone "_" is left off.
  const Case cases[] = {
      {0, "_V3.2.1"}, {40, "_V3.2.1"}, {42, "_V3.2.1"}, {46, "_V3"}, {47, "_V"}, {48, ""}, {49, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelLength);
    HandwheelModelText model{};
    const std::string base(c.modelLength, 'm');
    std::copy(base.begin(), base.end(), model.begin());
    AppendGatewayVersion(model, "V3.2.1");
    EXPECT_EQ(std::string(model.data()), base + c.expected);
    EXPECT_LE(std::string(model.data()).size(), 49u);
  }
}

TEST_F(GatewayBus, TheGatewayIdMustMeetNoOtherUser) {
  // An id taken by a handling axis.
  const std::array<std::uint8_t, 1> handlingIds{30};
  struct Case {
    const char* name;
    std::uint32_t id;
    bool free;
  };
  const Case cases[] = {
      {"free", kGatewayId, true},
      {"zero", 0, false},
      {"above_127", 128, false},
      {"a_node", 7, false},
      {"an_axis_of_a_node", 6, false},
      {"a_handling_axis", 30, false},
      {"an_object_of_the_list", 40, false},
  };
  // Puts an object with node id 40 into the host's list for the last case to collide with.
  CanObjectParameters entry;
  entry.nodeId = 40;
  entry.cobId = 0x1C8;
  entry.length = 2;
  ASSERT_NE(AppendCanObject(*host.canObjects, entry), nullptr);
  for (const Case& c : cases) {
    // An id is free only if it is between 1 and 127 and is not a node (7), an axis of a node (6),
    // a handling id (30) or an object's node id (40).
    EXPECT_EQ(IsGatewayIdFree(c.id, nodes.table, handlingIds, *host.canObjects), c.free) << c.name;
  }
  testing::TestNodes none({});
  // With no node at all, even id 20 isn't free.
  EXPECT_FALSE(IsGatewayIdFree(kGatewayId, none.table, {}, *host.canObjects))
      << "a gateway without nodes";
}

TEST_F(GatewayBus, NoObjectOfTheListMayUseTheGatewaysIdentifiers) {
  EXPECT_EQ(gateway.tpdoCobId, 0x194);
  EXPECT_EQ(gateway.rpdoCobId, 0x214);
  EXPECT_EQ(gateway.dataCobId, 0x485);
  EXPECT_EQ(gateway.heartbeatCobId, 0x714);
  // The fixture's list holds no object with these identifiers, so all four are free.
  EXPECT_TRUE(AreGatewayCobIdsFree(gateway, *host.canObjects));
  // Each identifier alone, in a fresh one-entry list, is enough to make the check fail.
  for (const std::uint16_t cobId : {0x194, 0x214, 0x485, 0x714}) {
    CanObjectList list;
    CanObjectParameters entry;
    entry.nodeId = 99;
    entry.cobId = cobId;
    entry.length = 1;
    ASSERT_NE(AppendCanObject(list, entry), nullptr);
    EXPECT_FALSE(AreGatewayCobIdsFree(gateway, list)) << std::hex << cobId;
  }
}

TEST_F(GatewayBus, IdentificationReadsNameAndVersionThroughTheFirstNodesSlot) {
  gatewayServer.DefineText(0x1008, 0, "UNIGATE ICCO-SC handwheel gateway");
  gatewayServer.DefineText(0x100A, 0, "V3.2.1");
  // A marker that must survive the borrowing of node 5's slot.
  nodes[0].request.lastResult = 0x12345678;
  HandwheelModelText model{'H', 'W'};
  // The name is accepted, and "_V3.2.1" follows the model's "HW".
  EXPECT_EQ(IdentifyGatewayDevice(context, gateway, model), kOk);
  EXPECT_EQ(std::string(model.data()), "HW_V3.2.1");
  // The requests went to the gateway's SDO identifier 0x614 and none went to node 5's own 0x605.
  EXPECT_FALSE(FramesTo(0x614).empty());
  EXPECT_TRUE(FramesTo(0x605).empty());
  // The first node has its own identifiers and last result back.
  EXPECT_EQ(nodes[0].sdoRequestCobId, 0x605);
  EXPECT_EQ(nodes[0].sdoResponseCobId, 0x585);
  EXPECT_EQ(nodes[0].request.lastResult, 0x12345678u);
}

TEST_F(GatewayBus, IdentificationFailures) {
  struct Case {
    const char* name;
    const char* deviceName;  // null: no such object
    bool silent;
    common::StatusCode expected;
  };
  // A wrong name and a silent gateway both answer the error state. An upload the gateway refuses
  // because 0x1008 is missing answers an operation failure.
  const Case cases[] = {
      {"another_device", "CANopen I/O gateway", false, common::kKernelHandwheelErrorState},
      {"no_answer", "UNIGATE ICCO-SC", true, common::kKernelHandwheelErrorState},
      {"refused", nullptr, false, common::kKernelHandwheelOperationFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SdoServer server(kGatewayId);
    if (c.deviceName != nullptr) server.DefineText(0x1008, 0, c.deviceName);
    server.DefineText(0x100A, 0, "V1");
    server.silent = c.silent;
    testing::FakeBus ownBus;
    ownBus.Attach(server);
    testing::TestNodes own({5});
    testing::FakeHost ownHost(own.table, ownBus);
    ServiceContext ownContext{ownHost, own.table};
    HandwheelModelText model{'H'};
    EXPECT_EQ(IdentifyGatewayDevice(ownContext, gateway, model), c.expected);
    // On every failure the model is left as it was and node 5's identifiers are restored.
    EXPECT_EQ(std::string(model.data()), "H");
    EXPECT_EQ(own[0].sdoRequestCobId, 0x605);
    EXPECT_EQ(own[0].sdoResponseCobId, 0x585);
  }
}

TEST_F(GatewayBus, ResetsOfTheGateway) {
  gatewayServer.Define(0x2000, 1, 1, 7);
  gatewayServer.Define(0x2000, 2, 1, 7);
  // With both flags set: NMT 0x81 (reset node) to the gateway, then 0x02 (stop), a single wait of
  // 3500, and 0 written to 0x2000 subs 1 and 2.
  EXPECT_EQ(ResetHandwheelGateway(context, gateway, true, true), kOk);
  const std::vector<testing::LoggedFrame> nmt = FramesTo(0x000);
  ASSERT_EQ(nmt.size(), 2u);
  EXPECT_EQ(nmt[0].data[0], 0x81);
  EXPECT_EQ(nmt[0].data[1], kGatewayId);
  EXPECT_EQ(nmt[1].data[0], 0x02);
  EXPECT_EQ(host.sleeps, std::vector<std::uint32_t>{3500});
  EXPECT_EQ(gatewayServer.Value(0x2000, 1), 0u);
  EXPECT_EQ(gatewayServer.Value(0x2000, 2), 0u);

  bus.frames.clear();
  gatewayServer.Define(0x100C, 0, 2, 300);
  gatewayServer.Define(0x100D, 0, 1, 3);
  // With both flags clear: only NMT 0x80 (enter pre-operational), and 0 written to the guard time
  // 0x100C and the life time factor 0x100D.
  EXPECT_EQ(ResetHandwheelGateway(context, gateway, false, false), kOk);
  ASSERT_EQ(FramesTo(0x000).size(), 1u);
  EXPECT_EQ(FramesTo(0x000)[0].data[0], 0x80);
  EXPECT_EQ(gatewayServer.Value(0x100C, 0), 0u);
  EXPECT_EQ(gatewayServer.Value(0x100D, 0), 0u);

  // A gateway that never answers makes the reset fail with kKernelHandwheelOperationFailed.
  gatewayServer.silent = true;
  EXPECT_EQ(ResetHandwheelGateway(context, gateway, false, true),
            common::kKernelHandwheelOperationFailed);
}

TEST_F(GatewayBus, AmplifierFirmwareNeedsTheHandwheelObjectOnEveryNode) {
  // 0x205D sub 1 reading 1 on both nodes passes. Once drive 7 reads 0, the check answers
  // kKernelDriveFirmwareWrong.
  drive5.Define(0x205D, 1, 1, 1);
  drive7.Define(0x205D, 1, 1, 1);
  EXPECT_EQ(CheckAmplifierFirmware(context), kOk);
  drive7.Define(0x205D, 1, 1, 0);
  EXPECT_EQ(CheckAmplifierFirmware(context), common::kKernelDriveFirmwareWrong);
  // A drive without 0x205D at all makes the upload fail, which answers kKernelOperationFailed
  // rather than the firmware code.
  testing::SdoServer bare(5);
  testing::FakeBus ownBus;
  ownBus.Attach(bare);
  testing::TestNodes own({5});
  testing::FakeHost ownHost(own.table, ownBus);
  ServiceContext ownContext{ownHost, own.table};
  EXPECT_EQ(CheckAmplifierFirmware(ownContext), common::kKernelOperationFailed);
}

}  // namespace
}  // namespace vantor::canopen
