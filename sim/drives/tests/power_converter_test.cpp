/*
 * Tests the power converter's two stored settings over SDO on a booted node harness: its address
 * at 0x4606 and its bit-rate code at 0x5FFF. Answer returns the first byte of a single SDO answer,
 * or 0xFF otherwise. AbortCode joins bytes 4 to 7, low byte first, when the answer is an abort,
 * and returns 0 otherwise. ResetNode sends NMT reset node and boots again, which shows which
 * values survive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/canopen/tests/node_harness.h"
#include "sim/drives/power_converter.h"

namespace vantor::sim::drives {
namespace {

using namespace canopen::nodetest;

constexpr std::uint8_t kDownloaded = 0x60;
constexpr std::uint8_t kAborted = 0x80;

class PowerConverterTest : public ::testing::Test {
 protected:
  PowerConverterTest() : converter(node.Core()) {
    node.Core().SetApplication(&converter);
    node.Boot();
  }

  std::uint8_t Answer(std::initializer_list<std::uint8_t> request) {
    const auto answers = node.Sdo(request);
    return answers.size() == 1 ? answers[0].data[0] : 0xFF;
  }
  std::uint32_t AbortCode(std::initializer_list<std::uint8_t> request) {
    const auto answers = node.Sdo(request);
    if (answers.size() != 1 || answers[0].data[0] != kAborted) return 0;
    return static_cast<std::uint32_t>(answers[0].data[4] | answers[0].data[5] << 8 |
                                      answers[0].data[6] << 16 | answers[0].data[7] << 24);
  }
  void ResetNode() {
    node.Nmt(0x81, node.Id());
    node.Boot();
  }

  NodeHarness node;
  PowerConverter converter;
};

// The address command: a sized 32-bit download of 0x4606, read back, kept
// over a reset node; node numbers end at 127.
TEST_F(PowerConverterTest, TheAddressIsWrittenReadBackAndKept) {
  // Before any write, the stored address is the node id minus one.
  EXPECT_EQ(converter.StoredAddress(), node.Id() - 1u);
  EXPECT_EQ(Answer({0x23, 0x06, 0x46, 0x00, 0x09, 0, 0, 0}), kDownloaded);
  const auto read = node.Sdo({0x40, 0x06, 0x46, 0x00, 0, 0, 0, 0});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].data[0], 0x43);
  EXPECT_EQ(read[0].data[4], 0x09);
  ResetNode();
  EXPECT_EQ(converter.StoredAddress(), 9u);
  // 127 is refused with an abort code, and the stored 9 stays.
  EXPECT_EQ(AbortCode({0x23, 0x06, 0x46, 0x00, 127, 0, 0, 0}), 0x06090031u);
  EXPECT_EQ(converter.StoredAddress(), 9u);
}

// The bit-rate page: an unsized download of the converter's code to 0x5FFF,
// then 255 to 0x5FFE; only the stored code outlives a reset node.
TEST_F(PowerConverterTest, ANewBitRateCodeLastsOnlyWhenStored) {
  EXPECT_EQ(converter.StoredBitRateCode(), 1);
  // 0x22 is an expedited download without a size; the new code shows at once but is lost on reset.
  EXPECT_EQ(Answer({0x22, 0xFF, 0x5F, 0x00, 0x07, 0, 0, 0}), kDownloaded);
  EXPECT_EQ(converter.StoredBitRateCode(), 7);
  ResetNode();
  EXPECT_EQ(converter.StoredBitRateCode(), 1) << "not stored";

  EXPECT_EQ(Answer({0x22, 0xFF, 0x5F, 0x00, 0x06, 0, 0, 0}), kDownloaded);
  // Writing 255 to 0x5FFE stores code 6, so it survives the reset.
  EXPECT_EQ(Answer({0x22, 0xFE, 0x5F, 0x00, 0xFF, 0, 0, 0}), kDownloaded);
  ResetNode();
  EXPECT_EQ(converter.StoredBitRateCode(), 6);
}

TEST_F(PowerConverterTest, CodesOutsideTheConvertersTableAreRefused) {
  for (const std::uint8_t code : {std::uint8_t{3}, std::uint8_t{8}, std::uint8_t{0xFF}}) {
    SCOPED_TRACE(code);
    // Codes 3, 8 and 0xFF lie outside the table; each is aborted, and the stored code stays 1.
    EXPECT_EQ(AbortCode({0x22, 0xFF, 0x5F, 0x00, code, 0, 0, 0}), 0x06090030u);
  }
  EXPECT_EQ(converter.StoredBitRateCode(), 1);
  for (const std::uint8_t code : {0, 1, 2, 4, 5, 6, 7}) {
    EXPECT_TRUE(IsConverterBitRateCode(code)) << int{code};
  }
}

}  // namespace
}  // namespace vantor::sim::drives
