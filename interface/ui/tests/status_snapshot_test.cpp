// What the displays read of a snapshot: counts and indices bounded however
// the bytes came, each field at its place, texts within their fields.
#include "interface/ui/status_snapshot.h"

#include <gtest/gtest.h>

#include <string>

#include "interface/ui/status_display.h"
#include "interface/ui/tests/snapshot_bytes.h"

namespace vantor::interface::ui {
namespace {

using testing::kStatusSize;
using testing::SnapshotBytes;

// Each test wraps a freshly built byte array in the reader, so no state carries over between
// cases.
StatusSnapshot Read(const SnapshotBytes& bytes) { return StatusSnapshot(bytes.Bytes()); }

// Each count is the number of leading non-zero node ids, stopping at the first zero and capped at
// its table's size: 8 CNC axes, 6 handling axes, 5 PDO entries.
TEST(StatusSnapshotCounts, LeadingNodeIdsCountBoundedByTheirTables) {
  struct Case {
    const char* name;
    SnapshotBytes bytes;
    std::size_t axes;
    std::size_t handling;
    std::size_t pdo;
  };
  SnapshotBytes gap;
  // Axis 2 stays zero, so counting stops after axes 0 and 1 although axis 3 holds node 4: the
  // expected count is 2.
  gap.Axis(0, 1).Axis(1, 2).Axis(3, 4);
  SnapshotBytes full;
  for (std::size_t a = 0; a < 8; ++a) full.Axis(a, 10 + static_cast<std::uint32_t>(a));
  for (std::size_t h = 0; h < 6; ++h) full.HandlingAxis(h, 40 + static_cast<std::uint32_t>(h), 1);
  // A PDO entry is 12 bytes from 0xAC, and its node id is the byte at +4; the controller test
  // reads entry 0's node id from 0xB0 the same way.
  for (std::size_t p = 0; p < 5; ++p) full.Byte(0xAC + 12 * p + 4, 3);
  // Whatever follows the tables is not counted: the word behind the eighth
  // axis and the list's operation errors behind the sixth node.
  full.Word(0x628 + 12 * 8, 99).Word(kStatusSize + 768, 99).Byte(0xAC + 60 + 4, 7);
  SnapshotBytes pdoGap;
  // Entries 0 and 2 are set and entry 1 is zero, so only entry 0 counts.
  pdoGap.Byte(0xAC + 4, 5).Byte(0xAC + 24 + 4, 6);
  const Case cases[] = {
      {"empty", SnapshotBytes{}, 0, 0, 0},
      {"axes 1, 2 and 4", gap, 2, 0, 0},
      {"every table full", full, 8, 6, 5},
      {"a PDO entry after a gap", pdoGap, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const StatusSnapshot snapshot = Read(c.bytes);
    EXPECT_EQ(snapshot.AxisCount(), c.axes) << c.name;
    EXPECT_EQ(snapshot.HandlingAxisCount(), c.handling) << c.name;
    EXPECT_EQ(snapshot.PdoEntryCount(), c.pdo) << c.name;
  }
}

// A slave count of 200 is cut to the records left in the eight-entry table, so axis a offers 8 - a
// slaves: axis 0 gets 8 and axis 7 gets 1. Their node ids are expected to run on from the given
// slave node: 20, 21 and so on.
TEST(StatusSnapshotSlaves, ASlaveCountOf200StaysWithinTheAxisTable) {
  for (std::size_t axis = 0; axis < 8; ++axis) {
    SnapshotBytes bytes;
    bytes.Axis(axis, 1, 200, 20);
    const StatusSnapshot snapshot = Read(bytes);
    const AxisView view = snapshot.CncAxis(axis);
    EXPECT_EQ(view.slaveCount, 8 - axis) << axis;
    // Every slave the list offers is read inside the records.
    for (std::size_t slave = 0; slave < view.slaveCount; ++slave) {
      EXPECT_EQ(snapshot.Slave(axis, slave).nodeId, 20 + slave) << axis;
    }
    // One index past the offered count gives an empty view with node id 0, not a read of the
    // following record.
    EXPECT_EQ(snapshot.Slave(axis, view.slaveCount).nodeId, 0u) << "past the count: empty";
  }
  // Indices one past each table's end give empty views instead of reading beyond the bytes.
  EXPECT_EQ(Read(SnapshotBytes{}).CncAxis(8).nodeId, 0u);
  EXPECT_EQ(Read(SnapshotBytes{}).HandlingAxis(6).nodeId, 0u);
  EXPECT_EQ(Read(SnapshotBytes{}).PdoEntry(5).nodeId, 0u);
}

// AllOk sets every OK word to 1, meaning no box is ticked; each word then cleared to 0 ticks
// exactly one box. Past records are 64 bytes apart from 0x228 and current records 64 bytes apart
// from 0x428.
TEST(StatusSnapshotAxes, CncAxisFieldsAtTheirPlaces) {
  SnapshotBytes bytes;
  bytes.AllOk()
      .Axis(1, 5, 1, 9)
      .Word(0x228 + 64 + 4 * 3, 0)   // past FaultActive
      .Word(0x428 + 64 + 4 * 12, 0)  // current FollowError
      .Short(0x428 + 64 + 56, 28)    // current amplifier number
      .Short(0x228 + 64 + 56, 12)    // past amplifier number
      .Word(0xE8 + 8 + 4, 0)         // past positive software limit
      .Word(0x128 + 8, 0)            // current negative software limit
      .Word(0x168 + 16, 1)           // move active
      .Word(0x168 + 16 + 12, 1)      // hardware connected
      .Word(0x1E8 + 8, 1)            // single axis
      .Word(0x1E8 + 8 + 4, 0)        // velocity mode
      .Word(0x748 + 8, 0xC9130054)   // master operation error
      .Word(0x74C + 8, 0xC9100003)   // slave operation error
      .Short(0x688 + 12 + 8, -2)     // slave amplifier number
      .Text(0x788 + 26, "Master version text 26 ch")
      .Text(0x858 + 26, "Slave version text without")
      .Text(0x858 + 52, "NEXT");
  const StatusSnapshot snapshot = Read(bytes);
  const AxisView axis = snapshot.CncAxis(1);
  EXPECT_EQ(axis.nodeId, 5u);
  EXPECT_TRUE(axis.past[3]);
  EXPECT_TRUE(axis.current[11]);
  // The software-limit OK words live in their own tables at 0xE8 and 0x128, 8 bytes per axis, and
  // tick boxes 14 and 15 of the same past and current arrays.
  EXPECT_TRUE(axis.past[14]) << "past PosSweWarning";
  EXPECT_TRUE(axis.current[15]) << "current NegSweWarning";
  EXPECT_TRUE(axis.current[kSlaveErrorBox]);
  EXPECT_FALSE(axis.past[kSlaveErrorBox]);
  int ticked = 0;
  for (const bool box : axis.current) ticked += box ? 1 : 0;
  for (const bool box : axis.past) ticked += box ? 1 : 0;
  // Five boxes: the four cleared OK words and the current slave error box; every word AllOk left
  // at 1 stays unticked.
  EXPECT_EQ(ticked, 5);
  EXPECT_EQ(axis.amplifierNumber, 28);
  EXPECT_EQ(axis.operationError, 0xC9130054u);
  EXPECT_TRUE(axis.moveActive);
  EXPECT_FALSE(axis.targetReached);
  EXPECT_TRUE(axis.hwConnect);
  // Axis 1 has the single-axis word set and reads as velocity, while axis 0, with all its mode
  // words zero, reads as interpolation.
  EXPECT_EQ(axis.mode, AxisMode::kVelocity);
  // Version fields are 26 bytes per axis, from 0x788 for masters and 0x858 for slaves. A
  // 25-character text ends at its terminator, while a full 26-character text ends at the field's
  // edge, so the NEXT written behind it is not read.
  EXPECT_EQ(axis.version, "Master version text 26 ch");
  EXPECT_EQ(axis.slaveCount, 1u);
  const SlaveView slave = snapshot.Slave(1, 0);
  EXPECT_EQ(slave.nodeId, 9u);
  EXPECT_EQ(slave.amplifierNumber, -2);
  EXPECT_EQ(slave.operationError, 0xC9100003u);
  EXPECT_EQ(slave.version, "Slave version text without") << "26 characters, no terminator";
  EXPECT_EQ(snapshot.CncAxis(0).mode, AxisMode::kInterpolation);
}

// Handling axes sit in the error list after the 2484-byte status. A status-valid word of 0 leaves
// only node id and version, so axis 1's position-mode word and its operation error are not read
// into the view.
TEST(StatusSnapshotAxes, HandlingAxisFromTheErrorList) {
  constexpr std::size_t list = kStatusSize;
  SnapshotBytes bytes;
  bytes.HandlingAxis(0, 7, 1)
      .HandlingAxis(1, 8, 0)
      .Word(list + 144 + 4, 1)         // axis 0 velocity mode
      .Word(list + 144 + 16, 1)        // axis 0 target reached
      .Word(list + 288, 1)             // axis 0 negative warning OK
      .Short(list + 288 + 8 + 56, 47)  // axis 0 amplifier number
      .Word(list + 768, 0xC914000F)
      .Text(list + 792, "Handling drive 1")
      .Text(list + 792 + 26, "Handling drive 2 version!!")
      .Word(list + 144 + 24, 1)  // axis 1 position mode: not shown
      .Word(list + 768 + 4, 0xC9130005);
  const StatusSnapshot snapshot = Read(bytes);
  const AxisView valid = snapshot.HandlingAxis(0);
  EXPECT_TRUE(valid.handling);
  EXPECT_TRUE(valid.statusValid);
  EXPECT_EQ(valid.nodeId, 7u);
  EXPECT_EQ(valid.mode, AxisMode::kVelocity);
  EXPECT_TRUE(valid.targetReached);
  EXPECT_FALSE(valid.current[15]) << "negative warning word 1";
  EXPECT_TRUE(valid.current[14]) << "positive warning word 0";
  EXPECT_EQ(valid.amplifierNumber, 47);
  EXPECT_EQ(valid.operationError, 0xC914000Fu);
  EXPECT_EQ(valid.version, "Handling drive 1");
  const AxisView invalid = snapshot.HandlingAxis(1);
  EXPECT_FALSE(invalid.statusValid);
  EXPECT_EQ(invalid.nodeId, 8u);
  EXPECT_EQ(invalid.version, "Handling drive 2 version!!");
  EXPECT_EQ(invalid.mode, AxisMode::kNone);
  EXPECT_EQ(invalid.operationError, 0u) << "only node id and version are shown";
}

// Controller status boxes come from the words at 4 * i. Word 36 lands in box 27 and word 17 in no
// box, so exactly two boxes are ticked. Words 30 and 35 are handwheel flags 0 and 5, not status
// boxes.
TEST(StatusSnapshotController, FlagsPdoHandwheelAndVersions) {
  SnapshotBytes bytes;
  bytes
      .Word(0, 1)       // CanInterfaceOK
      .Word(4 * 17, 1)  // not shown
      .Word(4 * 36, 1)  // VpoActive
      .Word(0x94, 1)
      .Word(0x98, 0)
      .Word(0x9C, 0)
      .Word(0xA0, 1)
      .Word(0xA4, 1)
      .Word(0xA8, 0)
      .Word(0xAC, 1)
      .Byte(0xB0, 33)
      .Byte(0xB1, 0xEE)
      .Short(0xB2, 0x181)
      .Word(0xB4, 0xC9130054)
      .Word(0x928, 1)
      .Byte(0x92C, 64)
      .Text(0x92D, std::string(51, 'M'))
      .Word(4 * 30, 1)
      .Word(4 * 35, 1)
      .Text(2400, "tarnis1")
      .Text(2421, std::string(21, 'D'))
      .Text(2442, "01.02.03")
      .Text(2463, "01.70.00.13");
  const StatusSnapshot snapshot = Read(bytes);
  const ControllerView controller = snapshot.Controller();
  EXPECT_TRUE(controller.status[0]);
  EXPECT_TRUE(controller.status[27]);
  int ticked = 0;
  for (const bool box : controller.status) ticked += box ? 1 : 0;
  EXPECT_EQ(ticked, 2);
  // These read the OK words at 0x94 to 0xA8 inverted: 0x94 = 1 gives no past SYNC error, and 0x98
  // = 0 gives a past time-stamp error.
  EXPECT_FALSE(controller.pastSynObjError);
  EXPECT_TRUE(controller.pastTimeStampObjError);
  EXPECT_TRUE(controller.currentSynObjError);
  EXPECT_FALSE(controller.currentTimeStampObjError);
  EXPECT_FALSE(controller.pdoPastError);
  EXPECT_TRUE(controller.pdoCurrentError);
  // Entry 0: the word at 0xAC gives the direction, the byte at 0xB0 the node, the short at 0xB2
  // the object id and the word at 0xB4 the error. The byte 0xEE at 0xB1 is not part of the view.
  const PdoEntryView pdo = snapshot.PdoEntry(0);
  EXPECT_TRUE(pdo.transmit);
  EXPECT_EQ(pdo.nodeId, 33u);
  EXPECT_EQ(pdo.objectId, 0x181u);
  EXPECT_EQ(pdo.operationError, 0xC9130054u);
  const HandwheelView handwheel = snapshot.Handwheel();
  EXPECT_TRUE(handwheel.present);
  EXPECT_EQ(handwheel.nodeId, 64u);
  // The model field starts at 0x92D (2349), so 51 characters fill it exactly up to the device name
  // at 2400.
  EXPECT_EQ(handwheel.model, std::string(51, 'M')) << "up to the device name";
  const std::array<bool, 6> flags = {true, false, false, false, false, true};
  EXPECT_EQ(handwheel.flags, flags);
  const VersionView versions = snapshot.Versions();
  // Each version text is a 21-byte field: 2400, 2421, 2442 and 2463, so the library field ends at
  // 2484, the status size.
  EXPECT_EQ(versions.deviceName, "tarnis1");
  EXPECT_EQ(versions.driver, std::string(21, 'D'));
  EXPECT_EQ(versions.kernel, "01.02.03");
  EXPECT_EQ(versions.library, "01.70.00.13");
}

// The shown text is parsed as a number: 0 and 00 are both error-free, -1 and -2 have their own
// texts, and numbers outside the drive table, non-numbers, the empty text and numbers too large
// for an int all give the unknown text.
TEST(AmplifierExplanation, NumbersOfTheTableAndTheRest) {
  using common::TextLanguage;
  struct Case {
    const char* shown;
    const char* english;
  };
  const Case cases[] = {
      {"0", "Error-free!"},
      {"00", "Error-free!"},
      {"-1", "Unknown Error from Amplify!"},
      {"-2", "It's not possible to read error-code from amplify."},
      {"10", "Unknown Error!"},
      {"11", "Unknown Error!"},
      {"20", "Unknown Error!"},
      {"30", "Unknown Error!"},
      {"40", "Unknown Error!"},
      {"47", "Unknown Error!"},
      {"", "Unknown Error!"},
      {"1x", "Unknown Error!"},
      {"99999999999", "Unknown Error!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExplainAmplifierNumber(c.shown, TextLanguage::English), c.english) << c.shown;
  }
  for (const char* shown : {"12", "28", "46"}) {
    const std::string text = ExplainAmplifierNumber(shown, TextLanguage::English);
    EXPECT_NE(text, "Unknown Error!") << shown;
    // Known numbers take the shared drive-error table's text, and each language gets its own text.
    EXPECT_EQ(text, common::DriveErrorText(std::stoi(shown), TextLanguage::English)) << shown;
    EXPECT_NE(ExplainAmplifierNumber(shown, TextLanguage::German), text) << shown;
  }
  EXPECT_EQ(ExplainAmplifierNumber("-1", TextLanguage::German),
            "Unbekannter Fehler aus der Endstufe!");
}

}  // namespace
}  // namespace vantor::interface::ui
