// Shows a diagnosis snapshot in the display controls of a dialog (the
// library's CNC_Status dialog, the configuration program's log viewer):
// the controller's status, one axis, its slave, a PDO error entry, the
// handwheel and the versions, and the explanation of an error on request.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "common/status_texts.h"
#include "interface/ui/status_snapshot.h"

class QCheckBox;

namespace vantor::ui {
class Dialog;
}

namespace vantor::interface::ui {

// The display's own texts, German or English.
QString ExplanationHint(common::TextLanguage language);

// The explanation of an amplifier error number as its control shows it
// ("00", "-2", "28"); a text that is no number explains as unknown.
std::string ExplainAmplifierNumber(std::string_view shown, common::TextLanguage language);

class StatusDisplay {
 public:
  StatusDisplay(vantor::ui::Dialog& dialog, common::TextLanguage language);

  common::TextLanguage Language() const { return language_; }
  // Shows the explanation again in the other language.
  void SetLanguage(common::TextLanguage language);

  // The state before any snapshot: the axis, slave, PDO and handwheel
  // groups disabled, nothing ticked, the initial texts.
  void Clear();
  // Before a snapshot is shown: every box unticked, the axis and PDO lists
  // emptied and disabled, the initial texts back, the versions emptied.
  void Reset();

  // The controller status, the synchronisation-object and PDO error flags
  // and the handwheel.
  void ShowController(const StatusSnapshot& snapshot);
  // The master axis groups for a CNC or handling axis, then the
  // explanation brought up to date. The slave group is the caller's.
  void ShowAxis(const AxisView& axis);
  void ShowSlave(const SlaveView& slave);
  // The slave group emptied and enabled or disabled.
  void ClearSlave(bool enabled);
  void ShowPdoEntry(const PdoEntryView& entry);
  // The version texts; the device name also heads driver explanations.
  void ShowVersions(const VersionView& versions);

  // A click on one of the five explanation boxes: at most one stays ticked.
  void ClickExplanationBox(int id);
  // The explanation of the first ticked box, or the hint.
  void UpdateExplanation();

  // Enables the master labels and texts and the motion boxes, unticking
  // the explanation and motion boxes (a snapshot with axes is shown).
  void EnableMaster();
  // Enables the PDO controls and unticks the PDO explanation box.
  void EnablePdo();

 private:
  QCheckBox* Box(int id) const;
  void Tick(int id, bool ticked) const;
  void Enable(int id, bool enabled) const;
  void SetText(int id, const QString& text) const;
  QString Text(int id) const;

  vantor::ui::Dialog& dialog_;
  common::TextLanguage language_;
  std::string deviceName_;
};

}  // namespace vantor::interface::ui
