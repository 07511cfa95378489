/*
 * Moves values between dialog controls and the lines of a parameter list, checking each saved
 * value against its schema row. A save looks up the row for the group and key and parses and
 * range-checks the text by the row's type. It skips the write when the stored line already holds
 * the same value; otherwise it formats the value by the row's print format and writes it. A load
 * reads the stored line, classifies its value and turns it into a LoadedValue that a control can
 * show. Bit-rate combos translate between entry indexes and stored codes through two tables that
 * must stay inverse for the six codes that have an entry.
 */
#include "config/exchange/key_exchange.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include "paramfile/binding.h"
#include "paramfile/text_syntax.h"
#include "paramfile/typed_access.h"
#include "paramfile/value_format.h"

namespace vantor::config {
namespace {

using paramfile::AccessResult;
using paramfile::ParameterType;

// Entry i stores code kCodeOfEntry[i], so entry 0 is code 1 and entry 5 is code 7.
constexpr std::array<int, kBaudRateEntryCount> kCodeOfEntry = {1, 2, 3, 4, 5, 7};
// Codes 0 and 6 have no entry of their own: they show as their neighbours.
constexpr std::array<int, 8> kEntryOfCode = {0, 0, 1, 2, 3, 4, 4, 5};

// Uses up to 15 significant digits in the shorter of fixed and scientific form: 0.1 gives "0.1"
// and 1e20 gives "1e+20". A failed conversion gives an empty text.
std::string FormatShortestDouble(double value) {
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::general, 15);
  return error == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

// The framework's integer conversion: an optional sign and decimal digits
// that fit 32 bits, nothing else.
std::optional<std::int32_t> ReadFrameworkInteger(std::string_view text) {
  text = paramfile::TrimText(text);
  // One leading '+' is dropped because from_chars accepts no sign but '-'. A second one, as in
  // "++5", is then refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters, as in "12a", or a value outside 32 bits, as in "3000000000", refuse the
  // whole text.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ExchangeFault WidthFault(ParameterType type) {
  switch (type) {
    case ParameterType::Short:
      return ExchangeFault::kShortWidth;
    case ParameterType::Word:
      return ExchangeFault::kWordWidth;
    // Byte and every other type report the byte width fault.
    default:
      return ExchangeFault::kByteWidth;
  }
}

ExchangeResult Fault(ExchangeFault fault) { return {.fault = fault}; }

// These are the formats in which a loaded Word value is shown. A Byte value is shown in its format
// only under "0x%X".
bool ShowsInFormat(std::string_view format) { return format == "0x%X" || format == "%b"; }

bool IsFaultyValue(ParameterType type) {
  return type == ParameterType::RangeError || type == ParameterType::SyntaxError ||
         type == ParameterType::UnknownValue;
}

// The line of the key in exactly that group, also when the file holds a
// faulty value there (the typed access finds valid lines only).
std::optional<std::size_t> StoredLine(const paramfile::ParameterList& list, std::string_view group,
                                      std::string_view key) {
  std::string_view current;
  // A group line sets the current group, so a key counts only under its own group heading, and the
  // first match in the list wins. Keys that come before any group line match the empty group name.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const paramfile::ParameterLine& line = list[i];
    if (line.type == ParameterType::Group) {
      current = line.name;
    } else if ((paramfile::IsValueType(line.type) || IsFaultyValue(line.type)) &&
               current == group && line.name == key) {
      return i;
    }
  }
  return std::nullopt;
}

bool ReadStored(const paramfile::ParameterList& list, std::string_view group, std::string_view key,
                std::string& value) {
  const auto line = StoredLine(list, group, key);
  if (!line) return false;
  value = list[*line].value;
  return true;
}

// Writes the value text; a line that held a faulty value takes its row's
// type, since the text written was checked against the row.
AccessResult WriteStored(paramfile::ParameterList& list, std::string_view group,
                         std::string_view key, ParameterType rowType, std::string_view text) {
  const auto line = StoredLine(list, group, key);
  if (!line) return AccessResult::Missing;
  const ParameterType held = list[*line].type;
  // The faulty type is swapped for the row's type before the write and put back when the write
  // fails, so a refused write leaves the line's type as it was.
  if (IsFaultyValue(held)) list[*line].type = rowType;
  const AccessResult written = paramfile::SetParameterValue(list, group, key, text);
  if (written != AccessResult::Ok) list[*line].type = held;
  return written;
}

}  // namespace

int BaudRateCodeOfEntry(int entry) {
  return entry >= 0 && entry < kBaudRateEntryCount ? kCodeOfEntry[static_cast<std::size_t>(entry)]
                                                   : -1;
}

int BaudRateEntryOfCode(int code) {
  return code >= 0 && code < static_cast<int>(kEntryOfCode.size())
             ? kEntryOfCode[static_cast<std::size_t>(code)]
             : -1;
}

// The one-argument form uses the initialisation file schema of the list's own edition.
KeyExchange::KeyExchange(paramfile::ParameterList& list)
    : KeyExchange(list, paramfile::InitialisationFileSchema(list.edition())) {}

KeyExchange::KeyExchange(paramfile::ParameterList& list, const paramfile::ParameterSchema& schema)
    : list_(list), schema_(schema) {}

const paramfile::ParameterSchemaEntry* KeyExchange::Row(std::string_view group,
                                                        std::string_view key) const {
  const auto row = paramfile::FindSchemaRow(schema_, group, key);
  return row ? &schema_.rows[*row] : nullptr;
}

ParameterType KeyExchange::RowType(std::string_view group, std::string_view key) const {
  const auto* row = Row(group, key);
  // A key without a row reports Empty, which never equals Bool, so ExchangeParameterControl then
  // saves it through SaveText.
  return row != nullptr ? row->type : ParameterType::Empty;
}

// ---- save ----

ExchangeResult KeyExchange::WriteInteger(std::string_view group, std::string_view key,
                                         const paramfile::ParameterSchemaEntry& row,
                                         std::int64_t value, ExchangeFault onFailure) {
  std::string stored;
  if (ReadStored(list_, group, key, stored)) {
    const auto number = paramfile::ParseIntegerText(stored);
    // A stored value equal to the new one is not rewritten, so the stored text keeps its own form.
    if (number && *number == value) return {};
  }
  auto text =
      paramfile::FormatIntegerValue(value, row.printFormat.empty() ? "%d" : row.printFormat);
  // A print format that cannot format the value falls back to "%d".
  if (!text) text = paramfile::FormatIntegerValue(value, "%d");
  if (WriteStored(list_, group, key, row.type, *text) != AccessResult::Ok) {
    return Fault(onFailure);
  }
  return {};
}

ExchangeResult KeyExchange::SaveCheck(std::string_view group, std::string_view key, bool checked) {
  const auto* row = Row(group, key);
  // A key without a row, or with a row that is not bool, fails silently with no message.
  if (row == nullptr || row->type != ParameterType::Bool) return Fault(ExchangeFault::kSilent);
  std::string stored;
  // A stored text that reads as the same flag is kept as it is. A text that does not read as a
  // flag compares unequal and is rewritten.
  if (ReadStored(list_, group, key, stored) && paramfile::ParseBoolText(stored) == checked) {
    return {};
  }
  if (WriteStored(list_, group, key, row->type, checked ? "true" : "false") != AccessResult::Ok) {
    return Fault(ExchangeFault::kNotWritten);
  }
  return {};
}

ExchangeResult KeyExchange::SaveDouble(std::string_view group, std::string_view key,
                                       const paramfile::ParameterSchemaEntry& row,
                                       std::string_view text) {
  text = paramfile::TrimText(text);
  // An empty text, or one longer than kLongestNumberText, gets the framework's "enter a number"
  // message before any parsing.
  if (text.empty() || text.size() > kLongestNumberText) return Fault(ExchangeFault::kEnterNumber);
  const auto number = paramfile::ParseDoubleText(text);
  if (number.status != paramfile::DoubleParse::Ok) return Fault(ExchangeFault::kEnterNumber);
  const double value = number.value;
  // Out-of-range values report the row's bounds, which ExchangeFaultText prints in scientific
  // form.
  if (!paramfile::IsDoubleInRange(row.doubleMinimum, row.doubleMaximum, value)) {
    return {.fault = ExchangeFault::kNumberRange,
            .minimum = row.doubleMinimum,
            .maximum = row.doubleMaximum};
  }
  std::string storedText;
  if (ReadStored(list_, group, key, storedText)) {
    const auto stored = paramfile::ParseDoubleText(storedText);
    if (stored.status == paramfile::DoubleParse::Ok && stored.value == value) return {};
  }
  auto formatted =
      paramfile::FormatDoubleValue(value, row.printFormat.empty() ? "%f" : row.printFormat);
  if (!formatted) formatted = paramfile::FormatDoubleValue(value, "%f");
  if (!formatted) return Fault(ExchangeFault::kNotWritten);
  AccessResult written = WriteStored(list_, group, key, row.type, *formatted);
  // A very large value under a fixed-point format does not fit into a line;
  // the shortest exact form does.
  if (written == AccessResult::Unwritable) {
    written = WriteStored(list_, group, key, row.type, paramfile::FormatDoubleShortest(value));
  }
  return written == AccessResult::Ok ? ExchangeResult{} : Fault(ExchangeFault::kNotWritten);
}

ExchangeResult KeyExchange::SaveNarrowInteger(std::string_view group, std::string_view key,
                                              const paramfile::ParameterSchemaEntry& row,
                                              std::string_view text) {
  // A narrow integer is parsed by ParseIntegerText, and a bad text gets the program's syntax
  // message rather than the framework's.
  const auto number = paramfile::ParseIntegerText(paramfile::TrimText(text));
  if (!number) return Fault(ExchangeFault::kSyntax);
  if (!paramfile::IsLongInRange(row.integerMinimum, row.integerMaximum, *number)) {
    return {.fault = ExchangeFault::kIntegerRange,
            .minimum = static_cast<double>(row.integerMinimum),
            .maximum = static_cast<double>(row.integerMaximum)};
  }
  // Passing the row's range is not enough: the value must also fit the row's own type, so a row
  // range wider than the type cannot let through a value the type cannot hold.
  if (!paramfile::FitsIntegerType(row.type, *number)) return Fault(WidthFault(row.type));
  return WriteInteger(group, key, row, *number, ExchangeFault::kNotWritten);
}

ExchangeResult KeyExchange::SaveWideInteger(std::string_view group, std::string_view key,
                                            const paramfile::ParameterSchemaEntry& row,
                                            std::string_view text) {
  // Uses the framework's conversion, which accepts only a sign and decimal digits, so "0x10" is
  // refused with the framework's "enter an integer" message.
  const auto number = ReadFrameworkInteger(text);
  if (!number) return Fault(ExchangeFault::kEnterInteger);
  if (!paramfile::IsLongInRange(row.integerMinimum, row.integerMaximum, *number)) {
    return {.fault = ExchangeFault::kIntegerRange,
            .minimum = static_cast<double>(row.integerMinimum),
            .maximum = static_cast<double>(row.integerMaximum)};
  }
  // A failed write ends the exchange silently here, not with "could not be written".
  return WriteInteger(group, key, row, *number, ExchangeFault::kSilent);
}

ExchangeResult KeyExchange::SaveString(std::string_view group, std::string_view key,
                                       ParameterType rowType, std::string_view typed) {
  // The file keeps a value without its outer blanks: stored so, it reads
  // back as written.
  const std::string_view text = paramfile::TrimText(typed);
  std::string stored;
  // The comparison uses the trimmed text, so adding blanks around an unchanged value writes
  // nothing.
  if (ReadStored(list_, group, key, stored) && stored == text) return {};
  // What no line of the file can hold is refused with its reason, never cut.
  if (text.find(';') != std::string_view::npos) return Fault(ExchangeFault::kCommentMark);
  // The three-character view includes '\0', which a plain literal would stop at, so a NUL is
  // refused like a line break.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return Fault(ExchangeFault::kLineBreak);
  }
  switch (WriteStored(list_, group, key, rowType, text)) {
    case AccessResult::Ok:
      return {};
    case AccessResult::Unwritable:
      return Fault(ExchangeFault::kLineTooLong);
    default:
      // Any other write result, such as a missing line, fails silently.
      return Fault(ExchangeFault::kSilent);
  }
}

ExchangeResult KeyExchange::SaveText(std::string_view group, std::string_view key,
                                     std::string_view text) {
  const auto* row = Row(group, key);
  if (row == nullptr) return Fault(ExchangeFault::kSilent);
  switch (row->type) {
    case ParameterType::Bool: {
      const auto flag = paramfile::ParseBoolText(paramfile::TrimText(text));
      // A bool row given as text must read as a flag; otherwise the result is "could not be
      // written".
      return flag ? SaveCheck(group, key, *flag) : Fault(ExchangeFault::kNotWritten);
    }
    case ParameterType::Double:
      return SaveDouble(group, key, *row, text);
    case ParameterType::Short:
    case ParameterType::Word:
    case ParameterType::Byte:
      return SaveNarrowInteger(group, key, *row, text);
    case ParameterType::Int:
    case ParameterType::Long:
      return SaveWideInteger(group, key, *row, text);
    default:
      // Every row type not listed above, strings included, is written as trimmed text.
      return SaveString(group, key, row->type, text);
  }
}

ExchangeResult KeyExchange::SaveIndex(std::string_view group, std::string_view key, int index) {
  const auto* row = Row(group, key);
  if (row == nullptr) return Fault(ExchangeFault::kSilent);
  // No selection writes nothing: -1 would otherwise land in the file.
  if (index < 0) return {};
  switch (row->type) {
    case ParameterType::Int:
      return WriteInteger(group, key, *row, index, ExchangeFault::kSilent);
    case ParameterType::Byte:
      // A Byte keeps only the index's low 8 bits, so index 260 is written as 4.
      return WriteInteger(group, key, *row, index & 0xFF, ExchangeFault::kSilent);
    default:
      return Fault(ExchangeFault::kSilent);
  }
}

ExchangeResult KeyExchange::SaveBaudRate(std::string_view group, std::string_view key, int entry) {
  const auto* row = Row(group, key);
  if (row == nullptr) return Fault(ExchangeFault::kSilent);
  const int code = BaudRateCodeOfEntry(entry);
  // An entry outside 0..5, including -1 for no selection, writes nothing.
  if (code < 0) return {};
  // The stored code keeps its value while its entry stays chosen, so codes
  // without an entry of their own (0, 6) survive an OK.
  const LoadedValue stored = LoadBaudRate(group, key);
  // For example, stored code 6 loads as entry 4. While entry 4 stays chosen nothing is written,
  // and 6 remains instead of becoming 5.
  if (stored.shows == LoadedValue::Shows::kIndex && stored.index == entry) return {};
  // Writes the code, not the entry.
  return SaveIndex(group, key, code);
}

// ---- load ----

LoadedValue KeyExchange::LoadControl(std::string_view group, std::string_view key) const {
  LoadedValue loaded;
  std::string value;
  // A key with no line in its group gives kNotFound and shows nothing.
  if (!ReadStored(list_, group, key, value)) {
    loaded.result = Fault(ExchangeFault::kNotFound);
    return loaded;
  }
  const auto showText = [&loaded](std::string text) {
    loaded.shows = LoadedValue::Shows::kText;
    loaded.text = std::move(text);
  };
  const auto* row = Row(group, key);
  const std::string_view format = row != nullptr ? row->printFormat : std::string_view();
  // The case is chosen by classifying the stored text against the schema, not by the row's type
  // alone. A value whose typed read fails shows nothing, and every other class shows the stored
  // text unchanged.
  switch (paramfile::ClassifyParameterValue(&schema_, group, key, value)) {
    case ParameterType::Bool: {
      bool flag = false;
      if (paramfile::GetParameterBool(list_, group, key, flag) == AccessResult::Ok) {
        loaded.shows = LoadedValue::Shows::kCheck;
        loaded.checked = flag;
      }
      break;
    }
    case ParameterType::Double: {
      double number = 0;
      if (paramfile::GetParameterDouble(list_, group, key, number) == AccessResult::Ok) {
        // Shows the shortest form with up to 15 digits, not the file's own text.
        showText(FormatShortestDouble(number));
      }
      break;
    }
    case ParameterType::Short: {
      std::int16_t number = 0;
      if (paramfile::GetParameterShort(list_, group, key, number) == AccessResult::Ok) {
        showText(std::to_string(number));
      }
      break;
    }
    case ParameterType::Word: {
      std::uint16_t number = 0;
      if (paramfile::GetParameterWord(list_, group, key, number) == AccessResult::Ok) {
        // A binary value shows with its "0b", so that it reads back as binary.
        showText(ShowsInFormat(format) ? *paramfile::FormatIntegerValue(number, format)
                                       : std::to_string(number));
      }
      break;
    }
    case ParameterType::Byte: {
      std::uint8_t number = 0;
      if (paramfile::GetParameterByte(list_, group, key, number) == AccessResult::Ok) {
        // A Byte is shown in hex only under "0x%X"; under "%b" it is shown as a decimal.
        showText(format == "0x%X" ? *paramfile::FormatIntegerValue(number, format)
                                  : std::to_string(number));
      }
      break;
    }
    case ParameterType::Int:
    // Int and Long are both read through GetParameterLong as 32-bit values.
    case ParameterType::Long: {
      std::int32_t number = 0;
      if (paramfile::GetParameterLong(list_, group, key, number) == AccessResult::Ok) {
        showText(std::to_string(number));
      }
      break;
    }
    default:
      showText(value);
      break;
  }
  return loaded;
}

LoadedValue KeyExchange::LoadIndex(std::string_view group, std::string_view key) const {
  LoadedValue loaded;
  std::string value;
  if (!ReadStored(list_, group, key, value)) {
    loaded.result = Fault(ExchangeFault::kNotFound);
    return loaded;
  }
  switch (paramfile::ClassifyParameterValue(&schema_, group, key, value)) {
    case ParameterType::Int: {
      std::int32_t number = 0;
      if (paramfile::GetParameterInt(list_, group, key, number) == AccessResult::Ok) {
        loaded.shows = LoadedValue::Shows::kIndex;
        loaded.index = number;
      }
      break;
    }
    case ParameterType::Byte: {
      std::uint8_t number = 0;
      if (paramfile::GetParameterByte(list_, group, key, number) == AccessResult::Ok) {
        loaded.shows = LoadedValue::Shows::kIndex;
        loaded.index = number;
      }
      break;
    }
    default:
      // Any other class, including a faulty value, reports that the key holds no integer.
      loaded.result = Fault(ExchangeFault::kNotInteger);
      break;
  }
  return loaded;
}

LoadedValue KeyExchange::LoadBaudRate(std::string_view group, std::string_view key) const {
  LoadedValue loaded = LoadIndex(group, key);
  // A code outside 0..7 becomes -1, which SelectIndex turns into no selection.
  if (loaded.shows == LoadedValue::Shows::kIndex) loaded.index = BaudRateEntryOfCode(loaded.index);
  return loaded;
}

}  // namespace vantor::config
