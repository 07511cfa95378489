/*
 * Loads overlay rows from a plug-in library and checks each row. It copies the texts into a map
 * keyed by kind, id and control id, then uses them on dialogs and string lookups. Load always
 * returns a TextOverlay, whose status says why it may be empty. ApplyOverlay sets a dialog's
 * caption and the text of each listed control that has a row. OverlaidString prefers an overlay
 * string over the built-in table.
 */
#include "platform/ui/text_overlay.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <cstring>

#include "platform/os/library_path.h"
#include "platform/ui/dialog.h"
#include "platform/ui/text_overlay_rows.h"

namespace vantor::ui {
namespace {

// The check accepts exactly the values 1 to 4 that OverlayKind defines.
bool KnownKind(std::int32_t kind) {
  return kind >= static_cast<std::int32_t>(OverlayKind::kDialogCaption) &&
         kind <= static_cast<std::int32_t>(OverlayKind::kCommandText);
}

// The text goes to the widget according to its type; widget types not listed here are left
// unchanged.
void SetControlText(QWidget& control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(&control)) {
    group->setTitle(text);
  } else if (auto* line = qobject_cast<QLineEdit*>(&control)) {
    line->setText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(&control)) {
    // Combo items are replaced by the newline-split text, with empty pieces dropped. The old index
    // is kept if still in range, otherwise set to -1. For example, index 2 stays 2 with three new
    // items but becomes -1 with two.
    const int selected = combo->currentIndex();
    combo->clear();
    combo->addItems(text.split(u'\n', Qt::SkipEmptyParts));
    combo->setCurrentIndex(selected < combo->count() ? selected : -1);
  } else if (auto* list = qobject_cast<QListWidget*>(&control)) {
    // A list keeps no selection across the refill.
    list->clear();
    list->addItems(text.split(u'\n', Qt::SkipEmptyParts));
  }
}

}  // namespace

TextOverlay TextOverlay::Load(const std::string& path) {
  auto plugin = os::Plugin::Load(path);
  if (!plugin) {
    // A NotFound error means the file is missing; any other load error counts as broken.
    return TextOverlay(plugin.error() == os::OsError::NotFound ? Status::kLibraryMissing
                                                               : Status::kLibraryBroken);
  }
  const auto rowsOf =
      reinterpret_cast<VantorOverlayRowsFunction>(plugin->Symbol(VANTOR_OVERLAY_ROWS_SYMBOL));
  // A library without the rows symbol gives kEntryMissing.
  if (rowsOf == nullptr) return TextOverlay(Status::kEntryMissing);
  std::uint32_t count = 0;
  const VantorOverlayRow* rows = rowsOf(&count);
  // More than 65536 rows, or a null pointer with a non-zero count, is rejected. A null pointer
  // with a count of 0 loads as an empty overlay.
  if (count > kMostRows || (rows == nullptr && count != 0)) return TextOverlay(Status::kRowsInvalid);
  TextOverlay overlay(Status::kLoaded);
  for (const VantorOverlayRow& row : std::span(rows, count)) {
    // One bad row discards the whole overlay, not just that row.
    if (!KnownKind(row.kind) || row.text == nullptr) return TextOverlay(Status::kRowsInvalid);
    // strnlen reads at most 4097 bytes, so a text with no end within that limit is rejected
    // without reading further. A text of exactly 4096 bytes is accepted.
    const std::size_t length = ::strnlen(row.text, kLongestText + 1);
    if (length > kLongestText) return TextOverlay(Status::kRowsInvalid);
    // Rows with the same kind, id and control id overwrite each other, so the last one wins.
    overlay.texts_[{static_cast<OverlayKind>(row.kind), row.id, row.control_id}] =
        QString::fromUtf8(row.text, static_cast<qsizetype>(length));
  }
  // The texts have been copied into QStrings, so the returned overlay holds no pointer into the
  // library's memory.
  return overlay;
}

std::optional<QString> TextOverlay::Find(OverlayKind kind, int id, int controlId) const {
  const auto found = texts_.find({kind, id, controlId});
  if (found == texts_.end()) return std::nullopt;
  return found->second;
}

void ApplyOverlay(Dialog& dialog, const TextOverlay& overlay) {
  const int templateId = dialog.Template().id;
  // The caption is keyed by the template id with control id 0.
  if (const auto caption = overlay.Find(OverlayKind::kDialogCaption, templateId)) {
    dialog.setWindowTitle(*caption);
  }
  // Only controls listed in the template are visited; an id without a widget is skipped.
  for (const ControlEntry& entry : dialog.Template().controls) {
    const auto text = overlay.Find(OverlayKind::kControlText, templateId, entry.id);
    QWidget* control = dialog.Control(entry.id);
    if (text && control != nullptr) SetControlText(*control, *text);
  }
}

QString OverlaidString(std::span<const StringEntry> table, const TextOverlay& overlay, int id) {
  // If the overlay has no row for the id, LookUpString searches the table. An id missing from both
  // comes out as an empty QString in the tests.
  if (const auto text = overlay.Find(OverlayKind::kString, id)) return *text;
  return ToQString(LookUpString(table, id));
}

}  // namespace vantor::ui
