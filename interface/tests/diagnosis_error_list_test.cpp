/*
 * Runs CollectDiagnosisErrors against scripted drives instead of CAN nodes. ScriptedDrives keeps
 * each node's object values and forced failures, hands them out through the upload function it
 * builds, and records every node, index and sub-index asked in call order, so tests check both the
 * filled LinkoraDiagnosisErrorList and the order of reads. Axes builds the axis list that names
 * the nodes to read. The cases cover how one answering drive is mapped, the read order, a failing
 * or silent drive among others, nodes that are skipped, and a count far beyond the list.
 */
#include "interface/diagnosis/diagnosis_error_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vantor::interface {
namespace {

using Key = std::tuple<std::uint8_t, std::uint16_t, std::uint8_t>;

// What the scripted drives answer for their hand-operation byte.
constexpr std::uint8_t kHandOperation = 1;

// The drives' dictionaries as the diagnosis reads them; a node can be made
// to fail one object with a result.
struct ScriptedDrives {
  // Object values keyed by node, index and sub-index; a key that is missing makes the upload
  // answer with a time-out.
  std::map<Key, std::uint32_t> objects;
  // Checked before objects, so a forced failure wins even when the object also has a value.
  std::map<Key, common::StatusCode> failures;
  // Every key the collector asked for, in order, including keys that failed.
  std::vector<Key> asked;

  // Stores the eight objects one drive answers; signed values keep their bit pattern, so min -1000
  // is stored as 0xFFFFFC18, and mode is narrowed to 8 bits first so -1 becomes 0xFF rather than
  // 0xFFFFFFFF.
  void Drive(std::uint8_t node, std::uint16_t statusword, std::int32_t demand, std::int32_t min,
             std::int32_t max, std::uint32_t inputs, std::int8_t mode, std::uint32_t error) {
    objects[{node, 0x6041, 0}] = statusword;
    objects[{node, 0x6062, 0}] = static_cast<std::uint32_t>(demand);
    objects[{node, 0x607D, 1}] = static_cast<std::uint32_t>(min);
    objects[{node, 0x607D, 2}] = static_cast<std::uint32_t>(max);
    objects[{node, 0x60FD, 0}] = inputs;
    objects[{node, 0x6061, 0}] = static_cast<std::uint8_t>(mode);
    objects[{node, 0x205D, 1}] = kHandOperation;
    objects[{node, 0x1003, 1}] = error;
  }

  // The lambda captures this, so the ScriptedDrives must outlive every call of the returned
  // function; its fourth argument is ignored.
  ObjectUpload Upload() {
    return [this](std::uint8_t node, std::uint16_t index, std::uint8_t subindex, std::uint32_t,
                  std::uint32_t& value) {
      const Key key{node, index, subindex};
      asked.push_back(key);
      // A forced failure returns its code without writing value.
      if (const auto failure = failures.find(key); failure != failures.end()) {
        return failure->second;
      }
      const auto object = objects.find(key);
      // Missing objects model a silent node: the time-out code comes back and value stays
      // untouched.
      if (object == objects.end()) return common::kKernelCanMessageTimeout;
      value = object->second;
      return common::kLibrarySuccess;
    };
  }
};

// Each node gets the next slot and a name longer than the diagnosis keeps, so truncation can be
// checked.
LinkoraExtHandlingAxisList Axes(std::initializer_list<std::uint32_t> nodes) {
  LinkoraExtHandlingAxisList list{};
  for (const std::uint32_t node : nodes) {
    LinkoraExtHandlingAxis& axis = list.Axes[list.Count++];
    axis.NodeId = node;
    const std::string name = "Drive " + std::to_string(node) + " with a long model name";
    // strncpy leaves the last byte alone and list was zero-initialized, so the name is always
    // terminated.
    std::strncpy(axis.AmplifyName, name.c_str(), sizeof axis.AmplifyName - 1);
  }
  return list;
}

// The 14 OK words in the order of the complete status's drive rows.
using Conditions = std::array<std::uint32_t, 14>;
// Copies the C array into std::array so EXPECT_EQ compares and prints all 14 words at once.
Conditions ConditionsOf(const LinkoraDiagnosisDriveState& drive) {
  Conditions words{};
  std::copy(std::begin(drive.Conditions), std::end(drive.Conditions), words.begin());
  return words;
}

// One answering drive at node 5 per case; modes, negOk, posOk, conditions and driveError are the
// words expected from its statusword, demand, limits, inputs, mode and error field.
TEST(DiagnosisErrorList, AnsweringDriveMapping) {
  struct Case {
    const char* name;
    std::uint16_t statusword;
    std::int32_t demand, min, max;
    std::uint32_t inputs;
    std::int8_t mode;
    std::uint32_t error;
    // position, velocity, other, move active, target reached
    std::array<std::uint32_t, 5> modes;
    std::uint32_t negOk, posOk;
    Conditions conditions;
    std::int16_t driveError;
  };
  // clang-format off
  const Case cases[] = {
      {"operation enabled, target reached", 0x0427, 0, -1000, 1000, 0, 1, 0,
       {1, 0, 0, 0, 1}, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {"moving in velocity mode", 0x0027, 500, -1000, 1000, 0, 3, 0,
       {0, 1, 0, 1, 0}, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {"homing mode at both software limits", 0x0427, 1000, 1000, 1000, 0, 6, 0,
       {0, 0, 1, 0, 1}, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {"switch on disabled, voltage off, limit switches", 0x0060 | 0x0010, 0, -5, 5, 0x3, 1, 0,
       {1, 0, 0, 1, 0}, 1, 1, {1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1}, 0},
      {"fault with warning, main voltage, following error", 0x0008 | 0x0080 | 0x0100 | 0x2000,
       -7, -5, 5, 0, 1, 0x2320,
       {1, 0, 0, 1, 0}, 0, 1, {0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, 13},
      {"fault reaction active", 0x002F, 0, -5, 5, 0, 1, 0x00004210,
       {1, 0, 0, 1, 0}, 1, 1, {0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1}, 14},
      {"error code the drives do not report", 0x0427, 0, -5, 5, 0, 1, 0x1234FFFF,
       {1, 0, 0, 0, 1}, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScriptedDrives drives;
    drives.Drive(5, c.statusword, c.demand, c.min, c.max, c.inputs, c.mode, c.error);
    LinkoraDiagnosisErrorList list;
    std::memset(&list, 0xA5, sizeof list);
    CollectDiagnosisErrors(Axes({5}), drives.Upload(), list);
    const LinkoraDiagnosisModeWords& m = list.Modes[0];
    EXPECT_EQ((std::array<std::uint32_t, 5>{m.PositionMode, m.VelocityMode, m.OtherOperationMode,
                                            m.MoveActive, m.HL_TargetReached}),
              c.modes)
        << c.name;
    EXPECT_EQ(m.HwConnect, 1u) << c.name;
    // A limit word is 1 while the demand is inside the limit; in the fault case demand -7 is below
    // min -5, giving neg 0 and pos 1, and at demand 1000 with both limits 1000 both are 0.
    EXPECT_EQ(list.Drives[0].NegSweWarning, c.negOk) << c.name;
    EXPECT_EQ(list.Drives[0].PosSweWarning, c.posOk) << c.name;
    EXPECT_EQ(ConditionsOf(list.Drives[0]), c.conditions) << c.name;
    // An error field of 0 gives 0 and one the table does not map, 0x1234FFFF, gives -1.
    EXPECT_EQ(list.Drives[0].DriveErrorNumber, c.driveError) << c.name;
    EXPECT_EQ(list.Nodes[0].NodeId, 5u);
    EXPECT_EQ(list.Nodes[0].StatusValid, 1u);
    EXPECT_EQ(list.OperationError[0], common::kLibrarySuccess);
    // The raw block keeps the values as read, so the statusword and mode can be compared with the
    // script unchanged.
    EXPECT_EQ(list.Raw[0].Statusword, c.statusword) << c.name;
    EXPECT_EQ(list.Raw[0].PositionDemand, c.demand) << c.name;
    EXPECT_EQ(list.Raw[0].ModesOfOperation, c.mode) << c.name;
    EXPECT_EQ(list.Raw[0].HandOperation, kHandOperation) << c.name;
    EXPECT_EQ(list.Raw[0].ErrorField, c.error) << c.name;
    EXPECT_EQ(list.Nodes[1].NodeId, 0u) << "the list ends";
    EXPECT_EQ(list.Modes[1].HwConnect, 0u) << "nothing beyond the list";
  }
}

// Status word, position demand, both software limits, inputs, mode,
// hand operation, error field; a drive without the hand-operation object
// is marked as one that could not be read, and its error field is not
// asked for.
TEST(DiagnosisErrorList, ReadsTheObjectsInOrder) {
  ScriptedDrives drives;
  drives.Drive(9, 0x0427, 0, -1, 1, 0, 1, 0);
  drives.Drive(10, 0x0427, 0, -1, 1, 0, 1, 0);
  // The forced failure is node 10's seventh read, so its error field at 0x1003 must not be asked,
  // as the order below shows.
  drives.failures[{10, 0x205D, 1}] = common::kKernelCanMessageInvalid;
  LinkoraDiagnosisErrorList list{};
  CollectDiagnosisErrors(Axes({9, 10}), drives.Upload(), list);
  const std::vector<Key> order = {
      {9, 0x6041, 0},  {9, 0x6062, 0},  {9, 0x607D, 1},  {9, 0x607D, 2},  {9, 0x60FD, 0},
      {9, 0x6061, 0},  {9, 0x205D, 1},  {9, 0x1003, 1},  {10, 0x6041, 0}, {10, 0x6062, 0},
      {10, 0x607D, 1}, {10, 0x607D, 2}, {10, 0x60FD, 0}, {10, 0x6061, 0}, {10, 0x205D, 1}};
  EXPECT_EQ(drives.asked, order);
  EXPECT_EQ(list.Nodes[0].StatusValid, 1u);
  EXPECT_EQ(list.Nodes[1].StatusValid, 0u);
  // The failing read's code is kept for that axis alone; node 9 is still valid.
  EXPECT_EQ(list.OperationError[1], common::kKernelCanMessageInvalid);
}

TEST(DiagnosisErrorList, FailingDriveIsMarkedAndTheOthersStillRead) {
  ScriptedDrives drives;
  drives.Drive(3, 0x0427, 0, -1, 1, 0, 1, 0);
  drives.Drive(4, 0x0427, 0, -1, 1, 0, 1, 0x2320);
  drives.Drive(6, 0x0427, 0, -1, 1, 0, 1, 0);
  drives.failures[{4, 0x607D, 1}] = common::kKernelCanMessageInvalid;
  // With its first object gone, node 6 times out on the statusword read.
  drives.objects.erase({6, 0x6041, 0});  // node 6 stays silent
  LinkoraDiagnosisErrorList list{};
  // Nodes 0 and 128 lie outside 1 to 127, so the collector must list them without asking them
  // anything.
  CollectDiagnosisErrors(Axes({3, 4, 6, 0, 128}), drives.Upload(), list);

  EXPECT_EQ(list.Nodes[0].StatusValid, 1u);
  struct Failed {
    std::size_t axis;
    common::StatusCode result;
  };
  for (const Failed f :
       {Failed{1, common::kKernelCanMessageInvalid}, Failed{2, common::kKernelCanMessageTimeout}}) {
    EXPECT_EQ(list.Nodes[f.axis].StatusValid, 0u) << f.axis;
    EXPECT_EQ(list.OperationError[f.axis], f.result) << f.axis;
    EXPECT_EQ(list.Drives[f.axis].DriveErrorNumber, 0) << f.axis;
    // A drive that could not be read keeps every condition at 1 and error number 0, so it shows no
    // fault of its own.
    EXPECT_EQ(ConditionsOf(list.Drives[f.axis]),
              (Conditions{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(list.Drives[f.axis].NegSweWarning & list.Drives[f.axis].PosSweWarning, 1u);
    const LinkoraDiagnosisModeWords& m = list.Modes[f.axis];
    EXPECT_EQ(m.PositionMode & m.VelocityMode & m.OtherOperationMode & m.MoveActive &
                  m.HL_TargetReached & m.HwConnect,
              1u)
        << f.axis;
  }
  // The failing read ended node 4's reads; nodes 0 and 128 are no CAN nodes.
  EXPECT_EQ(std::count_if(drives.asked.begin(), drives.asked.end(),
                          [](const Key& k) { return std::get<0>(k) == 4; }),
            3);
  // Neither skipped node appears among the asked keys.
  EXPECT_EQ(
      std::count_if(drives.asked.begin(), drives.asked.end(),
                    [](const Key& k) { return std::get<0>(k) == 0 || std::get<0>(k) == 128; }),
      0);
  // Skipped nodes are marked not valid but, unlike failed reads, carry no operation error.
  for (std::size_t h = 3; h < 5; ++h) {
    EXPECT_EQ(list.Nodes[h].StatusValid, 0u);
    EXPECT_EQ(list.OperationError[h], 0u);
  }
  EXPECT_EQ(list.Nodes[4].NodeId, 128u);
  // The version string keeps 25 characters whatever the name: "Drive 4 with a long model" and
  // "Drive 128 with a long mod" are both 25 long.
  EXPECT_STREQ(list.DriveVersion[1], "Drive 4 with a long model");
  EXPECT_STREQ(list.DriveVersion[4], "Drive 128 with a long mod");
}

// A count far beyond the list must not make the collector read past its axes.
TEST(DiagnosisErrorList, CountFromTheKernelIsBounded) {
  ScriptedDrives drives;
  LinkoraExtHandlingAxisList axes = Axes({1, 2, 3, 4, 5, 6});
  axes.Count = 0xFFFFFFFF;
  LinkoraDiagnosisErrorList list{};
  CollectDiagnosisErrors(axes, drives.Upload(), list);
  // The six named nodes still appear in order; the zero-initialized slots after them hold node 0,
  // which is never asked.
  for (std::size_t h = 0; h < 6; ++h) EXPECT_EQ(list.Nodes[h].NodeId, h + 1);
  // No objects are scripted, so each node times out on its first read and exactly six asks happen.
  EXPECT_EQ(drives.asked.size(), 6u) << "each silent node asked once";
}

}  // namespace
}  // namespace vantor::interface
