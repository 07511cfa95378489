// Corvel over the whole chain, in the test's process and namespace: the
// driver host on the default machine, the kernel that the interface library
// starts from the program's temporary copy, and the driver's own version
// through the program's driver handle.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/app.h"
#include "config/controller_link.h"
#include "config/current_ini_file.h"
#include "config/driver_access.h"
#include "config/file_version.h"
#include "config/frame.h"
#include "examples/tests/chain_processes.h"
#include "paramfile/parameter_file.h"
#include "paramfile/typed_access.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/log_view.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::corvel {
namespace {

namespace fs = std::filesystem;
using examples_test::ChainTest;

constexpr std::chrono::seconds kKernelEndBound{20};

class CorvelChainTest : public ChainTest {
 protected:
  CorvelChainTest() : ChainTest("corvel-chain") {}

  void SetUp() override {
    ChainTest::SetUp();
    ::setenv("VANTOR_USER_SETTINGS", (folder_ / "user.json").c_str(), 1);
    harness_ = std::make_unique<ui::testing::Harness>(QStringLiteral("corvel"),
                                                      QStringLiteral(VANTOR_CORVEL_SCREENSHOT_DIR));
    programFolder_ = folder_ / "program";
    fs::create_directories(programFolder_);
    for (const char* name : {"corvel_ger.html", "Err2320.txt", "Err2323.txt", "Err2324.txt"}) {
      fs::copy_file(fs::path(VANTOR_CORVEL_BIN) / name, programFolder_ / name);
    }
    machineFile_ = folder_ / "machine.ini";
    fs::copy_file(VANTOR_CORVEL_SOURCE "/examples/machine.ini", machineFile_);
  }
  void TearDown() override {
    if (app_) app_->ExitInstance();
    app_.reset();
    EXPECT_TRUE(harness_->Failures().isEmpty()) << harness_->Failures().join("\n").toStdString();
    harness_.reset();
    ChainTest::TearDown();
  }

  bool KernelRuns() { return !examples_test::ProgramsOfNamespace(namespace_, {"Motrix"}).empty(); }
  QString MachineFile() const { return QString::fromStdString(machineFile_.string()); }

  std::unique_ptr<ui::testing::Harness> harness_;
  fs::path programFolder_;
  fs::path machineFile_;
  std::unique_ptr<CorvelApp> app_;
};

TEST_F(CorvelChainTest, TheExamplesFileBringsTheControllerUpAndNewAndOpenEndIt) {
  StartDevhost();
  app_ = std::make_unique<CorvelApp>();
  ASSERT_TRUE(app_->InitInstance(
      {.programFolder = programFolder_.string(),
       .helpViewer = std::make_shared<os::HelpViewer>(
           kFrameHelpContext, [] { return false; }, [](const std::string&) { return false; }),
       .arguments = {MachineFile()},
       .show = true}));
  CorvelDocument& document = app_->Document();
  CorvelFrame& frame = *app_->Frame();
  EXPECT_TRUE(frame.View().Log().Text().startsWith(QStringLiteral("Datei              : ") +
                                                    MachineFile()));
  // The example follows the current schema: it opens without the notice
  // that the program completed an outdated file, and unmodified.
  EXPECT_TRUE(harness_->Boxes().empty())
      << harness_->Boxes().front().request.text.toStdString();
  EXPECT_FALSE(document.IsModified());

  // Up from the copy: the copy measures the latency, the document does not.
  ASSERT_TRUE(Link().InitCncControl(&document)) << harness_->Boxes().size();
  EXPECT_TRUE(Link().MotionLinkUp());
  EXPECT_TRUE(KernelRuns());
  const auto copyPath = paramfile::MakeTempIniPath(kControlCopyName);
  ASSERT_TRUE(copyPath);
  auto copy = paramfile::LoadParameterFile(*copyPath);
  ASSERT_TRUE(copy);
  std::string measure;
  ASSERT_TRUE(paramfile::GetParameterValue(*copy, "CAN-Hardware", "MeasureLatenzTime", measure));
  EXPECT_EQ(measure, "true");
  ASSERT_TRUE(
      paramfile::GetParameterValue(*document.IniFile(), "CAN-Hardware", "MeasureLatenzTime", measure));
  EXPECT_EQ(measure, "false");
  EXPECT_FALSE(document.IsModified());

  // A changed value restarts the link once; saving clears the flag.
  const std::vector<int> firstKernel = examples_test::ProgramsOfNamespace(namespace_, {"Motrix"});
  ASSERT_EQ(paramfile::SetParameterString(*document.IniFile(), "Remarks", "Remark", "geändert"),
            paramfile::AccessResult::Ok);
  ASSERT_TRUE(Link().InitCncControl(&document));
  EXPECT_TRUE(ConfigChangedFlag().load());
  const std::vector<int> secondKernel = examples_test::ProgramsOfNamespace(namespace_, {"Motrix"});
  ASSERT_EQ(secondKernel.size(), 1u);
  EXPECT_NE(secondKernel, firstKernel) << "the kernel was started anew";
  ASSERT_TRUE(Link().InitCncControl(&document));
  EXPECT_EQ(examples_test::ProgramsOfNamespace(namespace_, {"Motrix"}), secondKernel);
  ASSERT_TRUE(frame.Lifecycle().Save());
  EXPECT_FALSE(ConfigChangedFlag().load());
  EXPECT_FALSE(document.IsModified());

  // New ends the link and the kernel with it.
  ASSERT_TRUE(frame.Lifecycle().New());
  EXPECT_FALSE(Link().MotionLinkUp());
  EXPECT_TRUE(examples_test::AwaitNoChannelPrograms(namespace_, kKernelEndBound));

  // So does opening a file.
  ASSERT_TRUE(frame.Lifecycle().OpenPath(MachineFile()));
  ASSERT_TRUE(Link().InitCncControl(&document));
  EXPECT_TRUE(KernelRuns());
  ASSERT_TRUE(frame.Lifecycle().OpenPath(MachineFile()));
  EXPECT_TRUE(examples_test::AwaitNoChannelPrograms(namespace_, kKernelEndBound));

  // The CANopen side alone.
  EXPECT_TRUE(Link().InitCanBus(5)) << std::hex << Link().LastCanOpenResult();
  EXPECT_TRUE(Link().ExitCanBus());
  EXPECT_TRUE(examples_test::AwaitNoChannelPrograms(namespace_, kKernelEndBound));

  // The driver's version through the program's own handle.
  auto driver = OpenCanDriver(2, 1);
  ASSERT_TRUE(driver);
  const auto version = QueryDriverVersion(*driver);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->interfaceKind, 2);
  EXPECT_EQ(FormatVersionString(version->major, version->minor, version->zero, version->build),
            "01.70.00.10");
  EXPECT_TRUE(CloseCanDriver(*driver));
  EXPECT_FALSE(OpenCanDriver(1, 1));
  EXPECT_FALSE(OpenCanDriver(2, 0));
  EXPECT_FALSE(OpenCanDriver(2, 5));

  app_->ExitInstance();
  app_.reset();
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::corvel
