#include "driver/command_line.h"

#include "platform/console.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace varnok {

const char* const USAGE
    = "Usage: varnok                              the dialogue: menu, prompts, reports\n"
      "       varnok [OPTION]... FILE...          a rating run without the dialogue\n"
      "       varnok match WINS DRAWS LOSSES OPPONENTS_ELO\n"
      "                                           one calculation of the calculator\n"
      "       varnok --help | --version\n"
      "\n"
      "A rating run reads the PGN game FILEs (plain, or compressed with gzip, zstd or xz)\n"
      "as one database, in the order given (\"-\" is the standard input), and writes\n"
      "general.dat, cluster.dat, rating.dat and programs.dat, as the dialogue does.\n"
      "\n"
      "  --tournament       list by score and check the tournament (the dialogue's 2),\n"
      "                     instead of the rating list (its 1)\n"
      "  --start-elo N      the rating of the average program (default 2000)\n"
      "  --min-games N      the least games to be listed in the rating list (default 0)\n"
      "  --output-dir DIR   write the four reports into DIR (made if need be)\n"
      "  --csv FILE         also write the rating list as CSV into FILE\n"
      "  --json FILE        also write the rating list and every program's opponents as\n"
      "                     JSON into FILE\n"
      "  --                 every argument after it is a FILE\n"
      "  --help             show this and end\n"
      "  --version          show the version and end\n"
      "\n"
      "Exit status: 0 done; 1 a game file, a report or the console failed; 2 a wrong\n"
      "command line.\n";

const char* const VERSION = "Varnok Version 1.1c_32\n";

namespace {

    // The rating of the average program, when none is given.
    constexpr std::int32_t DEFAULT_START_ELO = 2000;

    // Digits with an optional sign: a whole number, if not necessarily one in range.
    bool isWrittenAsWholeNumber(const std::string& word)
    {
        const std::size_t digits = word.find_first_not_of("+-") == 1 ? 1 : 0;
        return word.size() > digits && word.find_first_not_of("0123456789", digits) == std::string::npos;
    }

    // What a number the program takes in 32 bits is told when it is not one.
    std::string notAWholeNumber(const std::string& what, const std::string& word)
    {
        if (isWrittenAsWholeNumber(word)) {
            return what + " needs a whole number from -2147483648 to 2147483647, not '" + word
                + "'";
        }
        return what + " needs a whole number, not '" + word + "'";
    }

    CommandLine wrong(std::string problem)
    {
        CommandLine line;
        line.action = CommandLine::Action::Wrong;
        line.problem = std::move(problem);
        return line;
    }

    CommandLine parseMatch(const std::vector<std::string>& arguments)
    {
        if (arguments.size() != 5) {
            return wrong("match needs four numbers: WINS DRAWS LOSSES OPPONENTS_ELO");
        }
        const char* const names[] = { "WINS", "DRAWS", "LOSSES" };
        std::int32_t counts[3] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::optional<std::int32_t> count = parseWholeNumber(arguments[k + 1]);
            if (!count) {
                if (isWrittenAsWholeNumber(arguments[k + 1])) {
                    return wrong(std::string("match: ") + names[k]
                        + " must be a whole number from -2147483648 to 2147483647, not '"
                        + arguments[k + 1] + "'");
                }
                return wrong(std::string("match: ") + names[k] + " must be a whole number, not '"
                    + arguments[k + 1] + "'");
            }
            counts[k] = *count;
        }
        const std::optional<double> average = parseDecimalNumber(arguments[4]);
        if (!average) {
            return wrong("match: OPPONENTS_ELO must be a number, not '" + arguments[4] + "'");
        }
        CommandLine line;
        line.action = CommandLine::Action::Match;
        line.match = MatchRecord { counts[0], counts[1], counts[2], *average };
        if (const char* problem = matchProblem(line.match)) {
            // The calculator's sentence, as a part of this line: no capital, no full stop.
            std::string words = problem;
            words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
            if (words.back() == '.') {
                words.pop_back();
            }
            return wrong("match: " + words);
        }
        return line;
    }

} // namespace

std::string optionMeantBy(const std::string& word)
{
    const std::size_t dashes = std::min<std::size_t>(word.find_first_not_of('-'), word.size());
    const std::string bare = word.substr(dashes);
    for (const char* option : { "help", "version", "tournament", "start-elo", "min-games",
             "output-dir", "csv", "json" }) {
        if (bare == option && word != std::string("--") + option) {
            return std::string("--") + option;
        }
    }
    return "";
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    if (arguments.empty()) {
        return line;
    }
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (argument == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
    }
    if (arguments[0] == "match") {
        return parseMatch(arguments);
    }

    line.action = CommandLine::Action::Rate;
    line.settings.mode = RunMode::RatingList;
    line.settings.startElo = DEFAULT_START_ELO;
    line.settings.minGames = 0;
    bool minGamesGiven = false;
    bool filesOnly = false;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (filesOnly || argument == "-" || argument.empty() || argument[0] != '-') {
            line.gameFiles.push_back(argument);
            continue;
        }
        if (argument == "--") {
            filesOnly = true;
            continue;
        }
        if (argument == "--tournament") {
            line.settings.mode = RunMode::TournamentMode;
            continue;
        }
        // The options with a value: "--name VALUE" or "--name=VALUE".
        std::string name = argument;
        std::optional<std::string> value;
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name != "--start-elo" && name != "--min-games" && name != "--output-dir"
            && name != "--csv" && name != "--json") {
            const std::string meant = optionMeantBy(argument);
            return wrong("unknown option '" + argument + "'"
                + (meant.empty() ? "" : ", did you mean " + meant + "?"));
        }
        if (!value) {
            if (k + 1 == arguments.size()) {
                return wrong("the option '" + name + "' needs a value");
            }
            value = arguments[++k];
        }
        if (name == "--start-elo" || name == "--min-games") {
            const std::optional<std::int32_t> number = parseWholeNumber(*value);
            if (!number) {
                return wrong(notAWholeNumber("the option '" + name + "'", *value));
            }
            if (name == "--start-elo") {
                line.settings.startElo = *number;
            } else {
                line.settings.minGames = *number;
                minGamesGiven = true;
            }
        } else if (value->empty()) {
            return wrong("the option '" + name + "' needs a name, not an empty one");
        } else if (name == "--output-dir") {
            line.outputs.directory = *value;
        } else if (name == "--csv") {
            line.outputs.csvFile = *value;
        } else {
            line.outputs.jsonFile = *value;
        }
    }
    if (line.gameFiles.empty()) {
        return wrong("no game file given");
    }
    if (minGamesGiven && line.settings.mode == RunMode::TournamentMode) {
        return wrong("'--min-games' is for the rating list; a tournament lists every program");
    }
    return line;
}

} // namespace varnok
