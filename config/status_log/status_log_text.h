// A diagnosis status log as the viewer holds it: the file read within its
// bound and the stretches of its listed entries. The file may come from
// anywhere; only what common/status_log accepts is shown.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status_log.h"

namespace vantor::config::status_log {

enum class LoadProblem {
  kNone,
  kNotOpened,    // the file cannot be opened
  kWrongHeader,  // its first bytes are not the log's header
  kNoEntries,    // no date mark in it
};

class StatusLogText {
 public:
  // Reads the log: at most the header and one entry past the listed ones.
  static LoadProblem Load(const std::filesystem::path& path, StatusLogText& loaded);

  std::size_t EntryCount() const { return stretches_.size(); }
  // The date of entry `index` as the list shows it ("05-Mar-2026   14:07:09").
  std::string_view Date(std::size_t index) const;
  // The snapshot of entry `index`; nothing for an entry that is not valid.
  std::optional<common::status_log::SnapshotBytes> Snapshot(std::size_t index) const;

 private:
  struct Stretch {
    std::size_t offset;
    std::size_t size;
  };
  std::string text_;
  std::vector<Stretch> stretches_;
};

}  // namespace vantor::config::status_log
