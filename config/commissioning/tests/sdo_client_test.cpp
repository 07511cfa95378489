/*
 * Tests SdoClient against a ScriptedSdo that plays back node answers and records every request.
 * The tests check request bytes, lengths and COB-IDs, the repeat rules of uploads, expedited and
 * segmented text uploads, downloads, and the error boxes caught by the fixture's shower. Clients
 * with node number 0 are checked on the serial path instead, through ScriptedSerialDevice and the
 * serial line helpers.
 */
#include "config/commissioning/sdo_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "config/commissioning/tests/scripted_sdo.h"

namespace vantor::config {
namespace {

using testing::kLibraryOk;
using testing::kNoAnswer;
using testing::kNoController;
using testing::ScriptedSdo;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Bytes = std::array<std::uint8_t, 8>;

// Answers for object 0x1000 sub 0.
constexpr Bytes kDeviceType = {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00};
// Command byte 0x80 with the same index and sub-index marks an abort; its last four bytes are the
// abort code.
constexpr Bytes kAbortAnswer = {0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x06};

// Catches the client's error boxes while switched on.
class SdoClientTest : public ::testing::Test {
 protected:
  // Each box the client shows is stored as "title|text". TearDown switches boxes off and drops the
  // shower, whose lambda captures this fixture and must not outlive it.
  void SetUp() override {
    SetSdoErrorBoxShower([this](const std::string& text, const std::string& title) {
      boxes.push_back(title + "|" + text);
    });
    ResetSdoErrorBox(true);
  }
  void TearDown() override {
    ResetSdoErrorBox(false);
    SetSdoErrorBoxShower(nullptr);
  }

  std::vector<std::uint8_t> Lengths() const {
    std::vector<std::uint8_t> lengths;
    for (const auto& request : sdo.requests) lengths.push_back(request.length);
    return lengths;
  }

  ScriptedSdo sdo;
  std::vector<std::string> boxes;
};

// An abort or a silent node gets exactly one repeat, sent with length 8 instead of 4. A controller
// error ends at the first request and keeps its result. After two aborts the last result is still
// kLibraryOk, because the library call itself succeeded.
TEST_F(SdoClientTest, UploadLongRepeatsOnlyAnAbortOrANodeThatDidNotAnswer) {
  struct Answer {
    std::uint32_t result;
    Bytes bytes;
  };
  struct Case {
    const char* name;
    std::vector<Answer> script;
    bool ok;
    std::vector<std::uint8_t> lengths;
    std::uint32_t lastResult;
  };
  const std::vector<Case> cases = {
      {"answered at once", {{kLibraryOk, kDeviceType}}, true, {4}, kLibraryOk},
      {"abort, then the value", {{kLibraryOk, kAbortAnswer}, {kLibraryOk, kDeviceType}}, true,
       {4, 8}, kLibraryOk},
      {"abort twice", {{kLibraryOk, kAbortAnswer}, {kLibraryOk, kAbortAnswer}}, false, {4, 8},
       kLibraryOk},
      {"silent, then the value", {{kNoAnswer, {}}, {kLibraryOk, kDeviceType}}, true, {4, 8},
       kLibraryOk},
      {"silent twice", {{kNoAnswer, {}}, {kNoAnswer, {}}}, false, {4, 8}, kNoAnswer},
      {"broken adapter", {{kNoController, {}}, {kLibraryOk, kDeviceType}}, false, {4},
       kNoController},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a fresh ScriptedSdo clears the script and the recorded requests, but keeps the
    // object whose address the exchange lambda holds.
    sdo = ScriptedSdo();
    for (const Answer& answer : c.script) sdo.Answer(answer.result, answer.bytes);
    SdoClient client(0x1000, 0, 1, 40000, sdo.Exchange());
    std::uint32_t value = 0;
    EXPECT_EQ(client.UploadLong(value), c.ok);
    EXPECT_EQ(Lengths(), c.lengths);
    EXPECT_EQ(client.GetLastSdoResult(), c.lastResult);
    if (c.ok) {
      // Bytes 4 to 7 of kDeviceType, read low byte first (0x92, 0x01, 0x02, 0x00), give
      // 0x00020192.
      EXPECT_EQ(value, 0x00020192u);
    }
    // Every attempt, the repeat included, is an upload request 0x40 to COB-ID 0x600 + node 1 =
    // 0x601.
    for (const auto& request : sdo.requests) {
      EXPECT_EQ(request.cobId, 0x601);
      EXPECT_EQ(request.bytes[0], 0x40);
    }
  }
}

// The library reports success, but the answer is another object's: the
// upload fails instead of handing over the other object's value.
TEST_F(SdoClientTest, AnAnswerForAnotherObjectFailsAndIsShown) {
  // The first answer names index 0x1001 (byte 1 is 0x01) and the second names sub-index 1. Both
  // must fail after one request with kSdoProtocolError and exactly one box.
  for (const Bytes answer : {Bytes{0x43, 0x01, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44},
                             Bytes{0x43, 0x00, 0x10, 0x01, 0x11, 0x22, 0x33, 0x44}}) {
    sdo = ScriptedSdo();
    boxes.clear();
    sdo.Answer(answer);
    SdoClient client(0x1000, 0, 1, 40000, sdo.Exchange());
    std::uint32_t value = 0;
    EXPECT_FALSE(client.UploadLong(value));
    EXPECT_EQ(client.GetLastSdoResult(), kSdoProtocolError);
    EXPECT_EQ(sdo.requests.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0], HasSubstr("Fehler bei der SDO-Übertragung in PIVEX|"
                                    "!!! SDO-Uebertragungsfehler !!!\ncpctl_ComViaSdo: 0x 9140000\n"
                                    "TransmitID: 0x601\nReceiveID: 0x581\nTransmitLeng: 4\n"));
  }
  // Switched off, the failure stays but no box is shown.
  ResetSdoErrorBox(false);
  // With boxes switched off, a mismatched answer to UploadByte still fails but adds no box.
  boxes.clear();
  sdo = ScriptedSdo();
  sdo.Answer({0x43, 0x01, 0x10, 0x00, 0, 0, 0, 0});
  SdoClient client(0x1000, 0, 1, 40000, sdo.Exchange());
  std::uint8_t byte = 0;
  EXPECT_FALSE(client.UploadByte(byte));
  EXPECT_TRUE(boxes.empty());
}

// The commands list holds the first byte of each request; segment requests alternate 0x60 and 0x70
// as the toggle bit 0x10 flips. Each segment answer carries the toggle, the unused-byte count
// shifted left by one, and bit 0 on the last segment. For example, 0x19 is 0x10 | (7 - 3) << 1 |
// 1, so ".60" closes "K905 01.60".
TEST_F(SdoClientTest, UploadStringReadsExpeditedAndSegmentedTexts) {
  struct Case {
    const char* name;
    std::vector<Bytes> script;
    bool ok;
    std::string text;
    std::vector<std::uint8_t> commands;
    std::uint32_t lastResult;
  };
  // 0x4B is expedited with 4 - 2 = 2 bytes, and 0x42 is expedited without a size, so all four
  // bytes count. 0x41 starts a segmented upload whose length, 10, is in byte 4, and 0x40 starts
  // one with no length.
  const std::vector<Case> cases = {
      {"expedited with size", {{0x4B, 0x0A, 0x10, 0x00, 'J', 'G', 0, 0}}, true, "JG", {0x40},
       kLibraryOk},
      {"expedited without size", {{0x42, 0x0A, 0x10, 0x00, 'A', 'B', 'C', 'D'}}, true, "ABCD",
       {0x40}, kLibraryOk},
      {"segmented, sized",
       {{0x41, 0x0A, 0x10, 0x00, 10, 0, 0, 0},
        {0x00, 'K', '9', '0', '5', ' ', '0', '1'},
        {0x19, '.', '6', '0', 0, 0, 0, 0}},
       true, "K905 01.60", {0x40, 0x60, 0x70}, kLibraryOk},
      {"segmented, unsized, ended by the last-segment bit",
       {{0x40, 0x0A, 0x10, 0x00, 0, 0, 0, 0},
        {0x00, 'H', 'R', 'X', '3', '7', ' ', 'v'},
        {0x10, '6', '.', '3', ' ', 'a', 'b', 'c'},
        {0x0B, 'x', 'y', 0, 0, 0, 0, 0}},
       true, "HRX37 v6.3 abcxy", {0x40, 0x60, 0x70, 0x60}, kLibraryOk},
      {"toggle error",
       {{0x41, 0x0A, 0x10, 0x00, 10, 0, 0, 0}, {0x10, 'K', '9', '0', '5', ' ', '0', '1'}},
       false, "K905 01", {0x40, 0x60}, kSdoProtocolError},
      {"abort during the segments",
       {{0x41, 0x0A, 0x10, 0x00, 10, 0, 0, 0}, {0x80, 0x0A, 0x10, 0x00, 0, 0, 0, 0x05}},
       false, "", {0x40, 0x60}, kSdoProtocolError},
      {"abort of the initiate", {{0x80, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x02, 0x06}}, false, "",
       {0x40}, kSdoProtocolError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdo = ScriptedSdo();
    for (const Bytes& answer : c.script) sdo.Answer(answer);
    SdoClient client(0x100A, 0, 7, 40000, sdo.Exchange());
    std::string text = "old";
    EXPECT_EQ(client.UploadString(text), c.ok);
    if (c.ok) {
      EXPECT_EQ(text, c.text);
    }
    std::vector<std::uint8_t> commands;
    for (const auto& request : sdo.requests) commands.push_back(request.bytes[0]);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(client.GetLastSdoResult(), c.lastResult);
    // The segment requests clear the object; the client is aimed at it again.
    EXPECT_EQ(client.Frame().RequestData[1], 0x0A);
    EXPECT_EQ(client.Frame().RequestData[2], 0x10);
  }
}

// A text longer than the buffer is cut at 99 bytes, and the upload still
// reads on to the node's last segment, so that the node is left idle.
TEST_F(SdoClientTest, ALongTextIsCutAndReadToItsEnd) {
  // This is a sized upload of 150 letters in 22 segments of at most 7, the last holding 150 - 147
  // = 3.
  constexpr std::uint32_t kLength = 150;
  sdo.Answer({0x41, 0x0A, 0x10, 0x00, kLength, 0, 0, 0});
  std::string expected;
  std::uint8_t toggle = 0;
  for (std::uint32_t sent = 0; sent < kLength; sent += 7) {
    const std::uint32_t count = std::min<std::uint32_t>(7, kLength - sent);
    Bytes segment{};
    for (std::uint32_t i = 0; i < count; ++i) {
      segment[1 + i] = static_cast<std::uint8_t>('A' + (sent + i) % 26);
      expected += static_cast<char>(segment[1 + i]);
    }
    const bool last = sent + count == kLength;
    // For the last segment, toggle 0x10 (segment 21 is odd), (7 - 3) << 1 = 8 and the end bit give
    // 0x19.
    segment[0] = static_cast<std::uint8_t>(toggle | (7 - count) << 1 | (last ? 1 : 0));
    sdo.Answer(segment);
    toggle ^= 0x10;
  }
  SdoClient client(0x100A, 0, 3, 40000, sdo.Exchange());
  std::string text;
  EXPECT_TRUE(client.UploadString(text));
  EXPECT_EQ(text, expected.substr(0, SdoClient::kTextCapacity));
  // One initiate plus (150 + 6) / 7 = 22 segment requests, 23 in all, so every segment was fetched
  // although the text was cut.
  EXPECT_EQ(sdo.requests.size(), 1u + (kLength + 6) / 7);
}

// A node that never ends its segments, or announces more than it sends,
// is not read for ever.
TEST_F(SdoClientTest, ASegmentedUploadThatNeverEndsIsBounded) {
  // The script holds ten times the cap of segments, so only the client's own cap can end the
  // upload.
  sdo.Answer({0x40, 0x0A, 0x10, 0x00, 0, 0, 0, 0});
  std::uint8_t toggle = 0;
  for (std::size_t i = 0; i < 10 * SdoClient::kUnsizedSegmentCap; ++i) {
    // 0x0E is (7 - 0) << 1: a segment with no data and no end bit, and with the right toggle each
    // time.
    sdo.Answer({static_cast<std::uint8_t>(toggle | 0x0E), 0, 0, 0, 0, 0, 0, 0});  // no bytes
    toggle ^= 0x10;
  }
  SdoClient client(0x100A, 0, 3, 40000, sdo.Exchange());
  std::string text;
  EXPECT_FALSE(client.UploadString(text));
  EXPECT_EQ(client.GetLastSdoResult(), kSdoProtocolError);
  EXPECT_EQ(sdo.requests.size(), 1u + SdoClient::kUnsizedSegmentCap);
}

// Node 2 writes 9 to 0x4606 with 0x23, a sized four-byte download; the index goes low byte first.
// SetupRequest then aims the client at 0x5FFF of node 10 (COB-ID 0x60A). The first unsized
// download 0x22 there is confirmed, and the second is aborted.
TEST_F(SdoClientTest, DownloadsSendTheirCommandAndValue) {
  sdo.Answer({0x60, 0x06, 0x46, 0x00, 0, 0, 0, 0});
  sdo.Answer({0x60, 0xFF, 0x5F, 0x00, 0, 0, 0, 0});
  sdo.Answer({0x80, 0xFF, 0x5F, 0x00, 0x30, 0x00, 0x09, 0x06});
  SdoClient client(0x4606, 0, 2, 25000, sdo.Exchange());
  EXPECT_TRUE(client.DownloadSized(9));
  client.SetupRequest(0x5FFF, 0, 10);
  EXPECT_TRUE(client.DownloadUnsized(7));
  EXPECT_FALSE(client.DownloadUnsized(3));
  ASSERT_EQ(sdo.requests.size(), 3u);
  EXPECT_THAT(sdo.requests[0].bytes, ElementsAre(0x23, 0x06, 0x46, 0x00, 9, 0, 0, 0));
  EXPECT_EQ(sdo.requests[0].cobId, 0x602);
  EXPECT_THAT(sdo.requests[1].bytes, ElementsAre(0x22, 0xFF, 0x5F, 0x00, 7, 0, 0, 0));
  EXPECT_EQ(sdo.requests[1].cobId, 0x60A);
  EXPECT_EQ(sdo.requests[2].length, 8);
}

// A request line is 'C', the request bytes in upper-case hex, two more digits and '\r'; lengths 3
// and 9 give an empty line. An answer needs 'B' and exactly 16 hex digits.
TEST(SdoSerialFrameTest, EveryFieldHasTwoUpperCaseDigits) {
  const std::uint8_t request[8] = {0x23, 0x06, 0x46, 0x00, 0x09, 0x01, 0x02, 0x0A};
  struct Case {
    std::uint8_t length;
    const char* line;
  };
  for (const Case& c : {Case{4, "C2306460091\r"}, Case{5, "C230646000988\r"},
                        Case{6, "C23064600090187\r"}, Case{7, "C2306460009010285\r"},
                        Case{8, "C230646000901020A7B\r"}, Case{3, ""}, Case{9, ""}}) {
    EXPECT_EQ(SerialSdoRequestLine(request, c.length), c.line) << int{c.length};
  }
  std::uint8_t answer[8] = {};
  EXPECT_TRUE(ParseSerialSdoAnswerLine("B4300100092010200", answer));
  EXPECT_THAT(answer, ElementsAre(0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00));
  EXPECT_FALSE(ParseSerialSdoAnswerLine("B43001000920102", answer));
  EXPECT_FALSE(ParseSerialSdoAnswerLine("A4300100092010200", answer));
  EXPECT_FALSE(ParseSerialSdoAnswerLine("B43001000920102G0", answer));
}

// A serial device that answers from a script, or with endless noise.
class ScriptedSerialDevice final : public SdoSerialDevice {
 public:
  bool Write(std::string_view text) override {
    written.emplace_back(text);
    return writable;
  }
  // Scripted lines come first, then endless echo lines while noise is set. The deadline is
  // ignored, so only the client can end a noisy read.
  bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) override {
    ++reads;
    if (!lines.empty()) {
      line = lines.front();
      lines.pop_front();
      return true;
    }
    if (noise) {
      line = "C40001000B0";  // the device's echo of a request, never an answer
      return true;
    }
    (void)deadline;
    return false;
  }

  std::vector<std::string> written;
  std::deque<std::string> lines;
  bool writable = true;
  bool noise = false;
  int reads = 0;
};

// Node 0 goes over the serial device. With no device attached, the upload fails at once and the
// library exchange is never called. With a device, the echo line is skipped, and a successful
// answer leaves the last result 0 rather than kLibraryOk.
TEST_F(SdoClientTest, NodeNumbersBelowOneGoOverTheSerialDevice) {
  SdoClient client(0x1000, 0, 0, 20000, sdo.Exchange());
  std::uint32_t value = 0;
  // Without a device: at once, and without the library.
  EXPECT_FALSE(client.UploadLong(value));
  EXPECT_EQ(client.GetLastSdoResult(), kSdoNoSerialAnswer);
  EXPECT_TRUE(sdo.requests.empty());

  ScriptedSerialDevice device;
  device.lines = {"C40001000B0", "B4300100092010200"};
  client.AttachSerialDevice(&device);
  EXPECT_TRUE(client.UploadLong(value));
  EXPECT_EQ(value, 0x00020192u);
  EXPECT_EQ(client.GetLastSdoResult(), 0u);
  EXPECT_THAT(device.written, ElementsAre("C40001000B0\r"));
  EXPECT_TRUE(sdo.requests.empty());

  // A failed write, then silence: each fails with the serial result.
  device.writable = false;
  EXPECT_FALSE(client.DownloadSized(1));
  EXPECT_EQ(client.GetLastSdoResult(), kSdoNoSerialAnswer);
  device.writable = true;
  EXPECT_FALSE(client.DownloadSized(1));
  EXPECT_EQ(client.GetLastSdoResult(), kSdoNoSerialAnswer);
}

// Lines that never are the answer end at the client's time-out.
TEST_F(SdoClientTest, ReadingSerialLinesEndsAtTheTimeOut) {
  ScriptedSerialDevice device;
  device.noise = true;
  SdoClient client(0x1000, 0, 0, 20000, sdo.Exchange());
  client.AttachSerialDevice(&device);
  std::uint8_t value = 0;
  // The noise never ends, so the upload can stop only at the client's time-out. More than one read
  // shows it kept reading past the first echo.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.UploadByte(value));
  EXPECT_EQ(client.GetLastSdoResult(), kSdoNoSerialAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_GT(device.reads, 1);
}

// Without a serial device a text upload of node 0 fails at once.
TEST_F(SdoClientTest, TextUploadForAnInvalidNodeFailsAtOnce) {
  // Unlike UploadLong, a text upload on node 0 without a device reports kSdoProtocolError.
  SdoClient client(0x100A, 0, 0, 20000, sdo.Exchange());
  std::string text;
  EXPECT_FALSE(client.UploadString(text));
  EXPECT_EQ(client.GetLastSdoResult(), kSdoProtocolError);
  EXPECT_TRUE(sdo.requests.empty());
}

}  // namespace
}  // namespace vantor::config
