/*
 * Checks module identification as a sequence of uploads. IdentifyModule gets the node, the device
 * type and the uploads so far and returns either the next object to read or the final kind. The
 * Identify helper runs that loop against a table of answers and records which objects were asked
 * for, so every case checks both the kind and that no needless object is read. The last test
 * checks the formatted scan line for a node, a kind and an optional version text.
 */
#include "config/commissioning/module_identification.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantor::config {
namespace {

// What a node answers: numbers and texts by object; a missing object fails.
struct NodeAnswers {
  // Keys are (index, subindex); a key present in neither map makes that upload fail.
  std::map<std::pair<int, int>, std::uint32_t> values;
  std::map<std::pair<int, int>, std::string> texts;
};

// asked lists the objects in the order IdentifyModule requested them.
struct Identified {
  ModuleKind kind = kUnknownModule;
  std::vector<std::pair<int, int>> asked;
};

// An empty next ends the loop with the kind. Otherwise the requested object is looked up in the
// texts or the values by its width, its ok flag is set by whether it was found, and it is appended
// so the next call sees every result so far.
Identified Identify(int node, std::uint32_t deviceType, const NodeAnswers& answers) {
  Identified result;
  std::vector<UploadedObject> uploads;
  // Ten steps bound the loop, so a sequence that never ends fails the test instead of hanging it.
  for (int step = 0; step < 10; ++step) {
    const IdentificationStep next = IdentifyModule(node, deviceType, uploads);
    if (!next.next) {
      result.kind = next.kind;
      return result;
    }
    const std::pair<int, int> key{next.next->index, next.next->subindex};
    result.asked.push_back(key);
    // Starts as failed with value 0 and no text, and is filled only when the answer exists.
    UploadedObject upload{*next.next, false, 0, {}};
    if (next.next->width == UploadWidth::kText) {
      const auto found = answers.texts.find(key);
      upload.ok = found != answers.texts.end();
      if (upload.ok) upload.text = found->second;
    } else {
      const auto found = answers.values.find(key);
      upload.ok = found != answers.values.end();
      if (upload.ok) upload.value = found->second;
    }
    uploads.push_back(upload);
  }
  ADD_FAILURE() << "identification does not end";
  return result;
}

using Asked = std::vector<std::pair<int, int>>;
const std::pair<int, int> kSafety{0x2108, 0};
const std::pair<int, int> kTypeCode{0x2002, 4};
const std::pair<int, int> kVersion{0x100A, 0};
const std::pair<int, int> kStage{0x6510, 10};
const std::pair<int, int> kName{0x1008, 0};

// A node with numeric answers only.
NodeAnswers Values(std::map<std::pair<int, int>, std::uint32_t> values) { return {values, {}}; }
// A node with one text answer, optionally with numeric ones.
NodeAnswers Text(std::pair<int, int> key, std::string text,
                 std::map<std::pair<int, int>, std::uint32_t> values = {}) {
  return {values, {{key, text}}};
}

TEST(ModuleIdentificationTest, EveryBranchUploadsOnlyWhatItNeeds) {
  struct Case {
    const char* name;
    int node;
    std::uint32_t deviceType;
    NodeAnswers answers;
    ModuleKind kind;
    Asked asked;
  };
  // With 0x00030191 the safety object is read first and a type code only if it does not give kind
  // 1. With 0x00070191 the version text comes first and its absence ends at 0 without the type
  // code. For 0x00020192 the stage object is read only for ZEB22/ZEB44 texts. "HRX37 ZEB22/ZEB44"
  // gives 8 without it, so HRX is matched first. Device type 0 reads the name only at node 65, not
  // at 64.
  const std::vector<Case> cases = {
      {"safety module", 10, 0x00030191, Values({{kSafety, 0x4E6D0}}), 1, {kSafety}},
      {"16/16 without safety code", 11, 0x00030191, Values({{kTypeCode, 0x34333231}}), 3,
       {kSafety, kTypeCode}},
      {"16/16 with another safety code", 11, 0x00030191,
       Values({{kSafety, 7}, {kTypeCode, 0x34333231}}), 3, {kSafety, kTypeCode}},
      {"additional 3, other code", 12, 0x00030191, Values({{kTypeCode, 0x38373635}}), 0,
       {kSafety, kTypeCode}},
      {"additional 3, no codes", 12, 0x00030191, {}, 0, {kSafety, kTypeCode}},
      {"named module", 13, 0x00070191, Text(kVersion, "JG"), 2, {kVersion}},
      {"8/12 module", 14, 0x00070191, Text(kVersion, "JG2", {{kTypeCode, 0x38373635}}), 4,
       {kVersion, kTypeCode}},
      {"additional 7, the 16/16 code", 14, 0x00070191,
       Text(kVersion, "X", {{kTypeCode, 0x34333231}}), 0, {kVersion, kTypeCode}},
      {"additional 7, no version", 14, 0x00070191, Values({{kTypeCode, 0x38373635}}), 0,
       {kVersion}},
      {"other additional information", 15, 0x00050191, {}, 0, {}},
      {"HRX before ZEB22/ZEB44", 1, 0x00020192, Text(kVersion, "HRX37 ZEB22/ZEB44"), 8,
       {kVersion}},
      {"01.41.00.01 with PWK", 1, 0x00020192, Text(kVersion, "PWK 01.41.00.01"), 6, {kVersion}},
      {"01.41.00.01 without PWK", 1, 0x00020192, Text(kVersion, "01.41.00.01"), 8, {kVersion}},
      {"ZEB22 with K903", 2, 0x00020192, Text(kVersion, "ZEB22/ZEB44 K903", {{kStage, 0}}), 10,
       {kVersion, kStage}},
      {"ZEB22 with K905", 2, 0x00020192, Text(kVersion, "ZEB22/ZEB44 K905", {{kStage, 0}}), 11,
       {kVersion, kStage}},
      {"ZEB44 with K903", 2, 0x00020192, Text(kVersion, "ZEB22/ZEB44", {{kStage, 1}}), 12,
       {kVersion, kStage}},
      {"ZEB44 with K905", 2, 0x00020192, Text(kVersion, "ZEB22/ZEB44 K905", {{kStage, 2}}), 13,
       {kVersion, kStage}},
      {"power stage unreadable", 2, 0x00020192, Text(kVersion, "ZEB22/ZEB44 K905"), 0,
       {kVersion, kStage}},
      {"K905", 3, 0x00020192, Text(kVersion, "ZEB11 K905"), 7, {kVersion}},
      {"01.60.", 3, 0x00020192, Text(kVersion, "fw 01.60.03"), 7, {kVersion}},
      {"v6.3", 4, 0x00020192, Text(kVersion, "PWK v6.3"), 5, {kVersion}},
      {"K903", 5, 0x00020192, Text(kVersion, "K903"), 6, {kVersion}},
      {"an old release", 5, 0x00020192, Text(kVersion, "fw 01.53.00"), 6, {kVersion}},
      {"unknown firmware", 6, 0x00020192, Text(kVersion, "01.99.00"), 0, {kVersion}},
      {"drive without version", 6, 0x00020192, {}, 0, {kVersion}},
      {"gateway", 65, 0, Text(kName, "UNIGATE ICCO-SC handwheel gateway"), 14, {kName}},
      {"another gateway at 65", 65, 0, Text(kName, "ICCO gateway"), 0, {kName}},
      {"gateway without name", 65, 0, {}, 0, {kName}},
      {"device type 0 elsewhere", 64, 0, Text(kName, "UNIGATE ICCO-SC"), 0, {}},
      {"another profile", 7, 0x00000195, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Identified identified = Identify(c.node, c.deviceType, c.answers);
    EXPECT_EQ(identified.kind, c.kind);
    EXPECT_EQ(identified.asked, c.asked);
  }
}

TEST(ModuleIdentificationTest, ScanLinesNameTheKindAndItsVersion) {
  // The node is right-aligned in three places, as "  1", " 10" and "127", and the version follows
  // " - Version: " only when one is given.
  EXPECT_EQ(ScanLine(1, 7, std::string("ZEB11 K905 01.60.03 servo")),
            "Node_CanID =   1 - Vantor DC Servo Drive - PWK5090/ZEB11 with K905 - Version: "
            "ZEB11 K905 01.60.03 servo");
  // With no version the padded kind text, "Kelso 16/16   ", ends the line with its trailing
  // spaces.
  EXPECT_EQ(ScanLine(10, 3, std::nullopt),
            "Node_CanID =  10 - Vantor Input/Ouput Module - Kelso 16/16   ");
  // Kind 0 ignores the version passed; kind 9 at node 65 gives the same unknown text.
  EXPECT_EQ(ScanLine(127, 0, std::string("ignored")), "Node_CanID = 127 - Unknown Can Modul");
  EXPECT_EQ(ScanLine(65, 9, std::nullopt), "Node_CanID =  65 - Unknown Can Modul");
  EXPECT_EQ(ModuleKindText(14), "Vantor Handwheel - WPN23");
}

}  // namespace
}  // namespace vantor::config
