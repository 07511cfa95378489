// The driver-name dialog and the port dialogs, shared by the driver
// requests and the library's port functions: 130 driver name, 131 dynamic
// port input, 132 dynamic port output, 134 static port table, 135 static
// port access, 136 the run record of the CAN dongle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/driver_records.h"
#include "platform/ui/dialog.h"
#include "testprog/port_edit.h"
#include "testprog/port_records.h"

namespace vantor::testprog {

namespace port_dialog {
inline constexpr int kDriverNameTemplate = 130;
inline constexpr int kDriverName = 1000;
inline constexpr int kDriverNameLength = 124;

inline constexpr int kDynInTemplate = 131;
inline constexpr int kDynInAddress = 1000;

inline constexpr int kDynOutTemplate = 132;
inline constexpr int kDynOutAddress = 1001;
inline constexpr int kDynOutValue = 1002;

inline constexpr int kTableTemplate = 134;
inline constexpr int kTableUnused = 1008;
inline constexpr int kTableRead = 1009;
inline constexpr int kTableWrite = 1010;
inline constexpr int kTableAddress = 1011;
inline constexpr int kTablePorts = 1015;

inline constexpr int kAccessTemplate = 135;
inline constexpr int kAccessYes = 1016;
inline constexpr int kAccessNo = 1017;
inline constexpr int kAccessKindUnused = 1018;
inline constexpr int kAccessKindRead = 1019;
inline constexpr int kAccessKindWrite = 1020;
inline constexpr int kAccessAddress = 1021;
inline constexpr int kAccessValue = 1022;
inline constexpr int kAccessPorts = 1023;

inline constexpr int kRunTemplate = 136;
inline constexpr int kRunCycleDivider = 1028;
inline constexpr int kRunSendTick = 1029;
inline constexpr int kRunTickDivider = 1030;
inline constexpr int kRunBitRateFirst = 1031;  // 1031 .. 1038: codes 0 .. 7
}  // namespace port_dialog

const ui::DialogTemplate& DriverNameTemplate();
const ui::DialogTemplate& DynamicPortInTemplate();
const ui::DialogTemplate& DynamicPortOutTemplate();
const ui::DialogTemplate& PortTableTemplate();
const ui::DialogTemplate& PortAccessTemplate();
const ui::DialogTemplate& RunRecordTemplate();

class DriverNameDialog final : public ui::Dialog {
 public:
  explicit DriverNameDialog(QWidget* parent = nullptr);
  std::string name = "Ravund";

 protected:
  void Exchange(ui::DataExchange& exchange) override;
};

class DynamicPortInDialog final : public ui::Dialog {
 public:
  explicit DynamicPortInDialog(QWidget* parent = nullptr);
  std::uint16_t address = 0;

 protected:
  void Exchange(ui::DataExchange& exchange) override;
};

class DynamicPortOutDialog final : public ui::Dialog {
 public:
  explicit DynamicPortOutDialog(QWidget* parent = nullptr);
  std::uint16_t address = 0x346;
  std::uint8_t value = 0xFF;

 protected:
  void Exchange(ui::DataExchange& exchange) override;
};

class PortTableDialog final : public ui::Dialog {
 public:
  explicit PortTableDialog(QWidget* parent = nullptr);
  // Editable: OK takes the edited table; read-only: shows it.
  bool editable = true;
  PortTable table;

 protected:
  void OnInit() override;
  bool OnNotify(const ui::ControlNotification& notification) override;
  void OnOk() override;

 private:
  void ShowPort(std::size_t port);
  PortKind ChosenKind() const;
  // Stores the shown port; on an invalid address the message shows.
  bool StoreShown();
  std::unique_ptr<PortTableEdit> edit_;
};

class PortAccessDialog final : public ui::Dialog {
 public:
  explicit PortAccessDialog(QWidget* parent = nullptr);
  // Input: the access is chosen; result: everything is shown read-only.
  bool resultMode = false;
  PortTable table;
  AccessSlots accessSlots;

 protected:
  void OnInit() override;
  bool OnNotify(const ui::ControlNotification& notification) override;
  void OnOk() override;

 private:
  void ShowPort(std::size_t port);
  bool StoreShown();
  std::unique_ptr<PortAccessEdit> edit_;
};

class RunRecordDialog final : public ui::Dialog {
 public:
  explicit RunRecordDialog(QWidget* parent = nullptr);
  int tickDivider = 8;
  int bitRateCode = 7;
  int cycleDivider = 5;
  int sendTick = 1;
  // The record sent: parallel-port adapter, channel 1, latency measured,
  // run mode 0, the rest 0.
  common::RunRecord Record() const;

 protected:
  void Exchange(ui::DataExchange& exchange) override;
};

}  // namespace vantor::testprog
