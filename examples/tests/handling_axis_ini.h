// The sample initialisation file with one handling axis on a drive of its
// own beside the CNC axes, for the diagnosis chain tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "examples/tests/chain_processes.h"

namespace vantor::examples_test {

// Writes `copy`: `sample` with handling axis 1 on `node`; returns its path.
inline std::string WriteIniWithHandlingAxis(const std::filesystem::path& sample,
                                            const std::filesystem::path& copy, std::uint8_t node) {
  std::string text = ReadText(sample);
  const std::size_t section = text.find("[HandlingAxis]");
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from, section);
    if (section == std::string::npos || at == std::string::npos) {
      ADD_FAILURE() << "the sample lacks " << from;
      return;
    }
    text.replace(at, from.size(), to);
  };
  replace("\nAxisNo = 0 ;", "\nAxisNo = 1 ;");
  replace("\nCanNodeNo1 = 1 ;", "\nCanNodeNo1 = " + std::to_string(node) + " ;");
  std::ofstream(copy, std::ios::binary) << text;
  return copy.string();
}

}  // namespace vantor::examples_test
