#include "interface/init_file/init_records.h"

#include <algorithm>
#include <cstddef>
#include <span>

namespace vantor::interface {

namespace cir = common::cnc_init_record;

std::optional<std::vector<std::uint8_t>> PackCncInitPayload(const CncInitImage& image) {
  const int coordinates = image.record.Get(cir::kCoorNo);
  const int axes = image.record.Get(cir::kAxisNo);
  const int handlingAxes = image.record.Get(cir::kHandlingAxisNo);
  const auto layout = common::LayoutCncInitLists(coordinates, axes, handlingAxes);
  if (!layout) return std::nullopt;

  std::vector<std::uint8_t> payload(layout->totalSize, 0);
  // Every record lands inside the payload the layout sized. Checking it also
  // tells GCC 12 so: its Release inlining otherwise warns of a copy past an
  // empty vector (-Wstringop-overflow).
  const auto place = [&payload](std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > payload.size() || bytes.size() > payload.size() - offset) return false;
    std::copy(bytes.begin(), bytes.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  };
  if (!place(image.record.Bytes(), 0)) return std::nullopt;
  // The pointer slots mean nothing to the kernel: they go out as zeros.
  std::fill_n(payload.begin() + cir::kListPointerSlots.kOffset, cir::kListPointerSlots.kLength,
              std::uint8_t{0});
  for (int i = 0; i < coordinates; ++i) {
    if (!place(image.coordinates[static_cast<std::size_t>(i)].Bytes(),
               layout->CoordinateOffset(i))) {
      return std::nullopt;
    }
  }
  for (int i = 0; i < axes; ++i) {
    if (!place(image.axes[static_cast<std::size_t>(i)].Bytes(), layout->AxisOffset(i))) {
      return std::nullopt;
    }
  }
  for (int i = 0; i < handlingAxes; ++i) {
    if (!place(image.handlingAxes[static_cast<std::size_t>(i)].Bytes(),
               layout->HandlingAxisOffset(i))) {
      return std::nullopt;
    }
  }
  return payload;
}

std::optional<std::string> DeviceNameFor(std::uint8_t canInterface, std::uint8_t channel) {
  switch (canInterface) {
    case 0:
      return std::string("Ravund");
    case 1:
      return std::string("Pelmar104");
    case 2:
      if (channel >= 1 && channel <= 4) return "tarnis" + std::to_string(channel);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace vantor::interface
