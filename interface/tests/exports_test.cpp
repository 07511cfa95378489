// The library as applications see it: its export list and the exports that
// need no kernel.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "interface/include/linkora.h"
#include "interface/include/linkora_drill.h"
#include "interface/include/linkora_ui.h"

// Sizes of the same records as a C translation unit lays them out; the C records test compares
// them with the C++ sizeof values.
extern "C" size_t LinkoraCRecordSize(void);
extern "C" size_t LinkoraCMachineRecordSize(void);
extern "C" size_t LinkoraCHandwheelRecordSize(void);
extern "C" size_t LinkoraCDiagnosisRecordSize(void);
extern "C" size_t LinkoraCUiRecordSize(void);

namespace {

// The names of the symbols the shared library defines for others, read
// from its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  // A missing or unreadable file gives an empty image, hence an empty set, which fails the
  // comparison instead of crashing.
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  std::set<std::string> names;
  // Too short for even a header: no symbols. The reader assumes the 64-bit ELF layout and does not
  // check the file's class.
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  // memcpy into a local avoids the misaligned reads and aliasing that a cast into the byte vector
  // would risk.
  std::memcpy(&header, image.data(), sizeof header);
  // Reads section header `index`; an entry past the image comes back zeroed, so its type is
  // SHT_NULL and the loop skips it. Example: e_shoff 1000, e_shentsize 64, index 3 gives offset
  // 1192.
  const auto section = [&](std::size_t index) {
    Elf64_Shdr shdr{};
    const std::size_t offset = header.e_shoff + index * header.e_shentsize;
    if (offset + sizeof shdr <= image.size())
      std::memcpy(&shdr, image.data() + offset, sizeof shdr);
    return shdr;
  };
  // Every section is scanned, so each SHT_DYNSYM table found adds its names to the same set.
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // sh_link of a dynamic symbol table is the index of its string table, where st_name offsets
    // point.
    const Elf64_Shdr strings = section(symbols.sh_link);
    // Elf64_Sym is 24 bytes, so a 480-byte table holds 20 symbols; entry 0 is the null symbol,
    // which is undefined and skipped.
    for (std::size_t s = 0; s < symbols.sh_size / sizeof(Elf64_Sym); ++s) {
      Elf64_Sym symbol;
      const std::size_t offset = symbols.sh_offset + s * sizeof symbol;
      // A truncated table stops the scan instead of reading past the image.
      if (offset + sizeof symbol > image.size()) break;
      std::memcpy(&symbol, image.data() + offset, sizeof symbol);
      // Undefined entries are imports and local ones are invisible to others; only defined global
      // and weak symbols count as exports.
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL) continue;
      // Only the start of the name is bounds-checked; std::string then reads up to the terminating
      // NUL.
      const std::size_t nameOffset = strings.sh_offset + symbol.st_name;
      if (nameOffset >= image.size()) continue;
      names.insert(std::string(image.data() + nameOffset));
    }
  }
  return names;
}

// Exact set equality: an export added, removed or renamed without updating this list fails, and so
// does any internal symbol that becomes visible.
TEST(ExportsTest, TheLibraryExportsExactlyItsFunctions) {
  const std::set<std::string> expected = {
      "mctl_GetErrorText",
      "mctl_specfct_CanInitialize",
      "mctl_specfct_CanExit",
      "mctl_specfct_CncInitialize",
      "mctl_specfct_CncExit",
      "mctl_Initialize",
      "mctl_Exit",
      "mctl_Setup",
      "mctl_GetVersion",
      "mctl_specfct_GetCompleteStatus",
      "mctl_GetStatus",
      "mctl_GetAxisStatus",
      "mctl_Reset",
      "mctl_Reference",
      "mctl_ReferenceBreak",
      "mctl_ChangeHomePosition",
      "mctl_GetConfiguration",
      "mctl_SetVelocity",
      "mctl_SetStopOnInputModePar",
      "mctl_GetStopOnInputModePar",
      "mctl_GetStopOnInputModeLatchedPos",
      "mctl_ReadStopOnInputModeBit",
      "mctl_ReadStopOnInputModePort",
      "mctl_RunStopOnInputMode",
      "mctl_ReadMainAmplifyInputBit",
      "mctl_GetVelocity",
      "mctl_SetOverride",
      "mctl_GetOverride",
      "mctl_GetPosition",
      "mctl_GetDestinationPos",
      "mctl_GetDesiredPos",
      "mctl_GetAxisPosition",
      "mctl_MoveRel",
      "mctl_MoveAbs",
      "mctl_FastRel",
      "mctl_FastAbs",
      "mctl_CircleRel",
      "mctl_CircleAbs",
      "mctl_HelixRel",
      "mctl_HelixAbs",
      "mctl_SetActPosWNP",
      "mctl_SetWNPAbs",
      "mctl_SetWNPRel",
      "mctl_GetWNP",
      "mctl_ClearWNP",
      "mctl_SetMotionState",
      "mctl_SetPowerState",
      "mctl_SetTeachMode",
      "mctl_SetHwlsMoveOutMode",
      "mctl_HwlsMoveOut",
      "mctl_LeaveHWLS",
      "mctl_HWLSBridge",
      "mctl_GetPathCoor",
      "mctl_SetPathCoor",
      "mctl_GetAxisGearRatio",
      "mctl_SetAxisGearRatio",
      "mctl_GetRamp",
      "mctl_SetRamp",
      "mctl_SetCylinderPar",
      "mctl_GetSWLSStatus",
      "mctl_SetSWLS",
      "mctl_EnableSWLS",
      "mctl_ClearSWLS",
      "mctl_SetTestMode",
      "mctl_SetHandlingMode",
      "mctl_SetHandlingMoveMode",
      "mctl_GetHandlingAxisMovePar",
      "mctl_HandlingAxisMove",
      "mctl_HandlingAxisTurn",
      "mctl_SetHandlingAxisMotionState",
      "mctl_GetExtHandlingAxisPar",
      "mctl_ChangeLookAheadBuffer",
      "mctl_GetLookAheadBufferStatus",
      "mctl_ExchangeInterAxis",
      "mctl_GetSynAxisGearRatio",
      "mctl_SetSynAxisGearRatio",
      "mctl_SetCncTimeLimitation",
      "fnCncGetAxisLastOperationError",
      "mctl_ResetReferenceFlag",
      "mctl_GetAxisRamp",
      "mctl_SetAxisRampOverride",
      "mctl_StartADConversion",
      "mctl_GetADValue",
      "mctl_SetADtoDistanceFactor",
      "mctl_SetDistanceRegulatorArea",
      "mctl_StartDistanceRegulator",
      "mctl_GetDistanceRegulatorStatus",
      "mctl_GetDistanceRegulatorPar",
      "mctl_ActivateVelPropOutputMode",
      "mctl_DeactivateVelPropOutputMode",
      "mctl_SetVelPropOutputWorkPar",
      "mctl_GetVelPropOutputActPar",
      "mctl_SetPlaneRotPar",
      "mctl_GetPlaneRotPar",
      "mctl_SetPathVelFac",
      "mctl_GetPathVelFac",
      "mctl_LinkHandwheel",
      "mctl_UnlinkHandwheel",
      "mctl_GetHandwheelPar",
      "mctl_ActivateHandwheel",
      "mctl_GetHandwheelData",
      "mctl_GetHandwheelLatchedPos",
      "mctl_InitDebugViewOutput",
      "mctl_cp_EnablePath",
      "mctl_cp_DisablePath",
      "mctl_cp_StartPath",
      "mctl_cp_EndPath",
      "mctl_cp_SetBufferSize",
      "mctl_cp_GetBufferStatus",
      "mctl_cp_SetVelocity",
      "mctl_cp_EventToSet",
      "mctl_cp_EnableDllPathBuffer",
      "mctl_cp_DisableDllPathBuffer",
      "mctl_cp_TransferDllPathBuffer",
      "mctl_cp_GetDllPathBufferStatus",
      "cpctl_GetCanInitPar",
      "cpctl_CanInitialize",
      "cpctl_Initialize",
      "cpctl_Exit",
      "cpctl_ComViaSdo",
      "cpctl_AssignPdo",
      "cpctl_ClearPdo",
      "cpctl_ReadPdo",
      "cpctl_WritePdo",
      "mctl_Diagnosis",
      "cpctl_CanDeclare",
      "cpctl_Declare",
      "cpctl_DomainTransfer",
      "fnDynPortIn",
      "fnDynPortOut",
      "fnStaPortReport",
      "fnStaPortAccess",
      "fnStaPortGetCon",
      "fnGetLatencyTime",
      "fnGetCheckTime",
      "fnGetDataRecord",
      "mctl_SetDrillParam",
      "mctl_GetDrillParam",
      "mctl_Drill",
      "linkora_RegisterUi",
  };
  // VANTOR_LINKORA_LIBRARY is the path of the built shared library, which is read as a file, not
  // loaded.
  std::set<std::string> exported = DefinedDynamicSymbols(VANTOR_LINKORA_LIBRARY);
  // The version node of the script is no function.
  std::erase_if(exported, [](const std::string& name) { return name.empty(); });
  // Comparing the sets prints both on failure, showing the extra and the missing names.
  EXPECT_EQ(exported, expected);
}

// One error-text request: the code, the language number, the buffer size counting the terminator,
// and the text expected back.
struct TextCase {
  std::uint32_t code;
  std::int32_t language;
  std::uint32_t size;
  const char* text;
};

TEST(ExportsTest, ErrorTextsAreCutToTheBuffer) {
  // Language 1 gives English and 0 German; an unknown language such as 7 falls back to English. A
  // code the library has no text for gets only the header, or no header when it is a success word.
  // Size 8 keeps seven characters, "Linkora", plus the terminator; size 1 keeps only the
  // terminator.
  const TextCase cases[] = {
      {0xC9140002, 1, 256,
       "Linkora-Message\n\r\n\r0xC9140002 (3-2324-2): Linkora is not yet initialized!"},
      {0xC9140002, 0, 256,
       "Linkora-Meldung\n\r\n\r0xC9140002 (3-2324-2): Linkora noch nicht initialisiert!"},
      {0x09140000, 0, 256, "Unbekannter Fehler!"},
      {0x09130000, 7, 256, "Unknown Error!"},
      {0xC9140010, 1, 256, "Linkora-Message\n\r\n\rUnknown Error!"},
      // Before any initialisation driver messages are headed "WDM".
      {0xC9100003, 1, 256,
       "WDM-Message\n\r\n\r0xC9100003 (3-2320-3):  The CAN-driver is already in own possession!"},
      {0xC9140002, 1, 8, "Linkora"},
      {0xC9140002, 1, 1, ""},
  };
  for (const auto& c : cases) {
    // Four guard bytes of 'x' past the buffer's size make a write at index size visible.
    std::vector<char> buffer(c.size + 4, 'x');
    // A cut text is still a success.
    EXPECT_EQ(mctl_GetErrorText(c.code, c.language, buffer.data(), c.size), 0x09140000u);
    EXPECT_STREQ(buffer.data(), c.text) << std::hex << c.code;
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer";
  }
  // No buffer, or none with room for the terminator, is refused untouched.
  EXPECT_EQ(mctl_GetErrorText(0xC9140002, 0, nullptr, 0), 0xC9140006u);
  // A null buffer is refused even when its size would be large enough.
  EXPECT_EQ(mctl_GetErrorText(0xC9140002, 0, nullptr, 256), 0xC9140006u);
  char untouched = 'x';
  // Size 0 leaves no room for the terminator, so the real buffer is refused and not even its first
  // byte is written.
  EXPECT_EQ(mctl_GetErrorText(0xC9140002, 0, &untouched, 0), 0xC9140006u);
  EXPECT_EQ(untouched, 'x');
}

// Before mctl_Initialize these exports refuse with 0xC9140002, the code whose text reads not yet
// initialized, and write nothing that could be taken for a kernel answer.
TEST(ExportsTest, ExportsNeedingTheChannelRefuseBeforeInitialisation) {
  LinkoraTraceFilter filter{};
  EXPECT_EQ(mctl_InitDebugViewOutput(&filter, sizeof filter), 0xC9140002u);
  LinkoraSdoFrame frame{};
  EXPECT_EQ(cpctl_ComViaSdo(&frame, sizeof frame), 0xC9140002u);
  // Handed in with non-zero fields, so the checks below show that the refusal zeroes Length and
  // Mismatch rather than leaving them.
  LinkoraPdoData pdo{0x214, {}, 2, 0, 7};
  EXPECT_EQ(cpctl_ReadPdo(&pdo, sizeof pdo), 0xC9140002u);
  EXPECT_EQ(pdo.Length, 0);
  EXPECT_EQ(pdo.Mismatch, 0u);
  EXPECT_EQ(cpctl_ClearPdo(0x214), 0xC9140002u);
  EXPECT_EQ(mctl_specfct_CncExit(), 0xC9140002u);
  // A preset of 5 shows that the refused transfer leaves the record number alone.
  std::uint32_t recordNumber = 5;
  EXPECT_EQ(mctl_cp_TransferDllPathBuffer(&recordNumber), 0xC9140002u);
  EXPECT_EQ(recordNumber, 5u);
  EXPECT_EQ(mctl_cp_EventToSet("point"), 0xC9140002u);
  LinkoraCncInitRecord cnc{};
  EXPECT_EQ(mctl_specfct_CncInitialize(&cnc, sizeof cnc), 0xC9140002u);
  LinkoraCompleteStatusRecord complete;
  // 0xA5 in every byte shows which fields the refusal rewrites; it zeroes the record, the
  // library's own version text included.
  std::memset(&complete, 0xA5, sizeof complete);
  EXPECT_EQ(mctl_specfct_GetCompleteStatus(&complete, sizeof complete), 0xC9140002u);
  EXPECT_EQ(complete.CanInterfaceOK, 0u) << "no half answer is left in the record";
  EXPECT_EQ(complete.LibraryVersion[0], 0);
  // The status exports report an uninitialised controller instead.
  LinkoraMotionControlStatus status;
  // The same fill: status succeeds, and the zero IsInitialized and Flags2 show that the record was
  // rewritten, not left as filled.
  std::memset(&status, 0xA5, sizeof status);
  EXPECT_EQ(mctl_GetStatus(&status, sizeof status), 0x09140000u);
  EXPECT_EQ(status.IsInitialized, 0u);
  EXPECT_EQ(status.Flags2, 0u);
  LinkoraAxisStatus axis;
  std::memset(&axis, 0xA5, sizeof axis);
  // Axis 7 is still answered with success and an all-not-ready record.
  EXPECT_EQ(mctl_GetAxisStatus(7, &axis, sizeof axis), 0x09140000u);
  EXPECT_EQ(axis.Ready, 0u);
  EXPECT_EQ(axis.Flags2, 0u);
  const int32_t target[9] = {};
  EXPECT_EQ(mctl_MoveAbs(target, LINKORA_POSITION_ARRAY_SIZE), 0xC9140002u);
  // Sevens that a refused read must leave in place.
  int32_t positions[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(mctl_GetPosition(positions, LINKORA_POSITION_ARRAY_SIZE), 0xC9140002u);
  EXPECT_EQ(positions[0], 7) << "nothing is written without an answer";
  EXPECT_EQ(mctl_SetMotionState(1), 0xC9140002u);
  // Exit, CAN exit and setup succeed with nothing open, so cleanup code may call them
  // unconditionally.
  EXPECT_EQ(mctl_Exit(), 0x09140000u);
  EXPECT_EQ(mctl_specfct_CanExit(), 0x09140000u);
  EXPECT_EQ(mctl_Setup(), 0x09140000u);
}

// Size checks come before the null and initialisation checks, so a wrong size gives 0xC914000E
// even with no channel, while a right size with a null record gives 0xC9140006.
TEST(ExportsTest, RecordSizesAreCheckedFirst) {
  LinkoraTraceFilter filter{};
  // 16 bytes too many is refused: sizes must match exactly, not merely be large enough.
  EXPECT_EQ(mctl_InitDebugViewOutput(&filter, 16 + sizeof filter), 0xC914000Eu);
  LinkoraSdoFrame frame{};
  EXPECT_EQ(cpctl_ComViaSdo(&frame, 31), 0xC914000Eu);
  LinkoraCncInitRecord cnc{};
  EXPECT_EQ(mctl_specfct_CncInitialize(&cnc, 880 + sizeof cnc), 0xC914000Eu);
  LinkoraCanInitRecord can{};
  EXPECT_EQ(mctl_specfct_CanInitialize(&can, 7), 0xC914000Eu);
  EXPECT_EQ(cpctl_CanInitialize(&can, 0), 0xC914000Eu);
  EXPECT_EQ(cpctl_GetCanInitPar(&can, 12, "machine.ini"), 0xC914000Eu);
  LinkoraCompleteStatusRecord complete{};
  // 2483 is refused for its size, while 2484 with a null record reaches the null check, so 2484 is
  // the size this export accepts.
  EXPECT_EQ(mctl_specfct_GetCompleteStatus(&complete, 2483), 0xC914000Eu);
  EXPECT_EQ(mctl_specfct_GetCompleteStatus(nullptr, 2484), 0xC9140006u);
  LinkoraMotionControlStatus status{};
  // With a record, 100 and 0 are wrong sizes; with null, 117 is wrong too.
  EXPECT_EQ(mctl_GetStatus(&status, 100), 0xC914000Eu);
  EXPECT_EQ(mctl_GetStatus(&status, 0), 0xC914000Eu);
  EXPECT_EQ(mctl_GetStatus(nullptr, 117), 0xC914000Eu);
  // A null record of size 0 or 116 asks for the status dialog: only a hint.
  EXPECT_EQ(mctl_GetStatus(nullptr, 0), 0x09140000u);
  EXPECT_EQ(mctl_GetStatus(nullptr, 116), 0x09140000u);
  LinkoraAxisStatus axis{};
  // 116, which mctl_GetStatus accepts, is wrong here; null with 92 reaches the null check, so 92
  // is the accepted axis-record size.
  EXPECT_EQ(mctl_GetAxisStatus(0, &axis, 116), 0xC914000Eu);
  EXPECT_EQ(mctl_GetAxisStatus(0, nullptr, 92), 0xC9140006u);
  // A record of the right size without hardware parameters is refused too.
  EXPECT_EQ(mctl_specfct_CanInitialize(&can, sizeof can), 0xC9140006u);
}

// C applications must see the same record sizes as C++ ones, or the exact-size checks would refuse
// their calls.
TEST(ExportsTest, CApplicationsSeeTheSameRecords) {
  // The short CAN init form is a size of its own, so it is added separately beside the full
  // record.
  EXPECT_EQ(LinkoraCRecordSize(),
            sizeof(LinkoraCanInitRecord) + LINKORA_CAN_INIT_RECORD_SHORT_SIZE +
                sizeof(LinkoraDrillMotionTable) + sizeof(LinkoraCompleteStatusRecord) +
                sizeof(LinkoraMotionControlStatus) + sizeof(LinkoraAxisStatus) +
                sizeof(LinkoraPathBufferStatus) + sizeof(LinkoraDllPathBufferStatus));
  // The machine functions' records: 8, 16, 244, 88, 52, 36, 52, 20, 40 and 8
  // bytes.
  EXPECT_EQ(LinkoraCMachineRecordSize(), 564u);
  // The handwheel's link record and data: 256 and 16 bytes.
  EXPECT_EQ(LinkoraCHandwheelRecordSize(), 272u);
  // The diagnosis error list.
  EXPECT_EQ(LinkoraCDiagnosisRecordSize(), 948u);
  // The UI registration passes its callbacks and box records.
  EXPECT_EQ(LinkoraCUiRecordSize(), sizeof(LinkoraUiCallbacks) + sizeof(LinkoraBox));
}

// The version record carries five numbers compared bytewise and two texts.
TEST(ExportsTest, VersionRecordAndInfo) {
  LinkoraVersionRecord version{};
  ASSERT_EQ(mctl_GetVersion(&version, sizeof version), 0x09140000u);
  const std::uint32_t numbers[5] = {9, 1, 70, 0, 13};
  EXPECT_EQ(std::memcmp(version.Version, numbers, sizeof numbers), 0);
  EXPECT_STREQ(version.ProductText, "Vantor CAN-CNC-Control");
  EXPECT_STREQ(version.SecondText, "");
  // A null record of size 0 still succeeds.
  EXPECT_EQ(mctl_GetVersion(nullptr, 0), 0x09140000u);
  // Neither size is accepted, with or without a record.
  EXPECT_EQ(mctl_GetVersion(nullptr, 788), 0xC914000Eu);
  EXPECT_EQ(mctl_GetVersion(&version, 787), 0xC914000Eu);
}

TEST(ExportsTest, CanInitParReadsTheFileInEveryForm) {
  // machine.ini in the test data directory sets every value checked below.
  const std::string path = std::string(VANTOR_INTERFACE_TEST_DATA) + "/machine.ini";
  LinkoraCanHardwareParameters hardware{};
  LinkoraCanInitRecord record{};
  // The hardware parameters are written through this pointer; a record without it is refused, as
  // the record-size test shows.
  record.HardwareParameters = &hardware;
  ASSERT_EQ(cpctl_GetCanInitPar(&record, sizeof record, path.c_str()), 0x09140000u);
  EXPECT_EQ(record.KernelShared, 1u);
  EXPECT_EQ(record.RealTimeThreadIntWaitTime, 1500u);
  EXPECT_EQ(record.WindowsTimerRes, 2u);
  EXPECT_EQ(hardware.CanInterface, 2);
  EXPECT_EQ(hardware.KernelModus, 2);
  EXPECT_EQ(hardware.InterruptCycle, 3000u);

  // The short form still fills the hardware parameters through the pointer.
  LinkoraCanHardwareParameters shortHardware{};
  LinkoraCanInitRecord shortRecord{};
  shortRecord.HardwareParameters = &shortHardware;
  // 77 is a sentinel that only a write to the timer fields could change.
  shortRecord.WindowsTimerRes = 77;
  ASSERT_EQ(cpctl_GetCanInitPar(&shortRecord, LINKORA_CAN_INIT_RECORD_SHORT_SIZE, path.c_str()),
            0x09140000u);
  EXPECT_EQ(shortHardware.BaudRateForCan, 5);
  EXPECT_EQ(shortRecord.WindowsTimerRes, 77u) << "the short form has no timer fields";

  // A missing file gives 0xC9140001 from both the parameter reader and initialisation.
  EXPECT_EQ(cpctl_GetCanInitPar(&record, sizeof record, "/nonexistent.ini"), 0xC9140001u);
  EXPECT_EQ(mctl_Initialize("/nonexistent.ini"), 0xC9140001u);

  // A file whose interrupt cycle is 0 starts no kernel.
  std::ifstream sample(path, std::ios::binary);
  // Reads the sample into memory to derive a variant differing only in the interrupt cycle.
  std::string text{std::istreambuf_iterator<char>(sample), std::istreambuf_iterator<char>()};
  const std::string from = "InterruptCycle = 3000";
  // Fails early if the sample no longer contains the exact line that is replaced.
  ASSERT_NE(text.find(from), std::string::npos);
  text.replace(text.find(from), from.size(), "InterruptCycle = 0");
  const std::string zeroCycle =
      ::testing::TempDir() + "linkora-zero-cycle-" + std::to_string(::getpid()) + ".ini";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read below.
  std::ofstream(zeroCycle, std::ios::binary) << text;
  // A file with interrupt cycle 0 is refused like a missing one by both exports.
  EXPECT_EQ(cpctl_GetCanInitPar(&record, sizeof record, zeroCycle.c_str()), 0xC9140001u);
  EXPECT_EQ(mctl_Initialize(zeroCycle.c_str()), 0xC9140001u);
  // Removed only after both calls, since each reads the file.
  std::remove(zeroCycle.c_str());
}

}  // namespace
