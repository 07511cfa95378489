// A diagnosis snapshot built byte by byte at the offsets the log format
// gives, independent of the reader's constants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vantor::interface::ui::testing {

inline constexpr std::size_t kStatusSize = 2484;
inline constexpr std::size_t kSnapshotBytes = 3432;

class SnapshotBytes {
 public:
  SnapshotBytes& Word(std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  SnapshotBytes& Short(std::size_t offset, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes_[offset] = static_cast<std::uint8_t>(bits);
    bytes_[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
    return *this;
  }
  SnapshotBytes& Byte(std::size_t offset, std::uint8_t value) {
    bytes_[offset] = value;
    return *this;
  }
  // Copies the text's bytes, no terminator.
  SnapshotBytes& Text(std::size_t offset, std::string_view text) {
    std::memcpy(bytes_.data() + offset, text.data(), text.size());
    return *this;
  }
  // A CNC axis: node id, slave count and slave node id at 0x628 + 12a.
  SnapshotBytes& Axis(std::size_t axis, std::uint32_t node, std::uint32_t slaves = 0,
                      std::uint32_t slaveNode = 0) {
    return Word(0x628 + 12 * axis, node)
        .Word(0x62C + 12 * axis, slaves)
        .Word(0x630 + 12 * axis, slaveNode);
  }
  // A handling axis of the error list: node id and status-valid word.
  SnapshotBytes& HandlingAxis(std::size_t axis, std::uint32_t node, std::uint32_t valid) {
    return Word(kStatusSize + 720 + 8 * axis, node).Word(kStatusSize + 724 + 8 * axis, valid);
  }
  // Every OK word of the complete status set (no error anywhere).
  SnapshotBytes& AllOk() {
    for (std::size_t at = 0x94; at < 0xAC; at += 4) Word(at, 1);
    for (std::size_t at = 0xE8; at < 0x168; at += 4) Word(at, 1);
    for (std::size_t axis = 0; axis < 8; ++axis) {
      for (std::size_t word = 0; word < 14; ++word) {
        Word(0x228 + 64 * axis + 4 * word, 1).Word(0x428 + 64 * axis + 4 * word, 1);
      }
    }
    return *this;
  }
  const std::array<std::uint8_t, kSnapshotBytes>& Bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kSnapshotBytes> bytes_{};
};

}  // namespace vantor::interface::ui::testing
