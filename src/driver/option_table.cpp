/*
 * Holds the table of the command line's options and its text rows, and the code that reads the
 * table. Each row carries an option's name, placeholder, value rule, help and a lambda that writes
 * a taken value into a CommandLine; rows without a name are plain usage text. optionRow finds a
 * row by name or alias, takeValue checks a word against the row's rule and fills a TakenValue,
 * returning an empty string when taken and a refusal sentence otherwise, and usageOfRows lays out
 * the help. refusalsOfValue lists the refusals a row's value can give, with "{}" in place of the
 * word, built from the same wording helpers as takeValue.
 */
#include "driver/option_table.h"

#include "platform/console.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace varnok {

namespace {

    // The usage: its text rows, and each option with its placeholder in the column of the names
    // and its help beside it (below it, where the two do not fit).
    const OptionRow ROWS[] = {
        { .help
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
              "\n" },
        { .name = "--tournament",
            .rule = flag(),
            .help = "list by score and check the tournament (the dialogue's 2),\n"
                    "instead of the rating list (its 1)",
            .set = [](CommandLine& line,
                       const TakenValue&) { line.run.settings.mode = RunMode::TournamentMode; } },
        { .name = "--start-elo",
            .value = "N",
            .rule = wholeNumber(),
            .help = "the rating of the average program (default 2000)",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.settings.startElo = value.whole; } },
        { .name = "--min-games",
            .value = "N",
            .rule = wholeNumber(),
            .help = "the least games to be listed in the rating list (default 0)",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.settings.minGames = value.whole; } },
        { .name = "--output-dir",
            .value = "DIR",
            .rule = outputName(),
            .help = "write the four reports into DIR (made if need be)",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.outputs.directory = value.text; } },
        { .name = "--csv",
            .value = "FILE",
            .rule = outputName(),
            .help = "also write the rating list as CSV into FILE",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.outputs.csvFile = value.text; } },
        { .name = "--json",
            .value = "FILE",
            .rule = outputName(),
            .help = "also write the rating list and every program's opponents as\n"
                    "JSON into FILE",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.outputs.jsonFile = value.text; } },
        { .name = "--html",
            .value = "FILE",
            .rule = outputName(),
            .help = "also write the rating list as one web page into FILE, with\n"
                    "charts, crosstables and every program's opponents",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.outputs.htmlFile = value.text; } },
        { .name = "--crosstable-limit",
            .value = "N",
            .rule = wholeNumber(0),
            .help = "the most listed programs of a cluster that the page shows\n"
                    "in a crosstable (default 40)",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.crosstableLimit = value.whole; } },
        { .name = "--follow",
            .rule = flag(),
            .help = "after the run, follow FILE as games are appended to it: read\n"
                    "each game once it is complete, rate again and replace the\n"
                    "outputs, a line per update, until Ctrl-C or SIGTERM",
            .set = [](CommandLine& line, const TakenValue&) { line.run.follow.on = true; } },
        { .name = "--poll",
            .value = "SECONDS",
            // Up to a day: a longer wait is no follow, and the milliseconds fit a wait.
            .rule = number("a number of seconds", above(0), upTo(86400)),
            .help = "how often --follow looks at the file (default 1); on Linux\n"
                    "a change wakes it at once besides",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.follow.pollSeconds = value.number; } },
        { .name = "--pairs",
            .value = "FILE",
            .rule = outputName(),
            .help = "also write the game pairs (two games of an opening, colours\n"
                    "reversed) and their figures as CSV into FILE; the JSON export\n"
                    "then has them too",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.outputs.pairsFile = value.text; } },
        { .name = "--",
            .rule = { .kind = ValueKind::EndOfOptions },
            .help = "every argument after it is a FILE" },
        { .help = "\n"
                  "The likelihood model: ratings, White's advantage and the draws fitted to every "
                  "game\n"
                  "by its colours (each of these options asks for it; CSV and JSON then carry it "
                  "too):\n" },
        { .name = "--ml-list",
            .value = "FILE",
            .rule = outputName(),
            .help = "write the maximum-likelihood rating list into FILE",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.outputs.likelihoodFile = value.text; },
            .asksForTheModel = true },
        { .name = "--los-matrix",
            .value = "FILE",
            .rule = outputName(),
            .help = "write the LOS of every listed program over every other as CSV\n"
                    "(N programs: N x N cells, about 20 bytes each)",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.outputs.losMatrixFile = value.text; },
            .asksForTheModel = true },
        { .name = "--error-matrix",
            .value = "FILE",
            .rule = outputName(),
            .help = "write the error of the difference of every two listed\n"
                    "programs of a cluster as CSV, laid out as the LOS matrix",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.outputs.errorMatrixFile = value.text; },
            .asksForTheModel = true },
        { .name = "--los-matrix-limit",
            .value = "N",
            .rule = wholeNumber(1),
            .help = "the most listed programs the LOS and error matrices take\n"
                    "(default 4000: some 310 MB); a run that lists more is refused",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.losMatrixLimit = value.whole; } },
        { .name = "--model",
            .value = "rao-kupper|logistic",
            .rule = choice(),
            .help = "how a game's outcome depends on the ratings: Rao-Kupper\n"
                    "(default), or White's expected score by the Elo formula",
            .set =
                [](CommandLine& line, const TakenValue& value) {
                    // value.choice is the index of the typed word among the placeholder's words,
                    // split at '|': "rao-kupper" is 0, "logistic" 1.
                    line.run.model.model
                        = value.choice == 0 ? OutcomeModel::RaoKupper : OutcomeModel::Logistic;
                },
            .asksForTheModel = true },
        { .name = "--white",
            .value = "auto|ELO",
            .rule = wordOrNumber("auto"),
            .help = "White's advantage, estimated from the games or fixed (default\n"
                    "auto)",
            .set =
                [](CommandLine& line, const TakenValue& value) {
                    // takeNumber sets isWord only when the text equals "auto"; an empty optional
                    // stands for it, any other number is kept as the fixed advantage.
                    line.run.model.whiteAdvantage
                        = value.isWord ? std::nullopt : std::optional<double>(value.number);
                },
            .asksForTheModel = true },
        { .name = "--draw",
            .value = "auto|ELO",
            .rule = { .kind = ValueKind::Number,
                .low = from(0),
                .word = "auto",
                .boundsNamedWhenOut = true },
            .help = "the draw parameter, estimated or fixed at 0 or more (default\n"
                    "auto)",
            .set =
                [](CommandLine& line, const TakenValue& value) {
                    // This rule sets boundsNamedWhenOut, so a word that is no number is refused
                    // without the bound, and only a number below 0 has "of 0 or more" named.
                    line.run.model.drawElo
                        = value.isWord ? std::nullopt : std::optional<double>(value.number);
                },
            .asksForTheModel = true },
        { .name = "--draw-rate",
            .value = "P",
            .rule = number("a percentage", above(0), below(100)),
            .help = "the draw parameter fixed by the share of draws between two\n"
                    "equal programs, in percent (above 0, below 100)",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.model.drawRate = value.number; },
            .asksForTheModel = true },
        { .name = "--prior",
            .value = "auto|N",
            .rule = wordOrNumber("auto", from(0)),
            .help = "N virtual draws a program on average, each relative to a draw\n"
                    "between equal programs; auto (default): N of greatest\n"
                    "evidence; 0: none",
            .set =
                [](CommandLine& line, const TakenValue& value) {
                    // With "auto" the earlier prior is left as it is; only priorAuto records the
                    // choice.
                    line.run.model.priorAuto = value.isWord;
                    if (!value.isWord) {
                        line.run.model.prior = value.number;
                    }
                },
            .asksForTheModel = true },
        { .name = "--prior-classic",
            .value = "P",
            .rule = number("a number", from(0)),
            .help = "the prior of earlier versions instead: P virtual draws given\n"
                    "by each program, counted as draws",
            .set =
                [](CommandLine& line, const TakenValue& value) {
                    // The classic form also clears priorAuto, so its count is the prior used
                    // rather than one chosen automatically.
                    line.run.model.priorForm = PriorForm::Classic;
                    line.run.model.priorAuto = false;
                    line.run.model.prior = value.number;
                },
            .asksForTheModel = true },
        { .name = "--scale",
            .value = "1|equality|S",
            .rule = wordOrNumber("equality", above(0)),
            .help = "the Rao-Kupper rating differences times S (default 1), or\n"
                    "times the slope of the expected score at equality",
            .set =
                [](CommandLine& line, const TakenValue& value) {
                    // "equality" only sets the flag and leaves scale untouched; a number sets
                    // scale and leaves the flag as it was, so "1" in the placeholder is just a
                    // number.
                    if (value.isWord) {
                        line.run.model.scaleAtEquality = true;
                    } else {
                        line.run.model.scale = value.number;
                    }
                },
            .asksForTheModel = true },
        { .name = "--anchor",
            .value = "NAME=ELO",
            .rule = nameAndNumber(),
            .help = "fix the rating of NAME; its cluster fits around it\n"
                    "(repeatable); NAME=ELO/SD frees it with a normal prior of\n"
                    "that standard deviation",
            .set =
                [](CommandLine& line, const TakenValue& value) {
                    // takeNameAndNumber leaves deviation at 0 when no "/" follows the number;
                    // "A=B=2800/50" gives the name "A=B", 2800 and 50.
                    line.run.model.anchors.push_back({ value.name, value.number, value.deviation });
                },
            .asksForTheModel = true,
            .repeatable = true },
        { .name = "--anchors",
            .value = "FILE",
            .rule = inputName(),
            .help = "anchors from FILE, CSV rows \"name\",rating[,sd]",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.model.anchorsFile = value.text; },
            .asksForTheModel = true },
        { .name = "--confidence",
            .value = "P",
            .rule = number("a percentage", above(0), below(100)),
            .help = "of the error bars and the LOS, in percent (default 95)",
            .set
            = [](CommandLine& line,
                  const TakenValue& value) { line.run.model.confidencePercent = value.number; },
            .asksForTheModel = true },
        { .name = "--errors-from",
            .value = "anchors|average",
            .rule = choice(),
            .help = "in a cluster with anchors, the errors relative to the anchors\n"
                    "(default) or to the cluster's average rating",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.model.errorsFromAverage = value.choice == 1; },
            .asksForTheModel = true },
        { .name = "--simulations",
            .value = "N",
            .rule = noneOrWholeNumberFrom(2),
            .help = "error bars from N simulated databases instead of the curvature\n"
                    "of the likelihood",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.model.simulations = value.whole; },
            .asksForTheModel = true },
        { .name = "--seed",
            .value = "N",
            .rule = wideWholeNumber(),
            .help = "of the simulations (default 1)",
            .set
            = [](CommandLine& line, const TakenValue& value) { line.run.model.seed = value.wide; },
            .asksForTheModel = true },
        { .help = "\n"
                  "Filters, applied to the games before anything is counted, so they act on every\n"
                  "report and export of the run:\n" },
        { .name = "--aliases",
            .value = "FILE",
            .rule = inputName(),
            .help = "CSV rows: the name to use, then its other names",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.filters.aliases = value.text; } },
        { .name = "--include",
            .value = "FILE",
            .rule = inputName(),
            .help = "only the games between programs named in FILE, one a line",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.filters.include = value.text; } },
        { .name = "--exclude",
            .value = "FILE",
            .rule = inputName(),
            .help = "no game of a program named in FILE, one a line",
            .set = [](CommandLine& line,
                       const TakenValue& value) { line.run.filters.exclude = value.text; } },
        { .help = "\n" },
        { .name = "--threads",
            .value = "N",
            .rule = wholeNumber(1, MOST_THREADS),
            .help = "share the work among N threads (default: the environment\n"
                    "variable VARNOK_THREADS, or else one per processor; 1: no\n"
                    "thread besides the run's own); the reports are the same",
            .set
            = [](CommandLine& line, const TakenValue& value) { line.run.threads = value.whole; } },
        { .name = "--help",
            .rule = { .kind = ValueKind::Stop },
            .help = "show this and end",
            .set
            = [](CommandLine& line, const TakenValue&) { line.action = CommandLine::Action::Help; },
            .alias = "-h" },
        { .name = "--version",
            .rule = { .kind = ValueKind::Stop },
            .help = "show the version and end",
            .set = [](CommandLine& line,
                       const TakenValue&) { line.action = CommandLine::Action::Version; } },
        { .help
            = "\n"
              "Each option is given once; only --anchor may be repeated. An output's FILE or DIR\n"
              "is never \"-\", as the run's own lines go to the standard output (\"./-\" names a\n"
              "file so called; where the system has /dev/stdout, an export named so follows\n"
              "the run's lines there).\n"
              "\n"
              "Exit status: 0 done; 1 a game file, a file of the options, a report or the console\n"
              "failed; 2 a wrong command line.\n" },
    };

    // Where the help of an option begins on its line, after two spaces of indent and its name
    // and placeholder with two spaces at least after them.
    constexpr std::size_t HELP_COLUMN = 21;

    // Digits with an optional sign: a whole number, if not necessarily one in range.
    bool isWrittenAsWholeNumber(const std::string& word)
    {
        // One leading sign is skipped only when the second character is no sign: "-12" gives 1,
        // "12" gives 0, and "--5" gives 0, so its first '-' fails the digit test below.
        const std::size_t digits = word.find_first_not_of("+-") == 1 ? 1 : 0;
        // At least one digit must follow the sign, so "", "-" and "+" are false.
        return word.size() > digits
            && word.find_first_not_of("0123456789", digits) == std::string::npos;
    }

    // Builds the common sentence, such as "the option '--model' needs 'rao-kupper' or 'logistic',
    // not 'x'".
    std::string refusal(const OptionRow& row, const std::string& needs, const std::string& value)
    {
        return "the option '" + std::string(row.name) + "' needs " + needs + ", not '" + value
            + "'";
    }

    // Bounds are written as whole numbers: the cast drops any fraction of the bound.
    std::string wholeText(double at)
    {
        return std::to_string(static_cast<long long>(at));
    }

    // What a WholeNumber needs, as its refusal says: of a word that is no number or out of the
    // range (`beyond32Bits` false), or of a whole number too large for 32 bits on a side the
    // row leaves open, the range in full.
    std::string wholeNumberNeeds(const ValueRule& rule, bool beyond32Bits)
    {
        // Example: lowest 0 and highest INT32_MAX give "a whole number of 0 or more", or, for a
        // value beyond 32 bits, "a whole number from 0 to 2147483647".
        const std::string lowest = std::to_string(rule.lowest);
        const std::string highest = std::to_string(rule.highest);
        // A high bound below INT32_MAX is always named in full; an open top is named only when the
        // typed number overflowed and the bottom is closed.
        if (rule.highest != INT32_MAX || (beyond32Bits && rule.lowest != INT32_MIN)) {
            return std::string(rule.noneOrAbove ? "0 (none) or " : "") + "a whole number from "
                + lowest + " to " + highest;
        }
        // Unbounded on both sides: the plain noun, unless the number overflowed, when the full
        // 32-bit range says why it failed.
        if (rule.lowest == INT32_MIN) {
            return beyond32Bits ? "a whole number from " + lowest + " to " + highest
                                : "a whole number";
        }
        // Only a low bound matters here; noneOrAbove rules name 0 as the value for none.
        return std::string(rule.noneOrAbove ? "0 (none) or " : "") + "a whole number of " + lowest
            + " or more";
    }

    // What a Number needs, as its refusal says ("'auto' or a number of 0 or more").
    std::string numberNeeds(const ValueRule& rule, bool withBounds)
    {
        // The accepted word, such as "auto", comes first, then the rule's noun.
        std::string needs = rule.word ? "'" + std::string(rule.word) + "' or " : "";
        needs += rule.noun;
        if (!withBounds) {
            return needs;
        }
        // An included low bound reads "of 0 or more", an excluded one "above 0".
        if (rule.low.given) {
            needs += rule.low.included ? " of " + wholeText(rule.low.at) + " or more"
                                       : " above " + wholeText(rule.low.at);
        }
        // Both bounds: low at 0 excluded and high at 86400 included give the noun, then " above 0
        // and up to 86400".
        if (rule.high.given) {
            needs += rule.low.given ? " and" : "";
            needs += (rule.high.included ? " up to " : " below ") + wholeText(rule.high.at);
        }
        return needs;
    }

    // An absent bound always passes. A NaN fails any given bound, as every comparison with it is
    // false.
    bool withinBounds(const ValueRule& rule, double number)
    {
        const bool aboveLow
            = !rule.low.given || (rule.low.included ? number >= rule.low.at : number > rule.low.at);
        const bool belowHigh = !rule.high.given
            || (rule.high.included ? number <= rule.high.at : number < rule.high.at);
        return aboveLow && belowHigh;
    }

    // The words of a Choice, from its placeholder.
    std::vector<std::string> choiceWords(const OptionRow& row)
    {
        // Splits the placeholder at each '|'; a Choice row must have a placeholder, as it is read
        // here.
        std::vector<std::string> words;
        const std::string value = row.value;
        for (std::size_t start = 0;;) {
            const std::size_t bar = value.find('|', start);
            // On the last word bar is npos, so bar - start is huge and substr takes the rest of
            // the string.
            words.push_back(value.substr(start, bar - start));
            if (bar == std::string::npos) {
                return words;
            }
            start = bar + 1;
        }
    }

    // Joins the words as "'a', 'b' or 'c'"; two words give "'rao-kupper' or 'logistic'".
    std::string choiceNeeds(const OptionRow& row)
    {
        const std::vector<std::string> words = choiceWords(row);
        std::string needs;
        for (std::size_t k = 0; k < words.size(); ++k) {
            needs += k == 0 ? "" : k + 1 == words.size() ? " or " : ", ";
            needs += "'" + words[k] + "'";
        }
        return needs;
    }

    // Both are appended to "the option 'NAME' needs " without the quoted value that refusal adds.
    const char* const EMPTY_NAME = "a name, not an empty one";
    const char* const STANDARD_OUTPUT_NAME = "a name, not '-': the standard output is no output "
                                             "here ('./-' names a file called '-')";

    // Accepts a number inside [lowest, highest], or 0 where noneOrAbove allows it; with lowest 2,
    // "0" is taken and "1" refused.
    std::string takeWholeNumber(const OptionRow& row, const std::string& text, TakenValue& into)
    {
        const ValueRule& rule = row.rule;
        const std::optional<std::int32_t> number = parseWholeNumber(text);
        if (number
            && ((*number >= rule.lowest && *number <= rule.highest)
                || (rule.noneOrAbove && *number == 0))) {
            into.whole = *number;
            return "";
        }
        // The parse failed although the text is written as a whole number, taken as a number too
        // large for 32 bits; a negative one counts only where the row is open below, so on a row
        // from 0 "-99999999999" gets the plain wording.
        const bool beyond32Bits = !number && isWrittenAsWholeNumber(text)
            && (text[0] != '-' || rule.lowest == INT32_MIN);
        return refusal(row, wholeNumberNeeds(rule, beyond32Bits), text);
    }

    // Digits only, no sign: 2^64 - 1 has 20 digits, so a longer text is refused before parsing,
    // and a 20-digit text above it makes strtoull report ERANGE.
    std::string takeWideWholeNumber(const OptionRow& row, const std::string& text, TakenValue& into)
    {
        if (text.empty() || text.size() > 20
            || text.find_first_not_of("0123456789") != std::string::npos) {
            return refusal(row, "a whole number of 0 or more", text);
        }
        // errno is cleared first, since strtoull only sets it on overflow and an earlier value
        // would read as a range error.
        errno = 0;
        const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == ERANGE) {
            return refusal(row, "a whole number below 2^64", text);
        }
        into.wide = number;
        return "";
    }

    // The accepted word is checked before parsing, so "auto" never reaches the number parser.
    std::string takeNumber(const OptionRow& row, const std::string& text, TakenValue& into)
    {
        const ValueRule& rule = row.rule;
        if (rule.word != nullptr && text == rule.word) {
            into.isWord = true;
            return "";
        }
        const std::optional<double> number = parseDecimalNumber(text);
        if (!number || !withinBounds(rule, *number)) {
            // Bounds are named when the number parsed but fell outside them, or always when the
            // rule does not ask to name them only then.
            return refusal(row, numberNeeds(rule, number || !rule.boundsNamedWhenOut), text);
        }
        into.number = *number;
        return "";
    }

    // What the standard deviation of an anchor's prior must be.
    constexpr const char* DEVIATION_NEEDS = "a standard deviation greater than 0 after the '/'";

    // Trace of "A=B=2800/50": the last '=' is at 3, the '/' searched from there is at 8, the
    // number is substr(4, 4) "2800" and the deviation "50"; a '/' inside the name is ignored.
    std::string takeNameAndNumber(const OptionRow& row, const std::string& text, TakenValue& into)
    {
        // A name may hold "=" itself: the number follows the last one, and the standard
        // deviation of an anchor's prior a "/" after it.
        const std::size_t equals = text.rfind('=');
        const std::size_t slash
            = equals == std::string::npos ? std::string::npos : text.find('/', equals);
        const std::optional<double> number = equals == std::string::npos
            ? std::nullopt
            : parseDecimalNumber(text.substr(equals + 1,
                  slash == std::string::npos ? std::string::npos : slash - equals - 1));
        // No '=', an empty name ("=2800") or a bad number gives the refusal whose need is the
        // placeholder itself, "NAME=ELO".
        if (equals == std::string::npos || equals == 0 || !number) {
            return refusal(row, row.value, text);
        }
        // Reset so a value without "/" never carries a deviation left in the TakenValue.
        into.deviation = 0.0;
        if (slash != std::string::npos) {
            const std::optional<double> deviation = parseDecimalNumber(text.substr(slash + 1));
            // !(x > 0.0) also refuses NaN, and isfinite refuses infinity, so only a positive
            // finite deviation passes.
            if (!deviation || !std::isfinite(*deviation) || !(*deviation > 0.0)) {
                return refusal(row, DEVIATION_NEEDS, text.substr(slash + 1));
            }
            into.deviation = *deviation;
        }
        into.name = text.substr(0, equals);
        into.number = *number;
        return "";
    }

} // namespace

// A span over the static table, valid for the whole program.
std::span<const OptionRow> optionRows()
{
    return ROWS;
}

// Linear search in table order; text rows, with no name, are skipped, and "-h" finds --help
// through its alias.
const OptionRow* optionRow(const std::string& name)
{
    for (const OptionRow& row : ROWS) {
        if (row.name != nullptr && (name == row.name || (row.alias && name == row.alias))) {
            return &row;
        }
    }
    return nullptr;
}

// Text rows are copied as they stand; each option gets a line of two spaces, name and placeholder,
// with its help starting at HELP_COLUMN.
std::string usageOfRows(std::span<const OptionRow> rows)
{
    std::string usage;
    for (const OptionRow& row : rows) {
        if (row.name == nullptr) {
            usage += row.help;
            continue;
        }
        std::string line = "  " + std::string(row.name);
        if (row.value != nullptr) {
            line += " " + std::string(row.value);
        }
        const std::string indent(HELP_COLUMN, ' ');
        // "  --seed N" is 10 characters, so it is padded to 21; "  --model rao-kupper|logistic" is
        // too long and its help starts on the next line at the indent.
        line = line.size() + 2 <= HELP_COLUMN ? line + indent.substr(line.size())
                                              : line + "\n" + indent;
        // Each '\n' in the help starts a new usage line indented to HELP_COLUMN, and the last
        // piece ends at the terminating zero.
        for (const char* help = row.help;;) {
            const char* end = help;
            while (*end != '\0' && *end != '\n') {
                ++end;
            }
            usage += line + std::string(help, end) + "\n";
            if (*end == '\0') {
                break;
            }
            help = end + 1;
            line = indent;
        }
    }
    return usage;
}

// The raw text is stored for every kind first, which is all name rules take; an empty return means
// the value was taken.
std::string takeValue(const OptionRow& row, const std::string& text, TakenValue& into)
{
    into.text = text;
    switch (row.rule.kind) {
    case ValueKind::WholeNumber:
        return takeWholeNumber(row, text, into);
    case ValueKind::WideWholeNumber:
        return takeWideWholeNumber(row, text, into);
    case ValueKind::Number:
        return takeNumber(row, text, into);
    case ValueKind::Choice: {
        const std::vector<std::string> words = choiceWords(row);
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (text == words[k]) {
                into.choice = k;
                return "";
            }
        }
        return refusal(row, choiceNeeds(row), text);
    }
    case ValueKind::NameAndNumber:
        return takeNameAndNumber(row, text, into);
    // An output name is checked for "-" and then, falling through, for emptiness as an input name
    // is.
    case ValueKind::OutputName:
        // "-" would be taken for the standard output, which the run's own lines go to: it is
        // refused rather than made a file of that name ("./-" names one).
        if (text == "-") {
            return "the option '" + std::string(row.name) + "' needs " + STANDARD_OUTPUT_NAME;
        }
        [[fallthrough]];
    case ValueKind::InputName:
        if (text.empty()) {
            return "the option '" + std::string(row.name) + "' needs " + EMPTY_NAME;
        }
        return "";
    // These kinds take no value, so there is nothing to check.
    case ValueKind::None:
    case ValueKind::Stop:
    case ValueKind::EndOfOptions:
        break;
    }
    return "";
}

// Each refusal is built with "{}" as the value, through the same helpers takeValue uses, so the
// wording matches.
std::vector<std::string> refusalsOfValue(const OptionRow& row)
{
    const ValueRule& rule = row.rule;
    const std::string option = "the option '" + std::string(row.name) + "' needs ";
    std::vector<std::string> refusals;
    // A refusal equal to the one just added is dropped: a row with a high bound below INT32_MAX
    // gives the same full range for both calls below.
    const auto add = [&](const std::string& needs) {
        const std::string text = refusal(row, needs, "{}");
        if (refusals.empty() || refusals.back() != text) {
            refusals.push_back(text);
        }
    };
    switch (rule.kind) {
    case ValueKind::WholeNumber:
        add(wholeNumberNeeds(rule, false));
        add(wholeNumberNeeds(rule, true));
        break;
    case ValueKind::WideWholeNumber:
        add("a whole number of 0 or more");
        add("a whole number below 2^64");
        break;
    case ValueKind::Number:
        add(numberNeeds(rule, true));
        if (rule.boundsNamedWhenOut) {
            add(numberNeeds(rule, false));
        }
        break;
    case ValueKind::Choice:
        add(choiceNeeds(row));
        break;
    case ValueKind::NameAndNumber:
        add(row.value);
        add(DEVIATION_NEEDS);
        break;
    case ValueKind::OutputName:
        // Name refusals quote no value, so they are built without refusal; an output row lists
        // both, an input row only the empty one.
        refusals.push_back(option + STANDARD_OUTPUT_NAME);
        [[fallthrough]];
    case ValueKind::InputName:
        refusals.push_back(option + EMPTY_NAME);
        break;
    case ValueKind::None:
    case ValueKind::Stop:
    case ValueKind::EndOfOptions:
        break;
    }
    return refusals;
}

} // namespace varnok
