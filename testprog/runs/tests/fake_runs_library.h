// A scripted stand-in for the library's exports: each call is logged by
// name, and answers are taken from per-call queues (success when empty).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/status_code.h"
#include "testprog/runs/runs_library.h"

namespace vantor::testprog::testing {

// Each override copies its inputs into public members, then answers through Take under a call
// name. Line, circle and helix moves get separate names for relative and absolute sends, and
// SetMotionState gets one name per state. Scripts can therefore target these cases separately.
class FakeRunsLibrary : public RunsLibrary {
 public:
  struct Answer {
    LinkoraStatus code;
    std::uint32_t recordNumber = 0;
  };

  // Appends to the call's queue, so several Script calls for one name are answered in order. Each
  // scripted answer is used exactly once.
  void Script(const std::string& call, std::vector<Answer> answers) {
    for (const Answer& answer : answers) answers_[call].push_back(answer);
  }
  // Every further call of `call` gets `code`.
  void Always(const std::string& call, LinkoraStatus code) { always_[call] = code; }

  // Every call name in call order, including calls that fell back to Always or to success.
  std::vector<std::string> calls;
  std::vector<LineMove> lines;
  std::vector<CircleMove> circles;
  std::vector<HelixMove> helices;
  // One flag per move of any kind, in send order across lines, circles and helices together.
  std::vector<bool> relative;
  std::vector<std::string> events;
  // Copy of the last CAN record. Its hardware parameters and strings are kept separately below
  // because the record only points at them.
  LinkoraCanInitRecord canRecord{};
  LinkoraCanHardwareParameters canHardware{};
  std::string deviceName, kernelPath, watchPath;
  LinkoraCncInitRecord cncRecord{};
  std::vector<LinkoraCoordinateEntry> coordinates;
  std::vector<LinkoraAxisEntry> axes;
  std::string initialisationFile;
  LinkoraConfigurationRecord configuration{};
  LinkoraDeclareChannel declared{};
  std::uint32_t referenceMask = 0;

  LinkoraStatus CanInitialize(LinkoraCanInitRecord& record) override {
    canRecord = record;
    // A null parameter pointer leaves the previous copy in canHardware.
    if (record.HardwareParameters != nullptr) canHardware = *record.HardwareParameters;
    // A null string is stored as an empty string.
    deviceName = record.DeviceName ? record.DeviceName : "";
    kernelPath = record.KernelPath ? record.KernelPath : "";
    watchPath = record.WatchPath ? record.WatchPath : "";
    return Take("CanInitialize").code;
  }
  LinkoraStatus CncInitialize(LinkoraCncInitRecord& record) override {
    cncRecord = record;
    coordinates.clear();
    axes.clear();
    // The lists are read only while the pointer is non-null, up to the record's counts. A null
    // list, or a count of zero or less, leaves the vector empty.
    for (int i = 0; record.CoordinateList && i < record.CoorNo; ++i) {
      coordinates.push_back(record.CoordinateList[i]);
    }
    for (int i = 0; record.AxisList && i < record.AxisNo; ++i) axes.push_back(record.AxisList[i]);
    return Take("CncInitialize").code;
  }
  LinkoraStatus Initialize(const std::string& file) override {
    initialisationFile = file;
    return Take("Initialize").code;
  }
  LinkoraStatus GetConfiguration(LinkoraConfigurationRecord& record) override {
    // Fills the caller's record from `configuration` whatever the answer is, so a test sets
    // EntryCount and similar fields beforehand.
    record = configuration;
    return Take("GetConfiguration").code;
  }
  LinkoraStatus Declare(const LinkoraDeclareChannel& channel) override {
    declared = channel;
    return Take("Declare").code;
  }
  LinkoraStatus CanExit() override { return Take("CanExit").code; }
  LinkoraStatus CncExit() override { return Take("CncExit").code; }
  LinkoraStatus Exit() override { return Take("Exit").code; }
  LinkoraStatus Reset() override { return Take("Reset").code; }
  LinkoraStatus Reference(std::uint32_t mask) override {
    referenceMask = mask;
    return Take("Reference").code;
  }
  LinkoraStatus ReferenceBreak() override { return Take("ReferenceBreak").code; }
  LinkoraStatus SetMotionState(std::uint32_t state) override {
    // The state is part of the name, so a stop to state 3 is logged and scripted as
    // "SetMotionState 3".
    return Take("SetMotionState " + std::to_string(state)).code;
  }
  LinkoraStatus MoveLine(bool rel, const LineMove& move) override {
    lines.push_back(move);
    relative.push_back(rel);
    return Take(rel ? "MoveRel" : "MoveAbs").code;
  }
  LinkoraStatus MoveCircle(bool rel, const CircleMove& move) override {
    circles.push_back(move);
    relative.push_back(rel);
    return Take(rel ? "CircleRel" : "CircleAbs").code;
  }
  LinkoraStatus MoveHelix(bool rel, const HelixMove& move) override {
    helices.push_back(move);
    relative.push_back(rel);
    return Take(rel ? "HelixRel" : "HelixAbs").code;
  }
  LinkoraStatus EnablePath() override { return Take("EnablePath").code; }
  LinkoraStatus DisablePath() override { return Take("DisablePath").code; }
  LinkoraStatus StartPath() override { return Take("StartPath").code; }
  LinkoraStatus EndPath() override { return Take("EndPath").code; }
  LinkoraStatus EventToSet(const std::string& name) override {
    events.push_back(name);
    return Take("EventToSet").code;
  }
  LinkoraStatus EnableDllPathBuffer() override { return Take("EnableDllPathBuffer").code; }
  LinkoraStatus DisableDllPathBuffer() override { return Take("DisableDllPathBuffer").code; }
  LinkoraStatus TransferDllPathBuffer(std::uint32_t& recordNumber) override {
    // The record number comes only from a scripted answer. Always and the default success both
    // carry 0.
    const Answer answer = Take("TransferDllPathBuffer");
    recordNumber = answer.recordNumber;
    return answer.code;
  }

 private:
  // Logs the name first, even when no answer is scripted. The scripted queue wins over Always
  // until it is used up, and only then does success apply. Indexing answers_ creates an empty
  // queue for names that were never scripted.
  Answer Take(const std::string& call) {
    calls.push_back(call);
    auto& queue = answers_[call];
    if (!queue.empty()) {
      const Answer answer = queue.front();
      queue.pop_front();
      return answer;
    }
    const auto always = always_.find(call);
    // Brace-initialises Answer from the code alone, so recordNumber is 0.
    if (always != always_.end()) return {always->second};
    return {common::kLibrarySuccess};
  }

  std::map<std::string, std::deque<Answer>> answers_;
  std::map<std::string, LinkoraStatus> always_;
};

}  // namespace vantor::testprog::testing
