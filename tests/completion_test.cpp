// The completion for bash, completions/varnok.bash, sourced into a bash of its own and asked
// as bash asks it when Tab is pressed: every option of the program's table of options and
// no other, the right kind of value for each (nothing for a number, directories for DIR, any
// file for FILE), also after "=", and the game files, "match" and "--".
#include "test_support.h"
#include "usage_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    const std::string SCRIPT = (sourceDir() / "completions" / "varnok.bash").string();

    // A directory to complete in: two game files, an export, two directories (one with a
    // blank in its name).
    struct CompletionDir {
        TempDir dir;
        CompletionDir()
        {
            writeFile(dir / "games.pgn", "");
            writeFile(dir / "games.pgn.zst", "");
            writeFile(dir / "rating.csv", "");
            std::filesystem::create_directory(dir / "reports");
            std::filesystem::create_directory(dir / "my dir");
        }
    };

    std::string shellWord(const std::string& word)
    {
        std::string text = "'";
        for (const char c : word) {
            text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return text + "'";
    }

    // What the completion offers for the last of `words` (as bash splits the line, "=" a word
    // of its own), sorted. The function is the one the script registers for varnok.
    std::vector<std::string> completed(const std::filesystem::path& dir,
        const std::vector<std::string>& words)
    {
        std::string line;
        std::string arguments;
        for (const std::string& word : words) {
            line += (line.empty() ? "" : " ") + word;
            arguments += " " + shellWord(word);
        }
        const std::string script = "source " + shellWord(SCRIPT) + " || exit 9\n"
            + "function=$(complete -p varnok | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
            + "[ -n \"$function\" ] || exit 8\n"
            + "COMP_WORDS=(" + arguments + ")\n"
            + "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            + "COMP_LINE=" + shellWord(line) + "\n"
            + "COMP_POINT=${#COMP_LINE}\n"
            + "COMPREPLY=()\n"
            + "\"$function\" varnok \"${COMP_WORDS[COMP_CWORD]}\" "
              "\"${COMP_WORDS[COMP_CWORD - 1]}\" || exit 7\n"
            + "for reply in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$reply\"; done\n";
        const RunResult run = runCommand(dir, script, "bash --norc --noprofile -s 2>&1");
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        std::vector<std::string> replies;
        std::istringstream lines(run.output);
        std::string reply;
        while (std::getline(lines, reply)) {
            replies.push_back(reply);
        }
        std::sort(replies.begin(), replies.end());
        return replies;
    }

    using Replies = std::vector<std::string>;

    // What a value of each kind the usage names completes to in a CompletionDir.
    const struct {
        const char* value;
        Replies replies;
    } VALUE_KINDS[] = {
        { "N", {} },
        { "P", {} },
        { "SECONDS", {} },
        { "NAME=ELO", {} },
        { "auto|ELO", { "auto" } },
        { "auto|N", { "auto" } },
        { "rao-kupper|logistic", { "logistic", "rao-kupper" } },
        { "1|equality|S", { "1", "equality" } },
        { "anchors|average", { "anchors", "average" } },
        { "DIR", { "my dir", "reports" } },
        { "FILE", { "games.pgn", "games.pgn.zst", "my dir", "rating.csv", "reports" } },
    };

    TEST(Completion, OffersEveryOptionOfTheTableAndNoOther)
    {
        CompletionDir dir;
        Replies expected;
        for (const UsageOption& option : tableOptions()) {
            expected.push_back(option.name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(completed(dir.dir.path(), { "varnok", "--" }), expected);
        EXPECT_EQ(completed(dir.dir.path(), { "varnok", "games.pgn", "-" }), expected);
    }

    TEST(Completion, CompletesTheValueOfEachOptionByItsKind)
    {
        CompletionDir dir;
        for (const UsageOption& option : tableOptions()) {
            if (option.value.empty()) {
                continue;
            }
            SCOPED_TRACE(option.name + " " + option.value);
            const auto kind = std::find_if(std::begin(VALUE_KINDS), std::end(VALUE_KINDS),
                [&option](const auto& row) { return option.value == row.value; });
            if (kind == std::end(VALUE_KINDS)) {
                ADD_FAILURE() << "a value " << option.value
                              << " is new: add what it completes to to VALUE_KINDS";
                continue;
            }
            const std::filesystem::path& path = dir.dir.path();
            EXPECT_EQ(completed(path, { "varnok", option.name, "" }), kind->replies);
            // "--name=" with "=" a word of its own, as bash splits it by default.
            EXPECT_EQ(completed(path, { "varnok", option.name, "=" }), kind->replies);
            EXPECT_EQ(completed(path, { "varnok", option.name, "=", "" }), kind->replies);
            // And as one word, when COMP_WORDBREAKS has no "=".
            Replies joined;
            for (const std::string& reply : kind->replies) {
                joined.push_back(option.name + "=" + reply);
            }
            EXPECT_EQ(completed(path, { "varnok", "games.pgn", option.name + "=" }), joined);
        }
    }

    TEST(Completion, GameFilesMatchAndTheEndOfTheOptions)
    {
        const struct {
            std::vector<std::string> words;
            Replies replies;
        } rows[] = {
            // The first argument may be "match" too.
            { { "varnok", "" },
                { "games.pgn", "games.pgn.zst", "match", "my dir", "rating.csv", "reports" } },
            { { "varnok", "m" }, { "match", "my dir" } },
            { { "varnok", "ga" }, { "games.pgn", "games.pgn.zst" } },
            { { "varnok", "--tournament", "ga" }, { "games.pgn", "games.pgn.zst" } },
            { { "varnok", "--start-elo", "2500", "r" }, { "rating.csv", "reports" } },
            { { "varnok", "--tou" }, { "--tournament" } },
            { { "varnok", "--output-dir", "r" }, { "reports" } },
            { { "varnok", "--csv", "r" }, { "rating.csv", "reports" } },
            // match takes four numbers.
            { { "varnok", "match", "" }, {} },
            { { "varnok", "match", "6", "" }, {} },
            // After "--" every argument is a game file, and "match" is one only first.
            { { "varnok", "--", "" },
                { "games.pgn", "games.pgn.zst", "my dir", "rating.csv", "reports" } },
            { { "varnok", "--", "--tou" }, {} },
            { { "varnok", "games.pgn", "m" }, { "my dir" } },
        };
        CompletionDir dir;
        for (const auto& row : rows) {
            std::string line;
            for (const std::string& word : row.words) {
                line += "[" + word + "]";
            }
            SCOPED_TRACE(line);
            EXPECT_EQ(completed(dir.dir.path(), row.words), row.replies);
        }
    }

} // namespace
} // namespace varnok
