// The devhost program's parts: its command line, the drivers' loading, the
// frame log and the machine's control commands.
#include <gtest/gtest.h>

#include <chrono>

#include <sstream>
#include <string>
#include <vector>

#include "drivers/host/devhost_options.h"
#include "drivers/host/driver_loading.h"
#include "drivers/host/frame_log.h"
#include "drivers/host/machine_control.h"
#include "drivers/host/machine_loading.h"
#include "drivers/host/tests/glue_fixture.h"

namespace vantor::host::testing {
namespace {

// ---- command line ------------------------------------------------------------

TEST(DevhostOptionsTest, AcceptsTheDocumentedOptions) {
  // With no arguments there is no machine path, and the clock is the real one.
  std::string error;
  auto options = ParseDevhostOptions({}, error);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->machinePath.empty());
  EXPECT_EQ(options->clock, ClockChoice::kReal);

  // Options may come in any order; each file option takes the argument after it.
  options = ParseDevhostOptions(
      {"--machine", "m.json", "--candump", "frames.log", "--parameters", "drivers.ini", "--fast"},
      error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->machinePath, "m.json");
  EXPECT_EQ(options->parametersPath, "drivers.ini");
  EXPECT_EQ(options->candumpPath, "frames.log");
  EXPECT_EQ(options->clock, ClockChoice::kFast);

  // zeroBasedLog is set only by its own flag, never by --fast.
  EXPECT_FALSE(options->zeroBasedLog);

  options = ParseDevhostOptions({"--virtual-clock", "--zero-based-log"}, error);
  ASSERT_TRUE(options);
  // --virtual-clock selects the stepped clock.
  EXPECT_EQ(options->clock, ClockChoice::kStepped);
  EXPECT_TRUE(options->zeroBasedLog);
}

TEST(DevhostOptionsTest, RefusesWhatItCannotMeanWithAReason) {
  // An empty file name counts as a missing one. A repeated --machine, two clocks and a bare word
  // are each refused with the exact message checked.
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } kCases[] = {
      {{"--machine"}, "--machine needs a file name"},
      {{"--machine", ""}, "--machine needs a file name"},
      {{"--candump"}, "--candump needs a file name"},
      {{"--parameters"}, "--parameters needs a file name"},
      {{"--machine", "a", "--machine", "b"}, "--machine given twice"},
      {{"--fast", "--virtual-clock"}, "choose one clock: --virtual-clock or --fast"},
      {{"machine.json"}, "unknown argument \"machine.json\""},
  };
  for (const auto& test : kCases) {
    std::string error;
    // A failure returns nothing and puts the reason in error.
    EXPECT_FALSE(ParseDevhostOptions(test.arguments, error));
    EXPECT_EQ(error, test.reason);
  }
}

// ---- drivers --------------------------------------------------------------------

std::vector<std::string> unloaded;

// Pushes its name onto the file-wide unloaded list when destroyed, so the test sees the order in
// which DriverSet destroys what it loaded.
class RecordingDriver final : public LoadedDriver {
 public:
  explicit RecordingDriver(std::string name) : name_(std::move(name)) {}
  ~RecordingDriver() override { unloaded.push_back(name_); }

 private:
  std::string name_;
};

devhost::IoStatus LoadFirst(devhost::DriverHost&, const MachineResources& resources,
                            std::unique_ptr<LoadedDriver>& driver) {
  // Refuses with kStatusNoSuchDevice on a machine without PCI functions, as tarnis1's entry does
  // when its card is absent.
  if (resources.pciFunctions.empty()) return os::kStatusNoSuchDevice;
  driver = std::make_unique<RecordingDriver>("first");
  return os::kStatusSuccess;
}

devhost::IoStatus RefuseToLoad(devhost::DriverHost&, const MachineResources&,
                               std::unique_ptr<LoadedDriver>&) {
  // A fixed failure status, so the loader's log line can be checked to show the code in hex.
  return 0xC0000041;
}

devhost::IoStatus SucceedWithoutDriver(devhost::DriverHost&, const MachineResources&,
                                       std::unique_ptr<LoadedDriver>&) {
  // Success that leaves driver null, which the set must not count as loaded.
  return os::kStatusSuccess;
}

devhost::IoStatus LoadThird(devhost::DriverHost&, const MachineResources&,
                            std::unique_ptr<LoadedDriver>& driver) {
  driver = std::make_unique<RecordingDriver>("third");
  return os::kStatusSuccess;
}

class DriverSetTest : public GlueFixture {};

TEST_F(DriverSetTest, LoadsInTableOrderSkipsRefusalsAndUnloadsInReverse) {
  // Table order is load order; a refusal, a null entry and an empty success each get their own log
  // line and are skipped.
  const DriverRegistration table[] = {{"first", &LoadFirst},
                                      {"refuses", &RefuseToLoad},
                                      {"none", nullptr},
                                      {"empty", &SucceedWithoutDriver},
                                      {"third", &LoadThird}};
  std::vector<std::string> log;
  // All RecordingDriver objects share unloaded, so it is emptied before the set is made.
  unloaded.clear();
  {
    DriverSet drivers;
    drivers.Load(table, *host_, machine_->Resources(),
                 [&log](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(drivers.LoadedNames(), (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(
        log,
        (std::vector<std::string>{
            "first: loaded", "refuses: load failed with 0xC0000041", "none: no entry, not loaded",
            "empty: its entry succeeded but left no driver, not loaded", "third: loaded"}));
  }
  // Leaving the scope destroyed the set, which unloaded third before first, the reverse of the
  // loading order.
  EXPECT_EQ(unloaded, (std::vector<std::string>{"third", "first"}));
}

TEST_F(DriverSetTest, DriversAreGivenTheMachinesResources) {
  const MachineResources& resources = machine_->Resources();
  // The glue machine has one PCI card and one parallel port.
  ASSERT_EQ(resources.pciFunctions.size(), 1u);
  const PciFunctionResources& card = resources.pciFunctions[0];
  EXPECT_EQ(card.name, "pci0");
  EXPECT_EQ(card.slot, (devhost::PciSlot{0, 4, 0}));
  EXPECT_EQ(card.vendorId, 0x10B5);
  EXPECT_EQ(card.deviceId, 0x9030);
  // Bar 0 is a memory window and bar 1 an I/O range.
  EXPECT_EQ(card.bars[0].physical, kBridgeWindow);
  EXPECT_FALSE(card.bars[0].io);
  EXPECT_TRUE(card.bars[1].io);
  EXPECT_EQ(card.bars[2].physical, kControllerWindow);
  EXPECT_EQ(card.bars[2].length, 0x1000u);
  // Bar 3 has zero length, which StartResourcesOf leaves out of tarnis1's range list.
  EXPECT_EQ(card.bars[3].length, 0u);
  EXPECT_EQ(card.interrupt.vector, kCardInterrupt);
  // The card is level-sensitive, so StartResourcesOf passes false as latched; the port below is
  // latched.
  EXPECT_EQ(card.interrupt.mode, devhost::InterruptMode::kLevelSensitive);

  ASSERT_EQ(resources.parallelPorts.size(), 1u);
  const ParallelPortResources& port = resources.parallelPorts[0];
  EXPECT_EQ(port.number, 0u);
  EXPECT_EQ(port.base, 0x378);
  EXPECT_EQ(port.interrupt.vector, 7u);
  EXPECT_EQ(port.interrupt.mode, devhost::InterruptMode::kLatched);
}

TEST(SimulatedMachineTest, PlacementRefusesRangesTakenAlreadyAndASecondAttach) {
  // Something else sits where the card's bridge window would go.
  struct Floating final : devhost::RegisterModel {
    std::uint8_t Read8(std::uint32_t) override { return 0xFF; }
    void Write8(std::uint32_t, std::uint8_t) override {}
  } other;
  devhost::VirtualClock clock;
  sim::MachineLoadResult loaded = sim::LoadMachineDescription(kGlueMachine, MachineStationKinds());
  ASSERT_TRUE(loaded) << loaded.error;
  SimulatedMachine machine(clock, std::move(loaded.machine));
  devhost::DriverHost host(clock);
  ASSERT_TRUE(host.Hardware().AddMemoryRange(kBridgeWindow, 0x80, other));
  std::string error;
  // The overlap error names the card and the window. The failed attach still leaves the machine
  // counted as attached, so the second call is refused for that reason and Detach releases it.
  EXPECT_FALSE(machine.Attach(host, error));
  EXPECT_EQ(error, "pci0: window 0 overlaps a memory range placed already");
  EXPECT_FALSE(machine.Attach(host, error));
  EXPECT_EQ(error, "the machine is attached already");
  machine.Detach();
}

// ---- frame log -------------------------------------------------------------------

TEST(FrameLogTest, KeepsWholeLinesWritesThemToTheFileAndDropsTheOldest) {
  std::ostringstream file;
  FrameLog log(&file);
  // The second line is split across two writes: Take returns only completed lines, without their
  // newline, and keeps "(0.0002" until its end arrives.
  log.Stream() << "(0.000100) can0 701#00\n(0.0002";
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"(0.000100) can0 701#00"}));
  log.Stream() << "00) can0 702#00\n";
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"(0.000200) can0 702#00"}));
  // Lines once taken are gone.
  EXPECT_TRUE(log.Take().empty());
  // The file receives each line as soon as it is complete.
  EXPECT_EQ(file.str(), "(0.000100) can0 701#00\n(0.000200) can0 702#00\n");

  FrameLog bounded;
  // kCapacity + 3 lines overflow the bound by three, so 0, 1 and 2 are dropped and the oldest left
  // is "3".
  for (std::size_t i = 0; i < FrameLog::kCapacity + 3; ++i) bounded.Stream() << i << '\n';
  const auto lines = bounded.Take();
  ASSERT_EQ(lines.size(), FrameLog::kCapacity);
  EXPECT_EQ(lines.front(), "3");
}

// ---- control commands ---------------------------------------------------------------

class MachineControlTest : public GlueFixture {
 protected:
  MachineControlTest() { AddMachineControlCommands(*host_, *machine_, frames_); }

  // Runs a line through the host's control commands, as the control endpoint does, and returns the
  // answer text.
  std::string Run(const std::string& line) { return host_->RunControlCommand(line); }

  FrameLog frames_;
};

TEST_F(MachineControlTest, FrameLogShowsEveryBusInCandumpFormat) {
  {
    // ModelAccess holds the pump while a frame is delivered straight onto can1; the block ends
    // before any command runs.
    SimulationPump::ModelAccess access(machine_->Pump());
    sim::CanFrame frame;
    frame.identifier = 0x181;
    frame.length = 2;
    frame.data[0] = 0x12;
    frame.data[1] = 0x34;
    machine_->Models().FindBus("can1")->DeliverNow(frame);
  }
  // The stamp is zero because time has not moved; identifier 0x181 with bytes 0x12 0x34 prints as
  // 181#1234.
  EXPECT_EQ(Run("frame-log"), "(0000000000.000000) can1 181#1234\n");
  // frame-log drains what it returned, so a second call answers empty, and an extra argument is
  // refused.
  EXPECT_EQ(Run("frame-log"), "");
  EXPECT_EQ(Run("frame-log all").rfind("error", 0), 0u);
}

TEST_F(MachineControlTest, WallClockStampsCountFromTheStartOfSimulatedTime) {
  const auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const long long before = seconds();
  // Wall-clock readings taken on both sides of the switch bound the start that stamps count from.
  StampFramesWithWallClock(*machine_);
  const long long after = seconds();
  // 2.5 s of simulated time later, the frame's whole-second stamp must fall between before + 2 and
  // after + 3.
  clock_.Advance(devhost::MillisecondsToTicks(2500));
  {
    SimulationPump::ModelAccess access(machine_->Pump());
    sim::CanFrame frame;
    frame.identifier = 0x701;
    frame.length = 1;
    machine_->Models().FindBus("can0")->DeliverNow(frame);
  }
  const std::string line = Run("frame-log");
  // Same length as a zero-based line: ten digits of seconds and six of fraction.
  ASSERT_EQ(line.size(), std::string("(0000000000.000000) can0 701#00\n").size()) << line;
  const long long stamped = std::stoll(line.substr(1, 10));
  EXPECT_GE(stamped, before + 2) << line;
  EXPECT_LE(stamped, after + 3) << line;
  // From position 19 on comes what follows the 19-character "(" + 10 + "." + 6 + ")" stamp.
  EXPECT_EQ(line.substr(19), " can0 701#00\n");
}

TEST_F(MachineControlTest, ReadsTimeAndTestPortMarks) {
  // 250 microseconds of clock read back as sim-now 250000.
  clock_.Advance(devhost::MicrosecondsToTicks(250));
  // Each write to 0x300 leaves a mark with the time and value, listed in write order.
  host_->Hardware().PortOut8(0x300, 0x01);
  host_->Hardware().PortOut8(0x300, 0x00);
  EXPECT_EQ(Run("sim-now"), "250000");
  EXPECT_EQ(Run("test-port 0x300"), "250000 0x01\n250000 0x00\n");
  // A port other than 0x300 answers an error here.
  EXPECT_EQ(Run("test-port 0x301").rfind("error", 0), 0u);
}

TEST_F(MachineControlTest, InjectsBusAndAdapterFaultsAndRefusesBadArguments) {
  // A bus fault takes a bus, a kind and a count; error-frames may also take an identifier such as
  // 0x701.
  EXPECT_EQ(Run("bus-fault can0 no-ack 2"), "ok");
  EXPECT_EQ(Run("bus-fault can0 error-frames 1 0x701"), "ok");
  EXPECT_EQ(Run("bus-fault can2 error-frames 3"), "ok");
  // With adapter-stuck on, the lpt0 adapter reports Busy, checked under ModelAccess.
  EXPECT_EQ(Run("adapter-stuck lpt0 on"), "ok");
  {
    SimulationPump::ModelAccess access(machine_->Pump());
    EXPECT_TRUE(machine_->Models().FindParallelAdapter("lpt0")->Busy());
  }
  EXPECT_EQ(Run("adapter-stuck lpt0 off"), "ok");
  EXPECT_EQ(Run("adapter-tick lpt0 off"), "ok");
  EXPECT_EQ(Run("adapter-tick lpt0 on"), "ok");

  for (const char* bad :
       {"bus-fault", "bus-fault can0", "bus-fault can9 no-ack 1", "bus-fault can0 no-ack lots",
        "bus-fault can0 no-ack 1 2", "bus-fault can0 error-frames 1 0x800", "bus-fault can0 melt 1",
        "adapter-stuck lpt0", "adapter-stuck lpt1 on", "adapter-stuck lpt0 maybe",
        "adapter-tick lpt0", "adapter-tick lpt1 off", "adapter-tick lpt0 cut"}) {
    // Each of these answers with "error": missing arguments, an unknown bus or port, a count that
    // is not a number, an extra argument, identifier 0x800, or an unknown fault kind or switch.
    EXPECT_EQ(Run(bad).rfind("error", 0), 0u) << bad;
  }
}

// ---- machines ----------------------------------------------------------------------

TEST(HostMachineTest, TheBuiltInMachineIsTheSampleMachine) {
  // An empty path loads the built-in description.
  sim::MachineLoadResult loaded = LoadHostMachine("");
  ASSERT_TRUE(loaded) << loaded.error;
  // The built-in description includes a canopen_ds402_drive with node id 3.
  EXPECT_NE(DefaultHostMachineDescription().find("\"canopen_ds402_drive\", \"node_id\": 3"),
            std::string_view::npos);
  ASSERT_NE(loaded.machine->FindPciCard("pci0"), nullptr);
  EXPECT_NE(loaded.machine->FindBus("can0"), nullptr);
  EXPECT_NE(loaded.machine->FindBus("can1"), nullptr);
  // Unlike the glue machine, the built-in one has no parallel ports.
  EXPECT_TRUE(loaded.machine->ParallelPorts().empty());
}

TEST(HostMachineTest, AMissingFileIsNamedInTheError) {
  sim::MachineLoadResult loaded = LoadHostMachine("/nonexistent/machine.json");
  EXPECT_FALSE(loaded);
  // The path that could not be read appears in the error text.
  EXPECT_NE(loaded.error.find("/nonexistent/machine.json"), std::string::npos);
}

}  // namespace
}  // namespace vantor::host::testing
