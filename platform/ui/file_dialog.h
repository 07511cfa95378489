// File dialogs: a request as data, asked through the current box sink so
// that the harness answers it with a path. Filters are written as the
// programs keep them: "Text|patterns|Text|patterns||".
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

class QWidget;

namespace vantor::ui {

struct FileDialogRequest {
  bool save = false;  // a save dialog, else an open dialog
  QString caption;
  QString filter;            // "Text|patterns|...||"
  QString defaultExtension;  // ".ini": added to a chosen name without one
  QString initialPath;
};

// Qt's form of a filter: "Programme (*.exe ; *.com)|*.exe;*.com|Alle Dateien
// (*.*)|*.*||" becomes "Programme (*.exe *.com);;Alle Dateien (*)". The text
// keeps its words; the patterns in parentheses are the pair's patterns.
QString QtFileFilter(QStringView filter);

// The path with the default extension added when its file name has none.
QString WithDefaultExtension(const QString& path, const QString& defaultExtension);

// The chosen path, or nothing when the user cancelled.
std::optional<QString> AskForFile(QWidget* parent, const FileDialogRequest& request);

// Qt's own file dialog, as the default sink shows it.
std::optional<QString> RunQtFileDialog(QWidget* parent, const FileDialogRequest& request);

}  // namespace vantor::ui
