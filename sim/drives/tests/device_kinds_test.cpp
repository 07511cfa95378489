/*
 * Tests the registered node kinds through the node factory. Each kind must build with its identity
 * objects, and description options must either reach the dictionary or fail creation with their
 * own reason. Registering a second time must not duplicate any kind. A fixture registers the kinds
 * before each of its tests. DriveConfigTest calls ParseDriveConfig directly and requires the error
 * text to be empty exactly when parsing succeeds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/canopen/node_factory.h"
#include "sim/drives/drive_config.h"
#include "sim/drives/drive_kinds.h"
#include "sim/drives/handwheel_gateway.h"

namespace vantor::sim::drives {
namespace {

using ::testing::HasSubstr;

class DeviceKindsTest : public ::testing::Test {
 protected:
  // ASSERT inside SetUp ends the test at once if registration fails, before any factory call.
  void SetUp() override { ASSERT_TRUE(RegisterDeviceNodeKinds()); }
};

TEST_F(DeviceKindsTest, FactoryBuildsEachKindWithItsIdentity) {
  auto drive = canopen::CreateNode("ds402_drive", 3, nlohmann::json{{"variant", "dual"}});
  ASSERT_NE(drive.station, nullptr) << drive.error;
  EXPECT_EQ(drive.station->Node().Objects().Find(0x100A, 0)->Text(),
            ModuleText(DriveVariant::kDual));
  EXPECT_EQ(drive.station->Node().Objects().Unsigned(0x1000, 0), 0x00020192u);

  auto gateway = canopen::CreateNode("handwheel_gateway", 20, nlohmann::json::object());
  ASSERT_NE(gateway.station, nullptr) << gateway.error;
  // Only the token is searched for, not the full default name.
  EXPECT_NE(gateway.station->Node().Objects().Find(0x1008, 0)->Text().find("UNIGATE ICCO-SC"),
            std::string::npos);

  auto io = canopen::CreateNode("io_module", 10, nlohmann::json::object());
  ASSERT_NE(io.station, nullptr) << io.error;
  // The presence of input sub 1 shows the I/O arrays were built.
  EXPECT_TRUE(io.station->Node().Objects().Find(0x6000, 1) != nullptr);
}

// A machine description makes a gateway that the kernel must not take for
// the handwheel's: its own device name, without the token.
TEST_F(DeviceKindsTest, TheGatewaysDeviceNameComesFromTheDescriptionWhenGiven) {
  // device_name replaces kGatewayDeviceName, while 0x100A keeps the built-in software version.
  auto gateway =
      canopen::CreateNode("handwheel_gateway", 20, nlohmann::json{{"device_name", "ICCO gateway"}});
  ASSERT_NE(gateway.station, nullptr) << gateway.error;
  EXPECT_EQ(gateway.station->Node().Objects().Find(0x1008, 0)->Text(), "ICCO gateway");
  EXPECT_EQ(gateway.station->Node().Objects().Find(0x100A, 0)->Text(), kGatewaySoftwareVersion);
}

// The module variants a bus scan tells apart: each carries exactly the
// identification objects its description gives, and keeps the device type
// the description names.
TEST_F(DeviceKindsTest, IoModuleVariantsCarryTheirIdentificationCodes) {
  // -1 marks an absent entry; every valid code is an unsigned 32-bit value, so it fits in long
  // long next to -1.
  struct Case {
    const char* name;
    nlohmann::json options;
    std::uint32_t deviceType;
    const char* softwareVersion;  // null: none
    long long safetyCode;         // -1: absent
    long long typeCode;           // -1: absent
  };
  // Codes are given both as JSON numbers and as hex strings. A device_type option replaces the
  // module's default type, as the last two cases show.
  const std::vector<Case> cases = {
      {"plain module", nlohmann::json::object(), 0x00030191, nullptr, -1, -1},
      {"safety module", {{"safety_module_code", "0x4E6D0"}}, 0x00030191, nullptr, 0x4E6D0, -1},
      {"16/16 module", {{"module_type_code", 0x34333231}}, 0x00030191, nullptr, -1, 0x34333231},
      {"named module",
       {{"device_type", "0x00070191"}, {"software_version", "JG"}},
       0x00070191,
       "JG",
       -1,
       -1},
      {"8/12 module",
       {{"device_type", "0x00070191"}, {"module_type_code", "0x38373635"}},
       0x00070191,
       nullptr,
       -1,
       0x38373635},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto io = canopen::CreateNode("io_module", 10, c.options);
    ASSERT_NE(io.station, nullptr) << io.error;
    const canopen::ObjectDictionary& objects = io.station->Node().Objects();
    EXPECT_EQ(objects.Unsigned(0x1000, 0), c.deviceType);
    const canopen::ObjectEntry* version = objects.Find(0x100A, 0);
    // The software version is checked only when a case gives one; the other cases leave 0x100A
    // unchecked.
    if (c.softwareVersion) {
      ASSERT_NE(version, nullptr);
      EXPECT_EQ(version->Text(), c.softwareVersion);
    }
    const canopen::ObjectEntry* safety = objects.Find(0x2108, 0);
    // A missing entry maps to -1, so presence and value are compared in one expectation.
    EXPECT_EQ(safety ? static_cast<long long>(safety->Unsigned()) : -1, c.safetyCode);
    const canopen::ObjectEntry* type = objects.Find(0x2002, 4);
    EXPECT_EQ(type ? static_cast<long long>(type->Unsigned()) : -1, c.typeCode);
  }
  // Three ways to fail the same 32-bit check: a negative value, a hex string wider than 32 bits,
  // and a string that is not a whole number.
  for (const nlohmann::json& bad : {nlohmann::json{{"safety_module_code", -1}},
                                    nlohmann::json{{"module_type_code", "0x1234567890"}},
                                    nlohmann::json{{"module_type_code", "12a"}}}) {
    const canopen::NodeCreation creation = canopen::CreateNode("io_module", 10, bad);
    EXPECT_EQ(creation.station, nullptr) << bad.dump();
    EXPECT_THAT(creation.error, HasSubstr("must be an unsigned 32-bit integer"));
  }
}

// Node 2 must give address 1, and the bit-rate and store entries must exist.
TEST_F(DeviceKindsTest, TheConverterAnswersAtItsNodeWithItsParameters) {
  auto converter = canopen::CreateNode("keb_converter", 2, nlohmann::json::object());
  ASSERT_NE(converter.station, nullptr) << converter.error;
  const canopen::ObjectDictionary& objects = converter.station->Node().Objects();
  EXPECT_EQ(objects.Unsigned(0x4606, 0), 1u);
  EXPECT_NE(objects.Find(0x5FFF, 0), nullptr);
  EXPECT_NE(objects.Find(0x5FFE, 0), nullptr);
}

TEST_F(DeviceKindsTest, BehaviourOptionsReachTheDrive) {
  auto drive = canopen::CreateNode("ds402_drive", 3, nlohmann::json{{"quick_stop_option_code", 2}});
  ASSERT_NE(drive.station, nullptr) << drive.error;
  // Only 0x605A is set by the option; the next two checks pin the defaults that the option leaves
  // as they were.
  EXPECT_EQ(drive.station->Node().Objects().Unsigned(0x605A, 0), 2u);
  EXPECT_EQ(drive.station->Node().Objects().Unsigned(0x6007, 0), 3u);  // quick stop
  EXPECT_EQ(drive.station->Node().Objects().Unsigned(0x1029, 1), 0u);  // to pre-operational
}

// The maximum acceleration is the drive's stored one: a reset node brings
// it back, not the delivery value.
TEST_F(DeviceKindsTest, TheStoredMaximumAccelerationOutlivesAResetNode) {
  // 40000 becomes both the value and its default, so restoring defaults over the whole index range
  // brings it back after a write of 3000.
  auto drive = canopen::CreateNode("ds402_drive", 3, nlohmann::json{{"max_acceleration", 40000}});
  ASSERT_NE(drive.station, nullptr) << drive.error;
  canopen::ObjectDictionary& objects = drive.station->Node().Objects();
  EXPECT_EQ(objects.Unsigned(0x60C5, 0), 40000u);
  ASSERT_TRUE(objects.SetUnsigned(0x60C5, 0, 3000));
  EXPECT_EQ(objects.Unsigned(0x60C5, 0), 3000u);
  objects.RestoreDefaults(0x0000, 0xFFFF);
  EXPECT_EQ(objects.Unsigned(0x60C5, 0), 40000u);
}

TEST_F(DeviceKindsTest, RegisteringAgainChangesNothing) {
  // SetUp has already registered once, so this is the second call; it must still succeed, and each
  // kind name must appear exactly once.
  EXPECT_TRUE(RegisterDeviceNodeKinds());
  const std::vector<std::string_view> names = canopen::NodeKindNames();
  for (const char* kind : {"ds402_drive", "io_module", "handwheel_gateway", "keb_converter"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), kind), 1) << kind;
  }
}

// A drive option that cannot be used fails the node's creation with the
// option's own reason, instead of building a drive stuck in fault.
TEST_F(DeviceKindsTest, DescriptionSlipsFailTheCreation) {
  struct Case {
    const char* name;
    nlohmann::json options;
    const char* reason;
  };
  // Unknown names, zero or crossed values, an out-of-range position, wrong JSON types and a quick
  // stop code outside 1, 2, 5 and 6 must all be caught.
  const std::vector<Case> cases = {
      {"misspelt option", {{"home_swich", 5}}, "unknown node option 'home_swich'"},
      {"index spacing 0", {{"index_spacing", 0}}, "'index_spacing' must be above 0"},
      {"unknown variant", {{"variant", "turbo"}}, "'variant' must be"},
      {"limits crossed",
       {{"negative_limit", 5}, {"positive_limit", 5}},
       "'negative_limit' must lie below 'positive_limit'"},
      {"position out of range", {{"start_position", 3000000000}}, "'start_position'"},
      {"flag not a bool", {{"gantry_pdo_homing", 1}}, "'gantry_pdo_homing'"},
      {"position factor of 0", {{"position_factor_divisor", 0}}, "'position_factor_divisor'"},
      {"no acceleration", {{"max_acceleration", 0}}, "'max_acceleration' must be above 0"},
      {"quick stop code without a ramp",
       {{"quick_stop_option_code", 3}},
       "'quick_stop_option_code' must be 1, 2, 5 or 6"},
      {"no missed SYNC allowed", {{"missed_sync_limit", 0}}, "'missed_sync_limit' must be above 0"},
      {"leniency not a bool",
       {{"enable_from_ready_to_switch_on", "yes"}},
       "'enable_from_ready_to_switch_on'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const canopen::NodeCreation creation = canopen::CreateNode("ds402_drive", 3, c.options);
    EXPECT_EQ(creation.station, nullptr);
    // Only a substring of the reason is matched, so the message may carry more context.
    EXPECT_THAT(creation.error, HasSubstr(c.reason));
  }
}

TEST(DriveConfigTest, OptionsAreCheckedOneByOne) {
  struct Case {
    const char* json;
    bool ok;
  };
  // Accepted and refused options are mixed: hex strings such as "0x10" and "-0x10" parse as
  // numbers, while "12a", a bool given as 1, and zero or negative counts fail.
  for (const Case& c :
       {Case{R"({"negative_limit": -5, "positive_limit": "0x10"})", true},
        Case{R"({"negative_limit": 5, "positive_limit": 5})", false},
        Case{R"({"index_spacing": -1})", false}, Case{R"({"start_position": 3000000000})", false},
        Case{R"({"home_switch": "12a"})", false}, Case{R"({"variant": "turbo"})", false},
        Case{R"({"gantry_pdo_homing": 1})", false}, Case{R"({"start_position": "-0x10"})", true},
        Case{R"({"quick_stop_option_code": 5, "missed_sync_limit": "0x20"})", true},
        Case{R"({"quick_stop_option_code": 0})", false},
        Case{R"({"missed_sync_limit": -3})", false},
        Case{R"({"enable_from_ready_to_switch_on": false})", true}}) {
    // A fresh config and error for each case, so an earlier parse leaves nothing behind.
    DriveConfig config;
    std::string error;
    EXPECT_EQ(ParseDriveConfig(nlohmann::json::parse(c.json), config, error), c.ok) << c.json;
    // The error must be set on every failure and stay empty on every success.
    EXPECT_EQ(error.empty(), c.ok) << c.json;
  }
}

}  // namespace
}  // namespace vantor::sim::drives
