#include "platform/ui/log_view.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTextCursor>

namespace vantor::ui {
namespace {

QString WithPlainBreaks(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

// Columns line up when a narrow and a wide letter take the same room.
bool LinesUpColumns(const QFont& font) {
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(QStringLiteral("iiii")) ==
         metrics.horizontalAdvance(QStringLiteral("WWWW"));
}

// The system's fixed font; where it resolves to a font whose letters are
// not of one width (fontconfig does not mark every monospaced family as
// such), the first installed family that is.
QFont FixedPitchFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (LinesUpColumns(font)) return font;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    QFont candidate = font;
    candidate.setFamily(family);
    if (LinesUpColumns(candidate)) return candidate;
  }
  return font;
}

}  // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFont(FixedPitchFont());
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

void LogView::Append(const QString& text) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(WithPlainBreaks(text));
  ensureCursorVisible();
}

void LogView::ReplaceLastLine(const QString& text) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(WithPlainBreaks(text));
}

}  // namespace vantor::ui
