// Single SDO transfers with one node, for the bus scan, the SDO dialog and
// the converter pages: expedited uploads of a byte or a 32-bit value, the
// upload of a text (expedited or segmented) and expedited downloads. Each
// exchange is one request frame and one answer frame, passed through the
// library's cpctl_ComViaSdo for nodes 1 ... 127, or written as a text line
// to a serial device for node numbers below 1.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "interface/include/linkora.h"

namespace vantor::config {

// Results of the client's own (the library's codes come as they are).
inline constexpr std::uint32_t kSdoNoSerialAnswer = 0xC0000001;
inline constexpr std::uint32_t kSdoProtocolError = 0xC0000002;

// The configuration program counts a result as a failure when its low 16
// bits are not 0.
constexpr bool IsCorvelFailure(std::uint32_t code) { return (code & 0xFFFFu) != 0; }

// What the client passes each request frame to: cpctl_ComViaSdo, or a
// stand-in in tests.
using SdoExchange = std::function<LinkoraStatus(LinkoraSdoFrame* frame, std::uint32_t size)>;

// A serial device for the client's serial form: lines out, lines in. A read
// waits no longer than `deadline` and gives false when nothing came.
class SdoSerialDevice {
 public:
  virtual ~SdoSerialDevice() = default;
  virtual bool Write(std::string_view text) = 0;
  // One line up to (without) its carriage return.
  virtual bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) = 0;
};

// The serial request line for the first `length` (4 ... 8) request bytes:
// "C", each byte and the checksum (two's complement of the low byte of
// their sum) as two upper-case hexadecimal digits, then "\r". Lengths
// outside 4 ... 8 give an empty text.
std::string SerialSdoRequestLine(const std::uint8_t (&request)[8], std::uint8_t length);
// Reads a "B" answer line into its eight bytes; false for any other line.
bool ParseSerialSdoAnswerLine(std::string_view line, std::uint8_t (&answer)[8]);

// Texts of the client's failure boxes: shown only while switched on, and
// only through the shower the program installs (none in tests unless set).
using SdoErrorBoxShower = std::function<void(const std::string& text, const std::string& title)>;
void ResetSdoErrorBox(bool enabled);
bool SdoErrorBoxEnabled();
void SetSdoErrorBoxShower(SdoErrorBoxShower shower);
// The largest time used (microseconds) of any transfer of the program run.
std::uint32_t LargestSdoTimeUsed();

class SdoClient {
 public:
  // Most bytes UploadString keeps (a terminator follows them).
  static constexpr std::size_t kTextCapacity = 99;
  // Segments an upload without indicated size reads before it gives up.
  static constexpr std::size_t kUnsizedSegmentCap = 147;

  SdoClient(std::uint16_t index, std::uint8_t subindex, std::int8_t node, std::uint32_t timeoutUs,
            SdoExchange exchange = &cpctl_ComViaSdo);
  virtual ~SdoClient() = default;
  SdoClient(const SdoClient&) = delete;
  SdoClient& operator=(const SdoClient&) = delete;

  // Aims the client at another node and object.
  void SetupRequest(std::uint16_t index, std::uint8_t subindex, std::int8_t node);
  // The serial device of node numbers below 1; none at construction.
  void AttachSerialDevice(SdoSerialDevice* device) { serial_ = device; }

  // One request/answer exchange; sets the last result.
  virtual void Transfer();

  bool UploadByte(std::uint8_t& value);
  bool UploadLong(std::uint32_t& value);
  // At most kTextCapacity bytes of the object's text; a longer text is cut.
  bool UploadString(std::string& text);
  bool DownloadSized(std::uint32_t value);
  bool DownloadUnsized(std::uint32_t value);

  std::uint32_t GetLastSdoResult() const { return lastResult_; }
  const LinkoraSdoFrame& Frame() const { return frame_; }

 private:
  void TransferOverLibrary();
  void TransferOverSerialDevice();
  // The answer's index and sub-index against the request's, for every
  // answer that carries them (segment answers carry data there).
  void CheckAnswerObject();
  void ShowTransferError(std::int64_t runTimeMs) const;
  bool UploadValue(std::uint32_t& value, std::size_t size);
  bool Download(std::uint8_t command, std::uint32_t value);
  bool UploadSegments(std::string& text, std::uint32_t remaining, bool sized);
  bool AnswerIsAbort() const;
  void AimRequest();
  void PrepareInitiateUpload();

  LinkoraSdoFrame frame_{};
  std::uint32_t lastResult_ = 0;
  std::uint16_t index_ = 0;
  std::uint8_t subindex_ = 0;
  std::int8_t node_ = 0;
  bool invalidNode_ = false;
  SdoExchange exchange_;
  SdoSerialDevice* serial_ = nullptr;
};

}  // namespace vantor::config
