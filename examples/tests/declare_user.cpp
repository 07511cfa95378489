// A follower of a running CNC channel, on the public header only: declares
// itself on the PCI card's channel 1, reads the controller's status and
// leaves. It prints one line per step: "declare XXXXXXXX",
// "status XXXXXXXX initialized N", "exit XXXXXXXX". A refused declaration
// is tried once more ("declare XXXXXXXX" again) and ends with code 1.
#include <cstdint>
#include <cstdio>

#include "interface/include/linkora.h"

int main() {
  const LinkoraDeclareChannel channel = {2, 1};
  const std::uint32_t declared = cpctl_Declare(&channel, sizeof channel);
  std::printf("declare %08X\n", static_cast<unsigned>(declared));
  if (declared != LINKORA_SUCCESS) {
    const std::uint32_t again = cpctl_Declare(&channel, sizeof channel);
    std::printf("declare %08X\n", static_cast<unsigned>(again));
    if (again == LINKORA_SUCCESS) cpctl_Exit();
    return 1;
  }
  LinkoraMotionControlStatus status{};
  const std::uint32_t read = mctl_GetStatus(&status, sizeof status);
  std::printf("status %08X initialized %u\n", static_cast<unsigned>(read),
              static_cast<unsigned>(status.IsInitialized));
  std::printf("exit %08X\n", static_cast<unsigned>(cpctl_Exit()));
  return 0;
}
