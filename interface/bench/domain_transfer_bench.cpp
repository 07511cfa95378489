// SDO domain transfers through a real kernel on the simulated machine:
// writes and reads of the I/O module's user memory in each frame form
// (expedited, and segmented with 2 and 10 segments). Prints per length the
// wall time of one exchange as the application sees it, and the kernel's
// own time per exchange (the records' time used).
//
//   domain_transfer_bench [transfers per length]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "interface/bench/bench_processes.h"
#include "interface/include/linkora.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace bench = vantor::interface_bench;

const std::string kProgramFolder = VANTOR_PROGRAM_FOLDER;
constexpr auto kStartLimit = 60s;
constexpr auto kEndLimit = 30s;
constexpr std::uint16_t kIoModule = 10;
constexpr std::uint16_t kUserMemory = 0x2100;
constexpr std::uint32_t kTimeoutMicroseconds = 100000;

// Exchanges of one transfer of `length` bytes: the initiate, then one per
// segment of at most 7 bytes when it does not fit the initiate.
std::uint32_t Exchanges(std::uint32_t length) { return length <= 4 ? 1 : 1 + (length + 6) / 7; }

struct Figures {
  double wallMicroseconds = 0;    // per exchange, as the application waits
  double kernelMicroseconds = 0;  // per exchange, as the kernel measures
};

bool Measure(bool download, std::uint32_t length, int transfers, Figures& figures) {
  std::vector<std::uint8_t> data(length, 0x5A);
  std::uint64_t timeUsed = 0;
  const auto start = Clock::now();
  for (int i = 0; i < transfers; ++i) {
    LinkoraDomainTransfer transfer{};
    transfer.Direction = download ? 1 : 0;
    transfer.Index = kUserMemory;
    transfer.RequestCobId = 0x600 + kIoModule;
    transfer.ResponseCobId = 0x580 + kIoModule;
    transfer.Data = data.data();
    transfer.Length = length;
    transfer.Timeout = kTimeoutMicroseconds;
    if (cpctl_DomainTransfer(&transfer, sizeof transfer) != LINKORA_SUCCESS ||
        transfer.Transferred != length) {
      return false;
    }
    timeUsed += transfer.TimeUsed;
  }
  const double exchanges = static_cast<double>(transfers) * Exchanges(length);
  const std::chrono::duration<double, std::micro> wall = Clock::now() - start;
  figures.wallMicroseconds = wall.count() / exchanges;
  figures.kernelMicroseconds = static_cast<double>(timeUsed) / exchanges;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long requested = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
  const int transfers = requested > 0 ? static_cast<int>(requested) : 200;
  const std::string nameSpace = "domain-transfer-bench-" + std::to_string(::getpid());
  ::setenv("VANTOR_NAMESPACE", nameSpace.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  const pid_t devhost = bench::Spawn({VANTOR_DEVHOST_PROGRAM});
  const std::string socket = bench::RuntimeFolder(nameSpace) + "/devhost.socket";
  const auto deadline = Clock::now() + kStartLimit;
  while (!std::filesystem::exists(socket) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  bool ok = std::filesystem::exists(socket);
  if (!ok) std::fprintf(stderr, "the driver host did not start\n");
  const std::string iniFile = kProgramFolder + "/machine.ini";
  if (ok && mctl_Initialize(iniFile.c_str()) != LINKORA_SUCCESS) {
    std::fprintf(stderr, "the channel did not start\n");
    ok = false;
  }

  if (ok) {
    std::printf("%d transfers per length with the I/O module, one application:\n", transfers);
    std::printf("  direction  bytes  exchanges  wall us/exchange  kernel us/exchange\n");
  }
  // Each length is read back after it was written: the object holds what
  // was written last.
  for (const std::uint32_t length : {4u, 8u, 64u}) {
    for (const bool download : {true, false}) {
      if (!ok) break;
      Figures figures;
      if (!Measure(download, length, transfers, figures)) {
        std::fprintf(stderr, "a transfer of %u bytes failed\n", length);
        ok = false;
        break;
      }
      std::printf("  %-9s  %5u  %9u  %16.1f  %18.1f\n", download ? "write" : "read", length,
                  Exchanges(length), figures.wallMicroseconds, figures.kernelMicroseconds);
      std::fflush(stdout);
    }
  }
  mctl_Exit();
  ::kill(devhost, SIGTERM);
  bench::Reap(devhost, kEndLimit);
  return ok ? 0 : 1;
}
