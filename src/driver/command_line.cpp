/*
 * Turns the program's arguments into a CommandLine: a help or version request, a one-match
 * calculation from numbers, or a rating run with its options and game files. Options are looked up
 * in the option table, each is read with its value and recorded once, and the finished line is
 * then checked against combinations that are refused together. A refusal is a CommandLine whose
 * action is Wrong and whose problem says why, and the first refusal found ends the reading.
 * commandLineRefusals gathers the refusal patterns that the reading uses.
 */
#include "driver/command_line.h"

#include "driver/option_table.h"
#include "platform/console.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <optional>

namespace varnok {

const char* const VERSION = "Varnok Version 1.1c_32\n";

namespace {

    // The rating of the average program, when none is given.
    constexpr std::int32_t DEFAULT_START_ELO = 2000;

    // The refusals of the command line, "{}" standing for a word of it or a number.
    const char* const UNKNOWN_OPTION = "unknown option '{}'";
    const char* const UNKNOWN_OPTION_MEANT = "unknown option '{}', did you mean {}?";
    const char* const NEEDS_A_VALUE = "the option '{}' needs a value";
    const char* const GIVEN_TWICE = "the option '{}' is given twice";
    const char* const NO_GAME_FILE = "no game file given";

    const char* const MATCH_NEEDS_FOUR
        = "match needs four numbers: WINS DRAWS LOSSES OPPONENTS_ELO";
    const char* const MATCH_COUNT_RANGE
        = "match: {} must be a whole number from -2147483648 to 2147483647, not '{}'";
    const char* const MATCH_COUNT = "match: {} must be a whole number, not '{}'";
    const char* const MATCH_ELO = "match: OPPONENTS_ELO must be a number, not '{}'";
    const char* const PAIRS_NEED_FIVE = "match --pairs needs five numbers: LL LD DD WD WW";
    const char* const PAIRS_COUNT
        = "match --pairs: {} must be a whole number from 0 to 999999999999999, not '{}'";
    const char* const PAIRS_NONE = "match --pairs needs at least one pair";

    // `pattern` with each "{}" replaced by the next of `words` (a word left over is not used).
    std::string filled(std::string pattern, std::initializer_list<std::string> words)
    {
        // Searching on from the end of the inserted word keeps a "{}" inside that word, such as
        // one the user typed, from being filled in turn: filled("'{}' is {}", {"{}", "x"}) gives
        // "'{}' is x".
        std::size_t from = 0;
        for (const std::string& word : words) {
            const std::size_t at = pattern.find("{}", from);
            if (at == std::string::npos) {
                break;
            }
            pattern.replace(at, 2, word);
            from = at + word.size();
        }
        return pattern;
    }

    // The calculator's sentence, as a part of a line: no capital, no full stop.
    std::string asAPartOfALine(const char* sentence)
    {
        std::string words = sentence;
        // Only the first letter is lowered and one trailing full stop is dropped, so "Sentence
        // here." becomes "match: sentence here".
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
        if (words.back() == '.') {
            words.pop_back();
        }
        return "match: " + words;
    }

    // Digits with an optional sign: a whole number, if not necessarily one in range.
    bool isWrittenAsWholeNumber(const std::string& word)
    {
        // One leading sign is skipped only when the character after it is no sign, so "-12" and
        // "+7" pass while "--3", "+" and "" do not. The result only chooses which message a
        // refused count gets.
        const std::size_t digits = word.find_first_not_of("+-") == 1 ? 1 : 0;
        return word.size() > digits
            && word.find_first_not_of("0123456789", digits) == std::string::npos;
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
        // The arguments are "match", "--pairs" and the five counts, hence seven; the counts start
        // at index 2.
        if (arguments.size() != 7) {
            return wrong(PAIRS_NEED_FIVE);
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
                return wrong(filled(PAIRS_COUNT, { names[k], word }));
            }
            // strtoll reads a word of at most 15 digits with no sign, so the value fits.
            line.pentanomial.counts[k] = std::strtoll(word.c_str(), nullptr, 10);
            total += line.pentanomial.counts[k];
        }
        // A count of zero is allowed on its own, but five zeros describe no pair.
        if (total == 0) {
            return wrong(PAIRS_NONE);
        }
        return line;
    }

    CommandLine parseMatch(const std::vector<std::string>& arguments)
    {
        // The pairs form is told apart by its second word. Any other form must be "match WINS
        // DRAWS LOSSES OPPONENTS_ELO", five arguments in all.
        if (arguments.size() >= 2 && arguments[1] == "--pairs") {
            return parseMatchPairs(arguments);
        }
        if (arguments.size() != 5) {
            return wrong(MATCH_NEEDS_FOUR);
        }
        const char* const names[] = { "WINS", "DRAWS", "LOSSES" };
        std::int32_t counts[3] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string& word = arguments[k + 1];
            // When parseWholeNumber refuses a word, isWrittenAsWholeNumber chooses the message: a
            // word of digits such as "3000000000" gets the range message, and "2.5" gets the plain
            // one.
            const std::optional<std::int32_t> count = parseWholeNumber(word);
            if (!count) {
                return wrong(filled(isWrittenAsWholeNumber(word) ? MATCH_COUNT_RANGE : MATCH_COUNT,
                    { names[k], word }));
            }
            counts[k] = *count;
        }
        const std::optional<double> average = parseDecimalNumber(arguments[4]);
        if (!average) {
            return wrong(filled(MATCH_ELO, { arguments[4] }));
        }
        CommandLine line;
        line.action = CommandLine::Action::Match;
        line.match = MatchRecord { counts[0], counts[1], counts[2], *average };
        // matchProblem judges the record as a whole, after each number has been read. A null
        // pointer means nothing is wrong; otherwise its sentence is reshaped to begin with "match:
        // ".
        if (const char* problem = matchProblem(line.match)) {
            return wrong(asAPartOfALine(problem));
        }
        return line;
    }

    // --help or --version, wherever it is before "--": nothing else is read.
    std::optional<CommandLine> stopAskedFor(const std::vector<std::string>& arguments)
    {
        // Every argument before "--" is looked at before anything else is read, so "--help" after
        // a bad option, or after "match", still gives help. After "--", a word by that name is a
        // game file.
        for (const std::string& argument : arguments) {
            if (argument == "--") {
                break;
            }
            const OptionRow* row = optionRow(argument);
            if (row != nullptr && row->rule.kind == ValueKind::Stop) {
                CommandLine line;
                row->set(line, TakenValue {});
                return line;
            }
        }
        return std::nullopt;
    }

    // The options a rating run was given, in their order.
    using GivenOptions = std::vector<std::string>;

    bool wasGiven(const GivenOptions& given, const char* name)
    {
        return std::find(given.begin(), given.end(), name) != given.end();
    }

    // Options that do not go together, or that ask for another: what the command line as a
    // whole is refused for, in the order they are checked. "{}": the number of game files.
    struct Combination {
        const char* refusal;
        bool (*wrong)(const CommandLine& line, const GivenOptions& given);
    };

    // The first entry whose test holds gives the refusal. The one-file '--follow' test comes
    // before the standard-input test, so gameFiles[0] is read only when there is exactly one file;
    // parseRatingRun has already refused a run with no files.
    const Combination COMBINATIONS[] = {
        { "'--prior' and '--prior-classic' are two forms of the prior: give one",
            [](const CommandLine&, const GivenOptions& given) {
                return wasGiven(given, "--prior") && wasGiven(given, "--prior-classic");
            } },
        { "'--draw' and '--draw-rate' both set the draw parameter: give one",
            [](const CommandLine&, const GivenOptions& given) {
                return wasGiven(given, "--draw") && wasGiven(given, "--draw-rate");
            } },
        { "'--scale' is for the Rao-Kupper model, not '--model logistic'",
            [](const CommandLine& line, const GivenOptions& given) {
                return wasGiven(given, "--scale") && line.run.model.model == OutcomeModel::Logistic;
            } },
        { "'--min-games' is for the rating list; a tournament lists every program",
            [](const CommandLine& line, const GivenOptions& given) {
                return wasGiven(given, "--min-games")
                    && line.run.settings.mode == RunMode::TournamentMode;
            } },
        { "'--crosstable-limit' is for the web page: give '--html FILE' too",
            [](const CommandLine&, const GivenOptions& given) {
                return wasGiven(given, "--crosstable-limit") && !wasGiven(given, "--html");
            } },
        { "'--los-matrix-limit' is for the LOS and error matrices: give '--los-matrix FILE' or "
          "'--error-matrix FILE' too",
            [](const CommandLine&, const GivenOptions& given) {
                return wasGiven(given, "--los-matrix-limit") && !wasGiven(given, "--los-matrix")
                    && !wasGiven(given, "--error-matrix");
            } },
        { "'--poll' is for '--follow', which follows a game file as it grows",
            [](const CommandLine&, const GivenOptions& given) {
                return wasGiven(given, "--poll") && !wasGiven(given, "--follow");
            } },
        { "'--follow' follows one game file, not {}",
            [](const CommandLine& line, const GivenOptions&) {
                return line.run.follow.on && line.run.gameFiles.size() != 1;
            } },
        { "'--follow' follows a game file, not the standard input",
            [](const CommandLine& line, const GivenOptions&) {
                return line.run.follow.on && line.run.gameFiles[0] == "-";
            } },
    };

    // A rating run's command line as it is read, argument by argument.
    struct Reading {
        CommandLine line;
        GivenOptions given;
        bool filesOnly = false; // after "--"
    };

    // Each option counts once: a second one would override the first without a word. Only a
    // repeatable one (--anchor, one program each) is meant to be repeated.
    std::string notedOnce(Reading& reading, const OptionRow& row)
    {
        // A repeatable option is still recorded, so the combination checks can see it.
        if (!row.repeatable && wasGiven(reading.given, row.name)) {
            return filled(GIVEN_TWICE, { row.name });
        }
        reading.given.push_back(row.name);
        return "";
    }

    // Reads `arguments[k]`, and its value if it is the next one (k then moves past it). Empty,
    // or what is wrong.
    std::string readArgument(
        Reading& reading, const std::vector<std::string>& arguments, std::size_t& k)
    {
        const std::string& argument = arguments[k];
        // A word is a game file when it follows "--", is "-", is empty, or does not begin with a
        // dash; every other word is read as an option.
        if (reading.filesOnly || argument == "-" || argument.empty() || argument[0] != '-') {
            reading.line.run.gameFiles.push_back(argument);
            return "";
        }
        const OptionRow* row = optionRow(argument);
        // From here on every word is a game file, a second "--" included, and "--" is not recorded
        // among the options given.
        if (row != nullptr && row->rule.kind == ValueKind::EndOfOptions) {
            reading.filesOnly = true;
            return "";
        }
        // A flag is matched on the whole argument, so a flag written with "=VALUE" goes on to the
        // lookup of options that take a value.
        if (row != nullptr && row->rule.kind == ValueKind::None) {
            std::string problem = notedOnce(reading, *row);
            if (problem.empty()) {
                row->set(reading.line, TakenValue {});
            }
            return problem;
        }
        // The options with a value: "--name VALUE" or "--name=VALUE".
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        }
        row = optionRow(name);
        // A name that is unknown, or whose row has a null `value`, is refused. optionMeantBy may
        // suggest the option that a word with the wrong number of dashes stands for.
        if (row == nullptr || row->value == nullptr) {
            const std::string meant = optionMeantBy(argument);
            return meant.empty() ? filled(UNKNOWN_OPTION, { argument })
                                 : filled(UNKNOWN_OPTION_MEANT, { argument, meant });
        }
        // A value not given with '=' is the next argument, whatever it looks like: "--min-games
        // -5" takes "-5". Only a missing next argument is refused.
        if (!value) {
            if (k + 1 == arguments.size()) {
                return filled(NEEDS_A_VALUE, { name });
            }
            value = arguments[++k];
        }
        // The option is recorded after its value is found and before the value is checked, so a
        // repeated option is refused as given twice even when its second value is also wrong.
        if (std::string problem = notedOnce(reading, *row); !problem.empty()) {
            return problem;
        }
        reading.line.run.model.asked = reading.line.run.model.asked || row->asksForTheModel;
        TakenValue taken;
        std::string problem = takeValue(*row, *value, taken);
        if (problem.empty()) {
            row->set(reading.line, taken);
        }
        return problem;
    }

    CommandLine parseRatingRun(const std::vector<std::string>& arguments)
    {
        Reading reading;
        CommandLine& line = reading.line;
        // The defaults are set before the arguments are read, so that the options can override
        // them.
        line.action = CommandLine::Action::Rate;
        line.run.settings.mode = RunMode::RatingList;
        line.run.settings.startElo = DEFAULT_START_ELO;
        line.run.settings.minGames = 0;
        for (std::size_t k = 0; k < arguments.size(); ++k) {
            // readArgument may move k past a value it took; the first problem ends the reading.
            if (std::string problem = readArgument(reading, arguments, k); !problem.empty()) {
                return wrong(std::move(problem));
            }
        }
        if (line.run.gameFiles.empty()) {
            return wrong(NO_GAME_FILE);
        }
        for (const Combination& combination : COMBINATIONS) {
            if (combination.wrong(line, reading.given)) {
                // Every refusal is filled with the number of game files. Refusals without "{}"
                // stay as they are, and only the '--follow' one shows the number, as in "not 3".
                return wrong(
                    filled(combination.refusal, { std::to_string(line.run.gameFiles.size()) }));
            }
        }
        return line;
    }

} // namespace

const std::string& usage()
{
    // Built from the option table on the first call only. A function-local static is initialised
    // once, even when several threads call, and the returned reference stays valid.
    static const std::string text = usageOfRows(optionRows());
    return text;
}

std::string optionMeantBy(const std::string& word)
{
    // With an empty word or one of dashes only, find gives npos, and min keeps substr in range.
    // "-scale" and "---scale" both give "--scale", while "--scale" itself gives "" because bare
    // equals the word.
    const std::size_t dashes = std::min<std::size_t>(word.find_first_not_of('-'), word.size());
    const std::string bare = "--" + word.substr(dashes);
    if (bare == word) {
        return "";
    }
    const OptionRow* row = optionRow(bare);
    // The "--" row is left out, since a word of dashes only, such as "-" or "----", becomes "--".
    return row != nullptr && row->rule.kind != ValueKind::EndOfOptions ? bare : "";
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        return CommandLine {};
    }
    // Help or version wins over everything, then "match" as the first word; anything else is a
    // rating run.
    if (std::optional<CommandLine> stop = stopAskedFor(arguments)) {
        return *stop;
    }
    if (arguments[0] == "match") {
        return parseMatch(arguments);
    }
    return parseRatingRun(arguments);
}

std::vector<std::string> commandLineRefusals()
{
    // The patterns are collected as written, with "{}" unfilled: the fixed ones, each named
    // option's value refusals, the combinations, the match ones, and matchProblem's sentences.
    std::vector<std::string> refusals
        = { UNKNOWN_OPTION, UNKNOWN_OPTION_MEANT, NEEDS_A_VALUE, GIVEN_TWICE, NO_GAME_FILE };
    for (const OptionRow& row : optionRows()) {
        if (row.name != nullptr) {
            const std::vector<std::string> ofValue = refusalsOfValue(row);
            refusals.insert(refusals.end(), ofValue.begin(), ofValue.end());
        }
    }
    for (const Combination& combination : COMBINATIONS) {
        refusals.push_back(combination.refusal);
    }
    for (const char* refusal : { MATCH_NEEDS_FOUR, MATCH_COUNT_RANGE, MATCH_COUNT, MATCH_ELO,
             PAIRS_NEED_FIVE, PAIRS_COUNT, PAIRS_NONE }) {
        refusals.push_back(refusal);
    }
    for (const MatchRecord& record :
        { MatchRecord { 0, 0, 0, 0.0 }, MatchRecord { INT32_MAX, 1, 0, 0.0 } }) {
        refusals.push_back(asAPartOfALine(matchProblem(record)));
    }
    return refusals;
}

} // namespace varnok
