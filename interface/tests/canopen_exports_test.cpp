// The CAN-level, port, timing and drilling exports without a channel: their
// argument checks come first, then the channel's absence.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "interface/include/linkora.h"

extern "C" size_t LinkoraCCanopenRecordSize(void);

namespace {

// With 4-byte pointers the C-linkage size must be 36 + 2 + 4 + 64 + 32 + 20 + 32 + 12 = 202; both
// sizeof and offsetof(Data) grow with pointer width.
TEST(CanopenExportsTest, CApplicationsSeeTheSameRecords) {
  // 36 bytes with 4-byte pointers, the pointer at 12; 48 with 8-byte ones.
  EXPECT_EQ(sizeof(LinkoraDomainTransfer), sizeof(void*) == 4 ? 36u : 48u);
  EXPECT_EQ(LinkoraCCanopenRecordSize(), sizeof(LinkoraDomainTransfer) + 2 + 4 + 64 + 32 + 20 +
                                             32 + offsetof(LinkoraDomainTransfer, Data));
}

TEST(CanopenExportsTest, ArgumentsAreCheckedBeforeTheChannel) {
  std::uint8_t data[8] = {};
  LinkoraDomainTransfer transfer{};
  transfer.Direction = 1;
  transfer.RequestCobId = 0x60A;
  transfer.Data = data;
  transfer.Length = sizeof data;
  // A size one byte short yields 0xC914000E even though the record is valid.
  EXPECT_EQ(cpctl_DomainTransfer(&transfer, sizeof transfer - 1), 0xC914000Eu);
  // A null record and a null Data both give 0xC9140006.
  EXPECT_EQ(cpctl_DomainTransfer(nullptr, sizeof transfer), 0xC9140006u);
  transfer.Data = nullptr;
  EXPECT_EQ(cpctl_DomainTransfer(&transfer, sizeof transfer), 0xC9140006u);
  transfer.Data = data;
  // Only fully valid arguments reach the channel check and get 0xC9140002.
  EXPECT_EQ(cpctl_DomainTransfer(&transfer, sizeof transfer), 0xC9140002u);

  const LinkoraDeclareChannel pciWithoutChannel = {2, 0};
  EXPECT_EQ(cpctl_Declare(&pciWithoutChannel, 3), 0xC914000Eu);
  EXPECT_EQ(cpctl_Declare(nullptr, 2), 0xC9140006u);
  // A correctly sized record with these contents gets the same code as a null pointer, before any
  // channel is looked at.
  EXPECT_EQ(cpctl_Declare(&pciWithoutChannel, 2), 0xC9140006u);
  EXPECT_EQ(cpctl_CanDeclare(&pciWithoutChannel, 1), 0xC914000Eu);
  EXPECT_EQ(cpctl_CanDeclare(nullptr, 2), 0xC9140006u);

  std::uint8_t drill[56] = {};
  EXPECT_EQ(mctl_SetDrillParam(drill, 55), 0xC914000Eu);
  EXPECT_EQ(mctl_GetDrillParam(drill, 36), 0xC914000Eu);
  // Drill accepts 36 bytes, so 56 is refused while 36 reaches the channel check.
  EXPECT_EQ(mctl_Drill(drill, 56), 0xC914000Eu);
  EXPECT_EQ(mctl_Drill(nullptr, 36), 0xC9140006u);
  EXPECT_EQ(mctl_Drill(drill, 36), 0xC9140002u);

  EXPECT_EQ(fnDynPortIn(nullptr), 0xC9140006u);
  EXPECT_EQ(fnGetCheckTime(nullptr), 0xC9140006u);
  LinkoraPortValue port{7, 0, 0x378};
  EXPECT_EQ(fnDynPortIn(&port), 0xC9140002u);
  EXPECT_EQ(port.Value, 7) << "nothing is written without an answer";
  EXPECT_EQ(fnDynPortOut(&port), 0xC9140002u);
  // A failed timing call leaves the record as passed, so CycleMicroseconds stays 1.
  LinkoraTimingRecord timing = {1, 2, 3, 4, 5};
  EXPECT_EQ(fnGetCheckTime(&timing), 0xC9140002u);
  EXPECT_EQ(timing.CycleMicroseconds, 1u);
  EXPECT_EQ(fnGetLatencyTime(&timing), 0xC9140002u);
  LinkoraKernelDataRecord record{};
  EXPECT_EQ(fnGetDataRecord(&record), 0xC9140002u);
}

}  // namespace
