/*
 * Builds the card from two controllers, one bridge and a tick divider, and exposes them through
 * three base address register surfaces plus a 256-byte configuration header. Every access through
 * a surface goes through ReportedSpace, which charges one register access and reports it under the
 * surface's name. BAR0 and BAR1 forward whole accesses to the bridge's local registers. BAR2
 * decodes each byte through the bridge's chip selects to a controller. The tick divider is driven
 * by controller 1's clock output and feeds the bridge's local input 1 only while controller 1's
 * port-2 bit 2 reads low.
 */
#include "sim/hardware/pci_card.h"

namespace vantor::sim {
namespace {

// BAR0 and BAR1 both map exactly the bridge's 0x80 local registers.
constexpr std::uint32_t kBridgeWindowSize = PciBridge::kLocalRegisterSize;
// Each controller's register range. A chip select programmed wider than this still decodes, but
// offsets from 0x100 up reach no controller.
constexpr std::uint32_t kControllerSpan = 0x100;

// Configuration header offsets and values.
constexpr std::uint16_t kConfigVendor = 0x00;
constexpr std::uint16_t kConfigDevice = 0x02;
constexpr std::uint16_t kConfigCommand = 0x04;
constexpr std::uint16_t kConfigStatus = 0x06;
constexpr std::uint16_t kConfigRevision = 0x08;
constexpr std::uint16_t kConfigClassCode = 0x09;
constexpr std::uint16_t kConfigBar0 = 0x10;
constexpr std::uint16_t kConfigSubsystemVendor = 0x2C;
constexpr std::uint16_t kConfigSubsystem = 0x2E;
constexpr std::uint16_t kConfigCapabilities = 0x34;
constexpr std::uint16_t kConfigInterruptLine = 0x3C;
constexpr std::uint16_t kConfigInterruptPin = 0x3D;
constexpr std::uint16_t kConfigPowerCapability = 0x40;
constexpr std::uint16_t kConfigPowerControl = 0x44;

constexpr std::uint16_t kCommandWritable = 0x0407;  // I/O, memory, bus master, interrupt disable
// Tells software to walk the capability list that starts at the pointer in 0x34.
constexpr std::uint16_t kStatusCapabilitiesList = 0x0010;
// Never stored; ReadConfig adds it to the low status byte while INTA# is asserted.
constexpr std::uint16_t kStatusInterrupt = 0x0008;
// Written little-endian from 0x09: programming interface 0x00 at 0x09, subclass 0x09 at 0x0A, base
// class 0x0C at 0x0B.
constexpr std::uint32_t kClassSerialBusCan = 0x0C0900;
constexpr std::uint16_t kPowerManagementVersion2 = 0x0002;
constexpr std::uint16_t kPowerD1D2Support = 0x0600;
// The only writable bits of the power control byte at 0x44, which select the power state.
constexpr std::uint32_t kPowerStateBits = 0x3;

}  // namespace

// Every access to one of the card's address spaces, whatever its width, is
// one bus cycle: it costs one register access of time and is reported to the
// simulation under the space's name.
class PciCard::ReportedSpace {
 public:
  // The report name is the card name plus the surface suffix, such as "pci0.bar0".
  ReportedSpace(PciCard& card, const char* suffix)
      : card_(card), name_(card.config_.name + suffix) {}
  virtual ~ReportedSpace() = default;
  ReportedSpace(const ReportedSpace&) = delete;
  ReportedSpace& operator=(const ReportedSpace&) = delete;

 protected:
  // The charge comes before the load, and the report comes after it so that it can carry the value
  // read.
  std::uint32_t Read(std::uint32_t address, int width) {
    card_.simulation_.ChargeRegisterAccess();
    const std::uint32_t value = Load(address, width);
    Report(address, width, RegisterAccess::Kind::kRead, value);
    return value;
  }
  // Stores before reporting, so whoever is notified sees the register state after the write.
  void Write(std::uint32_t address, int width, std::uint32_t value) {
    card_.simulation_.ChargeRegisterAccess();
    Store(address, width, value);
    Report(address, width, RegisterAccess::Kind::kWrite, value);
  }

  // The access itself, `width` bytes little-endian at `address`.
  virtual std::uint32_t Load(std::uint32_t address, int width) = 0;
  virtual void Store(std::uint32_t address, int width, std::uint32_t value) = 0;

  // Protected so the derived surfaces can reach the card's private bridge_, controllers_ and
  // config_ as nested classes.
  PciCard& card_;

 private:
  // The address is whatever the surface was called with: a window offset for BAR0 and BAR2, an
  // absolute port number for BAR1.
  void Report(std::uint32_t address, int width, RegisterAccess::Kind kind, std::uint32_t value) {
    card_.simulation_.NotifyAccess(RegisterAccess{card_.simulation_.Now(), name_, address,
                                                  static_cast<std::uint8_t>(width), kind, value});
  }

  std::string name_;
};

// A memory window of the card: every width is one reported access.
class PciCard::CardWindow : public RegisterWindow, protected ReportedSpace {
 public:
  using ReportedSpace::ReportedSpace;
  // Each width is a single Read call, so a 32-bit access costs one charge and one report even
  // where ControllerWindow splits it into byte cycles.
  std::uint8_t Read8(std::uint32_t offset) final {
    return static_cast<std::uint8_t>(Read(offset, 1));
  }
  std::uint16_t Read16(std::uint32_t offset) final {
    return static_cast<std::uint16_t>(Read(offset, 2));
  }
  std::uint32_t Read32(std::uint32_t offset) final { return Read(offset, 4); }
  void Write8(std::uint32_t offset, std::uint8_t value) final { Write(offset, 1, value); }
  void Write16(std::uint32_t offset, std::uint16_t value) final { Write(offset, 2, value); }
  void Write32(std::uint32_t offset, std::uint32_t value) final { Write(offset, 4, value); }
};

// Base address register 0: the bridge's local registers in memory space.
class PciCard::BridgeWindow final : public CardWindow {
 public:
  explicit BridgeWindow(PciCard& card) : CardWindow(card, ".bar0") {}
  std::uint32_t Size() const override { return kBridgeWindowSize; }

 private:
  // The bridge takes the whole width as one cycle; bytes past 0x80 read 0xFF.
  std::uint32_t Load(std::uint32_t offset, int width) override {
    return card_.bridge_.ReadLocal(offset, width);
  }
  // Bytes past 0x80 are dropped by the bridge.
  void Store(std::uint32_t offset, int width, std::uint32_t value) override {
    card_.bridge_.WriteLocal(offset, width, value);
  }
};

// Base address register 2: local space 0 with the two controllers. The
// local bus is 8 bits wide, so wider accesses become byte cycles.
class PciCard::ControllerWindow final : public CardWindow {
 public:
  explicit ControllerWindow(PciCard& card) : CardWindow(card, ".bar2") {}
  // Follows the configured BAR2 size, 0x1000 by default.
  std::uint32_t Size() const override { return card_.config_.bar2_size; }

 private:
  // With the EEPROM values, space 0 has base 0 and chip select 1 covers 0x100 to 0x1FF, so offset
  // 0x105 resolves to controllers_[1], register 0x05. Otherwise the result is nullptr: an offset
  // outside the BAR, chip select 2 or 3 (which have no controller), or an offset of 0x100 or more
  // into the chip select's range.
  I82527* Target(std::uint32_t offset, std::uint8_t& address) const {
    if (offset >= Size()) return nullptr;
    const PciBridge::LocalTarget target = card_.bridge_.DecodeSpace0(offset);
    if (target.chip_select < 0 || target.chip_select >= kChannels ||
        target.offset >= kControllerSpan) {
      return nullptr;
    }
    address = static_cast<std::uint8_t>(target.offset);
    return card_.controllers_[target.chip_select].get();
  }
  // Each byte is decoded separately, so a 32-bit read at 0xFE takes two bytes from controller 1
  // and two from controller 2. Bytes that no controller claims read 0xFF.
  std::uint32_t Load(std::uint32_t offset, int width) override {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      std::uint8_t address = 0;
      I82527* controller = Target(offset + i, address);
      const std::uint8_t byte = controller != nullptr ? controller->Read(address) : 0xFF;
      value |= std::uint32_t{byte} << (8 * i);
    }
    return value;
  }
  // The low byte goes to the lowest offset; bytes that no controller claims are dropped.
  void Store(std::uint32_t offset, int width, std::uint32_t value) override {
    for (int i = 0; i < width; ++i) {
      std::uint8_t address = 0;
      I82527* controller = Target(offset + i, address);
      if (controller != nullptr)
        controller->Write(address, static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
};

// Base address register 1: the same bridge registers in I/O space, reported
// by absolute port number.
class PciCard::BridgePorts final : public PortDevice, private ReportedSpace {
 public:
  explicit BridgePorts(PciCard& card) : ReportedSpace(card, ".bar1") {}
  // Only 8- and 32-bit port accesses are provided.
  std::uint8_t In8(std::uint16_t port) override { return static_cast<std::uint8_t>(Read(port, 1)); }
  void Out8(std::uint16_t port, std::uint8_t value) override { Write(port, 1, value); }
  std::uint32_t In32(std::uint16_t port) override { return Read(port, 4); }
  void Out32(std::uint16_t port, std::uint32_t value) override { Write(port, 4, value); }

 private:
  // Uses the BAR1 address as the header holds it now, so a rewrite of BAR1 moves the ports. A port
  // below the base wraps to a large offset, which reads 0xFF from the bridge.
  std::uint32_t Offset(std::uint32_t port) const { return port - card_.BarInfo(1).address; }
  std::uint32_t Load(std::uint32_t port, int width) override {
    return card_.bridge_.ReadLocal(Offset(port), width);
  }
  void Store(std::uint32_t port, int width, std::uint32_t value) override {
    card_.bridge_.WriteLocal(Offset(port), width, value);
  }
};

PciCard::PciCard(Simulation& simulation, Config config)
    : simulation_(simulation), config_(std::move(config)) {
  for (int channel = 0; channel < kChannels; ++channel) {
    I82527::Config controller = config_.controllers[channel];
    // A controller left with an empty or default name gets a per-card name such as
    // "pci0.controller1", so the two channels report apart.
    if (controller.name.empty() || controller.name == I82527::Config{}.name) {
      controller.name = config_.name + ".controller" + std::to_string(channel + 1);
    }
    // The controllers must exist before the tick is built, because the divider binds to controller
    // 1.
    controllers_[channel] = std::make_unique<I82527>(simulation_, controller);
  }
  tick_ = std::make_unique<ClockOutDivider>(
      *controllers_[0], ClockOutDivider::kTickDivisor, [this](SimTime) { OnTickEdge(); },
      [this] { return TickEdgeMatters(); });
  // The surfaces hold a reference to the card and are only used after construction, so their order
  // here does not matter.
  bar0_ = std::make_unique<BridgeWindow>(*this);
  bar2_ = std::make_unique<ControllerWindow>(*this);
  bar1_ports_ = std::make_unique<BridgePorts>(*this);
  // Sets bar_size_, which BarInfo and WriteConfig depend on.
  BuildConfigHeader();
  // The tick joins the simulation only once every member its callbacks touch exists; the
  // destructor removes it before those members go away.
  simulation_.Add(tick_.get());
}

PciCard::~PciCard() { simulation_.Remove(tick_.get()); }

// True only while the line switch reads low and the bridge would count a new edge, per
// Local1EdgeCounts.
bool PciCard::TickEdgeMatters() const {
  return !controllers_[0]->Port2PinHigh(kChannel2LineBit) && bridge_.Local1EdgeCounts();
}

void PciCard::OnTickEdge() {
  // Port-2 bit 2 of the first controller switches the tick onto the line.
  if (!controllers_[0]->Port2PinHigh(kChannel2LineBit)) bridge_.Local1Edge();
}

// BAR1 is I/O space and is reached through IoPorts; indexes 1 and 3 to 5 have no window.
RegisterWindow* PciCard::BarWindow(int index) {
  if (index == 0) return bar0_.get();
  if (index == 2) return bar2_.get();
  return nullptr;
}

PortDevice& PciCard::IoPorts() { return *bar1_ports_; }

// With the defaults, BAR1 holds 0xE001: bit 0 marks I/O, the low two bits are masked off, and the
// result is address 0xE000, size 0x80. Memory BARs drop their four type bits instead.
PciCard::Bar PciCard::BarInfo(int index) const {
  if (index < 0 || index >= kBarCount || bar_size_[index] == 0) return {};
  const std::uint32_t raw = ReadConfig(static_cast<std::uint16_t>(kConfigBar0 + 4 * index), 4);
  const bool io = (raw & 1U) != 0;
  return Bar{raw & (io ? ~3U : ~15U), bar_size_[index], io};
}

namespace {

// Has no bounds check; every caller keeps offset plus width within 256.
void Put(std::array<std::uint8_t, PciCard::kPciConfigSize>& space, std::uint16_t offset, int width,
         std::uint32_t value) {
  for (int i = 0; i < width; ++i) space[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Get(const std::array<std::uint8_t, PciCard::kPciConfigSize>& space,
                  std::uint16_t offset, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= std::uint32_t{space[offset + i]} << (8 * i);
  return value;
}

}  // namespace

void PciCard::BuildConfigHeader() {
  // BAR1 has the same 0x80 size as BAR0; BARs 3 to 5 have size 0 and read as 0 forever.
  bar_size_ = {kBridgeWindowSize, kBridgeWindowSize, config_.bar2_size, 0, 0, 0};
  Put(config_space_, kConfigVendor, 2, config_.vendor_id);
  Put(config_space_, kConfigDevice, 2, config_.device_id);
  // I/O and memory decoding start on, bus mastering starts off.
  Put(config_space_, kConfigCommand, 2, 0x0003);
  Put(config_space_, kConfigStatus, 2, kStatusCapabilitiesList);
  Put(config_space_, kConfigRevision, 1, 0x01);
  Put(config_space_, kConfigClassCode, 3, kClassSerialBusCan);
  // The memory BARs start with their type bits cleared, the I/O BAR with bit 0 set. Low address
  // bits below the window size are only forced to fixed values on a later WriteConfig.
  Put(config_space_, kConfigBar0, 4, config_.bar0_address & ~15U);
  Put(config_space_, kConfigBar0 + 4, 4, (config_.bar1_address & ~3U) | 1U);
  Put(config_space_, kConfigBar0 + 8, 4, config_.bar2_address & ~15U);
  Put(config_space_, kConfigSubsystemVendor, 2, config_.subsystem_vendor_id);
  Put(config_space_, kConfigSubsystem, 2, config_.subsystem_id);
  Put(config_space_, kConfigCapabilities, 1, kConfigPowerCapability);
  Put(config_space_, kConfigInterruptLine, 1, config_.interrupt_line);
  Put(config_space_, kConfigInterruptPin, 1, 1);        // INTA#
  // Capability ID 0x01 at 0x40; the next pointer at 0x41 is left 0.
  Put(config_space_, kConfigPowerCapability, 1, 0x01);  // power management, last capability
  // The power management capabilities word at 0x42 carries version 2, plus the D1 and D2 bits when
  // offered.
  Put(config_space_, kConfigPowerCapability + 2, 2,
      kPowerManagementVersion2 | (config_.offers_d1_d2 ? kPowerD1D2Support : 0));
}

// An unsupported width reads 0xFFFFFFFF; a range running past 256 bytes reads all ones of its
// width, such as 0xFFFF for width 2.
std::uint32_t PciCard::ReadConfig(std::uint16_t offset, int width) const {
  if (width != 1 && width != 2 && width != 4) return 0xFFFFFFFF;
  if (offset + width > kPciConfigSize) return width == 4 ? 0xFFFFFFFF : (1U << (8 * width)) - 1;
  // Works on a copy, so the interrupt status bit is never stored and a write can never set or keep
  // it.
  std::array<std::uint8_t, kPciConfigSize> view = config_space_;
  if (bridge_.PciInterrupt().Asserted()) view[kConfigStatus] |= kStatusInterrupt;
  return Get(view, offset, width);
}

// Bad widths and out-of-range accesses are ignored. Only the command bits, BARs, interrupt line
// and power state bits change; every other byte, the status included, keeps its value.
void PciCard::WriteConfig(std::uint16_t offset, int width, std::uint32_t value) {
  if ((width != 1 && width != 2 && width != 4) || offset + width > kPciConfigSize) return;
  for (int i = 0; i < width; ++i) {
    const std::uint16_t address = static_cast<std::uint16_t>(offset + i);
    const std::uint8_t byte = static_cast<std::uint8_t>(value >> (8 * i));
    std::uint8_t& stored = config_space_[address];
    if (address >= kConfigCommand && address < kConfigCommand + 2) {
      // Per byte, 0x07 of the low command byte and 0x04 of the high byte are writable.
      const std::uint8_t writable =
          static_cast<std::uint8_t>(kCommandWritable >> (8 * (address - kConfigCommand)));
      stored = static_cast<std::uint8_t>((stored & ~writable) | (byte & writable));
    } else if (address >= kConfigBar0 && address < kConfigBar0 + 4 * kBarCount) {
      const int index = (address - kConfigBar0) / 4;
      const int shift = 8 * ((address - kConfigBar0) % 4);
      const std::uint32_t size = bar_size_[index];
      // An unimplemented BAR ignores writes and stays 0.
      if (size == 0) continue;
      // The type bit sits in the BAR's low byte, which is fixed, so this reads the unchanged type.
      const bool io = (config_space_[kConfigBar0 + 4 * index] & 1U) != 0;
      // Address bits below the size and the type bits are fixed, which is
      // how software sizes a window.
      const std::uint32_t fixed = (size - 1) | (io ? 3U : 15U);
      // BAR0: fixed is 0x7F, so writing all ones reads back 0xFFFFFF80, a 0x80 window. BAR2 at
      // 0x1000 reads back 0xFFFFF000. BAR1 keeps bit 0 and reads 0xFFFFFF81.
      const std::uint8_t writable = static_cast<std::uint8_t>(~fixed >> shift);
      stored = static_cast<std::uint8_t>((stored & ~writable) | (byte & writable));
    } else if (address == kConfigInterruptLine) {
      // The interrupt line byte is fully writable; the interrupt pin byte next to it is not.
      stored = byte;
    } else if (address == kConfigPowerControl) {
      stored = static_cast<std::uint8_t>((stored & ~kPowerStateBits) | (byte & kPowerStateBits));
    }
  }
}

}  // namespace vantor::sim
