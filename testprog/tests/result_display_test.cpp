/*
 * Checks the texts made for status codes. ErrorCodeText starts with the hex code and its split
 * parts for codes inside a facility's table. It gives the unknown-error text past the table's last
 * number, for facilities without a table, and for severities other than 0 and 3. DriverStatusText
 * uses the low word up to 16, and DeviceFailureText gives a non-empty text for each failure.
 */
#include "testprog/result_display.h"

#include <gtest/gtest.h>

#include <string>

namespace vantor::testprog {
namespace {

struct CodeCase {
  common::StatusCode code;
  // The expected start of the text.
  const char* expectedStart;  // "" for the unknown error
};

// Each facility's last number in the table and the first past it, for
// both severities, and codes of facilities without a table.
TEST(ErrorCodeText, LooksUpOnlyInsideEachFacilitysBound) {
  // As the expected prefixes show, 0xC9100010 splits into 3-2320-16: the top two bits, then 0x910
  // = 2320, then the low word 0x10 = 16. 0xC9100011 is one past that table and is unknown.
  const CodeCase cases[] = {
      {0xC9100010, "0xC9100010 (3-2320-16):"},
      {0xC9100011, ""},
      {0x09100000, "0x09100000 (0-2320-0): Fehlerfreie"},
      {0xC9130054, "0xC9130054 (3-2323-84):"},
      {0xC9130055, ""},
      {0x09130000, "0x09130000 (0-2323-0): Fehlerfreie"},
      {0xC914000F, "0xC914000F (3-2324-15):"},
      {0xC9140010, ""},
      {0x09140000, "0x09140000 (0-2324-0): Fehlerfreie Ausführung der Funktion!"},
      {0xC9140002, "0xC9140002 (3-2324-2): Linkora noch nicht initialisiert!"},
      {0xC9150001, ""},
      {0x09150000, ""},
      {0x89140002, ""},
      {0x00000000, ""},
      {0xFFFFFFFF, ""},
  };
  for (const auto& row : cases) {
    const std::string text = ErrorCodeText(row.code);
    const std::string expected = row.expectedStart;
    if (expected.empty()) {
      // An empty expectation means the whole text must equal kUnknownErrorText; otherwise only the
      // leading characters are compared.
      EXPECT_EQ(text, kUnknownErrorText) << std::hex << row.code;
    } else {
      EXPECT_EQ(text.substr(0, expected.size()), expected) << std::hex << row.code;
    }
  }
}

TEST(DriverStatusText, UsesTheLowWordUpToSixteen) {
  EXPECT_EQ(DriverStatusText(0x09100000).substr(0, 22), "0x09100000 (0-2320-0):");
  EXPECT_EQ(DriverStatusText(0xC9100003).substr(0, 22), "0xC9100003 (3-2320-3):");
  EXPECT_EQ(DriverStatusText(0xC9100010).substr(0, 23), "0xC9100010 (3-2320-16):");
  EXPECT_EQ(DriverStatusText(0xC9100011), kUnknownErrorText);
  // 0xFFFF0020 has low word 0x20 = 32, above 16, so it gets the unknown text.
  EXPECT_EQ(DriverStatusText(0xFFFF0020), kUnknownErrorText);
}

TEST(DeviceFailureText, NoFailureLeavesTheBoxEmpty) {
  for (const auto failure :
       {DeviceFailure::kNoDevice, DeviceFailure::kHandleRefused, DeviceFailure::kNoneOpen,
        DeviceFailure::kRequestFailed, DeviceFailure::kShortAnswer}) {
    EXPECT_FALSE(DeviceFailureText(failure).empty());
  }
  // A request failure given a status code quotes that code in hex.
  EXPECT_NE(DeviceFailureText(DeviceFailure::kRequestFailed, 0xC0000002).find("0xC0000002"),
            std::string::npos);
}

}  // namespace
}  // namespace vantor::testprog
