// The four files used last, most recent first, kept in the user's settings
// as "File1" ... "File4" below the program's key.
#pragma once

#include <QStringList>
#include <string_view>

#include "platform/os/os_error.h"

namespace vantor::ui {

class RecentFiles {
 public:
  static constexpr int kCount = 4;

  // Puts the path first; one already listed moves up, the oldest drops out.
  void Add(const QString& path);
  void Remove(const QString& path);
  const QStringList& Paths() const { return paths_; }

  // Missing and empty values are skipped; at most kCount are read.
  void Load(std::string_view keyPath);
  os::OsError Save(std::string_view keyPath) const;

 private:
  QStringList paths_;
};

}  // namespace vantor::ui
