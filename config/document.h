// The configuration program's document: the open initialisation file as a
// line list, checked and completed on opening and written back on saving.
// Every page and dialog reads and changes that one list (CurrentIniFile).
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "paramfile/parameter_line.h"
#include "platform/ui/document.h"

namespace vantor::corvel {

// The version the program writes into every file it opens.
inline constexpr std::string_view kCurrentFileVersion = "01.70.00.13";

// The file as last opened or saved.
struct FileStatus {
  QString path;
  QDateTime lastChange;
};

class CorvelDocument final : public ui::Document {
 public:
  struct Hooks {
    std::function<void()> showFile;  // the view writes the file information
    // A file with handling axes was opened: the frame shows the full menu.
    std::function<void()> handlingAxesOpened;
  };

  CorvelDocument();
  ~CorvelDocument() override;

  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  bool OnNewDocument() override;
  bool OnOpenDocument(const QString& path) override;
  bool OnSaveDocument(const QString& path) override;
  // Any changed line, or a link restarted for changed settings.
  bool IsModified() const override;

  paramfile::ParameterList* IniFile() { return list_.get(); }
  const paramfile::ParameterList* IniFile() const { return list_.get(); }
  // Nothing when the file's status could not be read (or for a new one).
  const std::optional<FileStatus>& Status() const { return status_; }
  // The file's path; empty for a new document.
  const QString& FilePath() const { return filePath_; }

 private:
  void Replace(std::unique_ptr<paramfile::ParameterList> list);
  void TakeStatus(const QString& path);
  void ShowFile();

  Hooks hooks_;
  std::unique_ptr<paramfile::ParameterList> list_;
  std::optional<FileStatus> status_;
  QString filePath_;
};

// "%d.%d.%d.%d" read as four numbers; nothing when the text is not such.
std::optional<std::array<int, 4>> ParseFileVersion(std::string_view text);

}  // namespace vantor::corvel
