// Time of one diagnosis save onto a full status log: the 50 entries read,
// checked and written again with the new one in front, under the lock and
// through the renamed complete file; and the snapshot's body alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/status_log.h"

namespace {

namespace status_log = vantor::common::status_log;

// Byte i is i * 13 modulo 256, so byte 20 is 260 - 256 = 4, and every save writes the same
// content.
std::array<std::uint8_t, status_log::kSnapshotSize> Snapshot() {
  std::array<std::uint8_t, status_log::kSnapshotSize> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
  return bytes;
}

void SaveOntoAFullLog(benchmark::State& state) {
  // The process id in the folder's name keeps concurrent runs apart; the folder is removed on
  // every path out.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("vantor-diagnosis-bench-" + std::to_string(::getpid()));
  const std::filesystem::path log = folder / "tarnis1_cnc_status.log";
  const auto snapshot = Snapshot();
  const std::string dateLine = status_log::CurrentDateLine();
  // Filling the log with kMaxEntries saves first means each timed save works on a full log.
  for (std::size_t i = 0; i < status_log::kMaxEntries; ++i) {
    if (status_log::SaveEntry(log, dateLine, snapshot) != status_log::SaveOutcome::Saved) {
      state.SkipWithError("the log could not be filled");
      std::filesystem::remove_all(folder);
      return;
    }
  }
  for (auto _ : state) {
    const auto outcome = status_log::SaveEntry(log, dateLine, snapshot);
    if (outcome != status_log::SaveOutcome::Saved) {
      state.SkipWithError("a save failed");
      break;
    }
  }
  // Each save rewrites the whole log, so one iteration counts kMaxEntries entries of kEntrySize
  // bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(status_log::kMaxEntries) *
                          static_cast<std::int64_t>(status_log::kEntrySize));
  std::filesystem::remove_all(folder);
}
BENCHMARK(SaveOntoAFullLog)->Unit(benchmark::kMillisecond);

void FormatTheBody(benchmark::State& state) {
  const auto snapshot = Snapshot();
  for (auto _ : state) {
    const std::string body = status_log::FormatEntryBody(snapshot);
    // DoNotOptimize keeps the formatted body from being dropped as unused.
    benchmark::DoNotOptimize(body.data());
  }
}
BENCHMARK(FormatTheBody)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
