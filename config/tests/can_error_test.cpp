// Result codes with their explanation from the error text files.
#include "config/can_error.h"

#include <gtest/gtest.h>

#include "common/status_texts.h"
#include "config/error_text_files.h"
#include "config/language.h"
#include "config/tests/corvel_fixture.h"
#include "paramfile/defaults.h"
#include "paramfile/schema.h"
#include "paramfile/typed_access.h"

namespace vantor::corvel {
namespace {

using testing::CorvelTest;

// Adds helpers that write the error text files into the test folder and build messages that read
// from that folder.
class CanErrorTest : public CorvelTest {
 protected:
  void WriteErrorTextFiles() {
    for (const std::uint32_t facility : {0x910u, 0x913u, 0x914u}) {
      // ErrorTextGroupOf takes a full code, so the facility is shifted into the upper 16 bits; the
      // file name and content come from that group and facility in both languages.
      const ErrorTextGroup& group = ErrorTextGroupOf(facility << 16);
      for (const bool english : {false, true}) {
        WriteFile(std::string(ErrorTextFileName(group, english)),
                  ErrorTextFileContent(facility, english));
      }
    }
  }
  QString Message(std::uint32_t code, bool english, const paramfile::ParameterList* list = nullptr) {
    // list, when given, is the parameter list that CanErrorMessage uses to name the driver in the
    // header.
    return CanErrorMessage(code, english, Folder().string(), list);
  }
};

TEST_F(CanErrorTest, ACodeWithoutNumberShowsNothing) {
  WriteErrorTextFiles();
  // A code whose low part is zero gives an empty message, and ShowCanError shows no box for it.
  // The folder is cleared afterwards so later tests do not read this one.
  EXPECT_TRUE(Message(0xC9100000, false).isEmpty());
  SetErrorTextFolder(Folder().string());
  ShowCanError(0xC9100000);
  SetErrorTextFolder({});
  EXPECT_TRUE(harness_->Boxes().empty());
}

TEST_F(CanErrorTest, TheKernelsCodeIsExplainedInBothLanguages) {
  WriteErrorTextFiles();
  // The expected text pairs 0xC9130011 with entry 17 of the group: the low 16 bits 0x0011 are 17.
  // The header line is followed by "\n\r\n\r" and the file's text.
  EXPECT_EQ(Message(0xC9130011, false),
            QStringLiteral("Fehlercode 3-2323-17 von MOTRIX.EXE\n\r\n\r"
                           "Externe Steuerung der CAN-Knoten nicht erlaubt!\n"));
  EXPECT_EQ(Message(0xC9130011, true),
            QStringLiteral("Fehlercode 3-2323-17 von MOTRIX.EXE\n\r\n\r"
                           "The external control of CAN-nodes is not allowed!\n"));
  // A facility 0x914 code names a different module in the header.
  EXPECT_TRUE(Message(0xC9140001, false).endsWith(QStringLiteral("von LINKORA.DLL\n\r\n\r"
                                                                  "Fehlerhafte Initialisierungsdatei!\n")));
}

TEST_F(CanErrorTest, ShownInAStopBoxNamedCanError) {
  WriteErrorTextFiles();
  SetErrorTextFolder(Folder().string());
  SetLanguage(1);
  // SetLanguage(1) selects the English file; 0x09130011 differs from 0xC9130011 only in its top
  // byte and still yields entry 17.
  ShowCanError(0x09130011);
  SetErrorTextFolder({});
  ASSERT_EQ(harness_->Boxes().size(), 1u);
  const ui::BoxRequest& box = harness_->Boxes()[0].request;
  EXPECT_EQ(box.caption, QStringLiteral("Can-Error"));
  EXPECT_EQ(box.icon, ui::BoxIcon::kStop);
  EXPECT_TRUE(box.text.endsWith(QStringLiteral("The external control of CAN-nodes is not allowed!\n")));
}

TEST_F(CanErrorTest, AMissingFileOrCodeGivesTheFixedNotice) {
  // With no files written, the message ends in kStringNoErrorTexts.
  EXPECT_EQ(Message(0xC9130011, false),
            QStringLiteral("Fehlercode 3-2323-17 von MOTRIX.EXE\n\r\n\r"
                           "Um die Erklärung für diesen Fehlercode zu bekommen, müssen die "
                           "Fehlertextdateien installiert sein! "));
  // The file has entries 1 and 170 but not 17; neither is taken for 17, so the message ends in
  // kStringNoExplanation.
  WriteFile("Err2323.txt", "3-2323-1: eins\n3-2323-170: hundertsiebzig\n");
  EXPECT_EQ(Message(0xC9130011, false),
            QStringLiteral("Fehlercode 3-2323-17 von MOTRIX.EXE\n\r\n\rNicht vorhanden!\n\r"));
}

TEST_F(CanErrorTest, BlanksAfterTheKeyAreSkippedAndTheLineEndKept) {
  // The leading "x" line is passed over, blanks before the key and after the colon are skipped,
  // the "\r\n" line end is kept, and only the first matching line is used.
  WriteFile("Err2324.txt", "x\n  3-2324-5:    erklärt\r\n3-2324-5: zweite\n");
  EXPECT_TRUE(Message(0xC9140005, false).endsWith(QStringLiteral("\n\r\n\rerklärt\r\n")));
}

TEST_F(CanErrorTest, TheDriverIsNamedByTheOpenFilesInterface) {
  struct Case {
    int canInterface;
    int kernelModus;
    const char* name;
  };
  // Interface 0 names one driver. With interface 2, kernel modes 1 to 4 pick the numbered driver,
  // and mode 0 gives the same name as mode 4.
  const Case cases[] = {{0, 1, "RAVUND.SYS"},  {2, 1, "TARNIS1.SYS"}, {2, 2, "TARNIS2.SYS"},
                        {2, 3, "TARNIS3.SYS"}, {2, 4, "TARNIS4.SYS"}, {2, 0, "TARNIS4.SYS"}};
  WriteErrorTextFiles();
  for (const Case& c : cases) {
    // A fresh default list for each case, with only the two bytes changed.
    paramfile::ParameterList list =
        paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
    ASSERT_EQ(paramfile::SetParameterByte(list, "CAN-Hardware", "CanInterface",
                                          static_cast<std::uint8_t>(c.canInterface)),
              paramfile::AccessResult::Ok);
    ASSERT_EQ(paramfile::SetParameterByte(list, "CAN-Hardware", "KernelModus",
                                          static_cast<std::uint8_t>(c.kernelModus)),
              paramfile::AccessResult::Ok);
    EXPECT_TRUE(Message(0xC9100001, false, &list)
                    .startsWith(QStringLiteral("Fehlercode 3-2320-1 von ") + c.name))
        << c.name;
  }
  // Without a list, the English text for code 1 is still found.
  EXPECT_TRUE(Message(0xC9100001, true).contains(QStringLiteral("Could not find ISA- or EISA-bus!")));
}

TEST(ErrorTextFiles, HoldEveryCodeOfTheLibrarysTables) {
  // The generated German file holds entry 17, has no entry 0, and begins with entry 1.
  const std::string kernel = ErrorTextFileContent(0x913, false);
  EXPECT_NE(kernel.find("\n3-2323-17: Externe Steuerung der CAN-Knoten nicht erlaubt!\n"),
            std::string::npos);
  EXPECT_EQ(kernel.find("3-2323-0:"), std::string::npos);
  EXPECT_EQ(kernel.rfind("3-2323-1:", 0), 0u);
  // One line per error code: every entry but the success text.
  EXPECT_EQ(std::count(kernel.begin(), kernel.end(), '\n'),
            static_cast<std::ptrdiff_t>(
                common::StatusTextTable(0x913, common::TextLanguage::German).size() - 1));
}

}  // namespace
}  // namespace vantor::corvel
