// The commissioning commands on the whole chain: the driver host on a
// machine with every kind of module the scan tells apart, the kernel the
// library starts for the CAN-only initialisation, and the library's SDO
// channel.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "config/commissioning/bus_scan.h"
#include "config/commissioning/commissioning_commands.h"
#include "config/commissioning/commissioning_templates.h"
#include "config/commissioning/module_identification.h"
#include "config/commissioning/scan_texts.h"
#include "config/commissioning/tests/fake_host.h"
#include "examples/tests/chain_processes.h"
#include "interface/include/linkora.h"
#include "paramfile/parameter_file.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config {
namespace {

using namespace std::chrono_literals;
using testing::TextLog;
using ui::testing::Click;
using ui::testing::Harness;

const std::string kSampleMachineIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kScanMachine = VANTOR_COMMISSIONING_TESTS "/data/scan_machine.json";
const std::string kEmptyMachine = VANTOR_COMMISSIONING_TESTS "/data/empty_machine.json";
const std::string kAdapterMachine = VANTOR_COMMISSIONING_TESTS "/data/adapter_machine.json";

// The program around the commands, on the real library: the CAN-only
// initialisation hands the configuration's file to cpctl_Initialize.
class ChainHost final : public CommissioningHost {
 public:
  ChainHost(std::string iniPath, std::string space)
      : space_(std::move(space)),
        iniPath_(std::move(iniPath)),
        configuration_(*paramfile::LoadParameterFile(iniPath_)) {}

  paramfile::ParameterList& Configuration() override { return configuration_; }
  void ConfigurationModified() override {}
  bool English() const override { return false; }
  QWidget* Window() override { return nullptr; }
  bool InitCncControl() override { return false; }
  void ExitControl() override {}
  std::uint32_t InitCanBus(std::uint8_t) override {
    return cpctl_Initialize(iniPath_.c_str());
  }
  // The kernel ends after the exit returned; the next initialisation must
  // not find it still on its way out.
  void ExitCanBus() override {
    EXPECT_EQ(cpctl_Exit(), exitAnswer);
    if (exitAnswer == LINKORA_SUCCESS) {
      EXPECT_TRUE(examples_test::AwaitNoChannelPrograms(space_, 60s));
    }
  }
  void SetBusScanRunning(bool running) override { scanRunning = running; }
  void ClearLogForScan() override {}
  ScanLog& Log() override { return log; }
  bool EscapePressed() override { return beforeNode && beforeNode(++nodesStarted); }
  void ShowCanError(std::uint32_t code) override { ADD_FAILURE() << std::hex << code; }
  void ShowMessage(const BilingualText& text) override { messages.emplace_back(text.german); }
  bool ConfirmLatencyMeasurement() override { return false; }
  void ShowOptimisationDone() override {}

  TextLog log;
  bool scanRunning = false;
  // Called as the scan drains its queue before node n; true is Escape.
  std::function<bool(int node)> beforeNode;
  int nodesStarted = 0;
  std::vector<std::string> messages;
  // What the scan's own exit answers.
  LinkoraStatus exitAnswer = LINKORA_SUCCESS;

 private:
  std::string space_;
  std::string iniPath_;
  paramfile::ParameterList configuration_;
};

class ScanChainTest : public examples_test::ChainTest {
 protected:
  ScanChainTest() : ChainTest("corvel-scan") {}

  // One axis, at node 1: node 2 is the converter the address command
  // presets, not a drive of the configuration. Each upload waits 50 ms for
  // its answer, so a machine busy with other programs' real-time threads
  // does not turn a slow answer into a missing node.
  std::string Ini(const std::string& canInterface = "0x2") {
    return examples_test::WriteIniWith(kSampleMachineIni, folder_ / "scan.ini",
                                       {{"CanMsgMaxWaitTime", "50000.0"},
                                        {"CanInterface", canInterface},
                                        {"AxisNo", "1"},
                                        {"CoorNo", "1"},
                                        {"InterAxisNo", "1"},
                                        {"Gantry2", "false"}});
  }

  // The scan's duration goes to the test's output.
  void TimedScan(ChainHost& host) {
    const auto started = std::chrono::steady_clock::now();
    RunBusScan(host);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::printf("bus scan took %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_FALSE(host.scanRunning);
  }
};

TEST_F(ScanChainTest, EveryModuleIsNamedAndTheSdoDialogReadsAndWrites) {
  StartDevhost(kScanMachine);
  ASSERT_FALSE(HasFatalFailure());
  ChainHost host(Ini(), namespace_);

  TimedScan(host);
  EXPECT_EQ(host.log.Text(),
            "Scanning CAN bus (Abort with ESCAPE)...\r\n\r\n"
            "Node_CanID =   1 - Vantor DC Servo Drive - PWK5090/ZEB11 with K905 - Version: "
            "ZEB11 K905 01.60.03 servo\r\n"
            "Node_CanID =   2 - Unknown Can Modul\r\n"
            "Node_CanID =   3 - Vantor DC Servo Drive - PWK5090 with K902 - Version: PWK v6.3\r\n"
            "Node_CanID =   4 - Vantor DC Servo Drive - PWK5090/ZEB11 with K903 - Version: "
            "PWK 01.41.00.01\r\n"
            "Node_CanID =   5 - Vantor Position Module - HRX37 with K903 - Version: HRX37 K903\r\n"
            "Node_CanID =   6 - Vantor AC Servo Drive - ZEB22 with K903 - Version: "
            "ZEB22/ZEB44 K903\r\n"
            "Node_CanID =   7 - Vantor AC Servo Drive - ZEB22 with K905 - Version: "
            "ZEB22/ZEB44 K905\r\n"
            "Node_CanID =   8 - Vantor AC Servo Drive - ZEB44 with K903 - Version: "
            "ZEB22/ZEB44 K903 dual\r\n"
            "Node_CanID =   9 - Vantor AC Servo Drive - ZEB44 with K905 - Version: "
            "ZEB22/ZEB44 K905 01.62.00 dual power stage, two axis firmware build 2026\r\n"
            "Node_CanID =  20 - Vantor Safety Module - Lumo5 - Version: 1.0\r\n"
            "Node_CanID =  21 - Vantor Input/Ouput Module - Version: JG\r\n"
            "Node_CanID =  22 - Vantor Input/Ouput Module - Kelso 16/16    - Version: 1.0\r\n"
            "Node_CanID =  23 - Vantor Input/Ouput Module - Kelso 8/12-4/1 - Version: IO 8/12\r\n"
            "Node_CanID =  65 - Vantor Handwheel - WPN23 - Version: V3.2.1\r\n"
            "\r\nScanning completed !\r\n");

  // The SDO dialog on the same bus: drive 1's device type, then the
  // converter's address written and read back.
  Harness harness(QStringLiteral("corvel"), QString());
  harness.ExpectModal(kSdoDialogTemplate, {Click(kSdoReadButton), Click(ui::kIdCancel)});
  const std::optional<SdoDialogFields> read = OnSdoCommunication(host);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->value, "00020192");
  harness.ExpectModal(kSdoDialogTemplate,
                      {Click(kSdoWriteButton), ui::testing::SetText(kSdoValueEdit, "0"),
                       Click(kSdoReadButton), Click(ui::kIdCancel)});
  const std::optional<SdoDialogFields> written = OnKebAddress(host);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->value, "00000009");
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_TRUE(harness.Boxes().empty());
  EXPECT_EQ(Control("node can0 2 read 0x4606 0"), "ok 9");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(examples_test::AwaitNoChannelPrograms(namespace_, 60s));
  ExpectNothingLeft();
}

TEST_F(ScanChainTest, AnEmptyBusWritesTheStartAndCompletionLinesOnly) {
  StartDevhost(kEmptyMachine);
  ASSERT_FALSE(HasFatalFailure());
  // No axis: the channel's exit has no absent drive to fail on.
  ChainHost host(examples_test::WriteIniWith(kSampleMachineIni, folder_ / "empty.ini",
                                             {{"CanMsgMaxWaitTime", "20000.0"},
                                              {"AxisNo", "0"},
                                              {"CoorNo", "0"},
                                              {"InterAxisNo", "0"}}),
                 namespace_);
  TimedScan(host);
  EXPECT_EQ(host.log.Text(),
            "Scanning CAN bus (Abort with ESCAPE)...\r\n\r\n\r\nScanning completed !\r\n");
  ExpectNothingLeft();
}

// Escape pressed while node 1 was asked: node 2 is never asked.
TEST_F(ScanChainTest, EscapeStopsTheScanBeforeTheNextNode) {
  const std::string candump = (folder_ / "escape.log").string();
  StartDevhost(kScanMachine, candump);
  ASSERT_FALSE(HasFatalFailure());
  ChainHost host(Ini(), namespace_);
  host.beforeNode = [](int node) { return node == 2; };
  TimedScan(host);
  EXPECT_EQ(host.log.Text(),
            "Scanning CAN bus (Abort with ESCAPE)...\r\n\r\n"
            "Node_CanID =   1 - Vantor DC Servo Drive - PWK5090/ZEB11 with K905 - Version: "
            "ZEB11 K905 01.60.03 servo\r\n"
            "Node_CanID =   2\r\r\n\r\nScanning arborted by user !\r\n");
  bool node1Asked = false;
  for (const examples_test::LoggedFrame& frame : examples_test::ReadFrameLog(candump)) {
    EXPECT_NE(frame.id, 0x602u) << "node 2 asked: " << frame.text;
    node1Asked = node1Asked || frame.id == 0x601u;
  }
  EXPECT_TRUE(node1Asked);
  ExpectNothingLeft();
}

// The default machine, as a user meets it: its handwheel gateway sits on
// the node the configuration program reserves for it, so the scan names it.
TEST_F(ScanChainTest, TheDefaultMachinesGatewayIsNamedOnItsReservedNode) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  ChainHost host(Ini(), namespace_);
  TimedScan(host);
  const std::string text = host.log.Text();
  char gateway[96];
  std::snprintf(gateway, sizeof gateway, "Node_CanID = %3d - Vantor Handwheel - WPN23 - Version: ",
                kHandwheelGatewayNode);
  EXPECT_NE(text.find(std::string(gateway) + "V3.2.1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Node_CanID =  10 - "), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nScanning completed !\r\n"), std::string::npos) << text;
  EXPECT_TRUE(examples_test::AwaitNoChannelPrograms(namespace_, 60s));
  ExpectNothingLeft();
}

// The adapter's interrupt line breaks before node 2 is asked: no tick
// reaches the driver, the kernel's cycle ends when the exchange is not
// answered in time, the upload ends with the cycle (0xC9100008) and the scan
// names the adapter's defect before its completion line; node 3 is never
// asked. The scan's exit cannot take the drives out of CNC mode without the
// cycle and says so; a second exit ends the channel.
TEST_F(ScanChainTest, AnAdapterWithoutItsTickEndsTheScanWithTheDefectText) {
  const std::string candump = (folder_ / "defect.log").string();
  StartDevhost(kAdapterMachine, candump);
  ASSERT_FALSE(HasFatalFailure());
  ChainHost host(Ini("0x0"), namespace_);
  host.exitAnswer = 0xC9100008;
  host.beforeNode = [this](int node) {
    if (node == 2) {
      EXPECT_EQ(Control("adapter-tick lpt0 off"), "ok");
    }
    return false;
  };
  TimedScan(host);
  EXPECT_EQ(host.log.Text(),
            "Scanning CAN bus (Abort with ESCAPE)...\r\n\r\n"
            "Node_CanID =   1 - Vantor DC Servo Drive - PWK5090/ZEB11 with K905 - Version: "
            "ZEB11 K905 01.60.03 servo\r\n" +
                std::string(ScanHardwareDefectText(false, false)) +
                "\r\nScanning completed !\r\n");
  for (const examples_test::LoggedFrame& frame : examples_test::ReadFrameLog(candump)) {
    EXPECT_NE(frame.id, 0x603u) << "node 3 asked: " << frame.text;
  }
  EXPECT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::config
