/*
 * Reads the interface library's initialisation file into two results: the CAN start-up settings
 * (ReadCanInitSection) and the CNC init image (ReadCncInitSections). Each entry point loads the
 * user's parameter file and the schema's default list, checks the user file, then reads keys in a
 * fixed order, looking each one up first in the user file and then in the defaults. Values are
 * gathered in a copy that replaces the caller's object only on success, so a failed read leaves
 * the caller's settings or image as they were. Each failure stores a message in one process-wide
 * string, guarded by a mutex, that ReaderMessage returns. The numbered coordinate, axis and
 * handling-axis entries are read from the user file alone, with no default fallback.
 */
#include "interface/init_file/init_file_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <optional>

#include "paramfile/paramfile.h"

namespace vantor::interface {
namespace {

namespace pf = paramfile;
namespace hw = common::can_hardware_parameters;
namespace cir = common::cnc_init_record;

// Guards readerMessage, which every reading call on any thread may set and ReaderMessage may read.
std::mutex messageMutex;
// No path sets this back on success, so after a failure it keeps that text until a later failure
// replaces it.
std::string readerMessage = "OK\n";

void SetMessage(std::string text) {
  std::lock_guard lock(messageMutex);
  readerMessage = std::move(text);
}

// Measures the result with a null snprintf, writes into a buffer one byte longer for the
// terminator, then trims it. For example, "Fehler: Variable %s nicht gefunden.\n" with "PosSwe3"
// gives "Fehler: Variable PosSwe3 nicht gefunden.\n". If formatting fails or yields nothing, the
// raw format comes back. The format must take exactly one C string.
std::string FormatWithText(const char* format, std::string_view text) {
  const std::string value(text);
  const int length = std::snprintf(nullptr, 0, format, value.c_str());
  if (length <= 0) return format;
  std::string message(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(message.data(), message.size(), format, value.c_str());
  message.resize(static_cast<std::size_t>(length));
  return message;
}

// Names only the key, not its group, so the same key in two groups gives the same text.
std::string MissingKeyMessage(std::string_view key) {
  return "Fehler: Variable " + std::string(key) + " nicht gefunden oder fehlerhaft.\n";
}

// The user's file and the default list; a key is looked up in the first
// and, failing that, in the second.
struct Sources {
  // Both pointers must be set before Lookup runs. They point to lists owned by the calling entry
  // point's frame.
  const pf::ParameterList* user = nullptr;
  const pf::ParameterList* defaults = nullptr;
};

// Flags are stored as bool in the file but travel as words: a bool value
// reads as 0 or 1, any integer value as itself.
std::optional<std::int32_t> ReadWord(const pf::ParameterList& list, std::string_view group,
                                     std::string_view key) {
  // Tries bool first. Missing ends the search at once; any other bool failure, such as a number
  // stored there, falls through to the long read. For example, "Gantry1 = true" gives 1, and
  // "InterruptCycle = 1000" gives 1000.
  bool flag = false;
  const auto asBool = pf::GetParameterBool(list, group, key, flag);
  if (asBool == pf::AccessResult::Ok) return flag ? 1 : 0;
  if (asBool == pf::AccessResult::Missing) return std::nullopt;
  std::int32_t value = 0;
  if (pf::GetParameterLong(list, group, key, value) == pf::AccessResult::Ok) return value;
  return std::nullopt;
}

// This reader and the ones below it turn every result but Ok into nullopt, so a present key of the
// wrong type counts the same as a missing one.
std::optional<std::int16_t> ReadShort(const pf::ParameterList& list, std::string_view group,
                                      std::string_view key) {
  std::int16_t value = 0;
  if (pf::GetParameterShort(list, group, key, value) == pf::AccessResult::Ok) return value;
  return std::nullopt;
}

std::optional<std::uint8_t> ReadByte(const pf::ParameterList& list, std::string_view group,
                                     std::string_view key) {
  std::uint8_t value = 0;
  if (pf::GetParameterByte(list, group, key, value) == pf::AccessResult::Ok) return value;
  return std::nullopt;
}

std::optional<double> ReadDouble(const pf::ParameterList& list, std::string_view group,
                                 std::string_view key) {
  double value = 0;
  if (pf::GetParameterDouble(list, group, key, value) == pf::AccessResult::Ok) return value;
  return std::nullopt;
}

std::optional<std::string> ReadText(const pf::ParameterList& list, std::string_view group,
                                    std::string_view key) {
  std::string value;
  if (pf::GetParameterString(list, group, key, value) == pf::AccessResult::Ok) return value;
  return std::nullopt;
}

// Asks the defaults only when the user's read comes back empty, so a user key that exists but
// cannot be read quietly takes the default value.
template <typename Reader>
auto Lookup(const Sources& sources, std::string_view group, std::string_view key, Reader read)
    -> decltype(read(*sources.user, group, key)) {
  if (auto value = read(*sources.user, group, key)) return value;
  return read(*sources.defaults, group, key);
}

// Reads a key from both sources; on failure sets the message and makes the
// reading stop with the reader's key error.
class KeyReader {
 public:
  // Holds Sources by reference, so it must not outlive the Sources it was built from.
  explicit KeyReader(const Sources& sources) : sources_(sources) {}

  bool failed() const { return failed_; }

  // A negative int32 from the file wraps on this cast, so -1 becomes 4294967295.
  std::uint32_t Word(std::string_view group, std::string_view key) {
    return static_cast<std::uint32_t>(Take(Lookup(sources_, group, key, ReadWord), key));
  }
  std::int16_t Short(std::string_view group, std::string_view key) {
    return Take(Lookup(sources_, group, key, ReadShort), key);
  }
  std::uint8_t Byte(std::string_view group, std::string_view key) {
    return Take(Lookup(sources_, group, key, ReadByte), key);
  }
  double Double(std::string_view group, std::string_view key) {
    return Take(Lookup(sources_, group, key, ReadDouble), key);
  }
  // Takes its own message because the text keys use wording other than the generic missing-key
  // text. On failure it returns an empty string.
  std::string Text(std::string_view group, std::string_view key, std::string_view message) {
    auto value = Lookup(sources_, group, key, ReadText);
    if (!value) Fail(std::string(message));
    return value.value_or(std::string());
  }

  // Only the first failure is stored and later ones are ignored, so the message names the earliest
  // key that failed.
  void Fail(std::string message) {
    if (failed_) return;
    failed_ = true;
    SetMessage(std::move(message));
  }

 private:
  // A missing value yields T{} (zero), so callers can store it without harm and then stop on
  // failed().
  template <typename T>
  T Take(const std::optional<T>& value, std::string_view key) {
    if (!value) {
      Fail(MissingKeyMessage(key));
      return T{};
    }
    return *value;
  }

  const Sources& sources_;
  bool failed_ = false;
};

struct LoadedFiles {
  std::optional<pf::ParameterList> user;
  pf::ParameterList defaults;
};

// The load error is not passed on. Callers only see nullopt and report it as a file that was not
// found.
std::optional<pf::ParameterList> LoadUserFile(std::string_view path) {
  pf::LoadError error = pf::LoadError::None;
  return pf::LoadParameterFile(std::filesystem::path(std::string(path)),
                               pf::SchemaEdition::InterfaceLibrary, &error);
}

pf::ParameterList LoadDefaultList() {
  return pf::CreateDefaultParameterList(
      pf::InitialisationFileSchema(pf::SchemaEdition::InterfaceLibrary), false);
}

// On a fault, the checker's own message becomes the reader message.
bool CheckUserFile(const pf::ParameterList& user) {
  const auto check = pf::CheckParameterFile(user);
  if (!check.faultFound) return true;
  SetMessage(check.message);
  return false;
}

// Types 0 to 2 give fixed factors; type 2, for example, gives pi/180 ≈ 0.0174533. Any other type
// clears fixed, and the caller then reads AngleToRadianFac from the files; the returned 0.0 is not
// used.
double AngleToRadianFactorOfType(std::int32_t type, bool& fixed) {
  fixed = true;
  switch (type) {
    case 0:
      return std::numbers::pi / 648000.0;  // arc seconds
    case 1:
      return std::numbers::pi / 10800.0;  // arc minutes
    case 2:
      return std::numbers::pi / 180.0;  // degrees
    default:
      fixed = false;
      return 0.0;
  }
}

// Values inside the schema's range that no machine can run: a velocity the
// velocity record's 32-bit words cannot carry (mctl_GetVelocity could not
// give it back), an angle factor of 0, with which every rotary distance
// and every swept arc is nothing, and an interrupt cycle of 0, which paces
// no cycle (the kernel would start and end on a driver that never
// exchanges). They are refused like a value outside the range, naming the
// line of the user's file.
struct UnrunnableValue {
  std::string_view group;
  std::string_view key;
  double value;
};

// The largest value a signed 32-bit word carries.
constexpr double kLargestVelocity = 2147483647.0;

// Counts the user file's lines up to the first line whose name equals the key, matching the name
// only and ignoring the group. A key on the 12th line gives "Zeile 12: ...". If no line matches,
// the number is the total line count.
std::string RangeMessage(const pf::ParameterList& user, const UnrunnableValue& bad) {
  std::size_t number = 0;
  for (const auto& line : user.lines()) {
    ++number;
    if (line.name == bad.key) break;
  }
  return "Zeile " + std::to_string(number) + ": Bereichueberschreitung der Variablen " +
         std::string(bad.group) + ", " + std::string(bad.key) + "\n";
}

// The negated comparisons also refuse NaN, since NaN fails both >= and <=. A velocity of 3e9
// exceeds 2147483647 and is refused, as is a factor that is 0, negative or infinite. Only the
// first refused value is reported.
bool MotionValuesUsable(const pf::ParameterList& user, const common::CncInitRecord& record) {
  const UnrunnableValue velocities[] = {
      {"Velocity", "LinearTeachInVel", record.Get(cir::kLinearTeachInVel)},
      {"Velocity", "RotationTeachInVel", record.Get(cir::kRotationTeachInVel)},
      {"Velocity", "LinearFastVel", record.Get(cir::kLinearFastVel)},
      {"Velocity", "RotationFastVel", record.Get(cir::kRotationFastVel)},
      {"Velocity", "LinearProcessVel", record.Get(cir::kLinearProcessVel)},
      {"Velocity", "RotationProcessVel", record.Get(cir::kRotationProcessVel)},
  };
  for (const UnrunnableValue& velocity : velocities) {
    if (!(velocity.value >= 0.0 && velocity.value <= kLargestVelocity)) {
      SetMessage(RangeMessage(user, velocity));
      return false;
    }
  }
  const UnrunnableValue factor{"TechPara", "AngleToRadianFac", record.Get(cir::kAngleToRadianFac)};
  if (!(factor.value > 0.0 && std::isfinite(factor.value))) {
    SetMessage(RangeMessage(user, factor));
    return false;
  }
  return true;
}

// Keys are numbered from 1; for example, ("PosSwe", 3) gives "PosSwe3".
std::string Numbered(std::string_view key, int n) { return std::string(key) + std::to_string(n); }

// The keys of one list entry come from the user's file alone.
class ListReader {
 public:
  // Holds a reference to the user list only, with no default list to fall back on.
  explicit ListReader(const pf::ParameterList& user) : user_(user) {}
  bool failed() const { return failed_; }

  std::uint32_t Word(std::string_view group, const std::string& key, const char* format) {
    auto value = ReadWord(user_, group, key);
    if (!value) Fail(FormatWithText(format, key));
    return static_cast<std::uint32_t>(value.value_or(0));
  }
  double Double(std::string_view group, const std::string& key, const char* format) {
    auto value = ReadDouble(user_, group, key);
    if (!value) Fail(FormatWithText(format, key));
    return value.value_or(0.0);
  }
  void Fail(std::string message) {
    if (failed_) return;
    failed_ = true;
    SetMessage(std::move(message));
  }

 private:
  const pf::ParameterList& user_;
  bool failed_ = false;
};

// The three formats differ in wording and final period, and each call picks one. Each takes
// exactly one %s.
constexpr const char* kMissingWithPeriod = "Fehler: Variable %s nicht gefunden.\n";
constexpr const char* kMissingWithoutPeriod = "Fehler: Variable %s nicht gefunden\n";
constexpr const char* kMissingHandlingKey = "Fehler: Variable Handlingachse-%s nicht gefunden\n";

// Fills every slot up to kMaxCoordinates and kMaxAxes, whatever CoorNo and AxisNo say, so the user
// file must carry every numbered key. Each loop ends at the first failure.
[[nodiscard]] common::StatusCode ReadCoordinatesAndAxes(const pf::ParameterList& user,
                                                        CncInitImage& image) {
  namespace ce = common::coordinate_entry;
  namespace ae = common::axis_entry;
  ListReader reader(user);
  for (int n = 1; n <= cir::kMaxCoordinates && !reader.failed(); ++n) {
    auto& entry = image.coordinates[static_cast<std::size_t>(n - 1)];
    // Reset first, so fields this pass does not set keep their default values rather than values
    // from the caller's image.
    entry = CoordinateEntry{};
    entry.Set(ce::kLinearCoor, static_cast<std::int32_t>(reader.Word(
                                   "Coordinates", Numbered("LinearCoor", n), kMissingWithPeriod)));
    entry.Set(ce::kPathCoor, static_cast<std::int32_t>(reader.Word(
                                 "Coordinates", Numbered("PathCoor", n), kMissingWithPeriod)));
    entry.Set(ce::kSweEnable, static_cast<std::int32_t>(reader.Word(
                                  "Coordinates", Numbered("SweEnable", n), kMissingWithPeriod)));
    entry.Set(ce::kPosSwe, reader.Double("Coordinates", Numbered("PosSwe", n), kMissingWithPeriod));
    entry.Set(ce::kNegSwe,
              reader.Double("Coordinates", Numbered("NegSwe", n), kMissingWithoutPeriod));
  }
  for (int n = 1; n <= cir::kMaxAxes && !reader.failed(); ++n) {
    auto& entry = image.axes[static_cast<std::size_t>(n - 1)];
    entry = AxisEntry{};
    entry.Set(ae::kCanNodeNo, static_cast<std::int32_t>(reader.Word(
                                  "Axis", Numbered("CanNodeNo", n), kMissingWithoutPeriod)));
    const bool gantry = reader.Word("Axis", Numbered("Gantry", n), kMissingWithPeriod) != 0;
    entry.Set(ae::kGantry, gantry ? 1 : 0);
    // SlaveCanNodeNo is read, and so required, only for a gantry axis; otherwise it keeps its
    // reset value.
    if (gantry) {
      entry.Set(ae::kSlaveCanNodeNo,
                static_cast<std::int32_t>(
                    reader.Word("Axis", Numbered("SlaveCanNodeNo", n), kMissingWithoutPeriod)));
    }
  }
  return reader.failed() ? common::kFileReaderKeyInvalid : common::kFileReaderSuccess;
}

// Clips the declared count to kMaxHandlingAxes and skips serial axes, packing the rest from slot
// 0. For example, AxisNo 3 with Serial1=0, Serial2=1 and Serial3=0 stores axes 1 and 3 in slots 0
// and 1, and HandlingAxisNo becomes 2. A negative count reads nothing and stores 0.
[[nodiscard]] common::StatusCode ReadHandlingAxes(const pf::ParameterList& user,
                                                  CncInitImage& image) {
  namespace he = common::handling_axis_entry;
  ListReader reader(user);
  const auto count = ReadWord(user, "HandlingAxis", "AxisNo");
  if (!count) {
    SetMessage(FormatWithText(kMissingWithoutPeriod, "Anzahl der Handling-Achsen"));
    return common::kFileReaderKeyInvalid;
  }
  int entries = 0;
  const int declared = std::min<std::int32_t>(*count, cir::kMaxHandlingAxes);
  for (int k = 1; k <= declared && !reader.failed(); ++k) {
    const bool serial =
        reader.Word("HandlingAxis", Numbered("Serial", k), kMissingHandlingKey) != 0;
    // The failed() test stops a missing Serial key from starting an entry; the loop condition then
    // ends the loop.
    if (serial || reader.failed()) continue;
    auto& entry = image.handlingAxes[static_cast<std::size_t>(entries)];
    entry = HandlingAxisEntry{};
    entry.Set(he::kCanNodeNo, static_cast<std::int32_t>(reader.Word(
                                  "HandlingAxis", Numbered("CanNodeNo", k), kMissingHandlingKey)));
    const auto deviceType =
        reader.Word("HandlingAxis", Numbered("DeviceType", k), kMissingHandlingKey);
    // Only a device type of exactly 1 sets the flag; every other value clears it.
    entry.Set(he::kDeviceTypeFlag, deviceType == 1 ? 1 : 0);
    ++entries;
  }
  // Stores the count of entries written, not the declared count.
  image.record.Set(cir::kHandlingAxisNo, entries);
  return reader.failed() ? common::kFileReaderKeyInvalid : common::kFileReaderSuccess;
}

}  // namespace

// Returns a copy taken under the lock, so another thread may set the message meanwhile.
std::string ReaderMessage() {
  std::lock_guard lock(messageMutex);
  return readerMessage;
}

// Loads the defaults before the user file. A zero InterruptCycle is refused with NotLoaded, while
// a missing key gives KeyInvalid.
common::StatusCode ReadCanInitSection(std::string_view path, CanInitSettings& settings) {
  const pf::ParameterList defaults = LoadDefaultList();
  if (defaults.empty()) {
    SetMessage("pstdefault == NULL !\n");
    return common::kFileReaderNotLoaded;
  }
  const auto user = LoadUserFile(path);
  if (!user) {
    SetMessage(FormatWithText("pst == NULL oder Fehler: Datei %s nicht gefunden.\n", path));
    return common::kFileReaderNotLoaded;
  }
  if (!CheckUserFile(*user)) return common::kFileReaderNotLoaded;

  const Sources sources{&*user, &defaults};
  KeyReader read(sources);
  // Works on a copy, so a read that stops partway never reaches the caller's settings.
  CanInitSettings result = settings;
  auto& hardware = result.hardware;
  // Each later read is guarded by failed(), so the first key missing from both lists ends the
  // reading.
  result.declareMode = read.Word("CANInit", "DeclareMode");
  if (!read.failed()) result.kernelShared = read.Word("CANInit", "KernelShared");
  if (!read.failed()) result.popupMenuActive = read.Word("CANInit", "PopupMenuActive");
  if (!read.failed()) hardware.Set(hw::kCanInterface, read.Byte("", "CanInterface"));
  if (!read.failed()) hardware.Set(hw::kBaudRateForCan, read.Byte("", "BaudRateForCan"));
  if (!read.failed()) hardware.Set(hw::kKernelModus, read.Byte("", "KernelModus"));
  if (!read.failed()) hardware.Set(hw::kMeasureLatenzTime, read.Word("", "MeasureLatenzTime"));
  if (!read.failed()) {
    hardware.Set(hw::kLookAheadDesPosiMaxNo, read.Short("", "LookAheadDesPosiMaxNo"));
  }
  if (!read.failed()) hardware.Set(hw::kInterruptCycle, read.Word("", "InterruptCycle"));
  if (!read.failed()) {
    hardware.Set(hw::kTimeForGlobalSynPeriod, read.Word("", "TimeForGlobalSynPeriod"));
  }
  if (!read.failed()) hardware.Set(hw::kSynMaxWaitTime, read.Word("", "SynMaxWaitTime"));
  // Kept in locals because each enable and resolution pair is combined only after every read has
  // succeeded.
  std::uint32_t timerEnable = 0;
  std::uint32_t timerResolution = 0;
  std::uint32_t pathTimerEnable = 0;
  std::uint32_t pathTimerResolution = 0;
  if (!read.failed()) timerEnable = read.Word("", "WindowsTimerResEnable");
  if (!read.failed()) timerResolution = read.Word("", "WindowsTimerRes");
  if (!read.failed()) pathTimerEnable = read.Word("", "PathWindowsTimerResEnable");
  if (!read.failed()) pathTimerResolution = read.Word("", "PathWindowsTimerRes");
  if (!read.failed()) {
    result.realTimeThreadIntWaitTime = read.Word("", "RealTimeThreadIntWaitTime");
  }
  if (read.failed()) return common::kFileReaderKeyInvalid;
  // Checked only after all keys are read. "CAN-Hardware" serves only as the group named in the
  // message.
  if (hardware.Get(hw::kInterruptCycle) == 0) {
    SetMessage(RangeMessage(*user, {"CAN-Hardware", "InterruptCycle", 0.0}));
    return common::kFileReaderNotLoaded;
  }

  // For example, WindowsTimerResEnable=0 with WindowsTimerRes=1 gives windowsTimerRes 0.
  result.windowsTimerRes = timerEnable != 0 ? timerResolution : 0;
  result.pathWindowsTimerRes = pathTimerEnable != 0 ? pathTimerResolution : 0;
  settings = std::move(result);
  return common::kFileReaderSuccess;
}

// Loads the user file before the defaults, the reverse of ReadCanInitSection, so a missing file is
// reported even when the default list is empty. The order is scalar keys, angle factor, more keys,
// texts, correction flag, range checks, lists and then the handwheel.
common::StatusCode ReadCncInitSections(std::string_view path, CncInitImage& image) {
  const auto user = LoadUserFile(path);
  if (!user) {
    SetMessage(FormatWithText("pst == NULL oder Error: Datei %s nicht gefunden !\n", path));
    return common::kFileReaderNotLoaded;
  }
  const pf::ParameterList defaults = LoadDefaultList();
  if (defaults.empty()) {
    SetMessage("pstdefault == NULL !\n");
    return common::kFileReaderNotLoaded;
  }
  if (!CheckUserFile(*user)) return common::kFileReaderNotLoaded;

  const Sources sources{&*user, &defaults};
  KeyReader read(sources);
  CncInitImage result = image;
  auto& record = result.record;
  // Each step reads one key; the first key that is found nowhere ends the
  // reading, so later keys are not even looked at.
  const auto word = [&](auto field, std::string_view group, std::string_view key) {
    using Value = typename decltype(field)::Type;
    // Casts to the field's own Type, so a signed field gets back a negative value written in the
    // file.
    if (!read.failed()) record.Set(field, static_cast<Value>(read.Word(group, key)));
  };
  const auto real = [&](auto field, std::string_view key) {
    if (!read.failed()) record.Set(field, read.Double("", key));
  };
  const auto shortValue = [&](auto field, std::string_view key) {
    if (!read.failed()) record.Set(field, read.Short("", key));
  };

  word(cir::kStartUpMode, "CNCInit", "StartUpMode");
  word(cir::kDeclareMode, "CNCInit", "DeclareMode");
  word(cir::kCncKernelShared, "", "CncKernelShared");
  word(cir::kCoor32BitFormat, "", "Coor32BitFormat");
  word(cir::kMeasureCncCheckTime, "", "MeasureCncCheckTime");
  word(cir::kCoorNo, "", "CoorNo");
  word(cir::kInterAxisNo, "", "InterAxisNo");
  word(cir::kAxisNo, "Axis", "AxisNo");
  real(cir::kLinearTeachInVel, "LinearTeachInVel");
  real(cir::kRotationTeachInVel, "RotationTeachInVel");
  real(cir::kLinearFastVel, "LinearFastVel");
  real(cir::kRotationFastVel, "RotationFastVel");
  real(cir::kLinearProcessVel, "LinearProcessVel");
  real(cir::kRotationProcessVel, "RotationProcessVel");
  real(cir::kCircleVelFac, "CircleVelFac");
  real(cir::kRadiusRoundingError, "RadiusRoundingError");
  real(cir::kAngleRoundingError, "AngleRoundingError");
  real(cir::kRadiusError, "RadiusError");
  real(cir::kPathError, "PathError");
  word(cir::kPathSmooth, "", "PathSmooth");
  real(cir::kPathVelFac, "PathVelFac");
  real(cir::kCarryAxisVelFac, "CarryAxisVelFac");
  real(cir::kMaxOverride, "MaxOverride");
  word(cir::kDllPathPufVecMaxNo, "", "DllPathPufVecMaxNo");
  shortValue(cir::kTeachInLookAheadDesPosiMaxNo, "TeachInLookAheadDesPosiMaxNo");
  shortValue(cir::kTeachInAmplifyMaxNoBufferedDesCoor, "TeachInAmplifyMaxNoBufferedDesCoor");
  if (read.failed()) return common::kFileReaderKeyInvalid;

  // Read from the user file alone, with no default fallback, and reported with its own message.
  const auto angleType = ReadWord(*user, "TechPara", "AngleToRadianFacTyp");
  if (!angleType) {
    SetMessage("Fehler: Variable AngleToRadianFacTyp nicht gefunden\n");
    return common::kFileReaderKeyInvalid;
  }
  bool fixedFactor = false;
  const double factor = AngleToRadianFactorOfType(*angleType, fixedFactor);
  // A fixed type overrides any AngleToRadianFac in the files. Otherwise the factor is looked up in
  // both lists like other keys.
  if (fixedFactor) {
    record.Set(cir::kAngleToRadianFac, factor);
  } else {
    real(cir::kAngleToRadianFac, "AngleToRadianFac");
  }

  real(cir::kNoMoveVel, "NoMoveVel");
  real(cir::kMoveEndMaxWaitTime, "MoveEndMaxWaitTime");
  real(cir::kMaxTimeForCalAverageVel, "MaxTimeForCalAverageVel");
  word(cir::kCalFollowError, "", "CalFollowError");
  real(cir::kFollowErrorSafetyFac, "FollowErrorSafetyFac");
  real(cir::kSafetyDistance, "SafetyDistance");
  shortValue(cir::kAmplifyMaxNoBufferedDesCoor, "AmplifyMaxNoBufferedDesCoor");
  word(cir::kMaxNoBufferedPathVec, "", "MaxNoBufferedPathVec");
  real(cir::kCanMsgMaxWaitTime, "CanMsgMaxWaitTime");
  real(cir::kResetNodeDelayTime, "ResetNodeDelayTime");
  word(cir::kSynNodeNo, "", "SynNodeNo");
  word(cir::kCartesianCoor, "", "CartesianCoor");
  if (!read.failed()) {
    // A text the record's SetText refuses is reported with the same message as a missing key.
    const auto text = read.Text("", "CanMCDLL", MissingKeyMessage("CanMCDLL"));
    if (!read.failed() && !record.SetText(cir::kCanMCDLL, text)) {
      read.Fail(MissingKeyMessage("CanMCDLL"));
    }
  }
  if (!read.failed()) {
    constexpr std::string_view kMessage =
        "Fehler: Variable Axis->AxisCorrectionFile nicht gefunden oder fehlerhaft.\n";
    const auto text = read.Text("Axis", "AxisCorrectionFile", kMessage);
    if (!read.failed() && !record.SetText(cir::kAxisCorrectionFile, text)) {
      read.Fail(std::string(kMessage));
    }
  }
  if (!read.failed()) {
    // Looked up directly so that a failure carries this key's own message rather than the generic
    // one.
    const auto value = Lookup(sources, "Axis", "AxisCorrectionEnable", ReadWord);
    if (value) {
      record.Set(cir::kAxisCorrectionEnable, static_cast<std::uint32_t>(*value));
    } else {
      read.Fail("Fehler: Variable Axis->AxisCorrectionEnable nicht gefunden oder fehlerhaft.\n");
    }
  }
  // A missing key gives KeyInvalid; a value no machine can run, checked next, gives NotLoaded.
  if (read.failed()) return common::kFileReaderKeyInvalid;
  if (!MotionValuesUsable(*user, record)) return common::kFileReaderNotLoaded;

  // The || stops early, so handling axes are not read once the coordinates or axes fail. These
  // readers set their own messages.
  if (ReadCoordinatesAndAxes(*user, result) != common::kFileReaderSuccess ||
      ReadHandlingAxes(*user, result) != common::kFileReaderSuccess) {
    return common::kFileReaderKeyInvalid;
  }

  // All handwheel keys are looked up before any check. They are reported in a fixed order, and
  // only the first one missing is named.
  const auto handwheelActive = Lookup(sources, "Handwheel", "HandwheelActive", ReadWord);
  const auto handwheelNode = Lookup(sources, "Handwheel", "HandwheelCanNodeNo", ReadWord);
  const auto inhibitTime = Lookup(sources, "Handwheel", "HandwheelInhibitTime", ReadShort);
  const auto guardTime = Lookup(sources, "Handwheel", "HandwheelGuardTime", ReadShort);
  const auto modell = Lookup(sources, "Handwheel", "HandwheelModell", ReadText);
  const auto fail = [&](std::string message) {
    read.Fail(std::move(message));
    return common::kFileReaderKeyInvalid;
  };
  if (!handwheelActive) return fail(MissingKeyMessage("HandwheelActive"));
  if (!handwheelNode) return fail(MissingKeyMessage("HandwheelCanNodeNo"));
  if (!inhibitTime) return fail(MissingKeyMessage("HandwheelInhibitTime"));
  if (!guardTime) return fail(MissingKeyMessage("HandwheelGuardTime"));
  if (!modell || !record.SetText(cir::kHandwheelModell, *modell)) {
    return fail("Fehler: Variable Handwheel->HandwheelModell nicht gefunden oder fehlerhaft.\n");
  }
  // HandwheelActive is stored as 1 or 0, whatever nonzero value the file holds.
  record.Set(cir::kHandwheelActive, *handwheelActive != 0 ? 1u : 0u);
  record.Set(cir::kHandwheelCanNodeNo, *handwheelNode);
  record.Set(cir::kHandwheelInhibitTime, *inhibitTime);
  record.Set(cir::kHandwheelGuardTime, *guardTime);

  // The only place the caller's image changes, reached after every step has succeeded.
  image = std::move(result);
  return common::kFileReaderSuccess;
}

}  // namespace vantor::interface
