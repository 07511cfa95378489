// Recognising our modules from their CANopen identity during a bus scan.
// Identification is a pure function of what the node has answered so far:
// it either names the module kind or the next object to upload, so that
// uploads run in their order and only where a branch asks for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantor::config {

// 0 is "Unknown Can Modul"; 9 is never produced.
using ModuleKind = int;
inline constexpr ModuleKind kUnknownModule = 0;
// The node number reserved for the handwheel gateway.
inline constexpr int kHandwheelGatewayNode = 65;

enum class UploadWidth : std::uint8_t { kByte, kLong, kText };

struct ObjectRequest {
  std::uint16_t index = 0;
  std::uint8_t subindex = 0;
  UploadWidth width = UploadWidth::kLong;
  friend bool operator==(const ObjectRequest&, const ObjectRequest&) = default;
};

struct UploadedObject {
  ObjectRequest object;
  bool ok = false;
  std::uint32_t value = 0;  // byte and 32-bit uploads
  std::string text;         // text uploads
};

struct IdentificationStep {
  std::optional<ObjectRequest> next;  // upload this, then ask again
  ModuleKind kind = kUnknownModule;   // valid when `next` is empty
};

// `deviceType` is the node's 0x1000; `uploads` what was read since, in order.
IdentificationStep IdentifyModule(int node, std::uint32_t deviceType,
                                  std::span<const UploadedObject> uploads);

// The kind's text ("" for kinds without one).
std::string_view ModuleKindText(ModuleKind kind);

// "Node_CanID = %3d - " with the kind's text and, for a known kind whose
// software version was read, " - Version: " and the version.
std::string ScanLine(int node, ModuleKind kind, const std::optional<std::string>& version);

}  // namespace vantor::config
