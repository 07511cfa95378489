// English texts laid over the built-in German ones, read from an optional
// plug-in library. Loading reports why there is no overlay; the rows are
// checked and copied, so the library is not kept.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>

#include "platform/ui/string_table.h"

namespace vantor::ui {

class Dialog;

enum class OverlayKind : std::int32_t {
  kDialogCaption = 1,
  kControlText = 2,
  kString = 3,
  kCommandText = 4,
};

class TextOverlay {
 public:
  enum class Status : std::uint8_t {
    kLoaded,
    kLibraryMissing,  // no file at the path
    kLibraryBroken,   // the file cannot be loaded
    kEntryMissing,    // the library lacks the rows export
    kRowsInvalid,     // too many rows, an unknown kind or a text without an end
  };
  static constexpr std::uint32_t kMostRows = 65536;
  static constexpr std::size_t kLongestText = 4096;

  static TextOverlay Load(const std::string& path);

  Status status() const { return status_; }
  std::size_t size() const { return texts_.size(); }
  std::optional<QString> Find(OverlayKind kind, int id, int controlId = 0) const;

 private:
  explicit TextOverlay(Status status) : status_(status) {}
  Status status_;
  std::map<std::tuple<OverlayKind, int, int>, QString> texts_;
};

// Puts the overlay's caption and control texts on a dialog.
void ApplyOverlay(Dialog& dialog, const TextOverlay& overlay);

// The string of that id: the overlay's when it has one, else the table's.
QString OverlaidString(std::span<const StringEntry> table, const TextOverlay& overlay, int id);

}  // namespace vantor::ui
