// Many applications on one channel: 1, 20 and 100 applications (or the
// counts given) each upload the device type of node 1 in a loop through a
// real kernel on the simulated machine, all at once for a fixed time.
// Prints for each count the channel's throughput, the CPU time spent per
// upload by the applications, the kernel and the driver host together,
// the 99th percentile of an upload's latency, and the fewest and mean
// uploads of one application.
//
//   link_load_bench [seconds per count] [application counts...]
//
// Goals: with 100 applications, throughput at least 90% of one
// application's, CPU per upload at most twice one application's, and the
// fewest uploads at least half the mean.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interface/bench/bench_processes.h"
#include "interface/include/linkora.h"

namespace {

using namespace std::chrono_literals;
using vantor::interface_bench::RuntimeFolder;
using vantor::interface_bench::Spawn;
using Clock = std::chrono::steady_clock;

const std::string kProgramFolder = VANTOR_PROGRAM_FOLDER;
constexpr auto kStartLimit = 60s;
constexpr auto kEndLimit = 30s;
constexpr std::uint32_t kSdoTimeoutMicroseconds = 100000;
// Counts above this given on the command line are skipped by RunBench.
constexpr long kMaxApplications = 100;  // users of one channel

// Shared by the bench and its applications through a file of their own.
struct Control {
  // All four fields are read and written only through Field, as atomics, because the bench and
  // every application map the same file.
  std::uint32_t ready;    // applications attached to the channel
  std::uint32_t failed;   // applications that could not attach
  std::uint32_t go;       // 1: upload
  std::uint32_t stop;     // 1: leave
};

// The mapping starts on a page boundary, which gives the 4-byte fields the alignment atomic_ref
// needs.
std::atomic_ref<std::uint32_t> Field(std::uint32_t& field) {
  return std::atomic_ref<std::uint32_t>(field);
}

// The bench creates and truncates the file to the struct's size, so all four fields start at zero;
// applications open the existing file without creating it. The descriptor is closed right after
// mmap, since the mapping stays valid without it. Null on any failure.
Control* MapControl(const std::string& path, bool create) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
  if (fd < 0) return nullptr;
  if (create && ::ftruncate(fd, sizeof(Control)) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* memory = ::mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return memory == MAP_FAILED ? nullptr : static_cast<Control*>(memory);
}

double CpuSecondsOfSelf() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // The user and system seconds and microseconds are summed, so 1 s 500000 us of user time and
  // 250000 us of system time give 1.75.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process from /proc; 0 when gone.
double CpuSecondsOf(pid_t pid) {
  // A process that is gone leaves the text empty, so no ')' is found and the result is 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields are split after the last ')', because the name in parentheses may itself hold spaces or
  // ')'; the + 2 skips ") ".
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3, utime 14, stime 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::strtod(field.c_str(), nullptr);
  }
  // The ticks are converted to seconds, so 250 ticks at 100 ticks per second are 2.5 s.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The kernel that serves the namespace: a process named Motrix whose
// environment names it.
pid_t FindKernel(const std::string& nameSpace) {
  const std::string marker = "VANTOR_NAMESPACE=" + nameSpace;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only numeric entries of /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command != "Motrix") continue;
    std::ifstream environ(entry.path() / "environ");
    std::string variables((std::istreambuf_iterator<char>(environ)),
                          std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < variables.size();) {
      const std::size_t end = variables.find('\0', at);
      // The variables are separated by NUL, and the last one runs to the end when no NUL follows;
      // a whole variable must equal the marker. Without a match the result is -1.
      if (variables.compare(at, end - at, marker) == 0) return static_cast<pid_t>(std::stoi(name));
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return -1;
}

// ---- One application ------------------------------------------------------

std::uint32_t Attach(const std::string& iniFile) {
  LinkoraCanHardwareParameters hardware{};
  LinkoraCanInitRecord record{};
  record.HardwareParameters = &hardware;
  // The ini file fills the record and the hardware parameters first; the device name and both
  // program paths are then overridden. The record holds pointers into the local strings, so they
  // must outlive cpctl_CanInitialize.
  const std::uint32_t status = cpctl_GetCanInitPar(&record, sizeof record, iniFile.c_str());
  if (status != LINKORA_SUCCESS) return status;
  std::string device = "tarnis1";
  std::string kernel = kProgramFolder + "/Motrix";
  std::string watch = kProgramFolder + "/Vigilo";
  record.DeviceName = device.data();
  record.KernelPath = kernel.data();
  record.WatchPath = watch.data();
  return cpctl_CanInitialize(&record, sizeof record);
}

std::uint32_t UploadDeviceType() {
  LinkoraSdoFrame frame{};
  frame.RequestCobId = 0x601;
  const std::uint8_t request[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
  std::memcpy(frame.RequestData, request, sizeof request);
  frame.RequestLength = 8;
  frame.ResponseCobId = 0x581;
  frame.Timeout = kSdoTimeoutMicroseconds;
  // The fixed 8-byte request goes out, and the response is awaited for at most
  // kSdoTimeoutMicroseconds, 100 ms; the result is the library's status.
  return cpctl_ComViaSdo(&frame, sizeof frame);
}

bool AwaitFlag(std::uint32_t& flag, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  // Polled every millisecond; false when the limit passes before the flag turns non-zero.
  while (Field(flag).load() == 0) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Attaches, uploads from go to stop, writes "uploads cpu-seconds" and then
// one latency in microseconds per line.
int RunApplication(const std::string& controlPath, const std::string& iniFile,
                   const std::string& resultPath) {
  Control* control = MapControl(controlPath, false);
  if (control == nullptr) return 1;
  if (const std::uint32_t status = Attach(iniFile); status != LINKORA_SUCCESS) {
    // The reason goes to the result file, where RunCount prints it, and the failed count lets the
    // bench stop waiting for this application.
    std::ofstream(resultPath) << "attaching failed: " << std::hex << status;
    Field(control->failed).fetch_add(1);
    return 1;
  }
  Field(control->ready).fetch_add(1);
  std::vector<double> latencies;
  double cpu = 0;
  // When go never comes, no upload runs and an empty result with 0 CPU is written.
  if (AwaitFlag(control->go, kStartLimit)) {
    latencies.reserve(4096);
    const double cpuAtGo = CpuSecondsOfSelf();
    while (Field(control->stop).load() == 0) {
      const auto start = Clock::now();
      const std::uint32_t status = UploadDeviceType();
      const auto end = Clock::now();
      // A failed upload ends this application's loop, and an upload that ends after stop was
      // raised is not recorded, so the counts cover only the measuring window.
      if (status != LINKORA_SUCCESS || Field(control->stop).load() != 0) break;
      latencies.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    cpu = CpuSecondsOfSelf() - cpuAtGo;
  }
  // The results are written only after stop, at most kStartLimit + kEndLimit = 90 s later, so they
  // are written after the bench has stopped measuring.
  AwaitFlag(control->stop, kStartLimit + kEndLimit);
  {
    std::ofstream out(resultPath);
    out << latencies.size() << ' ' << cpu << '\n';
    for (const double latency : latencies) out << latency << '\n';
  }
  // The channel is left only after the results are written; the bench then waits for the kernel to
  // end once the last application has left.
  cpctl_Exit();
  return 0;
}

// ---- The bench ------------------------------------------------------------

struct Figures {
  double uploadsPerSecond = 0;
  double cpuMsPerUpload = 0;
  double serverCpuMsPerUpload = 0;  // of that: the kernel and the driver host
  double p99Ms = 0;
  std::size_t fewest = 0;
  double mean = 0;
};

// One count of applications: the first to come starts the channel's kernel,
// the others attach; the kernel ends when the last has left. (A channel
// serves at most 100 applications.)
bool RunCount(const std::string& self, const std::string& work, const std::string& iniFile,
              pid_t devhost, const std::string& nameSpace, int applications,
              std::chrono::seconds length, Figures& figures) {
  // Each count gets its own control file, so no flag of an earlier count is seen by a later one.
  const std::string controlPath = work + "/control-" + std::to_string(applications);
  Control* control = MapControl(controlPath, true);
  if (control == nullptr) return false;
  std::vector<pid_t> children;
  for (int i = 0; i < applications; ++i) {
    // Each child is this same program in its application mode; see main.
    children.push_back(Spawn({self, "--app", controlPath, iniFile,
                              work + "/result-" + std::to_string(i)}));
  }
  const auto deadline = Clock::now() + kStartLimit;
  // The wait ends when every application has reported either ready or failed, or after
  // kStartLimit.
  while (Field(control->ready).load() + Field(control->failed).load() <
             static_cast<std::uint32_t>(applications) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const bool allReady = Field(control->ready).load() == static_cast<std::uint32_t>(applications);
  if (!allReady) {
    std::fprintf(stderr, "%u of %d applications attached, %u failed\n", Field(control->ready).load(),
                 applications, Field(control->failed).load());
  }
  // When no kernel is found the pid is -1, whose stat file does not exist, so its CPU counts as 0.
  const pid_t kernel = FindKernel(nameSpace);
  const double otherCpuAtGo = CpuSecondsOf(kernel) + CpuSecondsOf(devhost);
  const auto go = Clock::now();
  // When not all attached, go stays 0: the applications upload nothing and leave once stop is
  // raised.
  Field(control->go).store(allReady ? 1 : 0);
  if (allReady) std::this_thread::sleep_for(length);
  const double seconds = std::chrono::duration<double>(Clock::now() - go).count();
  const double otherCpu = CpuSecondsOf(kernel) + CpuSecondsOf(devhost) - otherCpuAtGo;
  // Stop is raised only after the CPU snapshot, so the work of winding down is not counted.
  Field(control->stop).store(1);
  for (const pid_t child : children) vantor::interface_bench::Reap(child, kEndLimit);
  ::munmap(control, sizeof(Control));
  const auto kernelDeadline = Clock::now() + kEndLimit;
  // The kernel must end before the next count, so that count starts a kernel of its own.
  while (FindKernel(nameSpace) > 0 && Clock::now() < kernelDeadline) {
    std::this_thread::sleep_for(10ms);
  }
  for (int i = 0; i < applications && !allReady; ++i) {
    std::ifstream in(work + "/result-" + std::to_string(i));
    std::string line;
    if (std::getline(in, line) && line.rfind("attaching", 0) == 0) {
      std::fprintf(stderr, "application %d: %s\n", i, line.c_str());
    }
  }
  if (!allReady) return false;

  std::vector<double> latencies;
  std::vector<std::size_t> counts;
  double cpu = otherCpu;
  for (int i = 0; i < applications; ++i) {
    std::ifstream in(work + "/result-" + std::to_string(i));
    std::size_t count = 0;
    double appCpu = 0;
    // A missing or unreadable result fails the whole count.
    if (!(in >> count >> appCpu)) return false;
    counts.push_back(count);
    cpu += appCpu;
    double latency = 0;
    while (in >> latency) latencies.push_back(latency);
  }
  const std::size_t total = latencies.size();
  if (total == 0) return false;
  std::sort(latencies.begin(), latencies.end());
  figures.uploadsPerSecond = static_cast<double>(total) / seconds;
  figures.cpuMsPerUpload = cpu * 1000.0 / static_cast<double>(total);
  figures.serverCpuMsPerUpload = otherCpu * 1000.0 / static_cast<double>(total);
  // The index of the 99th percentile is total * 99 / 100: with 1000 latencies it is index 990,
  // with 9 values above it.
  figures.p99Ms = latencies[total * 99 / 100] / 1000.0;
  figures.fewest = *std::min_element(counts.begin(), counts.end());
  // The mean is the number of uploads of one application, comparable with the fewest.
  figures.mean = static_cast<double>(total) / applications;
  return true;
}

int RunBench(int argc, char** argv) {
  char selfPath[4096];
  // readlink does not end the path with a NUL, so one byte is kept free for it.
  const ssize_t length = ::readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
  if (length <= 0) return 1;
  selfPath[length] = '\0';
  const std::string self = selfPath;
  const long requestedSeconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
  const std::chrono::seconds seconds(requestedSeconds > 0 ? requestedSeconds : 10);
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) {
    const long count = std::strtol(argv[i], nullptr, 10);
    // Counts outside 1 to 100, or not numbers, are skipped; when none remain the defaults are
    // used.
    if (count > 0 && count <= kMaxApplications) counts.push_back(static_cast<int>(count));
  }
  if (counts.empty()) counts = {1, 20, 100};

  // The namespace is set in this process's environment, so the driver host and every application
  // spawned later inherit it.
  const std::string nameSpace = "link-load-bench-" + std::to_string(::getpid());
  ::setenv("VANTOR_NAMESPACE", nameSpace.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char workTemplate[] = "/tmp/link-load-bench-XXXXXX";
  if (::mkdtemp(workTemplate) == nullptr) return 1;
  const std::string work = workTemplate;
  const std::string iniFile = kProgramFolder + "/machine.ini";

  // The driver host counts as started once its socket exists, with up to kStartLimit to appear.
  const pid_t devhost = Spawn({VANTOR_DEVHOST_PROGRAM});
  const std::string socket = RuntimeFolder(nameSpace) + "/devhost.socket";
  const auto deadline = Clock::now() + kStartLimit;
  while (!std::filesystem::exists(socket) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  bool ok = std::filesystem::exists(socket);
  if (!ok) std::fprintf(stderr, "the driver host did not start\n");

  std::printf("applications uploading in a loop for %lld s each, one channel:\n",
              static_cast<long long>(seconds.count()));
  std::printf("  apps  uploads/s  CPU ms/upload (kernel+devhost)  p99 ms  fewest  mean\n");
  Figures single{};
  for (const int applications : counts) {
    if (!ok) break;
    Figures figures{};
    if (!RunCount(self, work, iniFile, devhost, nameSpace, applications, seconds, figures)) {
      std::fprintf(stderr, "the run with %d applications failed\n", applications);
      ok = false;
      break;
    }
    // The ratios compare against this run; without a count of 1 before a count, single stays zero
    // and no ratios are printed.
    if (applications == 1) single = figures;
    std::printf("  %4d  %9.1f  %13.2f (%14.2f)  %6.1f  %6zu  %6.1f", applications,
                figures.uploadsPerSecond, figures.cpuMsPerUpload, figures.serverCpuMsPerUpload,
                figures.p99Ms, figures.fewest, figures.mean);
    if (applications > 1 && single.uploadsPerSecond > 0) {
      // Throughput of 900 uploads/s against 1000 for one application prints 90%.
      std::printf("   throughput %.0f%% of one, CPU %.2fx one, fewest %.0f%% of mean",
                  100.0 * figures.uploadsPerSecond / single.uploadsPerSecond,
                  figures.cpuMsPerUpload / single.cpuMsPerUpload,
                  100.0 * static_cast<double>(figures.fewest) / figures.mean);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  ::kill(devhost, SIGTERM);
  vantor::interface_bench::Reap(devhost, kEndLimit);
  std::filesystem::remove_all(work);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Application mode needs exactly the four arguments that RunCount passes: --app, the control
  // file, the ini file and the result file.
  if (argc == 5 && std::strcmp(argv[1], "--app") == 0) {
    return RunApplication(argv[2], argv[3], argv[4]);
  }
  return RunBench(argc, argv);
}
