// A bus of scripted CANopen nodes behind cpctl_ComViaSdo: each node has
// numbers and texts by object and answers uploads as an SDO server does
// (expedited up to four bytes, segmented beyond, with its size); a missing
// object is aborted, an absent node is silent (0xC9130006). A node can be
// made to end its uploads with another result (a broken adapter).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/commissioning/sdo_client.h"

namespace vantor::config::testing {

struct FakeNode {
  using Values = std::map<std::pair<int, int>, std::uint32_t>;
  using Texts = std::map<std::pair<int, int>, std::string>;
  FakeNode() = default;
  explicit FakeNode(Values numbers, Texts strings = {})
      : values(std::move(numbers)), texts(std::move(strings)) {}

  std::map<std::pair<int, int>, std::uint32_t> values;
  std::map<std::pair<int, int>, std::string> texts;
  // From this object on (in the order asked) uploads end with `failure`.
  std::optional<std::pair<int, int>> failsAt;
  std::uint32_t failure = 0;
};

class FakeBus {
 public:
  std::map<int, FakeNode> nodes;
  // Nodes asked, in order (one entry per request frame).
  std::vector<int> asked;

  SdoExchange Exchange() {
    return [this](LinkoraSdoFrame* frame, std::uint32_t) -> LinkoraStatus {
      return Serve(*frame);
    };
  }

 private:
  LinkoraStatus Serve(LinkoraSdoFrame& frame) {
    const int node = frame.RequestCobId - 0x600;
    asked.push_back(node);
    const auto found = nodes.find(node);
    if (found == nodes.end()) return 0xC9130006;
    FakeNode& fake = found->second;
    const std::uint8_t* request = frame.RequestData;
    std::uint8_t* answer = frame.ResponseData;
    frame.ResponseLength = 8;
    if ((request[0] & 0xE0) == 0x60) return Segment(frame);
    const std::pair<int, int> key{request[1] | request[2] << 8, request[3]};
    if (fake.failsAt && *fake.failsAt == key) return fake.failure;
    std::memcpy(answer + 1, request + 1, 3);
    if (request[0] != 0x40) {  // downloads are stored
      fake.values[key] = request[4] | request[5] << 8 | request[6] << 16 |
                         static_cast<std::uint32_t>(request[7]) << 24;
      answer[0] = 0x60;
      return 0x09140000;
    }
    if (const auto value = fake.values.find(key); value != fake.values.end()) {
      answer[0] = 0x43;
      for (int i = 0; i < 4; ++i) answer[4 + i] = static_cast<std::uint8_t>(value->second >> 8 * i);
      return 0x09140000;
    }
    if (const auto text = fake.texts.find(key); text != fake.texts.end()) {
      const std::string& value = text->second;
      if (value.size() <= 4) {
        answer[0] = static_cast<std::uint8_t>(0x43 | (4 - value.size()) << 2);
        std::memcpy(answer + 4, value.data(), value.size());
      } else {
        answer[0] = 0x41;
        const auto size = static_cast<std::uint32_t>(value.size());
        std::memcpy(answer + 4, &size, 4);
        pending_ = value;
        position_ = 0;
      }
      return 0x09140000;
    }
    answer[0] = 0x80;
    answer[4] = 0x00;
    answer[5] = 0x00;
    answer[6] = 0x02;
    answer[7] = 0x06;
    return 0x09140000;
  }

  LinkoraStatus Segment(LinkoraSdoFrame& frame) {
    const std::size_t count = std::min<std::size_t>(7, pending_.size() - position_);
    const bool last = position_ + count == pending_.size();
    frame.ResponseData[0] = static_cast<std::uint8_t>((frame.RequestData[0] & 0x10) |
                                                      (7 - count) << 1 | (last ? 1 : 0));
    std::memcpy(frame.ResponseData + 1, pending_.data() + position_, count);
    position_ += count;
    return 0x09140000;
  }

  std::string pending_;
  std::size_t position_ = 0;
};

}  // namespace vantor::config::testing
