// The viewer of the diagnosis status log: the user picks a log file and
// one of its dated entries and sees that snapshot of the controller in the
// status displays, with the explanation of its errors. It only reads the
// file; it never asks the library or the kernel.
#pragma once

#include <QString>
#include <cstddef>

#include "common/status_texts.h"
#include "config/status_log/status_log_text.h"
#include "interface/ui/status_display.h"
#include "interface/ui/status_snapshot.h"
#include "platform/ui/dialog.h"

class QWidget;

namespace vantor::config::status_log {

inline constexpr int kViewerTemplateId = 211;
inline constexpr int kQuit = 1;
inline constexpr int kBrowse = 1216;
inline constexpr int kHelp = 1221;
inline constexpr int kEntryListLabel = 1218;
inline constexpr int kEntryList = 1122;
inline constexpr int kLogFileLabel = 1220;
inline constexpr int kLogPath = 1217;
inline constexpr int kSlaveList = 1120;
inline constexpr int kSlaveListLabel = 1035;
inline constexpr std::uint32_t kViewerHelpContext = 0x200CC;

const vantor::ui::DialogTemplate& ViewerTemplate();

class StatusLogViewer : public vantor::ui::Dialog {
  Q_OBJECT

 public:
  explicit StatusLogViewer(common::TextLanguage language, QWidget* parent = nullptr);

  // The snapshot last decoded (zero before any).
  const interface::ui::StatusSnapshot& Copies() const { return snapshot_; }

 protected:
  void OnInit() override;
  bool FilterCommand(int id) override;
  bool OnNotify(const vantor::ui::ControlNotification& notification) override;

 private:
  void Browse();
  void ShowLogPath(const QString& path);
  void Load(const QString& path);
  void ShowEntry(int index);
  void ShowSelectedAxis();
  void ShowSelectedSlave();
  void ShowSelectedPdo();
  int Selected(int listId) const;
  void Message(const char* german, const char* english);

  common::TextLanguage language_;
  StatusLogText log_;
  interface::ui::StatusSnapshot snapshot_;
  bool entryShown_ = false;
  std::size_t axisCount_ = 0;
  std::size_t handlingAxisCount_ = 0;
  interface::ui::StatusDisplay display_;
};

// Opens the viewer modally; nothing comes back.
void ShowStatusLogViewer(QWidget* parent, common::TextLanguage language);

}  // namespace vantor::config::status_log
