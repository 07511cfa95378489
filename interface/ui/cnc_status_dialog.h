// The library's CNC_Status dialog: the snapshot of mctl_Diagnosis in the
// status displays, the explanation of its errors in German or English, and
// the saving of the snapshot to the device's status log.
#pragma once

#include <QWidget>
#include <cstddef>
#include <string>

#include "common/status_texts.h"
#include "interface/include/linkora_ui.h"
#include "interface/ui/status_display.h"
#include "interface/ui/status_snapshot.h"
#include "platform/ui/dialog.h"

namespace vantor::interface::ui {

inline constexpr int kCncStatusTemplateId = 132;
inline constexpr int kCncStatusQuit = 1;
inline constexpr int kCncStatusSave = 2;
inline constexpr int kCncStatusGerman = 1027;
inline constexpr int kHandlingAxisList = 1120;
inline constexpr int kHandlingAxisListLabel = 1035;

const vantor::ui::DialogTemplate& CncStatusTemplate();

class CncStatusDialog : public vantor::ui::Dialog {
  Q_OBJECT

 public:
  // `snapshot` must stay valid while the dialog runs; its Save may be null
  // (nothing to save to).
  explicit CncStatusDialog(const LinkoraStatusSnapshot& snapshot, QWidget* parent = nullptr);

 protected:
  void OnInit() override;
  bool FilterCommand(int id) override;
  bool OnNotify(const vantor::ui::ControlNotification& notification) override;
  // The second button saves; Esc and the window's close quit.
  void OnCancel() override;
  void reject() override;

 private:
  void ShowSnapshot();
  void ShowSelectedAxis();
  void ShowSelectedHandlingAxis();
  void ShowSelectedPdo();
  void Save();

  const LinkoraStatusSnapshot& shown_;
  StatusSnapshot snapshot_;
  std::string deviceName_;
  std::size_t axisCount_ = 0;
  std::size_t handlingAxisCount_ = 0;
  StatusDisplay display_;
  // Which list shows the master groups' axis.
  bool handlingShown_ = false;
};

// The dialog for a snapshot, run modally on the calling (UI) thread.
void RunCncStatusDialog(const LinkoraStatusSnapshot& snapshot, QWidget* parent);

}  // namespace vantor::interface::ui
