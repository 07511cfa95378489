// The converter's bit-rate sheet on the whole chain: the driver host with a
// converter at 20 kbit/s, the kernel the library starts for each CAN-only
// initialisation at the sheet's rates, and the library's SDO channel.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "config/commissioning/keb_bit_rate_page.h"
#include "config/commissioning/tests/fake_host.h"
#include "examples/tests/chain_processes.h"
#include "interface/include/linkora.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config {
namespace {

using namespace std::chrono_literals;
using testing::TextLog;
using ui::testing::Click;
using ui::testing::Harness;
using ui::testing::Select;
using ui::testing::SetText;

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kKebMachine = VANTOR_COMMISSIONING_TESTS "/data/keb_machine.json";
constexpr int kConverterNode = 2;

// The program around the sheet on the real library: each CAN-only
// initialisation writes the sample file with the rate's code and no axes
// and hands it to cpctl_Initialize.
class KebChainHost final : public CommissioningHost {
 public:
  KebChainHost(std::filesystem::path folder, std::string space)
      : folder_(std::move(folder)),
        space_(std::move(space)),
        configuration_(testing::TestConfiguration("")) {}

  paramfile::ParameterList& Configuration() override { return configuration_; }
  void ConfigurationModified() override {}
  bool English() const override { return false; }
  QWidget* Window() override { return nullptr; }
  bool InitCncControl() override { return false; }
  void ExitControl() override {}
  std::uint32_t InitCanBus(std::uint8_t baudRate) override {
    const std::string ini = examples_test::WriteIniWith(
        kSampleIni, folder_ / ("keb-" + std::to_string(baudRate) + ".ini"),
        {{"BaudRateForCan", std::to_string(baudRate)},
         {"CanMsgMaxWaitTime", "20000.0"},
         {"AxisNo", "0"},
         {"CoorNo", "0"},
         {"InterAxisNo", "0"}});
    return cpctl_Initialize(ini.c_str());
  }
  // The kernel ends after the exit returned; the next initialisation must
  // not find it still on its way out.
  void ExitCanBus() override {
    EXPECT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
    EXPECT_TRUE(examples_test::AwaitNoChannelPrograms(space_, 60s));
  }
  void SetBusScanRunning(bool) override {}
  void ClearLogForScan() override {}
  ScanLog& Log() override { return log; }
  bool EscapePressed() override { return false; }
  void ShowCanError(std::uint32_t code) override { ADD_FAILURE() << std::hex << code; }
  void ShowMessage(const BilingualText& text) override { ADD_FAILURE() << text.german; }
  bool ConfirmLatencyMeasurement() override { return false; }
  void ShowOptimisationDone() override {}

  TextLog log;

 private:
  std::filesystem::path folder_;
  std::string space_;
  paramfile::ParameterList configuration_;
};

class KebChainTest : public examples_test::ChainTest {
 protected:
  KebChainTest() : ChainTest("corvel-keb") {}

  // The converter's bit-rate code as it answers at the controller's code.
  std::optional<std::uint8_t> ConverterCodeAt(KebChainHost& host, std::uint8_t controllerCode) {
    if (IsCorvelFailure(host.InitCanBus(controllerCode))) return std::nullopt;
    SdoClient client(kKebBitRateObject, 0, kConverterNode, kKebSdoTimeoutUs);
    std::uint8_t code = 0;
    const bool read = client.UploadByte(code);
    host.ExitCanBus();
    if (!read) return std::nullopt;
    return code;
  }

  // The converter's requests in the frame log.
  std::vector<std::string> ConverterRequests(const std::string& candump) {
    std::vector<std::string> requests;
    for (const examples_test::LoggedFrame& frame : examples_test::ReadFrameLog(candump)) {
      if (frame.id == 0x600u + kConverterNode) requests.push_back(frame.text);
    }
    return requests;
  }
};

// 20 kbit/s to 1 Mbit/s: the download of code 7 at the old rate and the
// store at the new one show in the frame log, and the converter answers at
// 1 Mbit/s afterwards; the same rate twice sends nothing.
TEST_F(KebChainTest, TheConverterAnswersAtItsNewRateAndEqualRatesSendNothing) {
  const std::string candump = (folder_ / "keb.log").string();
  StartDevhost(kKebMachine, candump);
  ASSERT_FALSE(HasFatalFailure());
  KebChainHost host(folder_, namespace_);
  ResetSdoErrorBox(false);
  Harness harness(QStringLiteral("corvel"), QString());

  harness.ExpectModalNamed(QStringLiteral("DUZDlg6"),
                           {Select(kKebNewRateCombo, 1), SetText(kKebNodeEdit, "2"),
                            Click(ui::kIdOk)});
  OnKebBitRate(host);
  EXPECT_TRUE(host.log.Text().ends_with("Es wurden keine Änderungen vorgenommen.\r\n"))
      << host.log.Text();
  EXPECT_TRUE(ConverterRequests(candump).empty());

  host.log = TextLog();
  harness.ExpectModalNamed(QStringLiteral("DUZDlg6"),
                           {SetText(kKebNodeEdit, "2"), Click(ui::kIdOk)});
  OnKebBitRate(host);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_TRUE(host.log.Text().ends_with("Neue Baudrate für KEB = 7\r\n"
                                        "Baudrate erfolgreich neu eingestellt.\r\n"))
      << host.log.Text();
  const std::vector<std::string> requests = ConverterRequests(candump);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].ends_with("#22FF5F0007000000")) << requests[0];
  EXPECT_TRUE(requests[1].ends_with("#22FE5F00FF000000")) << requests[1];

  EXPECT_EQ(ConverterCodeAt(host, 7), std::optional<std::uint8_t>(7));
  EXPECT_EQ(ConverterCodeAt(host, 1), std::nullopt);
  EXPECT_EQ(Control("node can0 2 read 0x5FFF 0"), "ok 7");
  ResetSdoErrorBox(true);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::config
