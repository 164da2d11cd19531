// The manual page, doc/varnok.1: an item for every option of the program's table of options,
// with the same word for its value, and none for an option the program does not know (the
// built program's usage names the table's options); the version of the project; and a page
// that groff renders without a warning.
#include "test_support.h"
#include "usage_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    const std::string PAGE = (sourceDir() / "doc" / "varnok.1").string();

    // The text that roff escapes stand for, as far as the page's items use them; font changes
    // show nothing.
    std::string unescaped(const std::string& text)
    {
        const struct {
            const char* escape;
            const char* text;
        } escapes[] = {
            { "\\-", "-" },
            { "\\(aq", "'" },
            { "\\(dq", "\"" },
            { "\\e", "\\" },
            { "\\&", "" },
            { "\\ ", " " },
            { "\\fB", "" },
            { "\\fI", "" },
            { "\\fR", "" },
            { "\\fP", "" },
        };
        std::string plain;
        for (std::size_t k = 0; k < text.size();) {
            bool replaced = false;
            for (const auto& escape : escapes) {
                const std::string code = escape.escape;
                if (text.compare(k, code.size(), code) == 0) {
                    plain += escape.text;
                    k += code.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                plain += text[k++];
            }
        }
        return plain;
    }

    // The arguments of a macro line: words, or text in double quotes.
    std::vector<std::string> macroArguments(const std::string& line)
    {
        std::vector<std::string> arguments;
        std::size_t k = line.find(' ');
        while (k != std::string::npos && k < line.size()) {
            while (k < line.size() && line[k] == ' ') {
                ++k;
            }
            if (k == line.size()) {
                break;
            }
            std::string argument;
            if (line[k] == '"') {
                const std::size_t end = line.find('"', k + 1);
                argument = line.substr(k + 1, end - (k + 1));
                k = end == std::string::npos ? end : end + 1;
            } else {
                const std::size_t end = line.find(' ', k);
                argument = line.substr(k, end - k);
                k = end;
            }
            arguments.push_back(argument);
        }
        return arguments;
    }

    // The text that a line of the page shows: the font macros join their arguments, .B and .I
    // with blanks, the alternating ones (.BI, .BR, ...) without.
    std::string shownText(const std::string& line)
    {
        if (line.empty() || line[0] != '.') {
            return unescaped(line);
        }
        const std::string macro = line.substr(1, line.find(' ') - 1);
        const std::vector<std::string> arguments = macroArguments(line);
        std::string text;
        for (const std::string& argument : arguments) {
            if ((macro == "B" || macro == "I") && !text.empty()) {
                text += ' ';
            }
            text += argument;
        }
        return unescaped(text);
    }

    std::vector<std::string> pageLines()
    {
        std::vector<std::string> lines;
        std::istringstream page(readFile(PAGE));
        std::string line;
        while (std::getline(page, line)) {
            lines.push_back(line);
        }
        EXPECT_FALSE(lines.empty()) << PAGE;
        return lines;
    }

    // The tags of the page's items (the line after each .TP), each split where it names
    // several forms ("-h, --help").
    std::vector<std::vector<std::string>> itemTags()
    {
        const std::vector<std::string> lines = pageLines();
        std::vector<std::vector<std::string>> tags;
        for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
            if (lines[k] != ".TP") {
                continue;
            }
            const std::string tag = shownText(lines[k + 1]);
            std::vector<std::string> forms;
            for (std::size_t start = 0;;) {
                const std::size_t comma = tag.find(", ", start);
                forms.push_back(tag.substr(start, comma - start));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 2;
            }
            tags.push_back(forms);
        }
        return tags;
    }

    // "--start-elo N" as the usage shows it.
    std::string asInTheUsage(const UsageOption& option)
    {
        return option.value.empty() ? option.name : option.name + " " + option.value;
    }

    TEST(ManualPage, EveryOptionOfTheUsageHasAnItemNamingItsValue)
    {
        const std::vector<std::vector<std::string>> tags = itemTags();
        for (const UsageOption& option : tableOptions()) {
            SCOPED_TRACE(asInTheUsage(option));
            bool found = false;
            for (const std::vector<std::string>& forms : tags) {
                for (const std::string& form : forms) {
                    found = found || form == asInTheUsage(option);
                }
            }
            EXPECT_TRUE(found) << "no item of " << PAGE << " is tagged '"
                               << asInTheUsage(option) << "'";
        }
    }

    TEST(ManualPage, EveryOptionItemIsOneTheProgramKnows)
    {
        const std::vector<UsageOption> options = tableOptions();
        int optionItems = 0;
        for (const std::vector<std::string>& forms : itemTags()) {
            for (const std::string& form : forms) {
                if (form.rfind("--", 0) != 0) {
                    continue;
                }
                ++optionItems;
                SCOPED_TRACE(form);
                bool known = false;
                for (const UsageOption& option : options) {
                    known = known || form == asInTheUsage(option);
                }
                EXPECT_TRUE(known) << "the table of options has no option '" << form << "'";
            }
        }
        // The page's items were found at all.
        EXPECT_GT(optionItems, 0);
    }

    // The usage that the built program prints names the options of the table, in its order,
    // as the tests here and those of the completion take them.
    TEST(ManualPage, TheBuiltUsageNamesTheOptionsOfTheTable)
    {
        EXPECT_EQ(usageOptions(builtUsage()), tableOptions());
    }

    TEST(ManualPage, NamesTheVersionOfTheProject)
    {
        const std::vector<std::string> lines = pageLines();
        std::vector<std::string> header;
        for (const std::string& line : lines) {
            if (line.rfind(".TH ", 0) == 0) {
                header = macroArguments(line);
            }
        }
        ASSERT_EQ(header.size(), 5u) << "the page has no .TH line of five fields";
        EXPECT_EQ(header[0], "VARNOK");
        EXPECT_EQ(header[1], "1");
        EXPECT_EQ(header[3], "varnok " + projectVersion());
    }

    // groff's warnings (-ww: all of them) show roff that a reader of the page would see as
    // broken: an unknown macro or escape, a font that does not exist, text lost at a break.
    TEST(ManualPage, RendersWithoutWarnings)
    {
        const TempDir dir;
        if (runCommand(dir.path(), "", "command -v groff >/dev/null").exitStatus != 0) {
            GTEST_SKIP() << "groff is not installed (Debian: groff-base)";
        }
        const RunResult run
            = runCommand(dir.path(), "", "groff -man -Tutf8 -ww -z '" + PAGE + "' 2>&1");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output, "");
    }

} // namespace
} // namespace varnok
