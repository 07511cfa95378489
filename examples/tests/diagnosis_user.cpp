// An application that takes two diagnosis snapshots around a change the
// test makes to the machine; on the public header only:
//
//   diagnosis_user <ini file> <go file>
//
// It joins CNC mode from the initialisation file, resets the drives,
// takes the first snapshot and prints "first", waits until the go file
// exists (at most two minutes), resets again so that the drives' requests
// meet the changed machine (printing "reset XXXXXXXX" with its answer,
// which may be a failure), takes the second snapshot at once and prints
// "second", waits until the go file is gone again (the test has
// put the machine back) and leaves. Exit code 0 when every step succeeded,
// 1 otherwise (the failing call on stderr), 2 for bad arguments.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "interface/include/linkora.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kGoPoll = 5ms;
constexpr auto kGoBound = 120s;

bool Succeeded(const char* call, LinkoraStatus status) {
  if (status == LINKORA_SUCCESS) return true;
  std::fprintf(stderr, "%s failed with 0x%08X\n", call, static_cast<unsigned>(status));
  return false;
}

bool AwaitGoFile(const char* path, bool present) {
  const auto deadline = std::chrono::steady_clock::now() + kGoBound;
  while (std::filesystem::exists(path) != present) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kGoPoll);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: diagnosis_user <ini file> <go file>\n");
    return 2;
  }
  if (!Succeeded("mctl_Initialize", mctl_Initialize(argv[1]))) return 1;
  bool ok = Succeeded("mctl_Reset", mctl_Reset()) && Succeeded("mctl_Diagnosis", mctl_Diagnosis());
  if (ok) {
    std::puts("first");
    std::fflush(stdout);
    ok = AwaitGoFile(argv[2], true);
    if (!ok) std::fprintf(stderr, "no go within the bound\n");
  }
  if (ok) {
    std::printf("reset %08X\n", static_cast<unsigned>(mctl_Reset()));
    ok = Succeeded("mctl_Diagnosis", mctl_Diagnosis());
  }
  if (ok) std::puts("second");
  if (ok && !AwaitGoFile(argv[2], false)) {
    std::fprintf(stderr, "the go file stayed\n");
    ok = false;
  }
  return Succeeded("mctl_Exit", mctl_Exit()) && ok ? 0 : 1;
}
