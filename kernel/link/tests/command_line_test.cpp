/*
 * Table-driven tests of ParseKernelCommandLine and RawCommandLine. Each case pairs a command line
 * with the expected kernel instance, or with nullopt for a refusal. The accepted cases show three
 * rules: the interface keyword must be the very first word, the channel keyword may follow after
 * any run of blanks, '-' or '/', and text after it is ignored. The refused cases cover a leading
 * program name, blank or dash, wrong case, an extra or missing letter, a missing channel, swapped
 * keywords and the empty line.
 */
#include "kernel/link/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>

namespace vantor::kernel {
namespace {

using common::Channel;
using common::InterfaceType;

struct CommandLineCase {
  const char* line;
  std::optional<KernelInstance> expected;
};

// gtest finds this overload by argument-dependent lookup and prints a parameter as its quoted
// line; without it, a failing case would be shown as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << "'" << c.line << "'"; }

class ParseKernelCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(ParseKernelCommandLineTest, GivesInstanceOrRefuses) {
  const auto& c = GetParam();
  EXPECT_EQ(ParseKernelCommandLine(c.line), c.expected) << "command line: '" << c.line << "'";
}

// The instance expected from the Tarnis interface keyword with the CanOne channel keyword, which
// most cases use.
constexpr KernelInstance kPciOne{InterfaceType::Pci, Channel::CanOne};

INSTANTIATE_TEST_SUITE_P(
    KeywordsAndSeparators, ParseKernelCommandLineTest,
    testing::Values(CommandLineCase{"TarnisInterfaceComLine -CanOneComLine", kPciOne},
                    CommandLineCase{"TarnisInterfaceComLine/CanOneComLine", kPciOne},
                    CommandLineCase{"TarnisInterfaceComLine CanOneComLine", kPciOne},
                    CommandLineCase{"TarnisInterfaceComLine-CanOneComLine", kPciOne},
                    CommandLineCase{"TarnisInterfaceComLine -/ -CanOneComLine", kPciOne},
                    CommandLineCase{"TarnisInterfaceComLine -CanOneComLine anything after",
                                    kPciOne},
                    CommandLineCase{"TarnisInterfaceComLine -CanOneComLine-trailing", kPciOne},
                    CommandLineCase{"CanDongleInterfaceComLine -NoCanComLine",
                                    KernelInstance{InterfaceType::Dongle, Channel::NoCan}},
                    CommandLineCase{"Pelmar104InterfaceComLine -CanTwoComLine",
                                    KernelInstance{InterfaceType::Pc104, Channel::CanTwo}},
                    CommandLineCase{"TarnisInterfaceComLine -CanThreeComLine",
                                    KernelInstance{InterfaceType::Pci, Channel::CanThree}},
                    CommandLineCase{"TarnisInterfaceComLine -CanFourComLine",
                                    KernelInstance{InterfaceType::Pci, Channel::CanFour}}));

INSTANTIATE_TEST_SUITE_P(
    Refused, ParseKernelCommandLineTest,
    testing::Values(
        // A program name in front, in quotes or not: the first word is no
        // interface keyword.
        CommandLineCase{"Motrix TarnisInterfaceComLine -CanOneComLine", std::nullopt},
        CommandLineCase{"\"Motrix\" TarnisInterfaceComLine -CanOneComLine", std::nullopt},
        CommandLineCase{"/opt/vantor/Motrix TarnisInterfaceComLine -CanOneComLine", std::nullopt},
        CommandLineCase{" TarnisInterfaceComLine -CanOneComLine", std::nullopt},
        CommandLineCase{"-TarnisInterfaceComLine -CanOneComLine", std::nullopt},
        CommandLineCase{"tarnisinterfacecomline -CanOneComLine", std::nullopt},
        CommandLineCase{"TarnisInterfaceComLine -canonecomline", std::nullopt},
        CommandLineCase{"TarnisInterfaceComLineX -CanOneComLine", std::nullopt},
        CommandLineCase{"TarnisInterfaceComLine -CanOneComLin", std::nullopt},
        CommandLineCase{"TarnisInterfaceComLine", std::nullopt},
        CommandLineCase{"TarnisInterfaceComLine -", std::nullopt},
        CommandLineCase{"CanOneComLine -TarnisInterfaceComLine", std::nullopt},
        CommandLineCase{"", std::nullopt}));

// RawCommandLine joins argv-style arguments with one blank each. The round trip shows its output
// parses again, and an empty argument list gives the empty line, which the refused table maps to
// nullopt.
TEST(RawCommandLineTest, JoinsArgumentsWithSingleBlanks) {
  const std::array<const char*, 2> arguments = {"TarnisInterfaceComLine", "-CanOneComLine"};
  EXPECT_EQ(RawCommandLine(arguments), "TarnisInterfaceComLine -CanOneComLine");
  EXPECT_EQ(ParseKernelCommandLine(RawCommandLine(arguments)), kPciOne);
  EXPECT_EQ(RawCommandLine({}), "");
}

}  // namespace
}  // namespace vantor::kernel
