// The handwheel exports against the scripted kernel: the link record sent
// and read back word for word for the first AxisNo axes (at most six), the
// latched positions in max(AxisNo, 6) slots, the data words, and bad
// pointers and sizes refused before anything is sent.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "interface/tests/motion_log_fixture.h"

namespace linkora_test {
namespace {

// The statuses for a null pointer and for a size other than the one each export accepts in these
// tests.
constexpr LinkoraStatus kNull = 0xC9140006;
constexpr LinkoraStatus kSize = 0xC914000E;
// Entries in a handwheel record; the link and parameter commands carry at most this many, however
// large AxisNo is.
constexpr std::size_t kEntries = 6;

class HandwheelExportsTest : public MotionLogTest {
 protected:
  // CNC mode with `axes` axes for the calls of `body`, then left again.
  void WithAxes(std::uint32_t axes, const std::function<void()>& body) {
    // Adds the AxisNo to every failure inside body, since the same body runs for several counts.
    SCOPED_TRACE(::testing::Message() << "AxisNo " << axes);
    EnterCncMode(2, axes, 2);
    body();
    // Leaving CNC mode lets the next WithAxes enter again with another AxisNo; a failed ASSERT
    // here returns only from this helper.
    ASSERT_EQ(mctl_specfct_CncExit(), LINKORA_SUCCESS);
  }
};

// Every word of the record distinct, the travel limits negative.
LinkoraHandwheelRecord FullRecord() {
  // For entry k, base = 0x1000 × (k + 1): for k = 1 the selector is 2, then the words 0x2001 to
  // 0x2007, -0x2008 and 0x2009, so a word taken from the wrong place shows up as a wrong number.
  LinkoraHandwheelRecord record{};
  record.SelectionMode = 1;
  record.LinkWordA = 0xA0A0;
  record.LinkWordB = 0xB0B0;
  record.LinkWordC = 0xC0C0;
  for (std::uint32_t k = 0; k < kEntries; ++k) {
    LinkoraHandwheelAxis& axis = record.Axes[k];
    const std::uint32_t base = 0x1000 * (k + 1);
    axis = {1u << k,
            base + 1,
            base + 2,
            base + 3,
            base + 4,
            base + 5,
            base + 6,
            base + 7,
            -static_cast<std::int32_t>(base + 8),
            static_cast<std::int32_t>(base + 9)};
  }
  return record;
}

// The head and the first `entries` entries of a record, as the kernel
// takes them from P+0; written independently of the record's layout.
Wire LinkWire(std::size_t entries) {
  // A 16-byte head (SelectionMode 1, then the three link words) and ten words, 40 bytes, per
  // entry, so six entries make the 256-byte record.
  Wire wire = Wire().U32(1).U32(0xA0A0).U32(0xB0B0).U32(0xC0C0);
  for (std::uint32_t k = 0; k < entries; ++k) {
    const std::uint32_t base = 0x1000 * (k + 1);
    wire.U32(1u << k);
    for (std::uint32_t j = 1; j <= 7; ++j) wire.U32(base + j);
    wire.U32(static_cast<std::uint32_t>(-static_cast<std::int32_t>(base + 8))).U32(base + 9);
  }
  return wire;
}

TEST_F(HandwheelExportsTest, LinkSendsTheHeadAndTheEntriesOfTheFirstAxesOnly) {
  const LinkoraHandwheelRecord record = FullRecord();
  // Pairs of AxisNo and the entries sent: the entries follow AxisNo up to six, so AxisNo 8 still
  // sends six.
  const std::vector<std::pair<std::uint32_t, std::size_t>> cases = {{1, 1}, {2, 2}, {6, 6}, {8, 6}};
  for (const auto& [axes, entries] : cases) {
    WithAxes(axes, [&] {
      ExpectRequests(
          {{"link", [&] { return mctl_LinkHandwheel(&record, 256); }, 94, LinkWire(entries)}});
    });
  }
  // 16 + 2 × 40 = 96 bytes, which checks the helper itself.
  EXPECT_EQ(LinkWire(2).bytes().size(), 96u) << "AxisNo 2: the head and two entries";
}

TEST_F(HandwheelExportsTest, TheOtherCommandsAndWhatTheySend) {
  EnterCncMode(2, 3, 2);
  // Static so the captureless lambdas can refer to them; the same cases are called again after
  // CncExit.
  static LinkoraHandwheelRecord record{};
  static LinkoraHandwheelData data{};
  static std::array<std::int32_t, 9> positions{};
  const std::vector<ExpectedRequest> cases = {
      {"unlink", [] { return mctl_UnlinkHandwheel(); }, 95, Wire()},
      {"get parameters", [] { return mctl_GetHandwheelPar(&record, 256); }, 96, Wire()},
      {"activate", [] { return mctl_ActivateHandwheel(7); }, 97, Wire().U32(1)},
      {"deactivate", [] { return mctl_ActivateHandwheel(0); }, 97, Wire().U32(0)},
      {"data", [] { return mctl_GetHandwheelData(&data, 16); }, 98, Wire()},
      {"latched", [] { return mctl_GetHandwheelLatchedPos(positions.data(), 36); }, 99, Wire()},
  };
  ExpectRequests(cases);
  ASSERT_EQ(mctl_specfct_CncExit(), LINKORA_SUCCESS);
  const LinkoraHandwheelRecord full = FullRecord();
  // Out of CNC mode every command, link included, returns 0xC914000B.
  EXPECT_EQ(mctl_LinkHandwheel(&full, 256), 0xC914000Bu);
  for (const ExpectedRequest& c : cases) EXPECT_EQ(c.call(), 0xC914000Bu) << c.name;
}

TEST_F(HandwheelExportsTest, ParametersReadBackIntoTheEntriesOfTheFirstAxesOnly) {
  // Scripted once before both reads, holding all six entries; the export copies back only the
  // entries AxisNo covers.
  ScriptAnswer(LinkWire(kEntries));
  const LinkoraHandwheelRecord full = FullRecord();
  for (const auto& [axes, entries] :
       std::vector<std::pair<std::uint32_t, std::size_t>>{{2, 2}, {8, 6}}) {
    WithAxes(axes, [&] {
      LinkoraHandwheelRecord record;
      // 0x5A in every byte marks whatever the read leaves alone.
      std::memset(&record, 0x5A, sizeof record);
      ASSERT_EQ(mctl_GetHandwheelPar(&record, sizeof record), LINKORA_SUCCESS);
      // 16 + 40 × entries covers the head and exactly the entries read: 96 bytes for AxisNo 2, all
      // 256 for AxisNo 8.
      EXPECT_EQ(std::memcmp(&record, &full, 16 + 40 * entries), 0) << "the head and the entries";
      for (std::size_t k = entries; k < kEntries; ++k) {
        EXPECT_EQ(record.Axes[k].SelectorCode, 0x5A5A5A5Au) << "entry " << k << " left as it was";
        EXPECT_EQ(record.Axes[k].UpperTravelLimit, 0x5A5A5A5A) << "entry " << k;
      }
    });
  }
  WithAxes(2, [&] {
    ScriptResults("96 C9130043\n");
    LinkoraHandwheelRecord record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(mctl_GetHandwheelPar(&record, sizeof record), 0xC9130043u);
    EXPECT_EQ(record.SelectionMode, 0x5A5A5A5Au) << "untouched on the kernel's error";
  });
}

TEST_F(HandwheelExportsTest, LatchedPositionsFillAtLeastSixSlots) {
  // The kernel answers six positions and clears the rest of its answer.
  ScriptAnswer(Wire().I64(-5).I64(10).I64(-20).I64(300000).I64(7).I64(-1));
  // Slots written are max(AxisNo, 6): AxisNo 3 fills six and leaves three; AxisNo 8 fills eight,
  // the last two from the zeroed rest of the answer, and leaves the ninth.
  const std::vector<std::tuple<std::uint32_t, std::array<std::int32_t, 9>>> cases = {
      {3, {-5, 10, -20, 300000, 7, -1, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A}},
      {8, {-5, 10, -20, 300000, 7, -1, 0, 0, 0x5A5A5A5A}},
  };
  for (const auto& [axes, expected] : cases) {
    WithAxes(axes, [&] {
      std::array<std::int32_t, 9> positions;
      positions.fill(0x5A5A5A5A);
      ASSERT_EQ(mctl_GetHandwheelLatchedPos(positions.data(), LINKORA_POSITION_ARRAY_SIZE),
                LINKORA_SUCCESS);
      EXPECT_EQ(positions, expected);
    });
  }
  // When the kernel answers with its error status, no slot changes.
  WithAxes(2, [&] {
    ScriptResults("99 C913004D\n");
    std::array<std::int32_t, 9> positions;
    positions.fill(0x5A5A5A5A);
    EXPECT_EQ(mctl_GetHandwheelLatchedPos(positions.data(), LINKORA_POSITION_ARRAY_SIZE),
              0xC913004Du);
    for (const std::int32_t slot : positions) EXPECT_EQ(slot, 0x5A5A5A5A) << "not latched yet";
  });
}

TEST_F(HandwheelExportsTest, DataWordsReachTheCallerOnlyAfterSuccess) {
  EnterCncMode(2, 3, 2);
  // Four 32-bit words, 16 bytes in all: the axis mask, then the three data words in order.
  ScriptAnswer(Wire().U32(0x05).U32(0xFFFF).U32(0x1234).U32(0x80000001));
  LinkoraHandwheelData data{};
  ASSERT_EQ(mctl_GetHandwheelData(&data, sizeof data), LINKORA_SUCCESS);
  EXPECT_EQ(data.HandAxisMask, 0x05u);
  EXPECT_EQ(data.DataWord[0], 0xFFFFu);
  EXPECT_EQ(data.DataWord[1], 0x1234u);
  EXPECT_EQ(data.DataWord[2], 0x80000001u);

  // On this error status the data keeps its 0x5A bytes.
  ScriptResults("98 C913004C\n");
  std::memset(&data, 0x5A, sizeof data);
  EXPECT_EQ(mctl_GetHandwheelData(&data, sizeof data), 0xC913004Cu);
  EXPECT_EQ(data.HandAxisMask, 0x5A5A5A5Au);
}

// Each size case differs from the size accepted in these tests: 252 and 260 against 256, 12
// against 16, and 24 against 36.
TEST_F(HandwheelExportsTest, NullPointersAndWrongSizesAreRefusedBeforeAnyRequest) {
  EnterCncMode(2, 3, 2);
  // Clears the CNC-mode requests, so the final check sees only whether these calls sent anything.
  ForgetLogged();
  LinkoraHandwheelRecord record{};
  LinkoraHandwheelData data{};
  std::array<std::int32_t, 9> positions{};
  const std::vector<std::tuple<const char*, std::function<LinkoraStatus()>, LinkoraStatus>> cases =
      {
          {"link null", [] { return mctl_LinkHandwheel(nullptr, 256); }, kNull},
          {"link size", [&] { return mctl_LinkHandwheel(&record, 252); }, kSize},
          {"parameters null", [] { return mctl_GetHandwheelPar(nullptr, 256); }, kNull},
          {"parameters size", [&] { return mctl_GetHandwheelPar(&record, 260); }, kSize},
          {"data null", [] { return mctl_GetHandwheelData(nullptr, 16); }, kNull},
          {"data size", [&] { return mctl_GetHandwheelData(&data, 12); }, kSize},
          {"latched null", [] { return mctl_GetHandwheelLatchedPos(nullptr, 36); }, kNull},
          {"latched size", [&] { return mctl_GetHandwheelLatchedPos(positions.data(), 24); },
           kSize},
      };
  for (const auto& [name, call, result] : cases) EXPECT_EQ(call(), result) << name;
  EXPECT_TRUE(Logged().empty());
}

}  // namespace
}  // namespace linkora_test
