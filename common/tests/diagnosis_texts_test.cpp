/*
 * Checks the shown forms ShownCodeForm gives for codes of each facility and severity. It also
 * checks that ExplainShownCode returns the right explanation at each facility's table bounds and
 * for malformed forms. Last, it checks that DiagnosisWindowTitle names the interface of each known
 * device and falls back to the bare title.
 */
#include "common/diagnosis_texts.h"

#include <gtest/gtest.h>

namespace vantor::common {
namespace {

TEST(DiagnosisTexts, ShownCodeForm) {
  // The cases cover both severities, a zero number under two facilities ("0000-00"), padding of
  // one digit, hex 0x2A shown as decimal 42, and an unknown upper half. In that last case 0x5678
  // appears unpadded as 22136.
  const std::pair<StatusCode, const char*> cases[] = {
      {0xC9130005, "2323-05"}, {0x09130000, "0000-00"},    {0xC9140002, "2324-02"},
      {0xC9100010, "2320-16"}, {0x09100003, "2320-03"},    {0x0913002A, "2323-42"},
      {0xC9150001, "2324-01"}, {0x12345678, "2324-22136"}, {0xC9130000, "0000-00"},
      {0xC9130054, "2323-84"},
  };
  // The failing code is printed in hex so it can be matched with the case list.
  for (const auto& [code, shown] : cases) EXPECT_EQ(ShownCodeForm(code), shown) << std::hex << code;
}

TEST(DiagnosisTexts, ExplanationRanges) {
  struct Case {
    const char* shown;
    TextLanguage language;
    std::string explanation;
  };
  // The expected texts: the facility's heading, two line breaks, and the unknown error. Only the
  // driver's heading carries the device name passed in.
  const std::string unknownDriver = "tarnis2-Meldung\n\r\n\rUnbekannter Fehler!";
  const std::string unknownKernel = "Motrix-Message\n\r\n\rUnknown Error!";
  const std::string unknownLibrary = "Linkora-Meldung\n\r\n\rUnbekannter Fehler!";
  // First and last table numbers explain as FormatStatusMessage of the rebuilt code. One past the
  // end, "00" and "99999" give the heading with the unknown error. A bare prefix, one digit,
  // trailing text, an unknown prefix and an empty form give the unknown error alone.
  const Case cases[] = {
      {"0000-00", TextLanguage::German, "Fehlerfrei!"},
      {"0000-00", TextLanguage::English, "Error-free!"},
      {"2320-01", TextLanguage::German,
       FormatStatusMessage(0xC9100001, TextLanguage::German, "tarnis2")},
      {"2320-16", TextLanguage::German,
       FormatStatusMessage(0xC9100010, TextLanguage::German, "tarnis2")},
      {"2320-17", TextLanguage::German, unknownDriver},
      {"2320-00", TextLanguage::German, unknownDriver},
      {"2323-01", TextLanguage::English,
       FormatStatusMessage(0xC9130001, TextLanguage::English, "")},
      {"2323-84", TextLanguage::English,
       FormatStatusMessage(0xC9130054, TextLanguage::English, "")},
      {"2323-85", TextLanguage::English, unknownKernel},
      {"2324-15", TextLanguage::German, FormatStatusMessage(0xC914000F, TextLanguage::German, "")},
      {"2324-16", TextLanguage::German, unknownLibrary},
      {"2324-99999", TextLanguage::German, unknownLibrary},
      {"2324-", TextLanguage::German, "Unbekannter Fehler!"},
      {"2324-7", TextLanguage::German, "Unbekannter Fehler!"},
      {"2324-0x", TextLanguage::German, "Unbekannter Fehler!"},
      {"2321-01", TextLanguage::English, "Unknown Error!"},
      {"", TextLanguage::English, "Unknown Error!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExplainShownCode(c.shown, c.language, "tarnis2"), c.explanation) << c.shown;
  }
  // Confirms that the driver's message itself carries the device heading. The cases compared with
  // FormatStatusMessage therefore also check the heading.
  EXPECT_NE(
      FormatStatusMessage(0xC9100001, TextLanguage::German, "tarnis2").find("tarnis2-Meldung"),
      std::string::npos);
}

TEST(DiagnosisTexts, TitleNamesTheInterface) {
  // Each listed device must map to its own interface. "tarnis9" is no device and gets the bare
  // title.
  const std::pair<const char*, const char*> cases[] = {
      {"Ravund", "CNC_Status - Parallelport_CanDongle"},
      {"Pelmar104", "CNC_Status - PC104_Can"},
      {"tarnis1", "CNC_Status - PCI_Can_Channel_1"},
      {"tarnis4", "CNC_Status - PCI_Can_Channel_4"},
      {"tarnis9", "CNC_Status"},
  };
  for (const auto& [device, title] : cases) EXPECT_EQ(DiagnosisWindowTitle(device), title);
}

}  // namespace
}  // namespace vantor::common
