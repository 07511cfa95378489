/*
 * Builds and drives the program's message log and the file information block written at its head.
 * The constructor creates the LogView and publishes it through a file-level QPointer, so
 * OutputEdit() can reach the log from anywhere. Write, ReplaceLastLine and Clear forward to that
 * log. FileInformationText assembles the header from the document's path, its parameter list and
 * its status, in German or English.
 */
#include "config/view.h"

#include <QFont>
#include <QPointer>
#include <string>

#include "config/document.h"
#include "config/language.h"
#include "paramfile/typed_access.h"
#include "platform/ui/log_view.h"

namespace vantor::corvel {
namespace {

// A QPointer goes null by itself once the LogView it watches is destroyed, so OutputEdit() never
// hands out a dangling log.
QPointer<ui::LogView> outputEdit;

// English puts month before day with "/", German puts day before month with ".". %2d pads
// single-digit fields with a blank, not a zero.
QString TimeText(const QDateTime& time, bool english) {
  const QDate date = time.date();
  const QTime clock = time.time();
  const int first = english ? date.month() : date.day();
  const int second = english ? date.day() : date.month();
  return QString::asprintf(english ? "%2d/%2d/%2d %2d:%2d:%2d" : "%2d.%2d.%2d %2d:%2d:%2d", first,
                           second, date.year(), clock.hour(), clock.minute(), clock.second());
}

}  // namespace

CorvelView::CorvelView(QWidget* parent) : log_(new ui::LogView(parent)) {
  log_->setObjectName(QStringLiteral("view"));
  // The user cannot type into the log; it only shows what the program writes.
  log_->setReadOnly(true);
  outputEdit = log_;
}

CorvelView::~CorvelView() {
  // Cleared only if it still points at this view's log, so a later view that took the slot keeps
  // it.
  if (outputEdit == log_) outputEdit = nullptr;
}

void CorvelView::Write(const QString& text) { log_->Append(text); }

void CorvelView::ReplaceLastLine(const QString& text) { log_->ReplaceLastLine(text); }

void CorvelView::Clear(const CorvelDocument& document) {
  log_->clear();
  WriteFileInformation(document);
}

void CorvelView::WriteFileInformation(const CorvelDocument& document) {
  // Any IsEnglish() value other than 1 yields the German text.
  Write(FileInformationText(document, IsEnglish() == 1));
}

QString FileInformationText(const CorvelDocument& document, bool english) {
  const auto pick = [english](const char* german, const char* inEnglish) {
    return QString::fromUtf8(english ? inEnglish : german);
  };
  // An empty path is shown as unknown rather than as a blank field.
  const QString path = document.FilePath().isEmpty() ? pick("unbekannt", "unknown")
                                                     : document.FilePath();
  QString text = pick("Datei              : %1\r\n", "File               : %1\r\n").arg(path);
  std::string version;
  std::string remark;
  // Without a parameter list, both strings stay empty, so the version line reads "not found" and
  // the remark stays blank.
  if (const paramfile::ParameterList* list = document.IniFile()) {
    paramfile::GetParameterValue(*list, "", "Version", version);
    paramfile::GetParameterValue(*list, "", "Remark", remark);
  }
  // The version label is the same in both languages; only the fallback text is translated.
  text += QStringLiteral("Version            :  %1\r\n")
              .arg(version.empty() ? pick("Versionsinformation nicht gefunden",
                                          "Version information not found")
                                   : QString::fromStdString(version));
  text += pick("Bemerkung          : %1\r\n", "Remark             : %1\r\n")
              .arg(QString::fromStdString(remark));
  // A missing status and an invalid timestamp both fall back to the "unknown" line.
  if (document.Status() && document.Status()->lastChange.isValid()) {
    text += pick("Letzte Bearbeitung : %1\r\n", "Last modification  : %1\r\n")
                .arg(TimeText(document.Status()->lastChange, english));
  } else {
    text += pick("Letzte Bearbeitung : unbekannt\r\n", "Last modification  : unknown\r\n");
  }
  text += QStringLiteral("--------------------------------------------------------------------\r\n");
  return text;
}

ui::LogView* OutputEdit() { return outputEdit; }

}  // namespace vantor::corvel
