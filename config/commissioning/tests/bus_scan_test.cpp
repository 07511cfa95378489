/*
 * Tests the bus scan against a scripted bus. ScanNodes writes one log line per answering node,
 * asks silent nodes twice, and stops at an escape or at broken hardware; it returns true only on
 * an escape. RunBusScan is checked for the order of its host calls and for the text it stops with
 * when the settings or the bus initialisation fail.
 */
#include "config/commissioning/bus_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/commissioning/scan_texts.h"
#include "config/commissioning/tests/fake_bus.h"
#include "config/commissioning/tests/fake_host.h"
#include "config/commissioning/tests/scripted_sdo.h"

namespace vantor::config {
namespace {

using testing::FakeBus;
using testing::FakeHost;
using testing::FakeNode;
using testing::TextLog;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using testing::kNoController;

// A drive answers the device type at 0x1000 and its version text at 0x100A; texts over four bytes
// come back by segmented upload.
FakeNode Drive(const char* version) {
  return FakeNode({{{0x1000, 0}, 0x00020192}}, {{{0x100A, 0}, version}});
}

class BusScanTest : public ::testing::Test {
 protected:
  // One client serves the whole scan, and pciCard selects which hardware-defect text is written.
  bool Scan(const std::function<bool()>& escape = nullptr, bool pciCard = true) {
    SdoClient client(0x1000, 0, 1, 40000, bus.Exchange());
    return ScanNodes(client, log, escape, pciCard, false);
  }
  bool Asked(int node) const {
    return std::find(bus.asked.begin(), bus.asked.end(), node) != bus.asked.end();
  }

  FakeBus bus;
  TextLog log;
};

TEST_F(BusScanTest, EachAnsweringNodeGetsItsLine) {
  bus.nodes[1] = Drive("ZEB11 K905 01.60.03 servo");
  // Node 2's device type is 0 and node 3 aborts every upload; both are still listed, as unknown
  // modules.
  bus.nodes[2] = FakeNode({{{0x1000, 0}, 0}});  // a converter: unknown
  bus.nodes[3] = FakeNode();                    // aborts even 0x1000
  bus.nodes[4] = Drive("HRX37 01.41.00.01 positioning module");  // long text, segmented
  // Node 10 has no version text, and node 65's line shows its 0x100A text, not the 0x1008 name.
  bus.nodes[10] = FakeNode({{{0x1000, 0}, 0x00030191}, {{0x2108, 0}, 0x4E6D0}});
  bus.nodes[65] =
      FakeNode({{{0x1000, 0}, 0}}, {{{0x1008, 0}, "UNIGATE ICCO-SC"}, {{0x100A, 0}, "V3"}});
  EXPECT_FALSE(Scan());
  EXPECT_EQ(log.Text(),
            "Node_CanID =   1 - Vantor DC Servo Drive - PWK5090/ZEB11 with K905 - Version: "
            "ZEB11 K905 01.60.03 servo\r\n"
            "Node_CanID =   2 - Unknown Can Modul\r\n"
            "Node_CanID =   3 - Unknown Can Modul\r\n"
            "Node_CanID =   4 - Vantor Position Module - HRX37 with K903 - Version: "
            "HRX37 01.41.00.01 positioning module\r\n"
            "Node_CanID =  10 - Vantor Safety Module - Lumo5\r\n"
            "Node_CanID =  65 - Vantor Handwheel - WPN23 - Version: V3\r\n"
            "\r\nScanning completed !\r\n");
}

TEST_F(BusScanTest, AnEmptyBusWritesOnlyTheCompletionLine) {
  EXPECT_FALSE(Scan());
  EXPECT_EQ(log.Text(), std::string(kScanCompletedLine));
  EXPECT_EQ(bus.asked.size(), 2u * 127u) << "each node asked twice (short, then full frame)";
}

// Escape pressed while node 3 was asked: node 4 is never asked; what was
// listed stays.
TEST_F(BusScanTest, EscapeStopsBeforeTheNextNode) {
  bus.nodes[1] = Drive("K903");
  bus.nodes[3] = Drive("v6.3");
  int pumps = 0;
  // The fourth poll of escape ends the scan; node 4's progress line was already written and stays,
  // unfinished, ahead of the abort text.
  EXPECT_TRUE(Scan([&pumps] { return ++pumps == 4; }));
  EXPECT_TRUE(Asked(3));
  EXPECT_FALSE(Asked(4));
  EXPECT_EQ(log.Text(),
            "Node_CanID =   1 - Vantor DC Servo Drive - PWK5090/ZEB11 with K903 - Version: K903\r\n"
            "Node_CanID =   3 - Vantor DC Servo Drive - PWK5090 with K902 - Version: v6.3\r\n"
            "Node_CanID =   4\r\r\n\r\nScanning arborted by user !\r\n");
}

TEST_F(BusScanTest, BrokenHardwareWritesTheDefectTextThenCompletion) {
  struct Case {
    const char* name;
    std::pair<int, int> failsAt;
    bool pciCard;
  };
  // Node 5 fails with kNoController, once on its device type with a PCI card and once on its
  // version text with an adapter.
  for (const Case& c : {Case{"device type, PCI card", {0x1000, 0}, true},
                        Case{"during identification, adapter", {0x100A, 0}, false}}) {
    SCOPED_TRACE(c.name);
    bus = FakeBus();
    log = TextLog();
    bus.nodes[1] = Drive("K903");
    bus.nodes[5] = Drive("K903");
    bus.nodes[5].failsAt = c.failsAt;
    bus.nodes[5].failure = kNoController;
    EXPECT_FALSE(Scan(nullptr, c.pciCard));
    // The scan ends at the broken node: node 5 gets no line of its own and node 6 is never asked.
    EXPECT_FALSE(Asked(6));
    EXPECT_EQ(log.Text(),
              "Node_CanID =   1 - Vantor DC Servo Drive - PWK5090/ZEB11 with K903 - Version: "
              "K903\r\n" +
                  std::string(ScanHardwareDefectText(c.pciCard, false)) +
                  std::string(kScanCompletedLine));
  }
}

// The command around the loop: settings, initialisation, flags.
TEST(BusScanCommandTest, RunsBetweenItsFlagsAndEndsTheBus) {
  FakeHost host(
      "[CAN-Hardware]\nBaudRateForCan = 5\nCanInterface = 2\n[CAN-Software]\n"
      "CanMsgMaxWaitTime = 20000.0\n");
  // Error boxes are switched on before the scan, and the test checks they are on again after it.
  ResetSdoErrorBox(true);
  RunBusScan(host);
  // The bus is started with the baud-rate setting 5 and ended before the scan is marked idle.
  EXPECT_EQ(host.events, (std::vector<std::string>{"running", "exit control", "clear", "init 5",
                                                   "exit bus", "idle"}));
  EXPECT_EQ(host.log.Text(),
            "Scanning CAN bus (Abort with ESCAPE)...\r\n\r\n\r\nScanning completed !\r\n");
  EXPECT_TRUE(SdoErrorBoxEnabled());
}

TEST(BusScanCommandTest, StopsWithTheTextOfWhatFailed) {
  struct Case {
    const char* name;
    std::string settings;
    std::uint32_t initResult;
    const char* text;
    std::vector<std::string> events;
  };
  const std::string keys =
      "[CAN-Hardware]\nBaudRateForCan = 5\n[CAN-Software]\nCanMsgMaxWaitTime = 20000.0\n";
  // A missing wait time stops before any bus start, and a failed start stops without ending the
  // bus; in every case no frame is sent.
  const std::vector<Case> cases = {
      {"no wait time", "[CAN-Hardware]\nBaudRateForCan = 5\n", 0x09140000,
       "\r\nGeneral error reading the baud rate\r\n",
       {"running", "exit control", "clear", "idle"}},
      {"adapter interrupt", keys, 0xC9100007, "connecting to the pc-interrupt",
       {"running", "exit control", "clear", "init 5", "idle"}},
      {"driver missing", keys, 0xC9130003, "The WDM-driver is not available",
       {"running", "exit control", "clear", "init 5", "idle"}},
      {"other failure", keys, 0xC9140001, "\r\nError initializing CAB bus\r\n",
       {"running", "exit control", "clear", "init 5", "idle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host(c.settings);
    host.initResult = c.initResult;
    RunBusScan(host);
    EXPECT_THAT(host.log.Text(), HasSubstr(c.text));
    EXPECT_EQ(host.events, c.events);
    EXPECT_TRUE(host.bus.asked.empty());
  }
}

}  // namespace
}  // namespace vantor::config
