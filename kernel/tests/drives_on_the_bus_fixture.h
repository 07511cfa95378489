// Node 1 on drive 1, node 2 on the dual drive 2 with its gantry slave on
// drive 3, after the reset: commands run over the real channel-1 driver
// and the simulated drives, whose SDO logs show what reached them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/data/kernel_locks.h"
#include "kernel/tests/kernel_bus_fixture.h"

namespace vantor::kernel::testing {

using canopen::testing::BusDrive;
using common::StatusCode;
namespace cb = common::communication_block;

// Object index of the drive statusword; Statusword reads it at subindex 0 from a simulated drive's
// objects.
inline constexpr std::uint16_t kStatusword = 0x6041;
inline constexpr std::uint8_t kDualDrive = 2;
inline constexpr std::uint8_t kSlaveDrive = 3;
// Each of the three simulated drives gets these same guarding defaults from Drives.
inline constexpr sim::canopen::GuardingDefaults kGuarding{100, 3};

// Drive ids run from one, so drive id n sits at index n - 1: the dual variant goes to index 1,
// which is drive 2. Drives 1 and 3 keep their default variant.
inline std::vector<BusDrive> Drives() {
  std::vector<BusDrive> drives(3);
  for (BusDrive& drive : drives) drive.guarding = kGuarding;
  drives[kDualDrive - 1].config.variant = sim::drives::DriveVariant::kDual;
  return drives;
}

class DrivesOnTheBusFixture : public KernelBusFixture {
 protected:
  // The drive list has to exist when the base is built, before SetUp starts the kernel.
  DrivesOnTheBusFixture() : KernelBusFixture(Drives()) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartKernel());
    // Each node entry pairs a drive with its slave drive. {1, 0} is drive 1 alone, and
    // {kDualDrive, kSlaveDrive} is drive 2 with drive 3 as its slave.
    ASSERT_EQ(InitialiseAndStartTheCycle({.nodes = {{1, 0}, {kDualDrive, kSlaveDrive}},
                                          .resetNodeDelayMicroseconds = kBootWaitMicroseconds}),
              kOk);
    ASSERT_EQ(Run(15), kOk);
    // The logs are cleared only after code 15 has answered kOk. A test's logs then hold only what
    // its own commands sent.
    ClearDriveLogs();
  }

  StatusCode Command(std::uint32_t code, std::uint32_t word) {
    // The store's result is dropped, so Run executes the code even if the word could not be
    // written.
    static_cast<void>(kernel_.Block().Store<std::uint32_t>(cb::PayloadAt(0), word));
    return Run(code);
  }

  void ClearDriveLogs() {
    for (std::uint8_t id : {1, 2, 3}) ClearDriveLog(id);
  }

  std::vector<std::string> LogOf(std::uint8_t id) {
    return Models([&](sim::Machine&) { return DriveNode(id).Log().Lines(); });
  }

  bool Logged(std::uint8_t id, const std::string& line) {
    for (const std::string& logged : LogOf(id)) {
      // The match is by prefix, so a test can give a download line without its trailing part.
      if (logged.starts_with(line)) return true;
    }
    return false;
  }

  std::uint64_t Statusword(std::uint8_t id) {
    return Models([&](sim::Machine&) { return DriveNode(id).Objects().Unsigned(kStatusword, 0); });
  }

  template <typename Look>
  auto UnderLock(Look&& look) {
    // The lock is held for the whole of look. Because the return type is auto, a reference result
    // decays to a copy taken while the lock is held.
    KernelDataLock lock(kernel_.data);
    return look(kernel_.data);
  }

  // A pointer to a member picks which KernelStateFlags field is read. For example,
  // Flag(&KernelStateFlags::x) returns data.state.x.
  std::uint32_t Flag(std::uint32_t KernelStateFlags::*flag) {
    return UnderLock([&](KernelData& data) { return data.state.*flag; });
  }

  // Every node homed, for commands that want homed axes whatever homed them.
  void MarkEveryNodeHomed() {
    UnderLock([](KernelData& data) {
      for (std::uint32_t k = 0; k < data.nodeConfiguration.BoundedNodeCount(); ++k) {
        // Setting the flag in both rows marks each record homed as it is seen now and as it was
        // latched.
        data.nodeConfiguration.table.nodes[k]->SetFlagInBothRows(StatusFlag::Homed, true);
      }
      return 0;
    });
  }

  void ExpectRecordsArmed() {
    UnderLock([](KernelData& data) {
      for (std::uint32_t k = 0; k < data.nodeConfiguration.BoundedNodeCount(); ++k) {
        // The streamed node index shows which record failed when more than one is checked.
        EXPECT_EQ(data.nodeConfiguration.table.nodes[k]->cyclicExchange, 1u) << "node " << k;
      }
      return 0;
    });
  }
};

}  // namespace vantor::kernel::testing
