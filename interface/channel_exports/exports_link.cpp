// Exports of the channel link: start-up, CNC mode, exit, set-up and version.
#include <cstring>
#include <string>

#include "interface/diagnosis/ui_hook.h"
#include "interface/include/linkora.h"
#include "interface/init_file/init_file_reader.h"
#include "interface/init_file/record_conversion.h"
#include "interface/link/channel_access.h"
#include "interface/link/cnc_mode.h"
#include "interface/link/kernel_link.h"
#include "interface/link/library_version.h"
#include "interface/link/link_state.h"
#include "interface/requests/drill_plugin.h"
#include "interface/requests/export_frame.h"
#include "platform/os/library_path.h"

namespace vantor::interface {
namespace {

namespace cir = common::cnc_init_record;
namespace hw = common::can_hardware_parameters;

// Brings a channel up and down, reports its set-up and gives the library version. The file-based
// initialise exports read an initialisation file and start the kernel link with the kernel and
// watch programs found beside the loaded library. They then enter CNC mode and may load the
// drilling plug-in, and any failure after the link started exits the link again. The lower-level
// CanInitialize and CncInitialize exports take caller records instead of a file. Exiting leaves
// CNC mode and then the link, and a destructor hook runs the link's unload shutdown when the
// library goes away.
constexpr char kKernelProgramName[] = "Motrix";
constexpr char kWatchProgramName[] = "Vigilo";
constexpr char kProductText[] = "Vantor CAN-CNC-Control";
constexpr char kAddressText[] = "Vantor Automation KG";
constexpr char kSetupMessage[] =
    "Please,\n\r - Terminate the application,\n\r - Use programs CORVEL and ZEMPLAR for "
    "commisioning of the machine!";

// The size is fixed so callers can pass sizeof their record and have it accepted.
static_assert(sizeof(LinkoraVersionRecord) == 788);

// The folder this library was loaded from; the programs sit beside it.
std::string LibraryFolder() {
  // Passing the address of this function resolves the file that contains it, which is this library
  // and not the calling program.
  return os::FolderOfAddress(reinterpret_cast<const void*>(&LibraryFolder));
}

[[nodiscard]] common::StatusCode InitializeFromFile(const char* path) {
  // A null path is reported as a bad file, not as a bad parameter.
  if (path == nullptr) return common::kLibraryInitFileInvalid;
  CanInitSettings settings;
  // Any nonzero status number counts as failure here, whatever kind of status the reader returned.
  if (common::StatusNumber(ReadCanInitSection(path, settings)) != 0) {
    return common::kLibraryInitFileInvalid;
  }
  const auto deviceName = DeviceNameFor(settings.hardware.Get(hw::kCanInterface),
                                        settings.hardware.Get(hw::kKernelModus));
  // An interface and channel pair that DeviceNameFor cannot map is reported as an invalid
  // parameter before any program starts.
  if (!deviceName) return common::kLibraryCallParameterInvalid;
  settings.deviceName = *deviceName;
  const std::string folder = LibraryFolder();
  settings.kernelPath = folder + "/" + kKernelProgramName;
  settings.watchPath = folder + "/" + kWatchProgramName;

  const auto linked = InitKernelLink(settings);
  if (common::StatusNumber(linked) != 0) return linked;

  CncInitImage image;
  if (common::StatusNumber(ReadCncInitSections(path, image)) != 0) {
    // From here on the link is up, so every failure exits it before returning.
    ExitKernelLink();
    return common::kLibraryInitFileInvalid;
  }
  // The fixed request templates overwrite whatever the file gave, and the CNC check-time
  // measurement is always switched off.
  common::cnc_init_record::SetFixedRequestTemplates(image.record);
  image.record.Set(cir::kMeasureCncCheckTime, 0);
  const auto cnc = InitCncMode(image);
  if (cnc != common::kLibrarySuccess) {
    ExitKernelLink();
    return cnc;
  }
  // The drilling plug-in is loaded only after CNC mode started and only when both kCoorNo and
  // kAxisNo are nonzero.
  if (image.record.Get(cir::kCoorNo) != 0 && image.record.Get(cir::kAxisNo) != 0) {
    LoadDrillPlugin(folder + "/" + kDrillPluginFileName);
  }
  return common::kLibrarySuccess;
}

[[nodiscard]] common::StatusCode ExitChannel() {
  // Held for the whole exit, so its lifetime brackets every step below.
  const LeavingTheChannel leaving;
  // The plug-in is unloaded only while CNC mode is still on, before that mode is left.
  if (InCncMode()) UnloadDrillPlugin();
  const auto cnc = ExitCncMode();
  // Success, no CNC mode or a vanished kernel still leave a link to close, so it is exited and
  // success returned; kLibraryNotInitialized means there is no link to close; any other status is
  // passed on with the link left up.
  switch (cnc) {
    case common::kLibrarySuccess:
    case common::kLibraryCncNotInitialized:
    case common::kLibraryKernelNotFound:
      ExitKernelLink();
      return common::kLibrarySuccess;
    case common::kLibraryNotInitialized:
      return common::kLibrarySuccess;
    default:
      return cnc;
  }
}

[[nodiscard]] common::StatusCode CanInitialize(LinkoraCanInitRecord* record, std::uint32_t size) {
  CanInitSettings settings;
  // Size checks and conversion happen in CanSettingsFromRecord, and the link starts only from a
  // record it accepted.
  const auto converted = CanSettingsFromRecord(record, size, settings);
  if (converted != common::kLibrarySuccess) return converted;
  return InitKernelLink(settings);
}

[[nodiscard]] common::StatusCode GetCanInitPar(LinkoraCanInitRecord* record, std::uint32_t size,
                                               const char* path) {
  // Three sizes are accepted, and fields beyond the shorter ones stay untouched: short gets
  // declare mode, kernel sharing and hardware parameters, medium adds both timer resolutions, and
  // full adds the real-time wait and the pop-up flag.
  const bool full = size == LINKORA_CAN_INIT_RECORD_SIZE;
  const bool medium = size == LINKORA_CAN_INIT_RECORD_MEDIUM_SIZE;
  if (!full && !medium && size != LINKORA_CAN_INIT_RECORD_SHORT_SIZE) {
    return common::kLibraryRecordSizeMismatch;
  }
  // The hardware parameters live behind a caller pointer, so that pointer is checked before the
  // file is read.
  if (record == nullptr || record->HardwareParameters == nullptr) {
    return common::kLibraryCallParameterInvalid;
  }
  if (path == nullptr) return common::kLibraryInitFileInvalid;
  CanInitSettings settings;
  // Only the file is read; no link is started.
  if (common::StatusNumber(ReadCanInitSection(path, settings)) != 0) {
    return common::kLibraryInitFileInvalid;
  }
  record->DeclareMode = settings.declareMode;
  record->KernelShared = settings.kernelShared;
  CopyHardwareParameters(settings.hardware, *record->HardwareParameters);
  if (full || medium) {
    record->WindowsTimerRes = settings.windowsTimerRes;
    record->PathWindowsTimerRes = settings.pathWindowsTimerRes;
  }
  if (full) {
    record->RealTimeThreadIntWaitTime = settings.realTimeThreadIntWaitTime;
    record->PopupMenuActive = settings.popupMenuActive;
  }
  return common::kLibrarySuccess;
}

// Zero-filling the whole field and copying at most capacity - 1 bytes keeps it terminated:
// capacity 4 with text "abcdef" gives "abc" and a zero, and capacity must be at least 1.
void CopyText(char* target, std::size_t capacity, const char* text) {
  std::memset(target, 0, capacity);
  std::strncpy(target, text, capacity - 1);
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

// Two export names share one implementation, and each has its own lock, so a call of one never
// waits on the other's.
LINKORA_EXPORT LinkoraStatus mctl_specfct_CanInitialize(LinkoraCanInitRecord* record,
                                                        uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_specfct_CanInitialize",
                              [&] { return interface::CanInitialize(record, size); });
}

LINKORA_EXPORT LinkoraStatus cpctl_CanInitialize(LinkoraCanInitRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_CanInitialize",
                              [&] { return interface::CanInitialize(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_specfct_CanExit(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_specfct_CanExit", [] {
    // The export reports success whatever ExitKernelLink did.
    interface::ExitKernelLink();
    return common::kLibrarySuccess;
  });
}

LINKORA_EXPORT LinkoraStatus mctl_specfct_CncInitialize(LinkoraCncInitRecord* record,
                                                        uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_specfct_CncInitialize", [&]() -> common::StatusCode {
    // Size is checked before null, and the record is converted into an image before CNC mode
    // starts.
    if (size != sizeof(LinkoraCncInitRecord)) return common::kLibraryRecordSizeMismatch;
    if (record == nullptr) return common::kLibraryCallParameterInvalid;
    interface::CncInitImage image;
    const auto converted = interface::CncImageFromRecord(*record, image);
    if (converted != common::kLibrarySuccess) return converted;
    const auto status = interface::InitCncMode(image);
    // A later user may have been given the first user's path-buffer capacity.
    if (status == common::kLibrarySuccess) {
      record->DllPathPufVecMaxNo = image.record.Get(common::cnc_init_record::kDllPathPufVecMaxNo);
    }
    return status;
  });
}

LINKORA_EXPORT LinkoraStatus mctl_specfct_CncExit(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_specfct_CncExit",
                              [] { return interface::ExitCncMode(); });
}

LINKORA_EXPORT LinkoraStatus mctl_Initialize(const char* initialisationFile) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_Initialize",
                              [&] { return interface::InitializeFromFile(initialisationFile); });
}

LINKORA_EXPORT LinkoraStatus cpctl_Initialize(const char* initialisationFile) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_Initialize",
                              [&] { return interface::InitializeFromFile(initialisationFile); });
}

LINKORA_EXPORT LinkoraStatus mctl_Exit(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_Exit", [] { return interface::ExitChannel(); });
}

LINKORA_EXPORT LinkoraStatus cpctl_Exit(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_Exit", [] { return interface::ExitChannel(); });
}

LINKORA_EXPORT LinkoraStatus cpctl_GetCanInitPar(LinkoraCanInitRecord* record, uint32_t size,
                                                 const char* initialisationFile) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_GetCanInitPar", [&] {
    return interface::GetCanInitPar(record, size, initialisationFile);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_Setup(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_Setup", [] {
    // The setup text appears only when pop-ups are enabled; either way the export succeeds.
    if (interface::Link().popupMenuActive != 0) {
      interface::ShowLibraryMessage("Linkora", interface::kSetupMessage);
    }
    return common::kLibrarySuccess;
  });
}

LINKORA_EXPORT LinkoraStatus mctl_GetVersion(LinkoraVersionRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetVersion", [&]() -> common::StatusCode {
    // A null record with size 0 asks for the information box instead of a filled record; a null
    // record with any other size, or a wrong size, is a size mismatch.
    if (record == nullptr && size == 0) {
      std::string info = std::string(interface::kProductText) + "\n" +
                         interface::kLibraryVersionText + "\n" + interface::kAddressText;
      interface::ShowLibraryMessage("Info", info, LINKORA_BOX_ICON_INFORMATION);
      return common::kLibrarySuccess;
    }
    if (record == nullptr || size != sizeof(LinkoraVersionRecord)) {
      return common::kLibraryRecordSizeMismatch;
    }
    std::memcpy(record->Version, interface::kLibraryVersionNumbers, sizeof record->Version);
    interface::CopyText(record->ProductText, sizeof record->ProductText, interface::kProductText);
    // The second text is always cleared to zeros.
    interface::CopyText(record->SecondText, sizeof record->SecondText, "");
    interface::CopyText(record->AddressText, sizeof record->AddressText, interface::kAddressText);
    return common::kLibrarySuccess;
  });
}

// An application that ends without leaving the channel still leaves the
// channel's counts in order.
__attribute__((destructor)) static void ShutdownOnUnload() {
  // Runs when the library is unloaded, outside any export lock, and no exception may leave it.
  try {
    interface::ShutdownKernelLinkOnUnload();
  } catch (...) {
    // Nothing can be reported while the library goes away.
  }
}
