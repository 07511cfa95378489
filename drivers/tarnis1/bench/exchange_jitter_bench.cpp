// Cycle-period jitter of the exchange completion on the real clock: the
// channel-1 driver on the simulated card runs the kernel's buffered cycle
// (d = 4, N = 5: 2560 microseconds) for ten seconds while a client keeps
// one exchange request outstanding, and the program prints the median,
// 99th percentile and largest deviation of the completion periods.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "common/driver_requests.h"
#include "common/exchange_buffer.h"
#include "drivers/host/machine_loading.h"
#include "drivers/host/simulated_machine.h"
#include "drivers/host/tarnis1_entry.h"
#include "platform/devhost/clock.h"
#include "platform/devhost/driver_host.h"

namespace {

using namespace vantor;

// The loop keeps dispatching until this much real time has passed, so the number of periods
// depends on how fast completions come: at 2560 microseconds each, ten seconds gives about 3906.
constexpr auto kDuration = std::chrono::seconds(10);
// The period every completion interval is compared with. It must agree with the run record below:
// d = 4 and N = 5 give 5 x 4 x 128 = 2560 microseconds.
constexpr double kCycleMicroseconds = 2560.0;

// Lets main block on one request's completion. Deliver records the status and wakes Wait. done_ is
// never reset, so each sink serves a single request, and the loop makes a new one per exchange.
class WaitingSink final : public devhost::CompletionSink {
 public:
  void Deliver(devhost::IoRequest& request) override {
    std::lock_guard lock(mutex_);
    status_ = request.Status();
    done_ = true;
    condition_.notify_all();
  }
  // Returns false both on a timeout and on a completion whose status is not success, so a caller
  // cannot tell the two apart.
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, limit, [this] { return done_; }) &&
           status_ == os::kStatusSuccess;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool done_ = false;
  devhost::IoStatus status_ = 0;
};

double Percentile(std::vector<double> values, double fraction) {
  // Without this guard, size() - 1 below would wrap around on an empty vector.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // Nearest rank by truncation. With 100 values and 0.99 the index is floor(0.99 x 99) = 98, the
  // second largest. With 4 values and 0.5 it is floor(1.5) = 1.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

}  // namespace

int main() {
  devhost::RealClock clock;
  sim::MachineLoadResult loaded = sim::LoadMachineDescription(host::DefaultHostMachineDescription(),
                                                              host::MachineStationKinds());
  if (!loaded) {
    std::fprintf(stderr, "machine: %s\n", loaded.error.c_str());
    return 1;
  }
  host::SimulatedMachine machine(clock, std::move(loaded.machine));
  devhost::DriverHost host(clock);
  std::string error;
  if (!machine.Attach(host, error)) {
    std::fprintf(stderr, "attach: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<host::LoadedDriver> driver;
  if (tarnis1::Tarnis1DriverEntry(host, machine.Resources(), driver) != os::kStatusSuccess) {
    std::fprintf(stderr, "tarnis1 did not load\n");
    return 1;
  }
  std::shared_ptr<devhost::FileObject> file;
  host.OpenForUser("tarnis1", file);

  namespace rr = common::run_record;
  common::RunRecord run;
  run.Set(rr::kInterfaceKind, std::uint8_t{2});
  run.Set(rr::kChannel, std::uint8_t{1});
  run.Set(rr::kTickClockDivider, std::uint8_t{4});
  run.Set(rr::kBitRateCode, std::uint8_t{5});  // the sample machine's 500 kbit/s
  run.Set(rr::kCycleDivider, std::int16_t{5});
  run.Set(rr::kRunMode, std::uint8_t{1});
  run.Set(rr::kFillLimit, std::int16_t{498});
  run.Set(rr::kPollInterval, std::int32_t{1});
  run.Set(rr::kPollBudget, std::int32_t{100});
  auto started = std::make_shared<WaitingSink>();
  // Request id 1 goes to the start. The exchanges count up from 2, so each request has its own id.
  host.DispatchUserRequest(file, 1, common::IOCTL_CAN_START_RUN, run.Bytes(), 4, started);
  started->Wait(std::chrono::milliseconds(1000));

  const common::ExchangeBuffer buffer;
  std::vector<double> periods;
  auto last = std::chrono::steady_clock::now();
  const auto end = last + kDuration;
  // Only one exchange is outstanding at a time, because the next is dispatched only after Wait
  // returns. Each period therefore runs from one completion to the next and includes the dispatch.
  for (std::uint32_t id = 2; std::chrono::steady_clock::now() < end; ++id) {
    auto sink = std::make_shared<WaitingSink>();
    host.DispatchUserRequest(file, id, common::IOCTL_CAN_CYCLIC_EXCHANGE, buffer.Bytes(),
                             common::kExchangeBufferSize, sink);
    // 1500 ms is hundreds of cycles. A timeout or a failed status ends the loop, and the periods
    // gathered so far are still reported.
    if (!sink->Wait(std::chrono::milliseconds(1500))) {
      std::fprintf(stderr, "an exchange did not complete\n");
      break;
    }
    // last starts before the first dispatch, so the first period also covers the wait for the run
    // to begin.
    const auto now = std::chrono::steady_clock::now();
    periods.push_back(std::chrono::duration<double, std::micro>(now - last).count());
    last = now;
  }
  if (!periods.empty()) periods.erase(periods.begin());  // the first waits for the run's start

  std::vector<double> deviations;
  // Absolute deviation, so early and late completions weigh alike: periods of 2500 and 2620
  // microseconds both count 60.
  for (const double period : periods) deviations.push_back(std::abs(period - kCycleMicroseconds));
  std::printf("exchange completions: %zu over %lld s, cycle %.0f us\n", periods.size(),
              static_cast<long long>(kDuration.count()), kCycleMicroseconds);
  std::printf("deviation median %.1f us, p99 %.1f us, max %.1f us\n", Percentile(deviations, 0.5),
              Percentile(deviations, 0.99),
              deviations.empty() ? 0.0 : *std::max_element(deviations.begin(), deviations.end()));

  // Teardown runs in the reverse order of setup: file, then driver, then machine.
  host.CloseFile(file);
  driver.reset();
  machine.Detach();
  return 0;
}
