// The binding of one initialisation-file key to one dialog control, without
// the control: what a control's text or state does to the line list when a
// dialog saves, and what it shows when the dialog loads. Every call reads the
// schema and the list afresh. A value is written only when it differs from
// the stored one, so a dialog closed with OK leaves untouched lines as they
// were in the file.
#pragma once

#include <string>
#include <string_view>

#include "paramfile/parameter_line.h"
#include "paramfile/schema.h"

namespace vantor::config {

// How one exchange ended. Faults with a message carry what it needs.
enum class ExchangeFault {
  kNone,
  kSilent,        // ends the exchange without a message
  kNotFound,      // the list lacks the key (load)
  kNotInteger,    // an index control on a key that holds no integer (load)
  kNotWritten,    // the value cannot be written into its line
  kCommentMark,   // a text with a ';', which begins a comment in the file
  kLineBreak,     // a text with a line break or a NUL
  kLineTooLong,   // a text too long for its line
  kSyntax,        // an integer text that does not parse
  kIntegerRange,  // outside the row's int32 range
  kNumberRange,   // outside the row's double range
  kShortWidth,    // outside -32768..32767
  kWordWidth,     // outside 0..65535
  kByteWidth,     // outside 0..255
  kEnterInteger,  // the framework's own "enter an integer"
  kEnterNumber,   // the framework's own "enter a number"
};

struct ExchangeResult {
  ExchangeFault fault = ExchangeFault::kNone;
  double minimum = 0;  // of the range faults
  double maximum = 0;
  bool Ok() const { return fault == ExchangeFault::kNone; }
};

// What a load puts into a control.
struct LoadedValue {
  ExchangeResult result;
  enum class Shows { kNothing, kText, kCheck, kIndex } shows = Shows::kNothing;
  std::string text;
  bool checked = false;
  int index = -1;
};

// The longest text the framework reads from a number edit.
inline constexpr std::size_t kLongestNumberText = 31;

// The combo entries of the bit rate and the codes they stand for.
inline constexpr int kBaudRateEntryCount = 6;
int BaudRateCodeOfEntry(int entry);  // -1 for no entry
int BaudRateEntryOfCode(int code);   // -1 for a code outside 0..7

class KeyExchange {
 public:
  // The list's keys are checked against `schema` (the initialisation file's
  // by default); the list must outlive the exchange.
  explicit KeyExchange(paramfile::ParameterList& list);
  KeyExchange(paramfile::ParameterList& list, const paramfile::ParameterSchema& schema);

  paramfile::ParameterList& List() { return list_; }
  const paramfile::ParameterSchema& Schema() const { return schema_; }

  // The schema row's type; Empty when the schema has no such key.
  paramfile::ParameterType RowType(std::string_view group, std::string_view key) const;

  // A check box or an edit, by the row's type.
  LoadedValue LoadControl(std::string_view group, std::string_view key) const;
  ExchangeResult SaveText(std::string_view group, std::string_view key, std::string_view text);
  ExchangeResult SaveCheck(std::string_view group, std::string_view key, bool checked);

  // A combo selection or the checked radio of a group, stored as the index.
  LoadedValue LoadIndex(std::string_view group, std::string_view key) const;
  ExchangeResult SaveIndex(std::string_view group, std::string_view key, int index);

  // The bit-rate combo: entries stand for the codes of BaudRateCodeOfEntry.
  LoadedValue LoadBaudRate(std::string_view group, std::string_view key) const;
  ExchangeResult SaveBaudRate(std::string_view group, std::string_view key, int entry);

 private:
  const paramfile::ParameterSchemaEntry* Row(std::string_view group, std::string_view key) const;
  ExchangeResult WriteInteger(std::string_view group, std::string_view key,
                              const paramfile::ParameterSchemaEntry& row, std::int64_t value,
                              ExchangeFault onFailure);
  ExchangeResult SaveDouble(std::string_view group, std::string_view key,
                            const paramfile::ParameterSchemaEntry& row, std::string_view text);
  ExchangeResult SaveNarrowInteger(std::string_view group, std::string_view key,
                                   const paramfile::ParameterSchemaEntry& row,
                                   std::string_view text);
  ExchangeResult SaveWideInteger(std::string_view group, std::string_view key,
                                 const paramfile::ParameterSchemaEntry& row, std::string_view text);
  ExchangeResult SaveString(std::string_view group, std::string_view key,
                            paramfile::ParameterType rowType, std::string_view text);

  paramfile::ParameterList& list_;
  const paramfile::ParameterSchema& schema_;
};

}  // namespace vantor::config
