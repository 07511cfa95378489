// A follower of a running CNC channel, on the public header only: declares
// itself on the PCI card's channel 1, reads the controller's status and
// leaves. It prints one line per step: "declare XXXXXXXX",
// "status XXXXXXXX initialized N", "exit XXXXXXXX". A refused declaration
// is tried once more ("declare XXXXXXXX" again) and ends with code 1.
//
//   declare_user        CAN level and CNC mode (cpctl_Declare)
//   declare_user can    CAN level only (cpctl_CanDeclare): "candeclare
//                       XXXXXXXX", then one SDO frame to the I/O module,
//                       "sdo XXXXXXXX", and "exit XXXXXXXX"
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "interface/include/linkora.h"

namespace {

constexpr std::uint16_t kIoModule = 10;

// The CAN-level follower: no CNC mode, but the bus is reachable by SDO.
int FollowAtCanLevel(const LinkoraDeclareChannel& channel) {
  const std::uint32_t declared = cpctl_CanDeclare(&channel, sizeof channel);
  std::printf("candeclare %08X\n", static_cast<unsigned>(declared));
  if (declared != LINKORA_SUCCESS) return 1;
  // The device type of the I/O module, an expedited upload.
  LinkoraSdoFrame frame{};
  frame.RequestCobId = 0x600 + kIoModule;
  const std::uint8_t request[] = {0x40, 0x00, 0x10, 0x00};
  std::memcpy(frame.RequestData, request, sizeof request);
  frame.RequestLength = 8;
  frame.ResponseCobId = 0x580 + kIoModule;
  frame.Timeout = 200000;
  std::printf("sdo %08X\n", static_cast<unsigned>(cpctl_ComViaSdo(&frame, sizeof frame)));
  std::printf("exit %08X\n", static_cast<unsigned>(cpctl_Exit()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const LinkoraDeclareChannel channel = {2, 1};
  if (argc > 1 && std::strcmp(argv[1], "can") == 0) return FollowAtCanLevel(channel);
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
