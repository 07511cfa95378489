// The key exchange without controls: what a control's text does to the list,
// and what a key shows, over a small schema with the kinds of rows the
// initialisation file's schema lacks, and over the initialisation file.
#include "config/exchange/key_exchange.h"

#include <gtest/gtest.h>

#include <array>

#include "config/exchange/exchange_messages.h"
#include "paramfile/paramfile.h"

namespace vantor::config {
namespace {

using paramfile::ParameterType;
using T = ParameterType;

// A maximum below the minimum, as in 0 and -1, marks a row without its own range. Such a row is
// checked only against its type's width: "Unranged" takes -32768 although its minimum is 0.
constexpr double kNoMax = -1.0;

// type, key, integer default/min/max, double default/min/max, format
constexpr paramfile::ParameterSchemaEntry Row(ParameterType type, std::string_view key,
                                              std::int32_t integer, std::int32_t minimum,
                                              std::int32_t maximum, std::string_view format,
                                              double number = 0, double low = 0,
                                              double high = kNoMax) {
  // Fields the tests do not use stay empty. The bool field is always false here and the last field
  // always 0.
  return {type, "", key, "", number, low, high, integer, minimum, maximum, false, format, 0};
}

// Row always passes false for the bool field. So Flag spells its row out to give true, the value
// that SaveCheck(true) later finds already stored.
constexpr std::array<paramfile::ParameterSchemaEntry, 14> kRows = {{
    Row(T::Group, "Test", 0, 0, -1, ""),
    Row(T::Word, "HexWord", 4660, 0, -1, "0x%X"),
    Row(T::Word, "BinaryWord", 10, 0, -1, "%b"),
    Row(T::Short, "Ranged", 0, -100, 100, "%d"),
    Row(T::Short, "Unranged", 0, 0, -1, "%d"),
    Row(T::Byte, "HexByte", 255, 0, -1, "0x%X"),
    Row(T::Double, "Limited", 0, 0, -1, "%0.1f", 5.0, 0.0, 100.0),
    Row(T::Int, "Count", 3, 0, 6, "%d"),
    Row(T::Long, "Wide", 0, 0, -1, "%d"),
    Row(T::String, "Text", 0, 0, 128, "%s"),
    {T::Bool, "", "Flag", "", 0, 0, -1, 0, 0, -1, true, "%b", 0},
    Row(T::Byte, "Code", 7, 0, 7, "%d"),
    Row(T::Int, "Ranged", 0, 0, -1, "%d"),  // a second group's key of the same name
    Row(T::Eof, "", 0, 0, -1, ""),
}};
const paramfile::ParameterSchema kSchema{paramfile::SchemaKind::None,
                                         paramfile::SchemaEdition::ConfigurationProgram, kRows};

class KeyExchangeTest : public ::testing::Test {
 protected:
  paramfile::ParameterList list_ = paramfile::CreateDefaultParameterList(kSchema, false);
  // keys_ holds list_ by reference. The loop at the save test assigns a fresh list into list_
  // rather than making a new object, so keys_ keeps seeing it.
  KeyExchange keys_{list_, kSchema};

  std::string Stored(std::string_view key) {
    std::string value;
    EXPECT_TRUE(paramfile::GetParameterValue(list_, "Test", key, value)) << key;
    return value;
  }
  // Puts the value into the key's line as a file would hold it, valid or not.
  void Store(std::string_view key, std::string_view value) {
    std::string_view group;
    for (paramfile::ParameterLine& line : list_.lines()) {
      if (line.type == ParameterType::Group) group = line.name;
      if (group == "Test" && line.name == key && line.type != ParameterType::Group) {
        line.raw = std::string(key) + " = " + std::string(value);
      }
    }
    // Rebinding parses the new raw text into the line's value. Clearing the modified flag lets a
    // test check afterwards that a save changed nothing.
    paramfile::BindParameterLines(&kSchema, list_);
    paramfile::SetParameterListModified(list_, false);
  }
};

struct SaveCase {
  const char* key;
  const char* typed;
  ExchangeFault fault;
  const char* stored;  // the key's value text after the save
  const char* german;  // the message, empty for none
};

// Worked cases. "0b1010" is 10 and is written in HexWord's "0x%X" as "0xA". 70000 exceeds 65535
// and keeps the default 4660, which shows as "0x1234". BinaryWord's "%b" gives 16 binary digits.
// 12.34 under "%0.1f" becomes "12.3".
TEST_F(KeyExchangeTest, SavingTextsChecksSyntaxRangeAndWidthAndWritesInTheRowsFormat) {
  const SaveCase cases[] = {
      {"HexWord", "0b1010", ExchangeFault::kNone, "0xA", ""},
      {"HexWord", "70000", ExchangeFault::kWordWidth, "0x1234",
       "Bereichsgrenze für Word überschritten"},
      {"BinaryWord", "0x3", ExchangeFault::kNone, "0b0000000000000011", ""},
      {"Ranged", " 50 ", ExchangeFault::kNone, "50", ""},
      {"Ranged", "200", ExchangeFault::kIntegerRange, "0",
       "Geben Sie eine ganze Zahl von -100 bis 100 ein."},
      {"Ranged", "abc", ExchangeFault::kSyntax, "0", "Syntaxfehler bei der Eingabe"},
      {"Unranged", "40000", ExchangeFault::kShortWidth, "0",
       "Bereichsgrenze für Short überschritten"},
      {"Unranged", "-32768", ExchangeFault::kNone, "-32768", ""},
      {"HexByte", "256", ExchangeFault::kByteWidth, "0xFF",
       "Bereichsgrenze für Byte überschritten"},
      {"Limited", "150", ExchangeFault::kNumberRange, "5.0",
       "Geben Sie eine Zahl von 0.000000e+00 bis 1.000000e+02 ein."},
      {"Limited", "abc", ExchangeFault::kEnterNumber, "5.0", ""},
      {"Limited", "1.00000000000000000000000000000000", ExchangeFault::kEnterNumber, "5.0", ""},
      {"Limited", " 12.34 ", ExchangeFault::kNone, "12.3", ""},
      {"Count", "7", ExchangeFault::kIntegerRange, "3",
       "Geben Sie eine ganze Zahl von 0 bis 6 ein."},
      {"Count", "0x2", ExchangeFault::kEnterInteger, "3", ""},
      {"Count", "+4", ExchangeFault::kNone, "4", ""},
      {"Wide", "2147483648", ExchangeFault::kEnterInteger, "0", ""},
      {"Text", "Maschine 7", ExchangeFault::kNone, "Maschine 7", ""},
      // A text the file's line cannot hold says why; outer blanks, which
      // the file does not keep, are dropped.
      {"Text", "mit ; Kommentar", ExchangeFault::kCommentMark, "",
       "Variable konnte nicht geschrieben werden !\nEin Text darf kein \";\" enthalten: In der Datei "
       "beginnt damit ein Kommentar."},
      {"Text", "zwei\nZeilen", ExchangeFault::kLineBreak, "",
       "Variable konnte nicht geschrieben werden !\nEin Text darf keinen Zeilenumbruch enthalten."},
      {"Text", " vorne", ExchangeFault::kNone, "vorne", ""},
      {"Text", "hinten  ", ExchangeFault::kNone, "hinten", ""},
      {"Text", "  ", ExchangeFault::kNone, "", ""},
  };
  // Each case starts from a fresh default list, so a faulty case can show that its key still holds
  // the default.
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " <- '" + c.typed + "'");
    list_ = paramfile::CreateDefaultParameterList(kSchema, false);
    const ExchangeResult result = keys_.SaveText("Test", c.key, c.typed);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(Stored(c.key), c.stored);
    const auto text = ExchangeFaultText(result, "Test", c.key);
    EXPECT_EQ(text ? text->german : std::string(), c.german);
  }
}

// 300 characters exceed the 255 a line may hold. Neither the value nor any other line changes.
TEST_F(KeyExchangeTest, ATextTooLongForItsLineIsRefusedAndTheLineKept) {
  const std::string longText(300, 'x');
  const std::string before = paramfile::FormatParameterText(list_);
  const ExchangeResult result = keys_.SaveText("Test", "Text", longText);
  EXPECT_EQ(result.fault, ExchangeFault::kLineTooLong);
  EXPECT_EQ(ExchangeFaultText(result, "Test", "Text")->english,
            "Variable could not be written!\nThe text is too long for its line in the file (at most 255 "
            "characters a line).");
  EXPECT_EQ(paramfile::FormatParameterText(list_), before);
}

// A stored "5" and a typed "5.0" are the same number, as are 4660 and "0x1234". Flag already holds
// true and Count already holds 3. So no line is rewritten, and the modified flag, cleared by
// Store, stays false.
TEST_F(KeyExchangeTest, AValueEqualToTheStoredOneLeavesItsLineUntouched) {
  Store("Limited", "5");  // not in the row's format
  Store("HexWord", "4660");
  const std::string before = paramfile::FormatParameterText(list_);
  EXPECT_TRUE(keys_.SaveText("Test", "Limited", "5.0").Ok());
  EXPECT_TRUE(keys_.SaveText("Test", "HexWord", "0x1234").Ok());
  EXPECT_TRUE(keys_.SaveCheck("Test", "Flag", true).Ok());
  EXPECT_TRUE(keys_.SaveIndex("Test", "Count", 3).Ok());
  EXPECT_EQ(paramfile::FormatParameterText(list_), before);
  EXPECT_FALSE(paramfile::IsParameterListModified(list_));
}

struct LoadCase {
  const char* key;
  const char* stored;
  LoadedValue::Shows shows;
  const char* text;
};

// Integers are shown in the row's format. A BinaryWord of 10 shows all 16 digits, and Count's
// "0x5" shows as "5" under "%d". Values that do not parse or lie out of range show their raw text.
// A double shows at most 15 significant digits, not its row's "%0.1f".
TEST_F(KeyExchangeTest, LoadingShowsEachTypeInItsForm) {
  const LoadCase cases[] = {
      {"HexWord", "4660", LoadedValue::Shows::kText, "0x1234"},
      {"BinaryWord", "0b1010", LoadedValue::Shows::kText, "0b0000000000001010"},
      {"HexByte", "10", LoadedValue::Shows::kText, "0xA"},
      {"Ranged", "-7", LoadedValue::Shows::kText, "-7"},
      {"Ranged", "500", LoadedValue::Shows::kText, "500"},  // held out of range: raw text
      {"Ranged", "zwölf", LoadedValue::Shows::kText, "zwölf"},
      {"Limited", "0.1", LoadedValue::Shows::kText, "0.1"},
      {"Limited", "33.333333333333333", LoadedValue::Shows::kText, "33.3333333333333"},
      {"Count", "0x5", LoadedValue::Shows::kText, "5"},
      {"Text", "frei", LoadedValue::Shows::kText, "frei"},
      {"Flag", "false", LoadedValue::Shows::kCheck, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
    Store(c.key, c.stored);
    const LoadedValue loaded = keys_.LoadControl("Test", c.key);
    EXPECT_TRUE(loaded.result.Ok());
    EXPECT_EQ(loaded.shows, c.shows);
    EXPECT_EQ(loaded.text, c.text);
  }
}

// Saving each key's shown text back gives values equal to the stored ones, so by the equal-value
// rule the list's text stays as it was.
TEST_F(KeyExchangeTest, WhatIsShownSavesBackUnchanged) {
  Store("BinaryWord", "0b1010");
  Store("HexWord", "0x1234");
  const std::string before = paramfile::FormatParameterText(list_);
  for (const char* key : {"BinaryWord", "HexWord", "Limited", "Count", "HexByte", "Text"}) {
    SCOPED_TRACE(key);
    const LoadedValue loaded = keys_.LoadControl("Test", key);
    EXPECT_TRUE(keys_.SaveText("Test", key, loaded.text).Ok());
  }
  EXPECT_EQ(paramfile::FormatParameterText(list_), before);
}

// The out-of-range 500 loads as its raw text, but saving that text checks the range again. A valid
// 99 then replaces it.
TEST_F(KeyExchangeTest, AValueHeldOutOfRangeIsCheckedAnewOnSaving) {
  Store("Ranged", "500");
  EXPECT_EQ(keys_.SaveText("Test", "Ranged", keys_.LoadControl("Test", "Ranged").text).fault,
            ExchangeFault::kIntegerRange);
  EXPECT_TRUE(keys_.SaveText("Test", "Ranged", "99").Ok());
  EXPECT_EQ(Stored("Ranged"), "99");
  EXPECT_TRUE(paramfile::FindParameterLine(list_, "Test", "Ranged"));  // valid again
}

// A load of an unknown key reports kNotFound with a message, and an index load on a String row
// reports kNotInteger. A save to an unknown key, or to a known key under the wrong group, ends
// with kSilent and no message.
TEST_F(KeyExchangeTest, MissingKeysAndNonIntegerIndexKeysAreReported) {
  const LoadedValue missing = keys_.LoadControl("Test", "Absent");
  EXPECT_EQ(missing.result.fault, ExchangeFault::kNotFound);
  EXPECT_EQ(ExchangeFaultText(missing.result, "Test", "Absent")->german,
            "Variable Test, Absent nicht gefunden.");
  const LoadedValue text = keys_.LoadIndex("Test", "Text");
  EXPECT_EQ(text.result.fault, ExchangeFault::kNotInteger);
  EXPECT_EQ(ExchangeFaultText(text.result, "Test", "Text")->english,
            "Variable Test, Text is no integer.");
  // A key the schema lacks fails a save without a message.
  EXPECT_EQ(keys_.SaveText("Test", "Absent", "1").fault, ExchangeFault::kSilent);
  EXPECT_FALSE(ExchangeFaultText({.fault = ExchangeFault::kSilent}, "Test", "Absent"));
  // The group must match: the other group's key of that name is no match.
  EXPECT_EQ(keys_.SaveText("Other", "Ranged", "1").fault, ExchangeFault::kSilent);
}

// Count's default of 3 selects the fourth entry. An index of -1 means no selection and writes
// nothing. A String row refuses an index without a message.
TEST_F(KeyExchangeTest, IndexControlsSelectAndStoreTheIndex) {
  const LoadedValue count = keys_.LoadIndex("Test", "Count");
  EXPECT_EQ(count.shows, LoadedValue::Shows::kIndex);
  EXPECT_EQ(count.index, 3);  // the fourth entry
  EXPECT_TRUE(keys_.SaveIndex("Test", "Code", 2).Ok());
  EXPECT_EQ(Stored("Code"), "2");
  // No selection writes nothing.
  EXPECT_TRUE(keys_.SaveIndex("Test", "Count", -1).Ok());
  EXPECT_EQ(Stored("Count"), "3");
  EXPECT_EQ(keys_.SaveIndex("Test", "Text", 1).fault, ExchangeFault::kSilent);
}

// The bit-rate combo over every code the file may hold: an OK with the
// shown entry keeps the code, another entry writes that entry's code.
TEST(BaudRateComboTest, EveryStoredCodeSurvivesAnOkAndAnotherEntryWritesItsCode) {
  struct Case {
    int code;
    int entry;
  };
  // Codes 0 and 1 both show entry 0, and codes 5 and 6 both show entry 4. So saving the shown
  // entry must keep the stored code rather than write that entry's own code.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 4}, {7, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    auto list = paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
    ASSERT_EQ(paramfile::SetParameterByte(list, "CAN-Hardware", "BaudRateForCan",
                                          static_cast<std::uint8_t>(c.code)),
              paramfile::AccessResult::Ok);
    // Cleared so the checks below can prove that saving the shown entry, or no entry, wrote
    // nothing.
    paramfile::SetParameterListModified(list, false);
    KeyExchange keys(list);
    const LoadedValue loaded = keys.LoadBaudRate("CAN-Hardware", "BaudRateForCan");
    EXPECT_EQ(loaded.index, c.entry);
    EXPECT_TRUE(keys.SaveBaudRate("CAN-Hardware", "BaudRateForCan", loaded.index).Ok());
    std::uint8_t stored = 0;
    paramfile::GetParameterByte(list, "CAN-Hardware", "BaudRateForCan", stored);
    EXPECT_EQ(stored, c.code);
    EXPECT_FALSE(paramfile::IsParameterListModified(list));
    // No selection writes nothing either.
    EXPECT_TRUE(keys.SaveBaudRate("CAN-Hardware", "BaudRateForCan", -1).Ok());
    EXPECT_FALSE(paramfile::IsParameterListModified(list));
    // The next entry, wrapping from the last entry, 5, to 0. It always differs from the shown one,
    // so its code is written.
    const int other = (c.entry + 1) % kBaudRateEntryCount;
    EXPECT_TRUE(keys.SaveBaudRate("CAN-Hardware", "BaudRateForCan", other).Ok());
    paramfile::GetParameterByte(list, "CAN-Hardware", "BaudRateForCan", stored);
    EXPECT_EQ(stored, BaudRateCodeOfEntry(other));
  }
  // 8 lies outside the codes 0 to 7, and 6 is one past the last entry, kBaudRateEntryCount - 1.
  EXPECT_EQ(BaudRateEntryOfCode(8), -1);
  EXPECT_EQ(BaudRateCodeOfEntry(6), -1);
}

// Over the initialisation file the exchange writes what the typed setters
// write: the row's format from the file's own schema.
TEST(InitialisationFileExchangeTest, WritesInTheFormatsOfTheFilesSchema) {
  // The initialisation file's own rows fix the formats: PathVelFac is written with six decimals,
  // AngleRoundingError in exponent form, and a bool as "true". 100.5 lies outside PathVelFac's
  // range.
  auto list = paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  KeyExchange keys(list);
  EXPECT_TRUE(keys.SaveText("TechPara", "PathVelFac", "0.75").Ok());
  EXPECT_TRUE(keys.SaveText("TechPara", "AngleRoundingError", "2e-6").Ok());
  EXPECT_TRUE(keys.SaveCheck("TechPara", "PathSmooth", true).Ok());
  std::string value;
  paramfile::GetParameterValue(list, "TechPara", "PathVelFac", value);
  EXPECT_EQ(value, "0.750000");
  paramfile::GetParameterValue(list, "TechPara", "AngleRoundingError", value);
  EXPECT_EQ(value, "2.000000e-06");
  paramfile::GetParameterValue(list, "TechPara", "PathSmooth", value);
  EXPECT_EQ(value, "true");
  EXPECT_EQ(keys.SaveText("TechPara", "PathVelFac", "100.5").fault, ExchangeFault::kNumberRange);
}

}  // namespace
}  // namespace vantor::config
