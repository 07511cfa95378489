/*
 * Checks the bit-rate change without its sheet, driven through a KebTestHost that records bus
 * starts and exits, keeps the log as text and answers SDO requests from a script. The
 * entry-to-code table comes first, then the success path for every rate, then each failure and
 * each rejected choice. Each case builds a fresh host, fills its queued init results and SDO
 * answers, calls ChangeConverterBitRate, and compares the outcome, the events, the log and the
 * frames sent. ChoiceLines rebuilds the seven lines every logged run starts with, so the cases
 * only state what follows them.
 */
#include "config/commissioning/keb_bit_rate.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/commissioning/tests/keb_test_host.h"

namespace vantor::config {
namespace {

using testing::kLibraryOk;
using testing::kNoAnswer;
using testing::KebTestHost;
using Events = std::vector<std::string>;
using Bytes = std::array<std::uint8_t, 8>;

// Entries 0 to 6 are valid and -1 and 7 give no codes. Entries 0 to 2 have equal codes, entries 3
// to 5 have a converter code one above the controller code (3 gives 3 and 4), and entry 6 has
// controller code 7, skipping 6, with converter code 7.
TEST(KebBitRateTest, EachEntryHasItsControllerAndConverterCode) {
  struct Case {
    int entry;
    std::optional<BaudRateCodes> codes;
  };
  const Case cases[] = {
      {-1, std::nullopt}, {0, BaudRateCodes{0, 0}}, {1, BaudRateCodes{1, 1}},
      {2, BaudRateCodes{2, 2}}, {3, BaudRateCodes{3, 4}}, {4, BaudRateCodes{4, 5}},
      {5, BaudRateCodes{5, 6}}, {6, BaudRateCodes{7, 7}}, {7, std::nullopt},
  };
  // Streaming the entry names the failing row.
  for (const Case& c : cases) EXPECT_EQ(MapBaudRateCodes(c.entry), c.codes) << c.entry;
}

// The seven lines of the choice, as the log starts with them.
std::string ChoiceLines(int node, int oldEntry, int newEntry) {
  const BaudRateCodes oldCodes = *MapBaudRateCodes(oldEntry);
  const BaudRateCodes newCodes = *MapBaudRateCodes(newEntry);
  return "CAN-Knoten        = " + std::to_string(node) +
         "\r\nBaudrate alt      = " + std::to_string(oldEntry) +
         "\r\nBaudrate neu      = " + std::to_string(newEntry) +
         "\r\nBaudrate vantor alt = " + std::to_string(oldCodes.controller) +
         "\r\nBaudrate vantor neu = " + std::to_string(newCodes.controller) +
         "\r\nBaudrate keb alt  = " + std::to_string(oldCodes.converter) +
         "\r\nBaudrate keb neu  = " + std::to_string(newCodes.converter) + "\r\n";
}

// 0x60 acknowledges a download, here to 0x5FFF subindex 0 (the rate) and to 0x5FFE (the store);
// 0x80 is an abort of the rate write.
constexpr Bytes kRateWritten = {0x60, 0xFF, 0x5F, 0x00, 0, 0, 0, 0};
constexpr Bytes kStoreWritten = {0x60, 0xFE, 0x5F, 0x00, 0, 0, 0, 0};
constexpr Bytes kRateRefused = {0x80, 0xFF, 0x5F, 0x00, 0x30, 0x00, 0x09, 0x06};
// Queued as an init result, it makes that bus start fail.
constexpr std::uint32_t kBusDown = 0xC9100008;

// Every rate: the old code starts the bus, the new converter code goes to
// 0x5FFF without size, the new controller code restarts it and 255 to
// 0x5FFE stores it.
TEST(KebBitRateTest, EveryNewRateIsWrittenAtTheOldOneAndStoredAtTheNewOne) {
  for (int oldEntry = 0; oldEntry < 7; ++oldEntry) {
    // Adding 3 modulo 7 maps 0 to 3, 4 to 0 and 6 to 2, so old and new always differ and every
    // entry occurs once on each side.
    const int newEntry = (oldEntry + 3) % 7;
    SCOPED_TRACE(std::to_string(oldEntry) + " -> " + std::to_string(newEntry));
    const BaudRateCodes oldCodes = *MapBaudRateCodes(oldEntry);
    const BaudRateCodes newCodes = *MapBaudRateCodes(newEntry);
    KebTestHost host;
    // Answers are used in order: the first for the rate write, the second for the store.
    host.sdo.Answer(kRateWritten);
    host.sdo.Answer(kStoreWritten);
    // Node 10 is the first field of the choice, so requests go to 0x600 + 10 = 0x60A.
    EXPECT_EQ(ChangeConverterBitRate(host, {10, oldEntry, newEntry}),
              KebBitRateOutcome::kStored);
    EXPECT_EQ(host.events, (Events{"init " + std::to_string(oldCodes.controller), "exit bus",
                                   "init " + std::to_string(newCodes.controller), "exit bus"}));
    EXPECT_EQ(host.log.Text(), ChoiceLines(10, oldEntry, newEntry) + "Neue Baudrate für KEB = " +
                                   std::to_string(newCodes.converter) +
                                   "\r\nBaudrate erfolgreich neu eingestellt.\r\n");
    ASSERT_EQ(host.sdo.requests.size(), 2u);
    EXPECT_EQ(host.sdo.requests[0].cobId, 0x60A);
    // 0x22 is an expedited download without size indicated, with the new converter code in the
    // first data byte; entry 6 gives code 7 here.
    EXPECT_EQ(host.sdo.requests[0].bytes,
              (Bytes{0x22, 0xFF, 0x5F, 0x00, newCodes.converter, 0, 0, 0}));
    // 0xFF (255) written to 0x5FFE stores the rate.
    EXPECT_EQ(host.sdo.requests[1].bytes, (Bytes{0x22, 0xFE, 0x5F, 0x00, 0xFF, 0, 0, 0}));
  }
}

// The edge cases: what is logged after the choice, which buses are started
// and ended, and how many frames go out.
TEST(KebBitRateTest, FailuresStopTheChangeAndEndEveryBusStarted) {
  // framesSent counts requests sent, answered or not.
  struct Case {
    const char* name;
    int oldEntry;
    int newEntry;
    std::vector<std::uint32_t> initResults;
    std::vector<std::pair<std::uint32_t, Bytes>> answers;
    KebBitRateOutcome outcome;
    Events events;
    std::string logAfterChoice;
    std::size_t framesSent;
  };
  // A bus whose start failed is never ended. In "old rate does not start" the events stop at init
  // 1, and in "new rate does not start" no exit follows init 7. After a failed write the old bus
  // is still ended.
  const Case cases[] = {
      {"equal rates", 4, 4, {}, {}, KebBitRateOutcome::kUnchanged, {},
       "Es wurden keine Änderungen vorgenommen.\r\n", 0},
      {"old rate does not start", 1, 6, {kBusDown}, {}, KebBitRateOutcome::kOldBusFailed,
       {"init 1"}, "Fehler beim Initialisieren des CAN-Bus mit alter Baudrate\r\n", 0},
      {"converter refuses the code", 1, 6, {}, {{kLibraryOk, kRateRefused}},
       KebBitRateOutcome::kWriteFailed, {"init 1", "exit bus"},
       "Fehler beim Schreiben der neuen Baudrate\r\n", 1},
      {"converter silent", 1, 6, {}, {}, KebBitRateOutcome::kWriteFailed,
       {"init 1", "exit bus"}, "Fehler beim Schreiben der neuen Baudrate\r\n", 1},
      {"new rate does not start", 1, 6, {kLibraryOk, kBusDown}, {{kLibraryOk, kRateWritten}},
       KebBitRateOutcome::kNewBusFailed, {"init 1", "exit bus", "init 7"},
       "Neue Baudrate für KEB = 7\r\nFehler beim Initialisieren des CAN-Bus mit neuer "
       "Baudrate\r\n",
       1},
      {"store not answered", 1, 6, {}, {{kLibraryOk, kRateWritten}},
       KebBitRateOutcome::kStoreFailed, {"init 1", "exit bus", "init 7", "exit bus"},
       "Neue Baudrate für KEB = 7\r\nFehler beim permanenten Sichern der Baudrate\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KebTestHost host;
    // Init results are consumed front first and an empty queue means success. {kLibraryOk,
    // kBusDown} lets the old rate start and fails the new one.
    host.initResults.assign(c.initResults.begin(), c.initResults.end());
    // With no answers, as in "converter silent", the rate write still goes out (one frame) and
    // fails for lack of a reply.
    for (const auto& [result, bytes] : c.answers) host.sdo.Answer(result, bytes);
    EXPECT_EQ(ChangeConverterBitRate(host, {2, c.oldEntry, c.newEntry}), c.outcome);
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(host.log.Text(), ChoiceLines(2, c.oldEntry, c.newEntry) + c.logAfterChoice);
    EXPECT_EQ(host.sdo.requests.size(), c.framesSent);
  }
}

// A choice outside the lists, or a node outside 1 ... 127, does nothing.
TEST(KebBitRateTest, AChoiceOutsideTheListsDoesNothing) {
  // Fields are node, old entry, new entry: entry -1, entry 7, node 0 and node 128 are each
  // rejected before anything is logged, not even the choice lines.
  for (const KebBitRateChoice choice : {KebBitRateChoice{2, -1, 3}, KebBitRateChoice{2, 3, 7},
                                        KebBitRateChoice{0, 1, 6}, KebBitRateChoice{128, 1, 6}}) {
    KebTestHost host;
    EXPECT_EQ(ChangeConverterBitRate(host, choice), KebBitRateOutcome::kNoEntry);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.log.Text().empty());
    EXPECT_TRUE(host.sdo.requests.empty());
  }
}

}  // namespace
}  // namespace vantor::config
