// The link from temporary copies: what the copies hold, that the document
// stays as it was, and that changed settings restart the link once.
#include "config/controller_link.h"

#include <gtest/gtest.h>

#include "config/controller_flags.h"
#include "config/current_ini_file.h"
#include "config/document.h"
#include "config/tests/corvel_fixture.h"
#include "paramfile/defaults.h"
#include "paramfile/parameter_file.h"
#include "paramfile/schema.h"
#include "paramfile/typed_access.h"

namespace vantor::corvel {
namespace {

using paramfile::AccessResult;
using testing::CorvelTest;

// A document opened from the default text, plus a helper that reads one parameter as a string.
class LinkTest : public CorvelTest {
 protected:
  void OpenDefault() {
    const auto path = WriteFile("machine.ini", testing::DefaultIniText());
    ASSERT_TRUE(document_.OnOpenDocument(QString::fromStdString(path.string())));
    // The file must open unmodified, so later IsModified checks reflect only the link.
    ASSERT_FALSE(document_.IsModified());
  }
  std::string Value(const paramfile::ParameterList& list, const char* group, const char* key) {
    std::string value;
    // The access result is ignored; a failed read leaves the string empty.
    paramfile::GetParameterValue(list, group, key, value);
    return value;
  }
  CorvelDocument document_;
};

TEST_F(LinkTest, TheCopyMeasuresLatencyWhileTheDocumentStaysUnchanged) {
  OpenDefault();
  // In the document MeasureLatenzTime is false. InitCncControl writes a temporary copy and passes
  // its path to both libraries.
  ASSERT_EQ(Value(*document_.IniFile(), "CAN-Hardware", "MeasureLatenzTime"), "false");
  ASSERT_TRUE(Link().InitCncControl(&document_));

  ASSERT_EQ(library_.mctlInitializePaths.size(), 1u);
  EXPECT_EQ(library_.pivexInitializePaths, library_.mctlInitializePaths);
  EXPECT_EQ(std::filesystem::path(library_.mctlInitializePaths[0]).filename(), "zzzcancontrol.ini");
  auto copy = paramfile::ReadParameterText(library_.mctlCopyText,
                                           paramfile::SchemaEdition::ConfigurationProgram);
  ASSERT_TRUE(copy);
  // Only the copy has MeasureLatenzTime set to true. The document keeps false, is not marked
  // modified, and the changed flag stays clear.
  EXPECT_EQ(Value(*copy, "CAN-Hardware", "MeasureLatenzTime"), "true");
  EXPECT_EQ(Value(*document_.IniFile(), "CAN-Hardware", "MeasureLatenzTime"), "false");
  EXPECT_FALSE(document_.IsModified());
  EXPECT_FALSE(ConfigChangedFlag().load());
  // A successful start sets controllerInitialised and brings up both links.
  EXPECT_TRUE(Flags().controllerInitialised.load());
  EXPECT_TRUE(Link().MotionLinkUp());
  EXPECT_TRUE(Link().HandlingLinkUp());
}

TEST_F(LinkTest, AChangedValueRestartsTheLinkOnceAndSavingClearsTheFlag) {
  OpenDefault();
  ASSERT_TRUE(Link().InitCncControl(&document_));
  ASSERT_TRUE(Link().InitCncControl(&document_));
  // A second call on an unchanged document does not initialise again.
  EXPECT_EQ(library_.mctlInitializePaths.size(), 1u) << "an unchanged link is kept";

  // Changing any value, here the remark, makes the next call exit each library once and initialise
  // from a new copy. The changed flag is then set and the document marked modified.
  ASSERT_EQ(paramfile::SetParameterString(*document_.IniFile(), "Remarks", "Remark", "changed"),
            AccessResult::Ok);
  ASSERT_TRUE(Link().InitCncControl(&document_));
  EXPECT_EQ(library_.mctlExits, 1);
  EXPECT_EQ(library_.pivexExits, 1);
  EXPECT_EQ(library_.mctlInitializePaths.size(), 2u);
  EXPECT_TRUE(ConfigChangedFlag().load());
  EXPECT_TRUE(document_.IsModified()) << "the restart counts as a change";

  ASSERT_TRUE(Link().InitCncControl(&document_));
  // Another call without a further change does not restart, so the exits stay at 1.
  EXPECT_EQ(library_.mctlExits, 1);

  // Saving clears both the changed flag and the modified mark.
  ASSERT_TRUE(document_.OnSaveDocument(document_.FilePath()));
  EXPECT_FALSE(ConfigChangedFlag().load());
  EXPECT_FALSE(document_.IsModified());
}

TEST_F(LinkTest, ARestartForThePreviousFileDoesNotMakeTheNextOneModified) {
  OpenDefault();
  ASSERT_EQ(paramfile::SetParameterString(*document_.IniFile(), "Remarks", "Remark", "changed"),
            AccessResult::Ok);
  ASSERT_TRUE(Link().InitCncControl(&document_));
  ASSERT_TRUE(document_.IsModified());
  // Opening a file after a restart for the previous one clears the changed flag. A new document
  // made after a later restart starts unmodified as well.
  OpenDefault();
  EXPECT_FALSE(ConfigChangedFlag().load());
  ASSERT_TRUE(Link().InitCncControl(&document_));
  ASSERT_EQ(paramfile::SetParameterString(*document_.IniFile(), "Remarks", "Remark", "again"),
            AccessResult::Ok);
  ASSERT_TRUE(Link().InitCncControl(&document_));
  ASSERT_TRUE(document_.OnNewDocument());
  EXPECT_FALSE(document_.IsModified());
}

TEST_F(LinkTest, AFailedInitialisationShowsTheCodeAndLeavesTheLinkDown) {
  OpenDefault();
  // A failing initialisation result is shown as a Can-Error box with its explanation. The second
  // library is then never initialised, and controllerInitialised stays false.
  library_.mctlInitializeResult = 0xC9130011;
  EXPECT_FALSE(Link().InitCncControl(&document_));
  ASSERT_EQ(harness_->Boxes().size(), 1u);
  EXPECT_EQ(harness_->Boxes()[0].request.caption, QStringLiteral("Can-Error"));
  EXPECT_TRUE(harness_->Boxes()[0].request.text.startsWith(
      QStringLiteral("Fehlercode 3-2323-17 von MOTRIX.EXE")));
  EXPECT_FALSE(Link().MotionLinkUp());
  EXPECT_TRUE(library_.pivexInitializePaths.empty());
  EXPECT_FALSE(Flags().controllerInitialised.load());
}

TEST_F(LinkTest, AHandlingAxesOnlyFileLeavesTheMotionLinkAlone) {
  paramfile::ParameterList list =
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  // With AxisNo, CoorNo and InterAxisNo all 0, the first library is skipped and only the second is
  // initialised.
  ASSERT_EQ(paramfile::SetParameterLong(list, "Axis", "AxisNo", 0), AccessResult::Ok);
  ASSERT_EQ(paramfile::SetParameterLong(list, "Coordinates", "CoorNo", 0), AccessResult::Ok);
  ASSERT_EQ(paramfile::SetParameterLong(list, "TechPara", "InterAxisNo", 0), AccessResult::Ok);
  const auto path = WriteFile("handling.ini", paramfile::FormatParameterText(list));
  ASSERT_TRUE(document_.OnOpenDocument(QString::fromStdString(path.string())));
  ASSERT_TRUE(Link().InitCncControl(&document_));
  EXPECT_TRUE(library_.mctlInitializePaths.empty());
  EXPECT_EQ(library_.pivexInitializePaths.size(), 1u);
}

TEST_F(LinkTest, WithoutADocumentOrListNothingStarts) {
  EXPECT_FALSE(Link().InitCncControl(nullptr));
  CorvelDocument empty;
  EXPECT_FALSE(Link().InitCncControl(&empty));
  // A null document and a document without a list each raise one box, in that order, and nothing
  // is initialised.
  EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("Fehler: pDoc == NULL"),
                                     QStringLiteral("Fehler: pDoc->m_pinifile == NULL")}));
  EXPECT_TRUE(library_.mctlInitializePaths.empty());
}

TEST_F(LinkTest, ExitClearsTheHomingAndResetFlags) {
  OpenDefault();
  ASSERT_TRUE(Link().InitCncControl(&document_));
  Flags().controllerResetDone.store(true);
  for (auto& homed : Flags().homed) homed.store(true);
  // ExitControl clears controllerInitialised, controllerResetDone and every homed flag. It returns
  // 1 both times but exits the library only once.
  EXPECT_EQ(Link().ExitControl(), 1);
  EXPECT_FALSE(Flags().controllerInitialised.load());
  EXPECT_FALSE(Flags().controllerResetDone.load());
  for (auto& homed : Flags().homed) EXPECT_FALSE(homed.load());
  EXPECT_EQ(Link().ExitControl(), 1);
  EXPECT_EQ(library_.mctlExits, 1);
}

TEST_F(LinkTest, TheBusCopyHasNoAxesTheAskedRateAndTheOpenFilesInterface) {
  OpenDefault();
  ASSERT_EQ(paramfile::SetParameterByte(*document_.IniFile(), "CAN-Hardware", "KernelModus", 2),
            AccessResult::Ok);
  ASSERT_TRUE(Link().InitCanBus(5));
  ASSERT_EQ(library_.cpctlInitializePaths.size(), 1u);
  auto copy = paramfile::LoadParameterFile(library_.cpctlInitializePaths[0]);
  ASSERT_TRUE(copy);
  // The bus copy for InitCanBus(5) has AxisNo, CoorNo and InterAxisNo at 0 and BaudRateForCan at
  // 5, and it takes KernelModus 2 from the open document.
  EXPECT_EQ(Value(*copy, "Axis", "AxisNo"), "0");
  EXPECT_EQ(Value(*copy, "Coordinates", "CoorNo"), "0");
  EXPECT_EQ(Value(*copy, "TechPara", "InterAxisNo"), "0");
  EXPECT_EQ(Value(*copy, "CAN-Hardware", "BaudRateForCan"), "5");
  EXPECT_EQ(Value(*copy, "CAN-Hardware", "KernelModus"), "2");
  EXPECT_TRUE(Link().ExitCanBus());
  EXPECT_EQ(library_.cpctlExits, 1);

  // On failure, the library's result code is kept and reported by LastCanOpenResult.
  library_.cpctlInitializeResult = 0xC9140001;
  EXPECT_FALSE(Link().InitCanBus(5));
  EXPECT_EQ(Link().LastCanOpenResult(), 0xC9140001u);
}

// One row: normal axes, handling axes, the serial flag of each handling axis, and the expected
// answer.
struct SerialCase {
  int axes;
  int handlingAxes;
  std::vector<bool> serial;
  bool only;
};

TEST_F(CorvelTest, OnlySerialHandlingAxesTable) {
  // No axes at all, or only handling axes that are all serial, gives true. Any normal axis or any
  // non-serial handling axis gives false.
  const SerialCase cases[] = {
      {0, 0, {}, true},
      {3, 0, {}, false},
      {0, 2, {true, true}, true},
      {0, 2, {true, false}, false},
      {1, 1, {true}, false},
  };
  for (const SerialCase& c : cases) {
    paramfile::ParameterList list =
        paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
    ASSERT_EQ(paramfile::SetParameterLong(list, "Axis", "AxisNo", c.axes), AccessResult::Ok);
    ASSERT_EQ(paramfile::SetParameterLong(list, "HandlingAxis", "AxisNo", c.handlingAxes),
              AccessResult::Ok);
    // The serial keys are numbered from 1, as Serial1, Serial2 and so on.
    for (std::size_t i = 0; i < c.serial.size(); ++i) {
      ASSERT_EQ(paramfile::SetParameterBool(list, "HandlingAxis",
                                            "Serial" + std::to_string(i + 1), c.serial[i]),
                AccessResult::Ok);
    }
    EXPECT_EQ(UsesOnlySerialHandlingAxes(list), c.only) << c.axes << " " << c.handlingAxes;
  }
}

}  // namespace
}  // namespace vantor::corvel
