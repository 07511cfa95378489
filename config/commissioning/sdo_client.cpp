/*
 * Carries single SDO exchanges in one 32-byte LinkoraSdoFrame that each SdoClient owns and reuses.
 * Upload and download methods fill its request bytes. Transfer sends it through the exchange
 * function, or as a hexadecimal text line to the attached serial device for node numbers below 1,
 * then checks that the answer names the requested object. The outcome stays in lastResult_, judged
 * by IsCorvelFailure. The error-box switch, its shower and the largest time used live in one
 * function-local static shared by every client. Serial exchanges of all clients run one at a time
 * under one mutex.
 */
#include "config/commissioning/sdo_client.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/byte_order.h"
#include "common/status_code.h"

namespace vantor::config {

namespace {

static_assert(sizeof(LinkoraSdoFrame) == 32);

// Command specifiers and bits of the frames this client sends and reads.
constexpr std::uint8_t kInitiateUpload = 0x40;
// Segment requests alternate 0x60 and 0x70 through kToggleBit.
constexpr std::uint8_t kUploadSegment = 0x60;
constexpr std::uint8_t kDownloadSized = 0x23;
constexpr std::uint8_t kDownloadUnsized = 0x22;
constexpr std::uint8_t kAbort = 0x80;
constexpr std::uint8_t kCommandMask = 0xE0;
constexpr std::uint8_t kExpeditedBit = 0x02;
constexpr std::uint8_t kSizeBit = 0x01;
constexpr std::uint8_t kToggleBit = 0x10;
constexpr std::uint8_t kLastSegmentBit = 0x01;
// Answers above 31 carry another command specifier than a segment answer, so they are refused.
constexpr std::uint8_t kHighestSegmentAnswer = 31;
constexpr std::uint8_t kShortUploadLength = 4;
constexpr std::uint8_t kFullLength = 8;
constexpr std::size_t kSegmentBytes = 7;
constexpr std::size_t kExpeditedBytes = 4;
constexpr std::uint16_t kRequestCobBase = 0x600;
constexpr std::uint16_t kAnswerCobBase = 0x580;

// Shared by every client for the whole run; largestTimeUsed only ever grows.
struct ErrorBoxState {
  bool enabled = false;
  SdoErrorBoxShower shower;
  std::uint32_t largestTimeUsed = 0;
};

ErrorBoxState& ErrorBox() {
  static ErrorBoxState state;
  return state;
}

// One lock for all clients keeps each serial request and its answer line together.
std::mutex& SerialSection() {
  static std::mutex section;
  return section;
}

// Index bytes 1 and 2 in little-endian order: bytes 0x40 0x0A 0x10 give 0x100A.
std::uint16_t ObjectIndex(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Callers check IsHexDigit first, so any other character never reaches here.
  return c - 'a' + 10;
}

void AppendWithin(std::string& text, const std::uint8_t* bytes, std::size_t count) {
  // For example, a text of 97 bytes with 7 offered takes only 2, and a full text takes none.
  const std::size_t room = SdoClient::kTextCapacity - std::min(text.size(), SdoClient::kTextCapacity);
  text.append(reinterpret_cast<const char*>(bytes), std::min(count, room));
}

}  // namespace

std::string SerialSdoRequestLine(const std::uint8_t (&request)[8], std::uint8_t length) {
  if (length < kShortUploadLength || length > kFullLength) return {};
  std::string line = "C";
  unsigned sum = 0;
  char digits[3];
  for (std::uint8_t i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", request[i]);
    line += digits;
    sum += request[i];
  }
  // For bytes 40 00 10 00 the sum is 0x50 and the checksum 0xB0, so the line is "C40001000B0\r".
  std::snprintf(digits, sizeof digits, "%02X", (0x100u - (sum & 0xFFu)) & 0xFFu);
  line += digits;
  line += '\r';
  return line;
}

bool ParseSerialSdoAnswerLine(std::string_view line, std::uint8_t (&answer)[8]) {
  // Needs "B" and sixteen hex digits; anything after the sixteenth digit is left unread.
  if (line.size() < 1 + 2 * sizeof answer || line[0] != 'B') return false;
  for (std::size_t i = 0; i < sizeof answer; ++i) {
    const char high = line[1 + 2 * i];
    const char low = line[2 + 2 * i];
    if (!IsHexDigit(high) || !IsHexDigit(low)) return false;
    answer[i] = static_cast<std::uint8_t>(HexValue(high) << 4 | HexValue(low));
  }
  return true;
}

void ResetSdoErrorBox(bool enabled) { ErrorBox().enabled = enabled; }
bool SdoErrorBoxEnabled() { return ErrorBox().enabled; }
void SetSdoErrorBoxShower(SdoErrorBoxShower shower) { ErrorBox().shower = std::move(shower); }
std::uint32_t LargestSdoTimeUsed() { return ErrorBox().largestTimeUsed; }

SdoClient::SdoClient(std::uint16_t index, std::uint8_t subindex, std::int8_t node,
                     std::uint32_t timeoutUs, SdoExchange exchange)
    : exchange_(std::move(exchange)) {
  // Defaults to an initiate upload with both lengths at eight, until an upload or download method
  // rewrites them.
  frame_.RequestData[0] = kInitiateUpload;
  frame_.RequestLength = kFullLength;
  frame_.ResponseLength = kFullLength;
  frame_.Timeout = timeoutUs;
  SetupRequest(index, subindex, node);
}

void SdoClient::SetupRequest(std::uint16_t index, std::uint8_t subindex, std::int8_t node) {
  index_ = index;
  subindex_ = subindex;
  node_ = node;
  // Node numbers below 1 send over the serial device from then on. The library's identifiers are
  // still computed, and node 5 gives 0x605 and 0x585.
  invalidNode_ = node < 1;
  frame_.RequestCobId = static_cast<std::uint16_t>(kRequestCobBase + node);
  frame_.ResponseCobId = static_cast<std::uint16_t>(kAnswerCobBase + node);
  AimRequest();
}

void SdoClient::AimRequest() {
  // Bytes 1 to 3 name the object. Segment requests zero them, so every method that follows re-aims
  // first.
  frame_.RequestData[1] = static_cast<std::uint8_t>(index_ & 0xFF);
  frame_.RequestData[2] = static_cast<std::uint8_t>(index_ >> 8);
  frame_.RequestData[3] = subindex_;
}

void SdoClient::Transfer() {
  // Clearing the answer first means a failed exchange cannot leave an earlier answer to be read as
  // this one.
  std::memset(frame_.ResponseData, 0, sizeof frame_.ResponseData);
  frame_.ResponseLength = 0;
  frame_.TimeUsed = 0;
  const auto started = std::chrono::steady_clock::now();
  if (invalidNode_) {
    TransferOverSerialDevice();
  } else {
    TransferOverLibrary();
  }
  const auto runTime = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  ErrorBoxState& box = ErrorBox();
  // TimeUsed is filled only by the exchange function; the serial path leaves it at 0.
  box.largestTimeUsed = std::max(box.largestTimeUsed, frame_.TimeUsed);
  const std::uint32_t returned = lastResult_;
  CheckAnswerObject();
  // The box shows the result as returned before the object check. lastResult_ is then restored so
  // callers still see the checked result.
  if (returned != lastResult_ || IsCorvelFailure(returned)) {
    const std::uint32_t kept = lastResult_;
    lastResult_ = returned;
    ShowTransferError(runTime.count());
    lastResult_ = kept;
  }
}

void SdoClient::TransferOverLibrary() {
  // Without an exchange function, the call fails with the same code as a silent serial device.
  lastResult_ = exchange_ ? exchange_(&frame_, sizeof frame_) : kSdoNoSerialAnswer;
}

void SdoClient::TransferOverSerialDevice() {
  if (serial_ == nullptr) {
    lastResult_ = kSdoNoSerialAnswer;
    return;
  }
  std::lock_guard lock(SerialSection());
  const std::string request = SerialSdoRequestLine(frame_.RequestData, frame_.RequestLength);
  if (request.empty() || !serial_->Write(request)) {
    lastResult_ = kSdoNoSerialAnswer;
    return;
  }
  // Lines other than the answer (echoes, noise) are read over, but only
  // until the client's time-out has passed.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(frame_.Timeout);
  std::string line;
  do {
    if (!serial_->ReadLine(line, deadline)) {
      lastResult_ = kSdoNoSerialAnswer;
      return;
    }
    // Lines not starting with "B", such as echoes or noise, are skipped.
    if (!line.empty() && line[0] == 'B') break;
    if (std::chrono::steady_clock::now() >= deadline) {
      lastResult_ = kSdoNoSerialAnswer;
      return;
    }
  } while (true);
  std::uint8_t answer[8] = {};
  if (!ParseSerialSdoAnswerLine(line, answer)) {
    lastResult_ = kSdoNoSerialAnswer;
    return;
  }
  // A parsed line always counts as an eight-byte answer with result 0.
  std::memcpy(frame_.ResponseData, answer, sizeof answer);
  frame_.ResponseLength = kFullLength;
  lastResult_ = 0;
}

// An answer for another object fails the transfer although the library
// reported success: taking it as a success would hand the caller the other
// object's value as this object's. The error box shows the library's own
// result, as for any other failed transfer.
void SdoClient::CheckAnswerObject() {
  // A failure already reported keeps its own code.
  if (IsCorvelFailure(lastResult_)) return;
  // A segment answer has data where the others have the object.
  if ((frame_.RequestData[0] & kCommandMask) == kUploadSegment) return;
  // Compares index and sub-index (bytes 1 to 3) of answer and request.
  const bool sameObject = ObjectIndex(frame_.ResponseData) == ObjectIndex(frame_.RequestData) &&
                          frame_.ResponseData[3] == frame_.RequestData[3];
  if (!sameObject) lastResult_ = kSdoProtocolError;
}

void SdoClient::ShowTransferError(std::int64_t runTimeMs) const {
  const ErrorBoxState& box = ErrorBox();
  // Nothing is shown unless the box is switched on and a shower is installed.
  if (!box.enabled || !box.shower) return;
  const std::uint8_t* request = frame_.RequestData;
  const std::uint8_t* answer = frame_.ResponseData;
  char text[1024];
  std::snprintf(text, sizeof text,
                "!!! SDO-Uebertragungsfehler !!!\ncpctl_ComViaSdo: 0x%8X\nTransmitID: 0x%X\n"
                "ReceiveID: 0x%X\nTransmitLeng: %d\nTransmit: 0x%X 0x%4X 0x%2X Data "
                "0x%2X%2X%2X%2X Receive: 0x%4X 0x%2X Data 0x%2X%2X%2X%2X\nTimeout: %d\n"
                "MaxElapsedTime: %d mikros\nElapsedTime: %d mikros\nLaufzeit der Funktion: %d "
                "ms\n\n\n",
                lastResult_, unsigned{frame_.RequestCobId}, unsigned{frame_.ResponseCobId},
                int{frame_.RequestLength}, unsigned{request[0]}, unsigned{ObjectIndex(request)},
                unsigned{request[3]}, unsigned{request[4]}, unsigned{request[5]},
                unsigned{request[6]}, unsigned{request[7]}, unsigned{ObjectIndex(answer)},
                unsigned{answer[3]}, unsigned{answer[4]}, unsigned{answer[5]}, unsigned{answer[6]},
                unsigned{answer[7]}, static_cast<int>(frame_.Timeout),
                static_cast<int>(box.largestTimeUsed), static_cast<int>(frame_.TimeUsed),
                static_cast<int>(runTimeMs));
  box.shower(text, "Fehler bei der SDO-Übertragung in PIVEX");
}

bool SdoClient::AnswerIsAbort() const { return frame_.ResponseData[0] == kAbort; }

void SdoClient::PrepareInitiateUpload() {
  AimRequest();
  frame_.RequestData[0] = kInitiateUpload;
  // Clears data bytes 4 to 7 left over from an earlier download or segment request.
  std::memset(frame_.RequestData + 4, 0, 4);
}

bool SdoClient::UploadValue(std::uint32_t& value, std::size_t size) {
  PrepareInitiateUpload();
  const auto take = [&] {
    // A byte upload takes byte 4 alone; a long takes bytes 4 to 7 little-endian. The value is
    // taken even when the transfer fails.
    value = size == 1 ? frame_.ResponseData[4]
                      : common::LoadLittleEndian<std::uint32_t>(frame_.ResponseData + 4);
  };
  frame_.RequestLength = kShortUploadLength;
  Transfer();
  take();
  const bool timedOut = lastResult_ == common::kKernelCanMessageTimeout;
  // Only a time-out or an abort answer earns the eight-byte retry; any other failure ends here.
  if (IsCorvelFailure(lastResult_) && !timedOut) return false;
  if (!timedOut && !AnswerIsAbort()) return true;
  // Some nodes want the whole frame: once more with all eight bytes.
  frame_.RequestLength = kFullLength;
  Transfer();
  take();
  return !IsCorvelFailure(lastResult_) && !AnswerIsAbort();
}

bool SdoClient::UploadByte(std::uint8_t& value) {
  std::uint32_t wide = 0;
  const bool ok = UploadValue(wide, 1);
  value = static_cast<std::uint8_t>(wide);
  return ok;
}

bool SdoClient::UploadLong(std::uint32_t& value) { return UploadValue(value, 4); }

bool SdoClient::UploadString(std::string& text) {
  text.clear();
  // Text uploads run only through the library; a serial node number is refused before any
  // exchange.
  if (invalidNode_) {
    lastResult_ = kSdoProtocolError;
    return false;
  }
  PrepareInitiateUpload();
  frame_.RequestLength = kFullLength;
  Transfer();
  if (IsCorvelFailure(lastResult_)) return false;
  const std::uint8_t command = frame_.ResponseData[0];
  if ((command & kCommandMask) != kInitiateUpload) {
    lastResult_ = kSdoProtocolError;
    return false;
  }
  bool ok = true;
  if ((command & kExpeditedBit) != 0) {
    // With the size bit set, bits 2 and 3 count the unused bytes: 0x4F leaves 1 byte and 0x43
    // keeps all 4.
    const std::size_t unused = (command & kSizeBit) != 0 ? (command >> 2) & 0x03 : 0;
    AppendWithin(text, frame_.ResponseData + 4, kExpeditedBytes - unused);
  } else {
    const bool sized = (command & kSizeBit) != 0;
    // Bytes 4 to 7 of a segmented initiate answer hold the announced length; it is only used when
    // the size bit is set.
    ok = UploadSegments(text, common::LoadLittleEndian<std::uint32_t>(frame_.ResponseData + 4),
                        sized);
    // Restores the object bytes that segment requests overwrote.
    AimRequest();
  }
  // The text ends at its first zero byte, as a caller's buffer would.
  text.resize(std::min(text.size(), text.find('\0')));
  return ok;
}

bool SdoClient::UploadSegments(std::string& text, std::uint32_t remaining, bool sized) {
  std::uint8_t request = kUploadSegment;
  for (std::size_t segment = 0; segment < kUnsizedSegmentCap; ++segment) {
    frame_.RequestData[0] = request;
    std::memset(frame_.RequestData + 1, 0, 7);
    frame_.RequestLength = kFullLength;
    Transfer();
    if (IsCorvelFailure(lastResult_)) return false;
    const std::uint8_t answer = frame_.ResponseData[0];
    if (answer > kHighestSegmentAnswer || (answer & kToggleBit) != (request & kToggleBit)) {
      lastResult_ = kSdoProtocolError;
      return false;
    }
    // Bits 1 to 3 count unused bytes: answer 0x0B keeps 2 bytes and, with bit 0 set, ends the
    // text.
    const std::size_t count = kSegmentBytes - ((answer >> 1) & 0x07);
    AppendWithin(text, frame_.ResponseData + 1, count);
    // Clamped at zero, so a node that sends more than it announced cannot wrap the count.
    remaining -= static_cast<std::uint32_t>(std::min<std::size_t>(count, remaining));
    // A sized upload also ends when the announced bytes have all arrived, even without the
    // last-segment bit.
    if ((answer & kLastSegmentBit) != 0 || (sized && remaining == 0)) return true;
    // Flips the toggle: 0x60 becomes 0x70 and 0x70 becomes 0x60.
    request = static_cast<std::uint8_t>((~request & kToggleBit) | kUploadSegment);
  }
  // A node that never ends its text is not read for ever.
  lastResult_ = kSdoProtocolError;
  return false;
}

bool SdoClient::Download(std::uint8_t command, std::uint32_t value) {
  AimRequest();
  frame_.RequestData[0] = command;
  // The value is stored little-endian in bytes 4 to 7, after the object bytes set by AimRequest.
  common::StoreLittleEndian(frame_.RequestData + 4, value);
  frame_.RequestLength = kFullLength;
  Transfer();
  return !IsCorvelFailure(lastResult_) && !AnswerIsAbort();
}

// Command 0x23 announces four data bytes; 0x22 leaves the size unstated. Both send the full 32-bit
// value.
bool SdoClient::DownloadSized(std::uint32_t value) { return Download(kDownloadSized, value); }
bool SdoClient::DownloadUnsized(std::uint32_t value) { return Download(kDownloadUnsized, value); }

}  // namespace vantor::config
