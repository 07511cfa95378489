// A scripted cpctl_ComViaSdo: each exchange takes the next scripted answer
// (result and answer bytes) and records the request it was given. When the
// script is used up, the node is silent (0xC9130006).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "config/commissioning/sdo_client.h"

namespace vantor::config::testing {

inline constexpr std::uint32_t kLibraryOk = 0x09140000;
inline constexpr std::uint32_t kNoAnswer = 0xC9130006;
inline constexpr std::uint32_t kNoController = 0xC9100008;

struct ScriptedAnswer {
  std::uint32_t result = kLibraryOk;
  std::array<std::uint8_t, 8> bytes{};
};

struct SentRequest {
  std::array<std::uint8_t, 8> bytes{};
  std::uint8_t length = 0;
  std::uint16_t cobId = 0;
};

class ScriptedSdo {
 public:
  void Answer(std::uint32_t result, std::array<std::uint8_t, 8> bytes = {}) {
    script_.push_back({result, bytes});
  }
  void Answer(std::array<std::uint8_t, 8> bytes) { Answer(kLibraryOk, bytes); }

  SdoExchange Exchange() {
    return [this](LinkoraSdoFrame* frame, std::uint32_t size) -> LinkoraStatus {
      if (size != sizeof(LinkoraSdoFrame)) return 0xC914000E;
      SentRequest sent;
      std::memcpy(sent.bytes.data(), frame->RequestData, 8);
      sent.length = frame->RequestLength;
      sent.cobId = frame->RequestCobId;
      requests.push_back(sent);
      if (script_.empty()) return kNoAnswer;
      const ScriptedAnswer answer = script_.front();
      script_.pop_front();
      std::memcpy(frame->ResponseData, answer.bytes.data(), 8);
      frame->ResponseLength = 8;
      return answer.result;
    };
  }

  std::vector<SentRequest> requests;

 private:
  std::deque<ScriptedAnswer> script_;
};

}  // namespace vantor::config::testing
