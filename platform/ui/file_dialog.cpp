/*
 * Converts the programs' pipe-separated filters into Qt's filter form and sends file requests
 * through the current box sink. RunQtFileDialog is the answer that Qt's own dialog gives, and for
 * save dialogs it also adds the default extension.
 */
#include "platform/ui/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "platform/ui/box.h"

namespace vantor::ui {
namespace {

// "Programme (*.exe ; *.com)" -> "Programme": the patterns come from the pair.
QString TextWithoutPatterns(QString text) {
  // The last parenthesis is cut only when some text comes before it and the trimmed text ends with
  // ')'. A text made of just "(...)", or one with no closing ')', is kept whole.
  const qsizetype open = text.lastIndexOf(u'(');
  if (open > 0 && text.trimmed().endsWith(u')')) text.truncate(open);
  return text.trimmed();
}

QString QtPatterns(QStringView patterns) {
  QStringList parts;
  // "*.exe ; *.com" splits into "*.exe " and " *.com", which are trimmed. Blank pieces are
  // dropped, and "*.*" becomes "*" so that names without a dot also match.
  for (QStringView pattern : patterns.split(u';', Qt::SkipEmptyParts)) {
    const QString trimmed = pattern.trimmed().toString();
    if (trimmed.isEmpty()) continue;
    parts.append(trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
  }
  return parts.join(u' ');
}

}  // namespace

QString QtFileFilter(QStringView filter) {
  const QList<QStringView> fields = filter.split(u'|');
  QStringList entries;
  // Fields are taken in text and pattern pairs; an odd last field is ignored, and an empty text
  // ends the walk.
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].isEmpty()) break;  // the closing "||"
    entries.append(QStringLiteral("%1 (%2)").arg(TextWithoutPatterns(fields[i].toString()),
                                                 QtPatterns(fields[i + 1])));
  }
  return entries.join(QStringLiteral(";;"));
}

QString WithDefaultExtension(const QString& path, const QString& defaultExtension) {
  if (path.isEmpty() || defaultExtension.isEmpty()) return path;
  // Any dot in the file name counts as an extension, so "notes.v2" is returned unchanged. Dots in
  // directory names are not looked at.
  if (QFileInfo(path).fileName().contains(u'.')) return path;
  // ".ini" and "ini" both turn "name" into "name.ini".
  return defaultExtension.startsWith(u'.') ? path + defaultExtension
                                           : path + u'.' + defaultExtension;
}

std::optional<QString> AskForFile(QWidget* parent, const FileDialogRequest& request) {
  return CurrentBoxSink().AskForFile(parent, request);
}

std::optional<QString> RunQtFileDialog(QWidget* parent, const FileDialogRequest& request) {
  const QString filter = QtFileFilter(request.filter);
  const QString chosen =
      request.save
          ? QFileDialog::getSaveFileName(parent, request.caption, request.initialPath, filter)
          : QFileDialog::getOpenFileName(parent, request.caption, request.initialPath, filter);
  // Qt returns an empty string when the user cancels.
  if (chosen.isEmpty()) return std::nullopt;
  return request.save ? WithDefaultExtension(chosen, request.defaultExtension) : chosen;
}

}  // namespace vantor::ui
