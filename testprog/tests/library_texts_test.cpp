/*
 * Checks library-record helpers: the text for an axis error code, writing edited software limits
 * into a LinkoraSwlsRecord, and printing a kernel data record.
 */
#include "testprog/library_texts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

TEST(AxisErrorText, ZeroIsAnUnusedAxis) {
  EXPECT_EQ(AxisErrorText(0), "Nicht benutzt.");
  // Zero has its own text. A known code shows its error text, and any other code shows
  // kUnknownErrorText.
  EXPECT_EQ(AxisErrorText(0xC913000F), ErrorCodeText(0xC913000F));
  EXPECT_EQ(AxisErrorText(0x12345678), kUnknownErrorText);
}

// Words 3..10 and 12..19 and the low byte of word 0 are the dialog's; the
// warnings, the ninth limits, LimitReached and the high on bits stay.
TEST(ApplySoftwareLimits, OnlyTheEditedWordsChange) {
  LinkoraSwlsRecord record;
  std::uint32_t words[22];
  // Each word starts as 0xA0000000 plus its index, so any overwritten word stands out.
  for (std::uint32_t i = 0; i < 22; ++i) words[i] = 0xA0000000u + i;
  static_assert(sizeof(words) == sizeof(record));
  std::memcpy(&record, words, sizeof(record));
  EditedSoftwareLimits edited;
  edited.onMask = 0x15;
  for (int axis = 0; axis < 8; ++axis) {
    edited.negative[static_cast<std::size_t>(axis)] = -100 * (axis + 1);
    edited.positive[static_cast<std::size_t>(axis)] = 100 * (axis + 1);
  }
  ApplySoftwareLimits(record, edited);
  std::uint32_t after[22];
  std::memcpy(after, &record, sizeof(record));
  // Word 0 keeps its high bits and takes onMask 0x15 in its low byte, giving 0xA0000015.
  EXPECT_EQ(after[0], 0xA0000015u);
  for (const int kept : {1, 2, 11, 20, 21}) EXPECT_EQ(after[kept], words[kept]) << kept;
  for (int axis = 0; axis < 8; ++axis) {
    EXPECT_EQ(static_cast<std::int32_t>(after[3 + axis]), -100 * (axis + 1));
    EXPECT_EQ(static_cast<std::int32_t>(after[12 + axis]), 100 * (axis + 1));
  }
}

TEST(DataRecordText, EightSignedLines) {
  LinkoraKernelDataRecord data{};
  data.Words[0] = 7;
  data.Words[7] = 0xFFFFFFFF;
  const std::string text = DataRecordText(data);
  // Words print as signed decimals, one lTestN line each ending in \n\r, so 0xFFFFFFFF prints as
  // -1.
  EXPECT_EQ(text.rfind("lTest1 = 7\n\rlTest2 = 0\n\r", 0), 0u);
  EXPECT_NE(text.find("lTest8 = -1\n\r"), std::string::npos);
}

}  // namespace
}  // namespace vantor::testprog
