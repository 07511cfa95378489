// The CANopen commands of "Dll-&Funktionen": a raw SDO frame, and
// assigning, reading and writing user PDOs.
#include <algorithm>
#include <cstring>

#include "interface/include/linkora.h"
#include "testprog/command_ids.h"
#include "testprog/library_command_helpers.h"
#include "testprog/library_dialogs.h"
#include "testprog/parameter_templates.h"
#include "testprog/probex_frame.h"
#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

// Each of these sizes is passed to its cpctl_ call next to the record, so the asserts fix the
// three record layouts at 32, 44 and 16 bytes and turn any layout change into a build error.
static_assert(sizeof(LinkoraSdoFrame) == 32);
static_assert(sizeof(LinkoraPdoAssignment) == 44);
static_assert(sizeof(LinkoraPdoData) == 16);

// Radio groups hold the index of the chosen button. Each of these constants names index 0 in its
// group, and the handlers below test == or != against it, so any other index counts as the other
// choice.
constexpr int kRadioYes = 0;
constexpr int kAssign = 0;    // "Anmelden"
constexpr int kTransmit = 0;  // "Transmit"
constexpr int kReading = 0;   // "PDO-Lesen"

// Wraps a fixed eight-byte array and a used length in a DataBytes, passing a fixed-extent span so
// that only whole CAN data arrays are accepted.
DataBytes BytesOf(const std::uint8_t (&data)[kCanDataBytes], std::size_t count) {
  return DataBytesOf(std::span<const std::uint8_t, kCanDataBytes>(data), count);
}

// Sets count to the full kCanDataBytes and leaves the bytes at DataBytes' default. The PDO dialog
// uses it as the initial mask and the initial expected pattern, and the assign handler copies both
// in full.
DataBytes EightZeros() {
  DataBytes zeros;
  zeros.count = kCanDataBytes;
  return zeros;
}

}  // namespace

// Every handler captures `dialogs` by reference, so the object behind libraryDialogs_ must outlive
// the registered commands.
void ProbexFrame::InstallCanOpenCommands() {
  auto& commands = Commands();
  LibraryDialogs& dialogs = *libraryDialogs_;

  commands.OnCommand(command::kSdo, [this, &dialogs] {
    // Defaults: request id 0x607, response id 0x587, timeout 0, the four data bytes 40 41 60 00,
    // and index 1 in the third group, which means not remote.
    auto& dialog = dialogs.Kept(tpl::kSdo, [](ParameterDialog& d) {
      d.canIdentifiers = {{1020, 0x607}, {1024, 0x587}};
      d.numbers = {{1021, 0}};
      const std::uint8_t upload[kCanDataBytes] = {0x40, 0x41, 0x60, 0x00};
      d.dataBytes = {{1023, BytesOf(upload, 4)}};
      d.radios = {{tpl::kGroupThird, 1}};
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    LinkoraSdoFrame frame{};
    frame.RequestCobId = dialog.canIdentifiers[1020];
    // In a remote request no data is copied, so RequestLength stays 0 from the value-initialised
    // frame.
    const bool remote = dialog.radios[tpl::kGroupThird] == kRadioYes;
    const DataBytes& data = dialog.dataBytes[1023];
    if (!remote) {
      // data.count must fit in RequestData. The copy is bounded only by the count the dialog
      // stored.
      std::copy_n(data.bytes.begin(), data.count, frame.RequestData);
      frame.RequestLength = static_cast<std::uint8_t>(data.count);
    }
    // With zero request bytes, which is remote or an empty data field, the answer is expected on
    // the request id. For example, remote with the defaults gives ResponseCobId 0x607; otherwise
    // it is field 1024's 0x587.
    frame.ResponseCobId =
        frame.RequestLength == 0 ? frame.RequestCobId : dialog.canIdentifiers[1024];
    frame.Timeout = static_cast<std::uint32_t>(dialog.numbers[1021]);
    const LinkoraStatus result = cpctl_ComViaSdo(&frame, sizeof(frame));
    // A failed call shows only its error code, and the answer box is skipped.
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    auto answer = dialogs.Fresh(tpl::kSdoAnswer);
    // The answer box shows the response id in hex, the response bytes spaced out, their count as
    // DataBytesOf yields it, and TimeUsed.
    answer->texts = {
        {1025, FormatHexWord(frame.ResponseCobId)},
        {1002, FormatDataBytesSpaced(BytesOf(frame.ResponseData, frame.ResponseLength))},
        {1042, std::to_string(BytesOf(frame.ResponseData, frame.ResponseLength).count)},
        {1003, std::to_string(frame.TimeUsed)}};
    answer->RunModal();
  });

  commands.OnCommand(command::kPdoAssign, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kPdoAssign, [](ParameterDialog& d) {
      d.radios = {{tpl::kGroupFifth, kAssign},
                  {tpl::kGroupFirst, kTransmit},
                  {tpl::kGroupSecond, 1},
                  {tpl::kGroupThird, 1}};
      d.numbers = {{1128, 1}, {1130, 0}, {1131, 0}};
      d.bytes = {{1140, 8}};
      d.hexWords = {{1129, 0}};
      d.allDataBytes = {{1141, EightZeros()}, {1142, EightZeros()}};
      // Every listed field is enabled only while "Anmelden" is chosen. The COB-ID field 1129 is
      // not in the list and stays editable, because clearing needs nothing else.
      d.onChange = [](ParameterDialog& self) {
        const bool assign = self.ChosenRadio(tpl::kGroupFifth) == kAssign;
        EnableFields(self, {1132, 1133, 1136, 1137, 1138, 1139, 1128, 1140, 1141, 1142, 1130, 1131},
                     assign);
      };
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    if (dialog.radios[tpl::kGroupFifth] != kAssign) {
      // Clearing sends only the COB-ID, and its status goes straight to ShowErrorCode.
      return ShowErrorCode(this, cpctl_ClearPdo(dialog.hexWords[1129]));
    }
    LinkoraPdoAssignment record{};
    // The four radio groups become 0/1 flags: transmit gives Direction 1, and index 0 in the
    // second or third group sets Guarding or Compare.
    record.Direction = dialog.radios[tpl::kGroupFirst] == kTransmit ? 1 : 0;
    record.Guarding = dialog.radios[tpl::kGroupSecond] == kRadioYes ? 1 : 0;
    record.NodeId = static_cast<std::uint8_t>(dialog.numbers[1128]);
    record.CobId = dialog.hexWords[1129];
    record.Length = dialog.bytes[1140];
    record.Compare = dialog.radios[tpl::kGroupThird] == kRadioYes ? 1 : 0;
    // All eight mask and expected bytes are copied whatever count the fields hold.
    std::copy_n(dialog.allDataBytes[1141].bytes.begin(), kCanDataBytes, record.Mask);
    std::copy_n(dialog.allDataBytes[1142].bytes.begin(), kCanDataBytes, record.Expected);
    record.AnswerTimeout = static_cast<std::uint32_t>(dialog.numbers[1130]);
    record.Period = static_cast<std::uint32_t>(dialog.numbers[1131]);
    // The status goes to ShowErrorCode whatever it is, including success.
    ShowErrorCode(this, cpctl_AssignPdo(&record, sizeof(record)));
  });

  commands.OnCommand(command::kPdoReadWrite, [this, &dialogs] {
    auto& dialog = dialogs.Kept(tpl::kPdoReadWrite, [](ParameterDialog& d) {
      d.radios = {{tpl::kGroupFirst, kReading}};
      d.hexWords = {{1136, 0}};
      d.dataBytes = {{1137, DataBytes{}}};
      // The data field is usable only when writing, because a read fills the data itself.
      d.onChange = [](ParameterDialog& self) {
        EnableFields(self, {1137}, self.ChosenRadio(tpl::kGroupFirst) != kReading);
      };
    });
    if (dialog.RunModal() != ui::kIdOk) return;
    LinkoraPdoData record{};
    record.CobId = dialog.hexWords[1136];
    const bool reading = dialog.radios[tpl::kGroupFirst] == kReading;
    // When reading, Data and Length stay zero for the read to fill.
    if (!reading) {
      const DataBytes& data = dialog.dataBytes[1137];
      std::copy_n(data.bytes.begin(), data.count, record.Data);
      record.Length = static_cast<std::uint8_t>(data.count);
    }
    // The result is not checked before display. The box always shows the record as it stands after
    // the call, next to ErrorCodeText(result).
    const LinkoraStatus result =
        reading ? cpctl_ReadPdo(&record, sizeof(record)) : cpctl_WritePdo(&record, sizeof(record));
    auto shown = dialogs.Fresh(tpl::kPdoResult);
    shown->texts = {{1224, FormatHexWord(record.CobId)},
                    {1225, std::to_string(BytesOf(record.Data, record.Length).count)},
                    {1228, FormatDataBytesSpaced(BytesOf(record.Data, record.Length))},
                    {1229, ErrorCodeText(result)}};
    // A non-zero Mismatch selects button 0; otherwise button 1 is selected.
    shown->radios = {{tpl::kGroupFirst, record.Mismatch != 0 ? kRadioYes : 1}};
    shown->RunModal();
  });
}

}  // namespace vantor::testprog
