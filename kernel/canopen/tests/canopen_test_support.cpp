/*
 * Simulates the CAN side for tests of the CANopen layer. FakeHost::RunCycle steps the global slot
 * and the node slots, which write frames into the exchange buffer, then FakeBus::Exchange scans
 * message records 1 to 15, logs what they send and routes SDO requests to the attached SdoServer
 * objects. A server's answer is written straight into a matching armed receive record in the same
 * pass, so the slot sees it on the next cycle. WaitForAll drives these cycles until the completion
 * signals are set, the cycle limit is hit or a test-ordered stop.
 */
#include "kernel/canopen/tests/canopen_test_support.h"

#include <algorithm>

#include "kernel/canopen/global_slot.h"

namespace vantor::canopen::testing {

namespace {

// Record codes the bus reacts to; kSendOnce and kNothingReceived share the value 2 but are
// compared with different bytes, the code and the result.
constexpr std::uint8_t kSendOnceAndRelease = 16;
constexpr std::uint8_t kSendOnce = 2;
constexpr std::uint8_t kSingleReceive = 18;
constexpr std::uint8_t kRemoteRequest = 20;
constexpr std::uint8_t kNothingReceived = 2;

std::uint16_t IndexOf(const LoggedFrame& frame) {
  // Index is little-endian in request bytes 1 and 2.
  return static_cast<std::uint16_t>(frame.data[1] | (frame.data[2] << 8));
}

LoggedFrame Echo(const LoggedFrame& request, std::uint8_t specifier, std::uint32_t word) {
  LoggedFrame answer;
  // Standard SDO identifiers: a request on 0x605 is answered on 0x585.
  answer.cobId = static_cast<std::uint16_t>(0x580 + (request.cobId - 0x600));
  answer.length = 8;
  answer.data = {specifier,
                 request.data[1],
                 request.data[2],
                 request.data[3],
                 static_cast<std::uint8_t>(word),
                 static_cast<std::uint8_t>(word >> 8),
                 static_cast<std::uint8_t>(word >> 16),
                 static_cast<std::uint8_t>(word >> 24)};
  return answer;
}

}  // namespace

std::optional<std::uint32_t> SdoServer::Value(std::uint16_t index, std::uint8_t subindex) const {
  const auto it = objects_.find(Key(index, subindex));
  if (it == objects_.end()) return std::nullopt;
  return it->second.value;
}

std::optional<LoggedFrame> SdoServer::Answer(const LoggedFrame& request) {
  // A segment request carries its command byte alone.
  const bool segmentRequest = request.length >= 1 && (request.data[0] & 0xE0) == 0x60;
  if (silent || (request.length < 4 && !segmentRequest)) return std::nullopt;
  // Every request counts here, including segment requests and aborts.
  if (ignoreRequests > 0) {
    --ignoreRequests;
    return std::nullopt;
  }
  const std::uint16_t index = IndexOf(request);
  const std::uint8_t subindex = request.data[3];
  const std::uint8_t command = request.data[0] & 0xE0;
  if (command == 0x80) {
    // The abort code is read little-endian from bytes 4 to 7, and any text transfer in progress is
    // dropped.
    abortsReceived.push_back(static_cast<std::uint32_t>(request.data[4] | (request.data[5] << 8) |
                                                        (request.data[6] << 16) |
                                                        (request.data[7] << 24)));
    transfer_ = nullptr;
    return std::nullopt;
  }
  if (command == 0x60) {
    // A segment request with no text transfer in progress goes unanswered.
    if (transfer_ == nullptr) return std::nullopt;
    const std::uint8_t toggle = request.data[0] & 0x10;
    // A 10-byte text gives 7 bytes then 3.
    const std::size_t n = std::min<std::size_t>(7, transfer_->size() - transferOffset_);
    LoggedFrame segment;
    segment.cobId = static_cast<std::uint16_t>(0x580 + (request.cobId - 0x600));
    segment.length = 8;
    const bool last = transferOffset_ + n >= transfer_->size();
    // For the 3-byte last segment the byte is toggle | 8 | 1; a full 7-byte segment has no unused
    // count.
    segment.data[0] = static_cast<std::uint8_t>(toggle | ((7 - n) << 1) | (last ? 1 : 0));
    for (std::size_t i = 0; i < n; ++i) {
      segment.data[1 + i] = static_cast<std::uint8_t>((*transfer_)[transferOffset_ + i]);
    }
    transferOffset_ += n;
    ++segmentsSent;
    // After the last segment further segment requests go unanswered.
    if (last) transfer_ = nullptr;
    return segment;
  }
  // Texts are looked up before objects, so a key defined as both uploads as the text.
  if (const auto text = texts_.find(Key(index, subindex));
      command == 0x40 && text != texts_.end()) {
    transfer_ = &text->second;
    transferOffset_ = 0;
    return Echo(request, 0x41, static_cast<std::uint32_t>(text->second.size()));
  }
  if (command == 0x20 && acceptUnknownDownloads && !objects_.contains(Key(index, subindex))) {
    // A created object is 4 bytes wide with value 0.
    objects_[Key(index, subindex)] = {4, 0};
  }
  const auto it = objects_.find(Key(index, subindex));
  if (command != 0x40 && command != 0x20) return std::nullopt;
  // Any initiate for an object the server lacks gets an abort frame with the code 0x06020000.
  if (it == objects_.end()) return Echo(request, 0x80, 0x06020000);
  if (command == 0x40) {
    if (index == 0x6062) ++uploads6062;
    std::uint32_t value = it->second.value;
    if (onUpload) {
      if (const auto hooked = onUpload(index, subindex)) value = *hooked;
    }
    const std::uint8_t size = it->second.size;
    // The unused-byte count goes in bits 2 and 3: a 2-byte object gives 0x4B.
    return Echo(request, static_cast<std::uint8_t>(0x43 | ((4 - size) << 2)), value);
  }
  // The written size comes from the request's unused-byte count: a command byte of 0x2B gives 2
  // bytes, read little-endian from bytes 4 and 5.
  const std::uint8_t size = static_cast<std::uint8_t>(4 - ((request.data[0] >> 2) & 3));
  std::uint32_t value = 0;
  for (std::uint8_t i = 0; i < size; ++i)
    value |= static_cast<std::uint32_t>(request.data[4 + i]) << (8 * i);
  // A refused write is neither stored nor reported to onDownload.
  if (refuseDownload && refuseDownload(index, subindex, value)) {
    return Echo(request, 0x80, 0x08000020);
  }
  it->second.value = value;
  if (onDownload) onDownload(index, subindex, value);
  return Echo(request, 0x60, 0);
}

Ds402Drive::Ds402Drive(std::uint8_t nodeId, std::uint16_t state) : server_(nodeId), state_(state) {
  server_.Define(0x6041, 0, 2, 0);
  server_.Define(0x6040, 0, 2, 0);
  // Stored as the 32-bit two's complement pattern.
  server_.Define(0x6062, 0, 4, 0xFFFFFC18);  // -1000
  server_.onUpload = [this](std::uint16_t index, std::uint8_t) -> std::optional<std::uint32_t> {
    // The remote and target-reached bits lie outside the state bits.
    if (index == 0x6041) return static_cast<std::uint32_t>(state_ | 0x0600);
    return std::nullopt;
  };
  server_.onDownload = [this](std::uint16_t index, std::uint8_t, std::uint32_t value) {
    if (index == 0x6040) Command(static_cast<std::uint16_t>(value));
  };
}

// Every controlword is logged, even one that changes nothing; a word not allowed in the current
// state leaves the state as it is.
void Ds402Drive::Command(std::uint16_t controlword) {
  controlwords_.push_back(controlword);
  const auto is = [this](std::initializer_list<std::uint16_t> states) {
    return std::find(states.begin(), states.end(), state_) != states.end();
  };
  switch (controlword) {
    case 0x0000:
      if (is({0x21, 0x23, 0x27, 0x07})) state_ = 0x60;
      break;
    case 0x0006:
      if (is({0x60, 0x23, 0x27})) state_ = 0x21;
      break;
    case 0x0007:
      if (is({0x21, 0x27})) state_ = 0x23;
      break;
    case 0x000F:
      // 0x2F is only left again through 0x0080.
      if (is({0x23, 0x07})) state_ = faultOnEnable ? 0x2F : 0x27;
      break;
    case 0x0080:
      if (is({0x2F})) state_ = 0x60;
      break;
    default:
      break;
  }
}

void FakeBus::Exchange(common::ExchangeBuffer& exchange, std::uint32_t elapsedMicroseconds) {
  exchange.Set(common::exchange_buffer::kCycleMicroseconds, elapsedMicroseconds);
  // Records are 1-based; RawRecord places record k at byte 28 × (k − 1).
  for (std::size_t k = 1; k <= 15; ++k) {
    RawRecord record{exchange, k};
    if (record.Code() == kSendOnceAndRelease) {
      const LoggedFrame frame = record.Frame();
      frames.push_back(frame);
      frameExchanges.push_back(exchanges);
      record.SetCode(0);
      record.SetResult(0);
      // Routing inside the same pass means an answer reaches its record in this exchange, even
      // when that record's index is lower than the sending record's.
      Route(exchange, frame);
    } else if (record.Code() == kSendOnce && record.Result() == 1 && !holdSendOnce) {
      const LoggedFrame frame = record.Frame();
      frames.push_back(frame);
      frameExchanges.push_back(exchanges);
      record.SetCode(3);
      record.SetResult(0);
      Route(exchange, frame);
    } else if (record.Code() == kRemoteRequest && record.Result() == kNothingReceived &&
               onRemoteRequest) {
      ++remoteRequests;
      // With no answer the record keeps waiting and is asked again next exchange.
      if (const auto answer = onRemoteRequest(record.CobId())) record.Deliver(*answer, 0);
    }
  }
  ++exchanges;
}

void FakeBus::Route(common::ExchangeBuffer& exchange, const LoggedFrame& frame) {
  // Only SDO request identifiers of nodes 0 to 127 reach a server.
  if (frame.cobId < 0x600 || frame.cobId > 0x67F) return;
  const auto node = static_cast<std::uint8_t>(frame.cobId - 0x600);
  for (SdoServer* server : servers_) {
    if (server->nodeId() != node) continue;
    const auto answer = server->Answer(frame);
    // Only the first server with the node's id is asked; a silent answer stops routing.
    if (!answer) return;
    for (std::size_t k = 1; k <= 15; ++k) {
      RawRecord record{exchange, k};
      // An answer with no armed record on its identifier is dropped.
      if (record.Code() == kSingleReceive && record.CobId() == answer->cobId) {
        record.Deliver(*answer, k == 15 ? 1 : 0);
        return;
      }
    }
    return;
  }
}

void FakeHost::RunCycle() {
  CycleContext context{exchange, nodes_, cycleMicroseconds, &global};
  context.homing = homing;
  RunGlobalSlotStep(context);
  RunNodeSteps(context);
  bus_.Exchange(exchange, cycleMicroseconds);
  ++cycles;
}

void FakeHost::WaitForAll(std::span<CompletionSignal* const> signals) noexcept {
  ++waits;
  // Records a wait made while the kernel data lock is held.
  if (lockDepth != 0) waitedWhileLocked = true;
  const auto allSet = [&] {
    return std::all_of(signals.begin(), signals.end(),
                       [](CompletionSignal* s) { return static_cast<TestSignal*>(s)->IsSet(); });
  };
  // The deadline of every wait: far beyond any sequence the tests run.
  constexpr int kMaxCycles = 20000;
  // Signals already set when the wait starts run no cycle, and a pending endCycleAfter stays for a
  // later wait.
  for (int cycle = 0; cycle < kMaxCycles && !allSet(); ++cycle) {
    // An endCycleAfter of 2 runs two cycles and then ends the cycle; 0 ends it before any cycle
    // runs.
    if (endCycleAfter && cycle >= *endCycleAfter) {
      cycleRunning = false;
      endCycleAfter.reset();
      if (completeOnStop) CompletePendingRequests(nodes_, &global);
      return;
    }
    RunCycle();
  }
}

TestNodes::TestNodes(std::vector<std::uint8_t> ids,
                     std::vector<std::vector<std::uint32_t>> axisIds) {
  for (std::size_t k = 0; k < ids.size(); ++k) {
    signals.push_back(std::make_unique<TestSignal>());
    NodeSetup setup;
    setup.nodeId = ids[k];
    // Node 0 uses records 1 and 2, node 1 records 3 and 4.
    setup.sendRecord = static_cast<std::uint32_t>(2 * k + 1);
    setup.answerRecord = static_cast<std::uint32_t>(2 * k + 2);
    // Boot times are staggered by 10 ms: node 0 100000 µs, node 2 120000 µs.
    setup.bootTimeMicroseconds = 1000.0 * (100 + 10 * k);
    setup.answerTimeoutMicroseconds = 10000.0;
    setup.cycleMicroseconds = 1000;
    if (k < axisIds.size()) {
      setup.axisCount = static_cast<std::uint32_t>(axisIds[k].size());
      std::copy(axisIds[k].begin(), axisIds[k].end(), setup.axisNodeIds.begin());
    }
    setup.completionEvent = signals.back().get();
    objects.push_back(std::make_unique<NodeObject>(setup));
    table.nodes[k] = objects.back().get();
  }
  table.nodeCount = static_cast<std::uint32_t>(ids.size());
  // Run after every node is in the table so the largest axis count covers them all.
  table.UpdateLargestAxisCount();
}

}  // namespace vantor::canopen::testing
