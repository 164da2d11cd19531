#include "driver/command_line.h"

#include "platform/console.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace varnok {

const char* const USAGE
    = "Usage: varnok                              the dialogue: menu, prompts, reports\n"
      "       varnok [OPTION]... FILE...          a rating run without the dialogue\n"
      "       varnok match WINS DRAWS LOSSES OPPONENTS_ELO\n"
      "                                           one calculation of the calculator\n"
      "       varnok match --pairs LL LD DD WD WW  the figures of game pairs: how many\n"
      "                                           lost both, lost one and drew one, drew\n"
      "                                           both or won one, won one and drew one,\n"
      "                                           won both\n"
      "       varnok --help | --version\n"
      "\n"
      "A rating run reads the PGN game FILEs (plain, compressed with gzip, zstd, xz or\n"
      "bzip2, or zip, 7z or tar archives of them) as one database, in the order given\n"
      "(\"-\" is the standard input), and writes general.dat, cluster.dat, rating.dat\n"
      "and programs.dat, as the dialogue does.\n"
      "\n"
      "  --tournament       list by score and check the tournament (the dialogue's 2),\n"
      "                     instead of the rating list (its 1)\n"
      "  --start-elo N      the rating of the average program (default 2000)\n"
      "  --min-games N      the least games to be listed in the rating list (default 0)\n"
      "  --output-dir DIR   write the four reports into DIR (made if need be)\n"
      "  --csv FILE         also write the rating list as CSV into FILE\n"
      "  --json FILE        also write the rating list and every program's opponents as\n"
      "                     JSON into FILE\n"
      "  --html FILE        also write the rating list as one web page into FILE, with\n"
      "                     charts, crosstables and every program's opponents\n"
      "  --crosstable-limit N\n"
      "                     the most listed programs of a cluster that the page shows\n"
      "                     in a crosstable (default 40)\n"
      "  --follow           after the run, follow FILE as games are appended to it: read\n"
      "                     each game once it is complete, rate again and replace the\n"
      "                     outputs, a line per update, until Ctrl-C or SIGTERM\n"
      "  --poll SECONDS     how often --follow looks at the file (default 1); on Linux\n"
      "                     a change wakes it at once besides\n"
      "  --pairs FILE       also write the game pairs (two games of an opening, colours\n"
      "                     reversed) and their figures as CSV into FILE; the JSON export\n"
      "                     then has them too\n"
      "  --                 every argument after it is a FILE\n"
      "\n"
      "The likelihood model: ratings, White's advantage and the draws fitted to every game\n"
      "by its colours (each of these options asks for it; CSV and JSON then carry it too):\n"
      "  --ml-list FILE     write the maximum-likelihood rating list into FILE\n"
      "  --los-matrix FILE  write the LOS of every listed program over every other as CSV\n"
      "                     (N programs: N x N cells, about 20 bytes each)\n"
      "  --error-matrix FILE\n"
      "                     write the error of the difference of every two listed\n"
      "                     programs of a cluster as CSV, laid out as the LOS matrix\n"
      "  --los-matrix-limit N\n"
      "                     the most listed programs the LOS and error matrices take\n"
      "                     (default 4000: some 310 MB); a run that lists more is refused\n"
      "  --model rao-kupper|logistic\n"
      "                     how a game's outcome depends on the ratings: Rao-Kupper\n"
      "                     (default), or White's expected score by the Elo formula\n"
      "  --white auto|ELO   White's advantage, estimated from the games or fixed (default\n"
      "                     auto)\n"
      "  --draw auto|ELO    the draw parameter, estimated or fixed at 0 or more (default\n"
      "                     auto)\n"
      "  --draw-rate P      the draw parameter fixed by the share of draws between two\n"
      "                     equal programs, in percent (above 0, below 100)\n"
      "  --prior auto|N     N virtual draws a program on average, each relative to a draw\n"
      "                     between equal programs; auto (default): N of greatest\n"
      "                     evidence; 0: none\n"
      "  --prior-classic P  the prior of earlier versions instead: P virtual draws given\n"
      "                     by each program, counted as draws\n"
      "  --scale 1|equality|S\n"
      "                     the Rao-Kupper rating differences times S (default 1), or\n"
      "                     times the slope of the expected score at equality\n"
      "  --anchor NAME=ELO  fix the rating of NAME; its cluster fits around it\n"
      "                     (repeatable); NAME=ELO/SD frees it with a normal prior of\n"
      "                     that standard deviation\n"
      "  --anchors FILE     anchors from FILE, CSV rows \"name\",rating[,sd]\n"
      "  --confidence P     of the error bars and the LOS, in percent (default 95)\n"
      "  --errors-from anchors|average\n"
      "                     in a cluster with anchors, the errors relative to the anchors\n"
      "                     (default) or to the cluster's average rating\n"
      "  --simulations N    error bars from N simulated databases instead of the curvature\n"
      "                     of the likelihood\n"
      "  --seed N           of the simulations (default 1)\n"
      "\n"
      "Filters, applied to the games before anything is counted, so they act on every\n"
      "report and export of the run:\n"
      "  --aliases FILE     CSV rows: the name to use, then its other names\n"
      "  --include FILE     only the games between programs named in FILE, one a line\n"
      "  --exclude FILE     no game of a program named in FILE, one a line\n"
      "\n"
      "  --threads N        share the work among N threads (default: the environment\n"
      "                     variable VARNOK_THREADS, or else one per processor; 1: no\n"
      "                     thread besides the run's own); the reports are the same\n"
      "  --help             show this and end\n"
      "  --version          show the version and end\n"
      "\n"
      "Each option is given once; only --anchor may be repeated. An output's FILE or DIR\n"
      "is never \"-\", as the run's own lines go to the standard output (\"./-\" names a\n"
      "file so called; where the system has /dev/stdout, an export named so follows\n"
      "the run's lines there).\n"
      "\n"
      "Exit status: 0 done; 1 a game file, a file of the options, a report or the console\n"
      "failed; 2 a wrong command line.\n";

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

    // A whole number of `lowest` or more that fits in 32 bits, into `into`; otherwise what is
    // wrong, `needs` saying what the option takes ("a whole number of 0 or more"), and where
    // the word is a whole number too large for 32 bits, the range ("a whole number from 0 to
    // 2147483647").
    std::string readWholeNumberFrom(const std::string& name, const std::string& value,
        std::int32_t lowest, const std::string& needs, const std::string& range, std::int32_t& into)
    {
        const std::optional<std::int32_t> number = parseWholeNumber(value);
        if (number && *number >= lowest) {
            into = *number;
            return "";
        }
        const bool tooLarge = !number && isWrittenAsWholeNumber(value) && value[0] != '-';
        return "the option '" + name + "' needs " + (tooLarge ? range : needs) + ", not '" + value
            + "'";
    }

    CommandLine wrong(std::string problem)
    {
        CommandLine line;
        line.action = CommandLine::Action::Wrong;
        line.problem = std::move(problem);
        return line;
    }

    // "match --pairs LL LD DD WD WW": five counts of 0 or more, at least one pair.
    CommandLine parseMatchPairs(const std::vector<std::string>& arguments)
    {
        if (arguments.size() != 7) {
            return wrong("match --pairs needs five numbers: LL LD DD WD WW");
        }
        const char* const names[] = { "LL", "LD", "DD", "WD", "WW" };
        CommandLine line;
        line.action = CommandLine::Action::MatchPairs;
        GameCount total = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            const std::string& word = arguments[k + 2];
            // Up to 15 digits: no sum of five overflows, and every count is exact as a double.
            if (word.empty() || word.size() > 15
                || word.find_first_not_of("0123456789") != std::string::npos) {
                return wrong(std::string("match --pairs: ") + names[k]
                    + " must be a whole number from 0 to 999999999999999, not '" + word + "'");
            }
            line.pentanomial.counts[k] = std::strtoll(word.c_str(), nullptr, 10);
            total += line.pentanomial.counts[k];
        }
        if (total == 0) {
            return wrong("match --pairs needs at least one pair");
        }
        return line;
    }

    CommandLine parseMatch(const std::vector<std::string>& arguments)
    {
        if (arguments.size() >= 2 && arguments[1] == "--pairs") {
            return parseMatchPairs(arguments);
        }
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

    // A number of Elo points, or "auto": empty for "auto".
    std::string readAutoOrElo(
        const std::string& name, const std::string& value, std::optional<double>& into)
    {
        if (value == "auto") {
            into.reset();
            return "";
        }
        const std::optional<double> number = parseDecimalNumber(value);
        if (!number) {
            return "the option '" + name + "' needs 'auto' or a number, not '" + value + "'";
        }
        into = *number;
        return "";
    }

    // --prior: "auto" or a number of virtual draws.
    std::string readPrior(CommandLine& line, const std::string& name, const std::string& value)
    {
        line.run.model.asked = true;
        if (value == "auto") {
            line.run.model.priorAuto = true;
            return "";
        }
        const std::optional<double> number = parseDecimalNumber(value);
        if (!number || *number < 0.0) {
            return "the option '" + name + "' needs 'auto' or a number of 0 or more, not '" + value
                + "'";
        }
        line.run.model.priorAuto = false;
        line.run.model.prior = *number;
        return "";
    }

    std::string readNumberAtLeastZero(const std::string& name, const std::string& value, double& into)
    {
        const std::optional<double> number = parseDecimalNumber(value);
        if (!number || *number < 0.0) {
            return "the option '" + name + "' needs a number of 0 or more, not '" + value + "'";
        }
        into = *number;
        return "";
    }

    std::string readFileName(const std::string& name, const std::string& value, std::string& into)
    {
        if (value.empty()) {
            return "the option '" + name + "' needs a name, not an empty one";
        }
        into = value;
        return "";
    }

    // The name of a file or a directory the run writes. "-" would be taken for the standard
    // output, which the run's own lines go to: it is refused rather than made a file of that
    // name ("./-" names one).
    std::string readOutputName(const std::string& name, const std::string& value, std::string& into)
    {
        if (value == "-") {
            return "the option '" + name
                + "' needs a name, not '-': the standard output is no output here ('./-' names a "
                  "file called '-')";
        }
        return readFileName(name, value, into);
    }

    // An option with a value: what it does with it, and what is wrong with the value if
    // anything is.
    struct ValueOption {
        const char* name;
        std::string (*take)(CommandLine& line, const std::string& name, const std::string& value);
    };

    const ValueOption VALUE_OPTIONS[] = {
        { "--start-elo",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                const std::optional<std::int32_t> number = parseWholeNumber(value);
                if (!number) {
                    return notAWholeNumber("the option '" + name + "'", value);
                }
                line.run.settings.startElo = *number;
                return std::string();
            } },
        { "--min-games",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                const std::optional<std::int32_t> number = parseWholeNumber(value);
                if (!number) {
                    return notAWholeNumber("the option '" + name + "'", value);
                }
                line.run.settings.minGames = *number;
                line.minGamesGiven = true;
                return std::string();
            } },
        { "--output-dir",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                return readOutputName(name, value, line.run.outputs.directory);
            } },
        { "--csv",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                return readOutputName(name, value, line.run.outputs.csvFile);
            } },
        { "--json",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                return readOutputName(name, value, line.run.outputs.jsonFile);
            } },
        { "--html",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                return readOutputName(name, value, line.run.outputs.htmlFile);
            } },
        { "--crosstable-limit",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.crosstableLimitGiven = true;
                return readWholeNumberFrom(name, value, 0, "a whole number of 0 or more",
                    "a whole number from 0 to 2147483647", line.run.crosstableLimit);
            } },
        { "--pairs",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                return readOutputName(name, value, line.run.outputs.pairsFile);
            } },
        { "--ml-list",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                return readOutputName(name, value, line.run.outputs.likelihoodFile);
            } },
        { "--los-matrix",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                return readOutputName(name, value, line.run.outputs.losMatrixFile);
            } },
        { "--error-matrix",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                return readOutputName(name, value, line.run.outputs.errorMatrixFile);
            } },
        { "--los-matrix-limit",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.losMatrixLimitGiven = true;
                return readWholeNumberFrom(name, value, 1, "a whole number of 1 or more",
                    "a whole number from 1 to 2147483647", line.run.losMatrixLimit);
            } },
        { "--white",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                return readAutoOrElo(name, value, line.run.model.whiteAdvantage);
            } },
        { "--draw",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                std::string problem = readAutoOrElo(name, value, line.run.model.drawElo);
                if (problem.empty() && line.run.model.drawElo && *line.run.model.drawElo < 0.0) {
                    problem = "the option '" + name + "' needs 'auto' or a number of 0 or more, not '"
                        + value + "'";
                }
                return problem;
            } },
        { "--draw-rate",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                const std::optional<double> percent = parseDecimalNumber(value);
                if (!percent || *percent <= 0.0 || *percent >= 100.0) {
                    return "the option '" + name + "' needs a percentage above 0 and below 100, not '"
                        + value + "'";
                }
                line.run.model.drawRate = *percent;
                return std::string();
            } },
        { "--model",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                if (value == "rao-kupper") {
                    line.run.model.model = OutcomeModel::RaoKupper;
                } else if (value == "logistic") {
                    line.run.model.model = OutcomeModel::Logistic;
                } else {
                    return "the option '" + name + "' needs 'rao-kupper' or 'logistic', not '"
                        + value + "'";
                }
                return std::string();
            } },
        { "--prior", readPrior },
        { "--prior-classic",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                line.run.model.priorForm = PriorForm::Classic;
                line.run.model.priorAuto = false;
                return readNumberAtLeastZero(name, value, line.run.model.prior);
            } },
        { "--scale",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                if (value == "equality") {
                    line.run.model.scaleAtEquality = true;
                    return std::string();
                }
                const std::optional<double> number = parseDecimalNumber(value);
                if (!number || !(*number > 0.0)) {
                    return "the option '" + name + "' needs 'equality' or a number above 0, not '"
                        + value + "'";
                }
                line.run.model.scale = *number;
                return std::string();
            } },
        { "--anchor",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                // A name may hold "=" itself: the rating follows the last one, and the
                // standard deviation of its prior a "/" after it.
                const std::size_t equals = value.rfind('=');
                const std::size_t slash
                    = equals == std::string::npos ? std::string::npos : value.find('/', equals);
                const std::optional<double> rating = equals == std::string::npos
                    ? std::nullopt
                    : parseDecimalNumber(value.substr(equals + 1,
                        slash == std::string::npos ? std::string::npos : slash - equals - 1));
                if (equals == std::string::npos || equals == 0 || !rating) {
                    return "the option '" + name + "' needs NAME=ELO, not '" + value + "'";
                }
                double deviation = 0.0;
                if (slash != std::string::npos) {
                    const std::optional<double> sd = parseDecimalNumber(value.substr(slash + 1));
                    if (!sd || !std::isfinite(*sd) || !(*sd > 0.0)) {
                        return "the option '" + name
                            + "' needs a standard deviation greater than 0 after the '/', not '"
                            + value.substr(slash + 1) + "'";
                    }
                    deviation = *sd;
                }
                line.run.model.anchors.push_back({ value.substr(0, equals), *rating, deviation });
                return std::string();
            } },
        { "--anchors",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                return readFileName(name, value, line.run.model.anchorsFile);
            } },
        { "--confidence",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                const std::optional<double> percent = parseDecimalNumber(value);
                if (!percent || *percent <= 0.0 || *percent >= 100.0) {
                    return "the option '" + name + "' needs a percentage above 0 and below 100, not '"
                        + value + "'";
                }
                line.run.model.confidencePercent = *percent;
                return std::string();
            } },
        { "--errors-from",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                if (value != "anchors" && value != "average") {
                    return "the option '" + name + "' needs 'anchors' or 'average', not '" + value
                        + "'";
                }
                line.run.model.errorsFromAverage = value == "average";
                return std::string();
            } },
        { "--simulations",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                std::int32_t simulations = 0;
                std::string problem
                    = readWholeNumberFrom(name, value, 0, "0 (none) or a whole number of 2 or more",
                        "0 (none) or a whole number from 2 to 2147483647", simulations);
                if (problem.empty() && simulations == 1) {
                    problem = "the option '" + name
                        + "' needs 0 (none) or a whole number of 2 or more, not '" + value + "'";
                }
                line.run.model.simulations = simulations;
                return problem;
            } },
        { "--seed",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                line.run.model.asked = true;
                if (value.empty() || value.size() > 20
                    || value.find_first_not_of("0123456789") != std::string::npos) {
                    return "the option '" + name + "' needs a whole number of 0 or more, not '"
                        + value + "'";
                }
                errno = 0;
                const unsigned long long seed = std::strtoull(value.c_str(), nullptr, 10);
                if (errno == ERANGE) {
                    return "the option '" + name + "' needs a whole number below 2^64, not '"
                        + value + "'";
                }
                line.run.model.seed = seed;
                return std::string();
            } },
        { "--threads",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                const std::optional<std::int32_t> number = parseWholeNumber(value);
                if (!number || *number < 1 || *number > MOST_THREADS) {
                    return "the option '" + name + "' needs a whole number from 1 to "
                        + std::to_string(MOST_THREADS) + ", not '" + value + "'";
                }
                line.run.threads = *number;
                return std::string();
            } },
        { "--poll",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                const std::optional<double> seconds = parseDecimalNumber(value);
                // Up to a day: a longer wait is no follow, and the milliseconds fit a wait.
                if (!seconds || *seconds <= 0.0 || *seconds > 86400.0) {
                    return "the option '" + name
                        + "' needs a number of seconds above 0 and up to 86400, not '" + value
                        + "'";
                }
                line.run.follow.pollSeconds = *seconds;
                line.pollGiven = true;
                return std::string();
            } },
        { "--aliases",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                return readFileName(name, value, line.run.filters.aliases);
            } },
        { "--include",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                return readFileName(name, value, line.run.filters.include);
            } },
        { "--exclude",
            [](CommandLine& line, const std::string& name, const std::string& value) {
                return readFileName(name, value, line.run.filters.exclude);
            } },
    };

    const ValueOption* valueOption(const std::string& name)
    {
        for (const ValueOption& option : VALUE_OPTIONS) {
            if (name == option.name) {
                return &option;
            }
        }
        return nullptr;
    }

} // namespace

std::string optionMeantBy(const std::string& word)
{
    const std::size_t dashes = std::min<std::size_t>(word.find_first_not_of('-'), word.size());
    const std::string bare = "--" + word.substr(dashes);
    if (bare == word) {
        return "";
    }
    for (const char* option : { "--help", "--version", "--tournament", "--follow" }) {
        if (bare == option) {
            return bare;
        }
    }
    return valueOption(bare) != nullptr ? bare : "";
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
    line.run.settings.mode = RunMode::RatingList;
    line.run.settings.startElo = DEFAULT_START_ELO;
    line.run.settings.minGames = 0;
    bool filesOnly = false;
    // Each option counts once: a second one would override the first without a word. Only
    // --anchor, one program each, is meant to be repeated.
    std::vector<std::string> given;
    const auto givenTwice = [&given](const std::string& name) {
        if (name == "--anchor") {
            return false;
        }
        if (std::find(given.begin(), given.end(), name) != given.end()) {
            return true;
        }
        given.push_back(name);
        return false;
    };
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (filesOnly || argument == "-" || argument.empty() || argument[0] != '-') {
            line.run.gameFiles.push_back(argument);
            continue;
        }
        if (argument == "--") {
            filesOnly = true;
            continue;
        }
        if (argument == "--tournament" || argument == "--follow") {
            if (givenTwice(argument)) {
                return wrong("the option '" + argument + "' is given twice");
            }
            if (argument == "--tournament") {
                line.run.settings.mode = RunMode::TournamentMode;
            } else {
                line.run.follow.on = true;
            }
            continue;
        }
        // The options with a value: "--name VALUE" or "--name=VALUE".
        std::string name = argument;
        std::optional<std::string> value;
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const ValueOption* option = valueOption(name);
        if (option == nullptr) {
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
        if (givenTwice(name)) {
            return wrong("the option '" + name + "' is given twice");
        }
        if (std::string problem = option->take(line, name, *value); !problem.empty()) {
            return wrong(std::move(problem));
        }
    }
    if (line.run.gameFiles.empty()) {
        return wrong("no game file given");
    }
    const auto wasGiven = [&given](const char* name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    if (wasGiven("--prior") && wasGiven("--prior-classic")) {
        return wrong("'--prior' and '--prior-classic' are two forms of the prior: give one");
    }
    if (wasGiven("--draw") && wasGiven("--draw-rate")) {
        return wrong("'--draw' and '--draw-rate' both set the draw parameter: give one");
    }
    if (wasGiven("--scale") && line.run.model.model == OutcomeModel::Logistic) {
        return wrong("'--scale' is for the Rao-Kupper model, not '--model logistic'");
    }
    if (line.minGamesGiven && line.run.settings.mode == RunMode::TournamentMode) {
        return wrong("'--min-games' is for the rating list; a tournament lists every program");
    }
    if (line.crosstableLimitGiven && line.run.outputs.htmlFile.empty()) {
        return wrong("'--crosstable-limit' is for the web page: give '--html FILE' too");
    }
    if (line.losMatrixLimitGiven && line.run.outputs.losMatrixFile.empty()
        && line.run.outputs.errorMatrixFile.empty()) {
        return wrong("'--los-matrix-limit' is for the LOS and error matrices: give '--los-matrix "
                     "FILE' or '--error-matrix FILE' too");
    }
    if (line.pollGiven && !line.run.follow.on) {
        return wrong("'--poll' is for '--follow', which follows a game file as it grows");
    }
    if (line.run.follow.on) {
        if (line.run.gameFiles.size() != 1) {
            return wrong("'--follow' follows one game file, not "
                + std::to_string(line.run.gameFiles.size()));
        }
        if (line.run.gameFiles[0] == "-") {
            return wrong("'--follow' follows a game file, not the standard input");
        }
    }
    return line;
}

} // namespace varnok
