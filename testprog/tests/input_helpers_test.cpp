/*
 * Checks the text parsers and formatters behind Probex's input fields: CAN identifiers, hex words,
 * binary bytes, CAN data bytes, decimal fields and axis masks. Each table pairs an input with its
 * expected optional result, where nullopt is a refused entry. Each row's text is streamed on
 * failure to name the row.
 */
#include "testprog/input_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantor::testprog {
namespace {

// Hex digits in either case, up to 0x7FF. Leading zeros are allowed (0607) but 7FFF is over the
// limit, and signs, spaces and non-hex digits are refused.
TEST(CanIdentifier, AcceptsUpTo7FF) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> value;
  } cases[] = {
      {"7FF", 0x7FF},        {"7ff", 0x7FF},         {"0607", 0x607},       {"0", 0},
      {"800", std::nullopt}, {"7FFF", std::nullopt}, {"", std::nullopt},    {"12345", std::nullopt},
      {"G1", std::nullopt},  {"-1", std::nullopt},   {" 7F", std::nullopt},
  };
  for (const auto& row : cases) EXPECT_EQ(ParseCanIdentifier(row.text), row.value) << row.text;
}

// At most four hex digits, checked by length, so twenty digits worth 1 are refused. Empty returns
// the previous value passed in, and no 0x prefix is accepted.
TEST(HexWord, OneToFourDigitsAndEmptyKeepsThePrevious) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> value;
  } cases[] = {
      {"346", 0x346},       {"ffff", 0xFFFF},        {"0", 0},
      {"", 0x1234},         {"12345", std::nullopt}, {"12G", std::nullopt},
      {" 1", std::nullopt}, {"0x1", std::nullopt},   {"00000000000000000001", std::nullopt},
  };
  for (const auto& row : cases) EXPECT_EQ(ParseHexWord(row.text, 0x1234), row.value) << row.text;
  // Formats as four upper-case digits with leading zeros.
  EXPECT_EQ(FormatHexWord(0x346), "0346");
  EXPECT_EQ(FormatHexWord(0xABCD), "ABCD");
}

// Exactly eight 0 or 1 characters, the first being bit 7, so 10000000 is 0x80.
TEST(BinaryByte, ExactlyEightBitsMostSignificantFirst) {
  EXPECT_EQ(ParseBinaryByte("11111111"), 0xFF);
  EXPECT_EQ(ParseBinaryByte("10000000"), 0x80);
  EXPECT_EQ(ParseBinaryByte("00000001"), 0x01);
  EXPECT_EQ(ParseBinaryByte("1111111"), std::nullopt);
  EXPECT_EQ(ParseBinaryByte("111111111"), std::nullopt);
  EXPECT_EQ(ParseBinaryByte("11111112"), std::nullopt);
  EXPECT_EQ(ParseBinaryByte(""), std::nullopt);
  EXPECT_EQ(FormatBinaryByte(0xA5), "10100101");
  EXPECT_EQ(FormatBinaryByte(0), "00000000");
}

TEST(DataBytes, EvenDigitsLeastSignificantByteFirst) {
  // Each pair of hex digits is one byte in text order, so 40416000 gives 0x40, 0x41, 0x60, 0x00.
  const auto four = ParseDataBytes("40416000", DataBytesRule::kUpToEight);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->count, 4u);
  EXPECT_EQ(four->bytes[0], 0x40);
  EXPECT_EQ(four->bytes[3], 0x00);
  // The spaced form puts a space after every byte, including the last.
  EXPECT_EQ(FormatDataBytesSpaced(*four), "40 41 60 00 ");
  EXPECT_EQ(FormatDataBytes(*four), "40416000");

  const auto none = ParseDataBytes("", DataBytesRule::kUpToEight);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count, 0u);

  // An odd digit count, more than sixteen digits or a non-hex digit is refused. Under kUpToEight
  // empty means zero bytes, while kAllEight needs exactly sixteen digits.
  EXPECT_FALSE(ParseDataBytes("404", DataBytesRule::kUpToEight));
  EXPECT_FALSE(ParseDataBytes("0102030405060708A", DataBytesRule::kUpToEight));
  EXPECT_FALSE(ParseDataBytes("010203040506070809", DataBytesRule::kUpToEight));
  EXPECT_FALSE(ParseDataBytes("4X", DataBytesRule::kUpToEight));
  EXPECT_TRUE(ParseDataBytes("0102030405060708", DataBytesRule::kUpToEight));

  EXPECT_TRUE(ParseDataBytes("0000000000000000", DataBytesRule::kAllEight));
  EXPECT_FALSE(ParseDataBytes("00000000000000", DataBytesRule::kAllEight));
  EXPECT_FALSE(ParseDataBytes("", DataBytesRule::kAllEight));
  EXPECT_EQ(DataBytesRefusal(DataBytesRule::kAllEight), kAllDataBytesText);
  EXPECT_EQ(DataBytesRefusal(DataBytesRule::kUpToEight), kDataBytesText);
}

TEST(DataBytes, AnAnswersCountPastEightTakesEight) {
  const std::array<std::uint8_t, kCanDataBytes> answer = {1, 2, 3, 4, 5, 6, 7, 8};
  // DataBytesOf limits an answer's count to eight, so 200 and 255 both give eight bytes.
  EXPECT_EQ(DataBytesOf(answer, 200).count, 8u);
  EXPECT_EQ(FormatDataBytesSpaced(DataBytesOf(answer, 255)), "01 02 03 04 05 06 07 08 ");
  EXPECT_EQ(FormatDataBytes(DataBytesOf(answer, 2)), "0102");
  EXPECT_EQ(DataBytesOf(answer, 0).count, 0u);
}

TEST(DecimalField, StandardConversion) {
  // Leading spaces are skipped and reading stops at the first non-digit. Input without digits
  // gives 0, and values past the int32 range clamp to its limits.
  EXPECT_EQ(DecimalFieldValue("20000"), 20000);
  EXPECT_EQ(DecimalFieldValue("  -5x"), -5);
  EXPECT_EQ(DecimalFieldValue("abc"), 0);
  EXPECT_EQ(DecimalFieldValue(""), 0);
  EXPECT_EQ(DecimalFieldValue("99999999999999"), 2147483647);
  EXPECT_EQ(DecimalFieldValue("-99999999999999"), -2147483647 - 1);
  EXPECT_EQ(UnsignedFieldValue("100000"), 100000u);
  // The unsigned form wraps -1 to 0xFFFFFFFF and gives nullopt when no digits are read.
  EXPECT_EQ(UnsignedFieldValue("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(UnsignedFieldValue("x"), std::nullopt);
  EXPECT_EQ(FormatBarNumber(-42), "          -42");
}

TEST(AxisMask, BitNMinusOneForAxisN) {
  const std::array<bool, kAxisChecks> checks = {true,  false, true,  false,
                                                false, false, false, true};
  // Axis N is bit N-1: axes 1, 3 and 8 give 0x01 + 0x04 + 0x80 = 0x85. Bits above the eighth are
  // ignored.
  EXPECT_EQ(AxisMaskFromChecks(checks), 0x85u);
  EXPECT_EQ(ChecksFromAxisMask(0x85u), checks);
  EXPECT_EQ(ChecksFromAxisMask(0xFFFFFF00u), (std::array<bool, kAxisChecks>{}));
  EXPECT_EQ(AxisIndexOfNumber(1), 0u);
}

}  // namespace
}  // namespace vantor::testprog
