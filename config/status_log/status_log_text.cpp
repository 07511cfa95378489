/*
 * Reads a status log into one bounded string, checks its header, and keeps each listed entry as an
 * offset and length into that string, which Date and Snapshot later cut out. An index past the
 * entries gives an empty date or no snapshot.
 */
#include "config/status_log/status_log_text.h"

#include <fstream>

namespace vantor::config::status_log {
namespace {
namespace log = common::status_log;
}  // namespace

LoadProblem StatusLogText::Load(const std::filesystem::path& path, StatusLogText& loaded) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return LoadProblem::kNotOpened;
  std::string text(log::kMostViewedBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount trims the buffer to the bytes actually read, so a short file leaves no trailing zeros.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (!text.starts_with(log::kHeader)) return LoadProblem::kWrongHeader;
  const std::vector<std::string_view> stretches = log::ListEntryStretches(text);
  if (stretches.empty()) return LoadProblem::kNoEntries;
  StatusLogText read;
  // Offsets are kept rather than the views, which point into text and would not survive its move
  // into read.
  for (const std::string_view stretch : stretches) {
    read.stretches_.push_back(
        {static_cast<std::size_t>(stretch.data() - text.data()), stretch.size()});
  }
  read.text_ = std::move(text);
  loaded = std::move(read);
  return LoadProblem::kNone;
}

std::string_view StatusLogText::Date(std::size_t index) const {
  if (index >= stretches_.size()) return {};
  // The date line may reach into the next entry's text when an entry is
  // shorter than its date line.
  return log::EntryDate(std::string_view(text_).substr(stretches_[index].offset));
}

std::optional<common::status_log::SnapshotBytes> StatusLogText::Snapshot(std::size_t index) const {
  if (index >= stretches_.size()) return std::nullopt;
  const Stretch stretch = stretches_[index];
  return log::DecodeEntry(std::string_view(text_).substr(stretch.offset, stretch.size));
}

}  // namespace vantor::config::status_log
