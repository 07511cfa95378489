// What a test reads of the status displays, by the ids the dialogs' users
// know (written out here, not taken from the template).
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>

#include "platform/ui/dialog.h"

namespace vantor::interface::ui::testing {

// The ids are plain numbers kept here, so a test compares against these values even if the dialog
// template's own constants move.
inline constexpr int kAxisList = 1071;
inline constexpr int kMasterNode = 1006;
inline constexpr int kMasterAmplifierBox = 1021;
inline constexpr int kMasterAmplifier = 1005;
inline constexpr int kMasterOperationBox = 1023;
inline constexpr int kMasterOperation = 1015;
inline constexpr int kMasterVersion = 1032;
inline constexpr int kModeBox = 1008;
inline constexpr int kModeLabel = 1224;
inline constexpr int kCurrentSlaveError = 1013;
inline constexpr int kCurrentNmtError = 1085;
inline constexpr int kPastNmtError = 1072;
inline constexpr int kSlaveNode = 1012;
inline constexpr int kPdoList = 1121;
inline constexpr int kPdoNode = 1018;
inline constexpr int kPdoObject = 1017;
inline constexpr int kPdoType = 1020;
inline constexpr int kPdoOperationBox = 1026;
inline constexpr int kPdoOperation = 1019;
inline constexpr int kCanInterfaceOK = 1057;
inline constexpr int kCanBusOK = 1058;
inline constexpr int kExplanationGroup = 1043;
inline constexpr int kExplanation = 1034;
inline constexpr int kLibraryVersion = 1028;
inline constexpr int kDriverLabel = 1031;

// A label's text or a group box's caption.
inline QString Text(const vantor::ui::Dialog& dialog, int id) {
  // A label is tried first, then a group box; an id naming neither gives a marker text that
  // contains the id, so a failed comparison shows which control was asked for.
  if (auto* label = dialog.ControlAs<QLabel>(id)) return label->text();
  if (auto* group = dialog.ControlAs<QGroupBox>(id)) return group->title();
  return QStringLiteral("<no text control %1>").arg(id);
}

// Reads the checked state through the common button base, so check boxes and radio buttons both
// work; the id has to name a button, because the cast's result is used directly.
inline bool Ticked(const vantor::ui::Dialog& dialog, int id) {
  return dialog.ControlAs<QAbstractButton>(id)->isChecked();
}

// Goes through the untyped control, so any widget kind can be asked.
inline bool Enabled(const vantor::ui::Dialog& dialog, int id) {
  return dialog.Control(id)->isEnabled();
}

// Entry texts in list order, index 0 first; a combo box with no entries gives an empty list. The
// id has to name a combo box.
inline QStringList Items(const vantor::ui::Dialog& dialog, int id) {
  QStringList items;
  const auto* list = dialog.ControlAs<QComboBox>(id);
  for (int i = 0; i < list->count(); ++i) items.append(list->itemText(i));
  return items;
}

}  // namespace vantor::interface::ui::testing
