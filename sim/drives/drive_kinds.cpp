/*
 * Builds the simulated device kinds for the node factory. Each builder reads the node's JSON
 * options, fills the identity objects the description leaves out, and hands the station its
 * application object: a drive model, I/O module, power converter or handwheel gateway.
 * RegisterEachKind pairs each kind name with its option names and its builder.
 * RegisterDeviceNodeKinds runs that registration once through a function-local static, and has to
 * run before nodes of these kinds are created.
 */
#include "sim/drives/drive_kinds.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/canopen/node_factory.h"
#include "sim/canopen/node_station.h"
#include "sim/drives/drive_config.h"
#include "sim/drives/drive_model.h"
#include "sim/drives/handwheel_gateway.h"
#include "sim/drives/io_module.h"
#include "sim/drives/power_converter.h"

namespace vantor::sim::drives {

namespace {

using canopen::Access;
using canopen::DataType;

constexpr std::uint32_t kServoDriveDeviceType = 0x00020192;

// Options count only when they form a JSON object; for null or an array every key reads as absent,
// so the device's own defaults apply.
bool HasOption(const nlohmann::json& options, const char* key) {
  return options.is_object() && options.contains(key);
}

// A text of the device's own, unless the machine description names one.
void SetIdentityText(canopen::ObjectDictionary& objects, std::uint16_t index,
                     const nlohmann::json& options, const char* key, std::string_view text) {
  // A named option wins: nothing is added here, and the description's value stands.
  if (HasOption(options, key)) return;
  objects.Add({index, 0, DataType::kVisibleString, Access::kConst, false, 0, text, text.size()});
}

bool BuildDriveNode(canopen::NodeStation& station, const nlohmann::json& options,
                    std::string& error) {
  DriveConfig config;
  // A malformed drive option stops here with the parser's reason in error, before any object is
  // touched.
  if (!ParseDriveConfig(options, config, error)) return false;
  canopen::ObjectDictionary& objects = station.Node().Objects();
  // The servo drive device type is only a default, set when the description names no device type.
  if (!HasOption(options, "device_type")) {
    objects.SetDefaultUnsigned(canopen::object::kDeviceType, 0, kServoDriveDeviceType);
  }
  SetIdentityText(objects, canopen::object::kSoftwareVersion, options, "software_version",
                  ModuleText(config.variant));
  station.AdoptApplication(std::make_unique<DriveModel>(station.Node(), config));
  return true;
}

bool BuildIoModuleNode(canopen::NodeStation& station, const nlohmann::json& options,
                       std::string& error) {
  IoModuleIdentity identity;
  // Codes are read only from an object; the && stops at the first malformed code, so the second
  // stays unread and error holds the first reason.
  if (options.is_object() &&
      !(ReadUnsigned32Option(options, "safety_module_code", identity.safetyModuleCode, error) &&
        ReadUnsigned32Option(options, "module_type_code", identity.moduleTypeCode, error))) {
    return false;
  }
  canopen::ObjectDictionary& objects = station.Node().Objects();
  // The described type is read before the module is adopted, so it can be put back afterwards when
  // the description named one.
  const std::uint64_t describedType = objects.Unsigned(canopen::object::kDeviceType, 0);
  station.AdoptApplication(std::make_unique<IoModule>(station.Node(), identity));
  // A module variant of another profile keeps the description's device type.
  if (HasOption(options, "device_type")) {
    objects.SetDefaultUnsigned(canopen::object::kDeviceType, 0, describedType);
  }
  return true;
}

bool BuildPowerConverterNode(canopen::NodeStation& station, const nlohmann::json& /*options*/,
                             std::string& error) {
  constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;
  // The rate comes from the station's bit time: 8000 ns per bit gives 1000000000 / 8000 = 125000
  // bit/s, which ConverterBitRateCode turns into a code, or into nothing for a rate outside the
  // list in the error.
  const std::optional<std::uint8_t> code =
      ConverterBitRateCode(kNanosecondsPerSecond / static_cast<std::uint64_t>(station.BitTime()));
  if (!code) {
    error = "option 'bit_rate' of a converter must be 10, 20, 50, 125, 250, 500 or 1000 kbit/s";
    return false;
  }
  station.AdoptApplication(std::make_unique<PowerConverter>(
      station.Node(), *code, [&station](std::uint8_t newCode, PowerConverter::SwitchMoment moment) {
        const auto bitTime =
            static_cast<SimTime>(kNanosecondsPerSecond / ConverterBitsPerSecond(newCode));
        if (moment == PowerConverter::SwitchMoment::kNow) {
          station.ChangeBitTime(bitTime);
        } else {
          station.ChangeBitTimeAfterQueuedFrames(bitTime);
        }
      }));
  return true;
}

bool BuildHandwheelGatewayNode(canopen::NodeStation& station, const nlohmann::json& options,
                               std::string& /*error*/) {
  canopen::ObjectDictionary& objects = station.Node().Objects();
  SetIdentityText(objects, canopen::object::kDeviceName, options, "device_name",
                  kGatewayDeviceName);
  SetIdentityText(objects, canopen::object::kSoftwareVersion, options, "software_version",
                  kGatewaySoftwareVersion);
  station.AdoptApplication(std::make_unique<HandwheelGateway>(station.Node()));
  return true;
}

bool RegisterEachKind() {
  bool all = true;
  for (canopen::NodeKindDefinition& kind : std::vector<canopen::NodeKindDefinition>{
           {"ds402_drive", DriveOptionNames(), &BuildDriveNode},
           {"io_module", {"safety_module_code", "module_type_code"}, &BuildIoModuleNode},
           {"handwheel_gateway", {}, &BuildHandwheelGatewayNode},
           {"keb_converter", {}, &BuildPowerConverterNode}}) {
    // The registration comes first in the &&, so a failed kind never skips the ones after it.
    all = canopen::RegisterNodeKind(std::move(kind)) && all;
  }
  return all;
}

}  // namespace

bool RegisterDeviceNodeKinds() {
  // A function-local static: the registration runs once, even when two
  // threads ask at the same time.
  static const bool registered = RegisterEachKind();
  return registered;
}

}  // namespace vantor::sim::drives
