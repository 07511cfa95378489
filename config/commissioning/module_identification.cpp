/*
 * Turns a node's device type, plus the objects uploaded from it so far, into either a module kind
 * or the next object to upload. IdentifyModule splits the device type into its low and high 16
 * bits and passes I/O and drive profiles to their helpers. Each helper looks up earlier answers
 * with Find and returns Ask for the first object it still lacks. The caller must upload that
 * object, append it and call again until `next` is empty. A failed upload gives kUnknownModule
 * rather than a second Ask, so no object is asked for twice. ModuleKindText and ScanLine turn the
 * kind into the scan's line.
 */
#include "config/commissioning/module_identification.h"

#include <array>
#include <cstdio>

namespace vantor::config {

namespace {

constexpr std::uint16_t kProfileIo = 0x191;
constexpr std::uint16_t kProfileDrive = 0x192;
constexpr std::uint16_t kIoWithCodes = 3;
constexpr std::uint16_t kIoNamed = 7;

// The width decides which field of the UploadedObject holds the answer: `value` for byte and long
// uploads, `text` for text uploads.
constexpr ObjectRequest kSafetyCode{0x2108, 0, UploadWidth::kLong};
constexpr ObjectRequest kModuleTypeCode{0x2002, 4, UploadWidth::kLong};
constexpr ObjectRequest kSoftwareVersion{0x100A, 0, UploadWidth::kText};
constexpr ObjectRequest kPowerStage{0x6510, 10, UploadWidth::kByte};
constexpr ObjectRequest kDeviceName{0x1008, 0, UploadWidth::kText};

constexpr std::uint32_t kSafetyModuleCode = 0x4E6D0;
constexpr std::uint32_t kCode1234 = 0x34333231;  // "1234" in little-endian order
constexpr std::uint32_t kCode5678 = 0x38373635;  // "5678"

// Returns the first upload whose request equals `object` in index, sub-index and width. The same
// object read with another width does not match.
const UploadedObject* Find(std::span<const UploadedObject> uploads, const ObjectRequest& object) {
  for (const UploadedObject& upload : uploads) {
    if (upload.object == object) return &upload;
  }
  return nullptr;
}

// `kind` is only a filler here, because callers read it only when `next` is empty.
IdentificationStep Ask(const ObjectRequest& object) { return {object, kUnknownModule}; }
IdentificationStep Is(ModuleKind kind) { return {std::nullopt, kind}; }

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The drive's firmware text, searched in this order; the first match wins.
IdentificationStep IdentifyDrive(std::span<const UploadedObject> uploads) {
  const UploadedObject* version = Find(uploads, kSoftwareVersion);
  if (version == nullptr) return Ask(kSoftwareVersion);
  // A failed read decides the module as unknown instead of asking again.
  if (!version->ok) return Is(kUnknownModule);
  const std::string_view text = version->text;
  if (Contains(text, "HRX")) return Is(8);
  // This full release is matched before the shorter "01.41.00" in the list below: with "PWK" in
  // the text it gives 6, without it gives 8.
  if (Contains(text, "01.41.00.01")) return Is(Contains(text, "PWK") ? 6 : 8);
  if (Contains(text, "ZEB22/ZEB44")) {
    const UploadedObject* stage = Find(uploads, kPowerStage);
    // The power stage is uploaded only for this family; other firmware texts never cost that read.
    if (stage == nullptr) return Ask(kPowerStage);
    if (!stage->ok) return Is(kUnknownModule);
    const bool k905 = Contains(text, "K905");
    // A stage of 0 gives 10 (11 with "K905"); any other value gives 12 (13 with "K905"), so
    // "ZEB22/ZEB44 K905" with stage 2 gives 13.
    if (stage->value == 0) return Is(k905 ? 11 : 10);
    return Is(k905 ? 13 : 12);
  }
  // "K905" outside the ZEB family lands here, after that branch has had its chance.
  if (Contains(text, "K905") || Contains(text, "01.60.")) return Is(7);
  if (Contains(text, "v6.3")) return Is(5);
  if (Contains(text, "K903")) return Is(6);
  // These releases are tried only after every marker above has failed; any one of them gives 6.
  for (const char* release : {"01.20.01", "01.32.00", "01.41.00", "01.51.00", "01.52.00",
                              "01.53.00", "01.54.00", "01.55.00"}) {
    if (Contains(text, release)) return Is(6);
  }
  return Is(kUnknownModule);
}

IdentificationStep ByModuleTypeCode(std::span<const UploadedObject> uploads, std::uint32_t code,
                                    ModuleKind kind) {
  const UploadedObject* typeCode = Find(uploads, kModuleTypeCode);
  if (typeCode == nullptr) return Ask(kModuleTypeCode);
  // A failed upload and a code other than `code` both give kUnknownModule.
  return Is(typeCode->ok && typeCode->value == code ? kind : kUnknownModule);
}

IdentificationStep IdentifyIoModule(std::uint16_t additional,
                                    std::span<const UploadedObject> uploads) {
  // The safety code is read first. Only when it does not match is the module type code uploaded as
  // a second object.
  if (additional == kIoWithCodes) {
    const UploadedObject* safety = Find(uploads, kSafetyCode);
    if (safety == nullptr) return Ask(kSafetyCode);
    // A module without the safety code reads as 0 and goes on.
    if (safety->ok && safety->value == kSafetyModuleCode) return Is(1);
    return ByModuleTypeCode(uploads, kCode1234, 3);
  }
  if (additional == kIoNamed) {
    const UploadedObject* version = Find(uploads, kSoftwareVersion);
    if (version == nullptr) return Ask(kSoftwareVersion);
    if (!version->ok) return Is(kUnknownModule);
    // The whole text must equal "JG" here, unlike the substring tests elsewhere.
    if (version->text == "JG") return Is(2);
    return ByModuleTypeCode(uploads, kCode5678, 4);
  }
  // Other additional values end without any upload.
  return Is(kUnknownModule);
}

}  // namespace

IdentificationStep IdentifyModule(int node, std::uint32_t deviceType,
                                  std::span<const UploadedObject> uploads) {
  // For example, 0x00030191 gives profile 0x191 and additional 3, which leads to the safety-code
  // path.
  const auto profile = static_cast<std::uint16_t>(deviceType & 0xFFFF);
  const auto additional = static_cast<std::uint16_t>(deviceType >> 16);
  if (profile == kProfileIo) return IdentifyIoModule(additional, uploads);
  if (profile == kProfileDrive) return IdentifyDrive(uploads);
  // A device type of 0 leads to the device-name read only at node kHandwheelGatewayNode (65); at
  // any other node it ends as unknown.
  if (deviceType == 0 && node == kHandwheelGatewayNode) {
    const UploadedObject* name = Find(uploads, kDeviceName);
    if (name == nullptr) return Ask(kDeviceName);
    return Is(name->ok && Contains(name->text, "UNIGATE ICCO-SC") ? 14 : kUnknownModule);
  }
  return Is(kUnknownModule);
}

std::string_view ModuleKindText(ModuleKind kind) {
  // Indexed by kind. Entries 0 and 9 are empty, so both print as unknown in ScanLine.
  static constexpr std::array<std::string_view, 15> kTexts = {
      "",
      "Vantor Safety Module - Lumo5",
      "Vantor Input/Ouput Module",
      "Vantor Input/Ouput Module - Kelso 16/16   ",
      "Vantor Input/Ouput Module - Kelso 8/12-4/1",
      "Vantor DC Servo Drive - PWK5090 with K902",
      "Vantor DC Servo Drive - PWK5090/ZEB11 with K903",
      "Vantor DC Servo Drive - PWK5090/ZEB11 with K905",
      "Vantor Position Module - HRX37 with K903",
      "",
      "Vantor AC Servo Drive - ZEB22 with K903",
      "Vantor AC Servo Drive - ZEB22 with K905",
      "Vantor AC Servo Drive - ZEB44 with K903",
      "Vantor AC Servo Drive - ZEB44 with K905",
      "Vantor Handwheel - WPN23",
  };
  // Negative and too-large kinds give "" instead of reading past the table.
  if (kind < 0 || static_cast<std::size_t>(kind) >= kTexts.size()) return "";
  return kTexts[static_cast<std::size_t>(kind)];
}

std::string ScanLine(int node, ModuleKind kind, const std::optional<std::string>& version) {
  char head[32];
  // The node is right-aligned in three places: node 5 gives "Node_CanID =   5 - ".
  std::snprintf(head, sizeof head, "Node_CanID = %3d - ", node);
  std::string line = head;
  // An unknown kind drops the version even when one was read.
  if (ModuleKindText(kind).empty()) return line + "Unknown Can Modul";
  line += ModuleKindText(kind);
  if (version) line += " - Version: " + *version;
  return line;
}

}  // namespace vantor::config
