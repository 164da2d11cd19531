// The command line read in process: the usage that --help prints, made from the table of
// options, to the byte; every refusal the command line can give, a named row each, with the
// exact message (main turns a refusal into status 2); and the accepted forms with what they
// set. The end-to-end tests of the built program (command_line_test) keep the status and the
// streams.
#include "driver/command_line.h"
#include "driver/option_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnok {
namespace {

    using Action = CommandLine::Action;
    using Arguments = std::vector<std::string>;

    // The usage as it was written by hand before it was made from the table.
    const char* const USAGE_AS_WRITTEN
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

    // The whole usage is compared with the text above, byte for byte. Any change to an option row,
    // its wording or the column of the help therefore fails here until USAGE_AS_WRITTEN is changed
    // to match.
    TEST(Usage, IsMadeFromTheTableAsItWasWritten)
    {
        // On a mismatch gtest prints both texts, so the first line that differs can be found from
        // the failure output alone.
        EXPECT_EQ(usage(), USAGE_AS_WRITTEN);
    }

    // A name and placeholder that leave less than two spaces before the column put the help on
    // the next line; a help of several lines continues in the column; a row of text stands as
    // it is.
    TEST(Usage, PutsEachRowInTheColumnOfTheHelp)
    {
        // The rows use designated initializers, so each field that is not named keeps its default;
        // a row with only help is a text row. "--abcdefghijklmno" has 17 characters: 2 of indent
        // plus 17 reach column 19, leaving two spaces before the help at column 21, so its help
        // stays on the line. The 18-character name reaches column 20 and leaves one space, so its
        // help goes below.
        const OptionRow rows[] = {
            { .help = "Text\n" },
            { .name = "--abcdefghijklmno", .help = "fits\ntwo lines" },
            { .name = "--abcdefghijklmnop", .help = "below" },
            { .name = "--size", .value = "1|S", .help = "after" },
        };
        // The expected text traces the rule. The second line of the 17-character row's help is
        // indented to column 21 as well. "--size 1|S" (name, one space, value: 10 characters) ends
        // at column 12 and is padded to 21.
        EXPECT_EQ(usageOfRows(rows),
            "Text\n"
            "  --abcdefghijklmno  fits\n"
            "                     two lines\n"
            "  --abcdefghijklmnop\n"
            "                     below\n"
            "  --size 1|S         after\n");
    }

    // The name of a row's test, as its row gives it.
    template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row>& row)
    {
        // The returned name becomes the last part of the test's name. gtest requires these names
        // to be unique within the suite and to be made only of letters, digits and underscores, so
        // every row's name must keep to that.
        return row.param.name;
    }

    // One command line that must be refused, given as the arguments parseCommandLine receives and
    // the exact problem text it must set.
    struct RefusalRow {
        // This is also the suffix of the instantiated test's name, through rowName.
        const char* name; // of the test
        // These are the arguments without the program's own name: each row starts with an option,
        // a game file or the word match.
        Arguments arguments;
        // This text is compared whole with line.problem in Refusal. EveryRefusalHasARow also
        // matches it against the patterns of commandLineRefusals.
        std::string refusal;
    };

    // gtest finds PrintTo by argument-dependent lookup in the row's namespace. A failure message
    // then shows the row's name instead of a dump of the struct's bytes.
    void PrintTo(const RefusalRow& row, std::ostream* out)
    {
        *out << row.name;
    }

    // One row per refusal the command line can give; the test below checks that the list of
    // refusals has a row each here.
    const RefusalRow REFUSALS[] = {
        // What any option may be told.
        { "UnknownOption", { "--frobnicate", "g.pgn" }, "unknown option '--frobnicate'" },
        { "UnknownOptionOneDash", { "-x", "g.pgn" }, "unknown option '-x'" },
        { "UnknownOptionMeant", { "-help", "g.pgn" },
            "unknown option '-help', did you mean --help?" },
        { "UnknownOptionMeantWithValue", { "-csv", "r.csv", "g.pgn" },
            "unknown option '-csv', did you mean --csv?" },
        { "FlagWithAValueIsUnknown", { "--tournament=1", "g.pgn" },
            "unknown option '--tournament=1'" },
        { "EndOfOptionsWithAValueIsUnknown", { "--=x", "g.pgn" }, "unknown option '--=x'" },
        { "NeedsAValue", { "g.pgn", "--start-elo" }, "the option '--start-elo' needs a value" },
        { "GivenTwice", { "--csv", "a.csv", "--csv=b.csv", "g.pgn" },
            "the option '--csv' is given twice" },
        { "FlagGivenTwice", { "--follow", "g.pgn", "--follow" },
            "the option '--follow' is given twice" },
        { "GivenTwiceAmongRepeatable",
            { "--anchor", "A=1", "--threads", "1", "--anchor", "B=2", "--threads", "2", "g.pgn" },
            "the option '--threads' is given twice" },
        { "NoGameFile", { "--tournament" }, "no game file given" },
        { "NoGameFileAfterEndOfOptions", { "--csv", "r.csv", "--" }, "no game file given" },
        // The values, option by option.
        { "StartEloNotAWholeNumber", { "--start-elo", "20x0", "g.pgn" },
            "the option '--start-elo' needs a whole number, not '20x0'" },
        { "StartEloBeyond32Bits", { "--start-elo", "99999999999", "g.pgn" },
            "the option '--start-elo' needs a whole number from -2147483648 to 2147483647, not "
            "'99999999999'" },
        { "MinGamesEmpty", { "--min-games=", "g.pgn" },
            "the option '--min-games' needs a whole number, not ''" },
        { "MinGamesBelow32Bits", { "--min-games=-2147483649", "g.pgn" },
            "the option '--min-games' needs a whole number from -2147483648 to 2147483647, not "
            "'-2147483649'" },
        { "OutputDirStandardOutput", { "--output-dir", "-", "g.pgn" },
            "the option '--output-dir' needs a name, not '-': the standard output is no output "
            "here ('./-' names a file called '-')" },
        { "OutputDirEmpty", { "--output-dir=", "g.pgn" },
            "the option '--output-dir' needs a name, not an empty one" },
        { "CsvStandardOutput", { "--csv", "-", "g.pgn" },
            "the option '--csv' needs a name, not '-': the standard output is no output here "
            "('./-' names a file called '-')" },
        { "CsvEmpty", { "--csv", "", "g.pgn" },
            "the option '--csv' needs a name, not an empty one" },
        { "JsonStandardOutput", { "--json=-", "g.pgn" },
            "the option '--json' needs a name, not '-': the standard output is no output here "
            "('./-' names a file called '-')" },
        { "JsonEmpty", { "--json=", "g.pgn" },
            "the option '--json' needs a name, not an empty one" },
        { "HtmlStandardOutput", { "--html", "-", "g.pgn" },
            "the option '--html' needs a name, not '-': the standard output is no output here "
            "('./-' names a file called '-')" },
        { "HtmlEmpty", { "--html=", "g.pgn" },
            "the option '--html' needs a name, not an empty one" },
        { "CrosstableLimitNegative", { "--html", "p.html", "--crosstable-limit=-1", "g.pgn" },
            "the option '--crosstable-limit' needs a whole number of 0 or more, not '-1'" },
        { "CrosstableLimitNegativeBeyond32Bits",
            { "--html", "p.html", "--crosstable-limit", "-99999999999", "g.pgn" },
            "the option '--crosstable-limit' needs a whole number of 0 or more, not "
            "'-99999999999'" },
        { "CrosstableLimitBeyond32Bits",
            { "--html", "p.html", "--crosstable-limit", "2147483648", "g.pgn" },
            "the option '--crosstable-limit' needs a whole number from 0 to 2147483647, not "
            "'2147483648'" },
        { "PollZero", { "--follow", "--poll", "0", "g.pgn" },
            "the option '--poll' needs a number of seconds above 0 and up to 86400, not '0'" },
        { "PollPastADay", { "--follow", "--poll", "86400.5", "g.pgn" },
            "the option '--poll' needs a number of seconds above 0 and up to 86400, not "
            "'86400.5'" },
        { "PairsStandardOutput", { "--pairs", "-", "g.pgn" },
            "the option '--pairs' needs a name, not '-': the standard output is no output here "
            "('./-' names a file called '-')" },
        { "PairsEmpty", { "--pairs=", "g.pgn" },
            "the option '--pairs' needs a name, not an empty one" },
        { "MlListStandardOutput", { "--ml-list", "-", "g.pgn" },
            "the option '--ml-list' needs a name, not '-': the standard output is no output here "
            "('./-' names a file called '-')" },
        { "MlListEmpty", { "--ml-list=", "g.pgn" },
            "the option '--ml-list' needs a name, not an empty one" },
        { "LosMatrixStandardOutput", { "--los-matrix", "-", "g.pgn" },
            "the option '--los-matrix' needs a name, not '-': the standard output is no output "
            "here ('./-' names a file called '-')" },
        { "LosMatrixEmpty", { "--los-matrix=", "g.pgn" },
            "the option '--los-matrix' needs a name, not an empty one" },
        { "LosMatrixLimitZero", { "--los-matrix", "l.csv", "--los-matrix-limit", "0", "g.pgn" },
            "the option '--los-matrix-limit' needs a whole number of 1 or more, not '0'" },
        { "LosMatrixLimitBeyond32Bits",
            { "--los-matrix", "l.csv", "--los-matrix-limit=2147483648", "g.pgn" },
            "the option '--los-matrix-limit' needs a whole number from 1 to 2147483647, not "
            "'2147483648'" },
        { "ModelUnknown", { "--model", "elo", "g.pgn" },
            "the option '--model' needs 'rao-kupper' or 'logistic', not 'elo'" },
        { "WhiteEmpty", { "--white", "", "g.pgn" },
            "the option '--white' needs 'auto' or a number, not ''" },
        { "WhiteInfinite", { "--white", "1e999", "g.pgn" },
            "the option '--white' needs 'auto' or a number, not '1e999'" },
        // The draw parameter's bound is named only to a number below it.
        { "DrawEmpty", { "--draw=", "g.pgn" },
            "the option '--draw' needs 'auto' or a number, not ''" },
        { "DrawNegative", { "--draw", "-1", "g.pgn" },
            "the option '--draw' needs 'auto' or a number of 0 or more, not '-1'" },
        { "DrawRateHundred", { "--draw-rate", "100", "g.pgn" },
            "the option '--draw-rate' needs a percentage above 0 and below 100, not '100'" },
        { "PriorNegative", { "--prior", "-1", "g.pgn" },
            "the option '--prior' needs 'auto' or a number of 0 or more, not '-1'" },
        { "PriorClassicEmpty", { "--prior-classic", "", "g.pgn" },
            "the option '--prior-classic' needs a number of 0 or more, not ''" },
        { "ScaleZero", { "--scale", "0", "g.pgn" },
            "the option '--scale' needs 'equality' or a number above 0, not '0'" },
        { "AnchorWithoutRating", { "--anchor", "A=", "g.pgn" },
            "the option '--anchor' needs NAME=ELO, not 'A='" },
        { "AnchorWithoutName", { "--anchor", "=2400", "g.pgn" },
            "the option '--anchor' needs NAME=ELO, not '=2400'" },
        { "AnchorWithoutEquals", { "--anchor", "A", "g.pgn" },
            "the option '--anchor' needs NAME=ELO, not 'A'" },
        { "AnchorDeviationWithoutRating", { "--anchor", "A=/50", "g.pgn" },
            "the option '--anchor' needs NAME=ELO, not 'A=/50'" },
        // The standard deviation of an anchor's prior: a number greater than 0.
        { "AnchorDeviationEmpty", { "--anchor", "A=2500/", "g.pgn" },
            "the option '--anchor' needs a standard deviation greater than 0 after the '/', not "
            "''" },
        { "AnchorDeviationZero", { "--anchor", "A=2500/0", "g.pgn" },
            "the option '--anchor' needs a standard deviation greater than 0 after the '/', not "
            "'0'" },
        { "AnchorDeviationInfinite", { "--anchor", "A=2500/inf", "g.pgn" },
            "the option '--anchor' needs a standard deviation greater than 0 after the '/', not "
            "'inf'" },
        { "AnchorDeviationTwice", { "--anchor", "A=2500/50/5", "g.pgn" },
            "the option '--anchor' needs a standard deviation greater than 0 after the '/', not "
            "'50/5'" },
        { "ErrorsFromUnknown", { "--errors-from", "anchor", "g.pgn" },
            "the option '--errors-from' needs 'anchors' or 'average', not 'anchor'" },
        { "ErrorMatrixEmpty", { "--error-matrix=", "g.pgn" },
            "the option '--error-matrix' needs a name, not an empty one" },
        { "ErrorMatrixStandardOutput", { "--error-matrix", "-", "g.pgn" },
            "the option '--error-matrix' needs a name, not '-': the standard output is no output "
            "here ('./-' names a file called '-')" },
        { "AnchorsEmpty", { "--anchors=", "g.pgn" },
            "the option '--anchors' needs a name, not an empty one" },
        { "ConfidenceZero", { "--confidence", "0", "g.pgn" },
            "the option '--confidence' needs a percentage above 0 and below 100, not '0'" },
        { "SimulationsOne", { "--simulations", "1", "g.pgn" },
            "the option '--simulations' needs 0 (none) or a whole number of 2 or more, not '1'" },
        { "SimulationsBeyond32Bits", { "--simulations", "99999999999", "g.pgn" },
            "the option '--simulations' needs 0 (none) or a whole number from 2 to 2147483647, "
            "not '99999999999'" },
        { "SeedNegative", { "--seed", "-1", "g.pgn" },
            "the option '--seed' needs a whole number of 0 or more, not '-1'" },
        { "SeedOf2To64", { "--seed", "18446744073709551616", "g.pgn" },
            "the option '--seed' needs a whole number below 2^64, not '18446744073709551616'" },
        { "AliasesEmpty", { "--aliases=", "g.pgn" },
            "the option '--aliases' needs a name, not an empty one" },
        { "IncludeEmpty", { "--include", "", "g.pgn" },
            "the option '--include' needs a name, not an empty one" },
        { "ExcludeEmpty", { "--exclude=", "g.pgn" },
            "the option '--exclude' needs a name, not an empty one" },
        { "ThreadsZero", { "--threads", "0", "g.pgn" },
            "the option '--threads' needs a whole number from 1 to 1024, not '0'" },
        { "ThreadsTooMany", { "--threads=1025", "g.pgn" },
            "the option '--threads' needs a whole number from 1 to 1024, not '1025'" },
        // Options that do not go together.
        { "PriorInTwoForms", { "--prior", "2", "--prior-classic", "2", "g.pgn" },
            "'--prior' and '--prior-classic' are two forms of the prior: give one" },
        { "DrawTwice", { "--draw", "100", "--draw-rate", "40", "g.pgn" },
            "'--draw' and '--draw-rate' both set the draw parameter: give one" },
        { "ScaleOfTheLogisticModel", { "--scale", "equality", "--model", "logistic", "g.pgn" },
            "'--scale' is for the Rao-Kupper model, not '--model logistic'" },
        { "MinGamesOfATournament", { "--tournament", "--min-games", "5", "g.pgn" },
            "'--min-games' is for the rating list; a tournament lists every program" },
        { "CrosstableLimitWithoutPage", { "--crosstable-limit", "5", "g.pgn" },
            "'--crosstable-limit' is for the web page: give '--html FILE' too" },
        { "LosMatrixLimitWithoutMatrix", { "--los-matrix-limit", "5", "g.pgn" },
            "'--los-matrix-limit' is for the LOS and error matrices: give '--los-matrix FILE' or "
            "'--error-matrix FILE' too" },
        { "PollWithoutFollow", { "--poll", "1", "g.pgn" },
            "'--poll' is for '--follow', which follows a game file as it grows" },
        { "FollowTwoFiles", { "--follow", "g.pgn", "h.pgn" },
            "'--follow' follows one game file, not 2" },
        { "FollowStandardInput", { "--follow", "-" },
            "'--follow' follows a game file, not the standard input" },
        // The calculator.
        { "MatchThreeNumbers", { "match", "1", "2", "3" },
            "match needs four numbers: WINS DRAWS LOSSES OPPONENTS_ELO" },
        { "MatchCountNotANumber", { "match", "1", "x", "3", "2400" },
            "match: DRAWS must be a whole number, not 'x'" },
        { "MatchCountBeyond32Bits", { "match", "99999999999", "0", "0", "2500" },
            "match: WINS must be a whole number from -2147483648 to 2147483647, not "
            "'99999999999'" },
        { "MatchEloNotANumber", { "match", "1", "2", "3", "0x10" },
            "match: OPPONENTS_ELO must be a number, not '0x10'" },
        { "MatchNoGame", { "match", "0", "0", "0", "2400" },
            "match: a result needs at least one game and no negative counts" },
        { "MatchNegativeCount", { "match", "5", "-1", "0", "2400" },
            "match: a result needs at least one game and no negative counts" },
        { "MatchTooManyGames", { "match", "2147483647", "1", "0", "2400" },
            "match: a result can have at most 2147483647 games" },
        { "PairsFourNumbers", { "match", "--pairs", "1", "2", "3", "4" },
            "match --pairs needs five numbers: LL LD DD WD WW" },
        { "PairsCountNegative", { "match", "--pairs", "1", "-2", "0", "0", "0" },
            "match --pairs: LD must be a whole number from 0 to 999999999999999, not '-2'" },
        { "PairsCountOf16Digits", { "match", "--pairs", "1", "0", "0", "0", "1000000000000000" },
            "match --pairs: WW must be a whole number from 0 to 999999999999999, not "
            "'1000000000000000'" },
        { "PairsNone", { "match", "--pairs", "0", "0", "0", "0", "0" },
            "match --pairs needs at least one pair" },
    };

    // This is the fixture of the parameterized refusal tests. It is empty because each row carries
    // everything its test needs.
    class Refusal : public ::testing::TestWithParam<RefusalRow> { };

    // Each instance parses one row's arguments and needs both the Wrong action and the row's
    // message.
    TEST_P(Refusal, IsTheMessageOfItsRow)
    {
        // GetParam gives the row of this instance; each row is parsed on its own.
        const CommandLine line = parseCommandLine(GetParam().arguments);
        // Both checks use EXPECT rather than ASSERT, so a wrong action and a wrong message are
        // reported together.
        EXPECT_EQ(line.action, Action::Wrong);
        // The comparison is exact, quotes and punctuation included. A reworded message needs its
        // row changed, and the row must still match a pattern of commandLineRefusals.
        EXPECT_EQ(line.problem, GetParam().refusal);
    }

    // ValuesIn makes one test per element of REFUSALS. The last argument names each one after its
    // row, as in CommandLine/Refusal.IsTheMessageOfItsRow/UnknownOption.
    INSTANTIATE_TEST_SUITE_P(
        CommandLine, Refusal, ::testing::ValuesIn(REFUSALS), rowName<RefusalRow>);

    // Whether `refusal` is `pattern`, where each "{}" stands for any text.
    bool matches(std::string_view refusal, std::string_view pattern)
    {
        // Only the first hole is handled at this level. The pattern after it goes to the recursive
        // call, so a pattern with several holes is matched one hole per level.
        const std::size_t hole = pattern.find("{}");
        // With no hole left, the refusal must equal the pattern. This is also where the recursion
        // ends.
        if (hole == std::string_view::npos) {
            return refusal == pattern;
        }
        // The literal text before the hole must begin the refusal. If the refusal is shorter,
        // substr clamps to the whole refusal, which is then shorter than the pattern's prefix and
        // so differs.
        if (refusal.substr(0, hole) != pattern.substr(0, hole)) {
            return false;
        }
        // This tries every length the hole may take, from empty (end == hole) to the whole rest of
        // the refusal (end == size, where substr gives ""). For example, "not '{}'" matches "not
        // ''" with an empty hole.
        for (std::size_t end = hole; end <= refusal.size(); ++end) {
            // hole + 2 skips the two characters of "{}". The rest of the refusal from end must
            // match the rest of the pattern, and the first length that works ends the search. Each
            // hole multiplies the tries by up to the refusal's length.
            if (matches(refusal.substr(end), pattern.substr(hole + 2))) {
                return true;
            }
        }
        // No length of the hole let the rest of the pattern match.
        return false;
    }

    // Every refusal the command line can give has a row above, and every row's message is one
    // of them: a refusal added to the table or the parser without a row fails here.
    TEST(CommandLine, EveryRefusalHasARow)
    {
        // The parser's messages are read here as patterns, in which each "{}" stands for any text:
        // an option's name, a value or a number.
        const std::vector<std::string> refusals = commandLineRefusals();
        // First direction: every pattern needs at least one row whose message it matches, so a
        // refusal added without a row is reported by its pattern.
        for (const std::string& pattern : refusals) {
            bool found = false;
            for (const RefusalRow& row : REFUSALS) {
                // Once found is true, || skips the call to matches for the remaining rows.
                found = found || matches(row.refusal, pattern);
            }
            // EXPECT rather than ASSERT, so every pattern without a row is listed in the same run.
            EXPECT_TRUE(found) << "no row of REFUSALS gives \"" << pattern << "\"";
        }
        // Second direction: every row's message must fit some pattern. This ties the table and the
        // pattern list together both ways, so neither can hold a message the other lacks.
        for (const RefusalRow& row : REFUSALS) {
            bool known = false;
            for (const std::string& pattern : refusals) {
                known = known || matches(row.refusal, pattern);
            }
            // The row's name comes first, as in the test names, so the row at fault can be found.
            EXPECT_TRUE(known) << row.name << ": no refusal of the list is \"" << row.refusal
                               << "\"";
        }
    }

    // A command line that must be accepted, with a function that checks what parsing set.
    struct AcceptedRow {
        const char* name; // of the test
        Arguments arguments;
        // This is a plain function pointer, so the lambdas in ACCEPTED must capture nothing; only
        // a lambda that captures nothing converts to it. It is called only after the problem has
        // been checked to be empty.
        void (*check)(const CommandLine& line);
    };

    // Prints the row's name in failure messages, found by argument-dependent lookup as for
    // RefusalRow.
    void PrintTo(const AcceptedRow& row, std::ostream* out)
    {
        *out << row.name;
    }

    // Command lines that are taken, and what each sets.
    const AcceptedRow ACCEPTED[] = {
        { "NoArgumentsIsTheDialogue", {},
            [](const CommandLine& line) { EXPECT_EQ(line.action, Action::Dialogue); } },
        { "Help", { "--help" },
            [](const CommandLine& line) { EXPECT_EQ(line.action, Action::Help); } },
        { "HelpShort", { "-h" },
            [](const CommandLine& line) { EXPECT_EQ(line.action, Action::Help); } },
        // --help and --version end the reading wherever they stand before "--", even after
        // what would be refused.
        { "HelpAfterAWrongOption", { "--frobnicate", "--start-elo", "x", "--help" },
            [](const CommandLine& line) { EXPECT_EQ(line.action, Action::Help); } },
        { "VersionOfMatch", { "match", "--version" },
            [](const CommandLine& line) { EXPECT_EQ(line.action, Action::Version); } },
        { "HelpAfterEndOfOptionsIsAFile", { "--", "--help", "-h" },
            [](const CommandLine& line) {
                // After "--", the words "--help" and "-h" are no longer options, so the line is a
                // rating run and not a call for help.
                EXPECT_EQ(line.action, Action::Rate);
                // The parentheses keep the comma of the braced list from splitting the macro's
                // arguments.
                EXPECT_EQ(line.run.gameFiles, (Arguments { "--help", "-h" }));
            } },
        { "DefaultsOfARun", { "g.pgn" },
            [](const CommandLine& line) {
                // A lone file name, with no options, makes a rating run.
                EXPECT_EQ(line.action, Action::Rate);
                // The file is kept as given, in order.
                EXPECT_EQ(line.run.gameFiles, Arguments { "g.pgn" });
                // Without --tournament the run makes the rating list.
                EXPECT_EQ(line.run.settings.mode, RunMode::RatingList);
                // 2000 is the default the usage names for --start-elo.
                EXPECT_EQ(line.run.settings.startElo, 2000);
                EXPECT_EQ(line.run.settings.minGames, 0);
                // 0 here stands for no --threads given. The usage's default, VARNOK_THREADS or
                // else one thread per processor, is not settled by the parse itself.
                EXPECT_EQ(line.run.threads, 0);
                // Compared with the named constants, but the usage text spells out the numbers. A
                // change of default therefore also changes USAGE_AS_WRITTEN.
                EXPECT_EQ(line.run.crosstableLimit, DEFAULT_CROSSTABLE_LIMIT);
                EXPECT_EQ(line.run.losMatrixLimit, DEFAULT_LOS_MATRIX_LIMIT);
                EXPECT_FALSE(line.run.follow.on);
                // No likelihood option is given, so the model is not asked for.
                EXPECT_FALSE(line.run.model.asked);
                // An empty directory is the value when no --output-dir is given.
                EXPECT_EQ(line.run.outputs.directory, "");
                // With no --aliases, --include or --exclude, no filter is set.
                EXPECT_FALSE(line.run.filters.any());
            } },
        // A value after the name or after "=", a value that begins with "-", files anywhere,
        // "-" and "" as files, and every argument after "--" a file.
        { "ValuesAndFilesInAnyOrder",
            { "a.pgn", "--start-elo=-2147483648", "-", "--min-games", "-5", "", "--", "--csv",
                "-" },
            [](const CommandLine& line) {
                // "-" and "" are kept as game file names. After "--", the words "--csv" and "-"
                // are files too, not an option and its value.
                EXPECT_EQ(line.run.gameFiles, (Arguments { "a.pgn", "-", "", "--csv", "-" }));
                // Through "=" a value may begin with "-". INT32_MIN is the lowest value taken; one
                // below it is refused, as MinGamesBelow32Bits shows for --min-games.
                EXPECT_EQ(line.run.settings.startElo, INT32_MIN);
                // "-5" after --min-games is taken as its value and not as an option, and a
                // negative minimum is accepted.
                EXPECT_EQ(line.run.settings.minGames, -5);
                // The csv file stays empty because that "--csv" came after "--" and counts as a
                // file.
                EXPECT_EQ(line.run.outputs.csvFile, "");
            } },
        { "Tournament", { "--tournament", "--start-elo", "2147483647", "g.pgn" },
            [](const CommandLine& line) {
                // --tournament switches the mode to the tournament list.
                EXPECT_EQ(line.run.settings.mode, RunMode::TournamentMode);
                // INT32_MAX, the top of the 32-bit range, is accepted; StartEloBeyond32Bits
                // refuses a value past it.
                EXPECT_EQ(line.run.settings.startElo, INT32_MAX);
            } },
        { "EveryOutput",
            { "--output-dir", "out", "--csv=a=b.csv", "--json", "./-", "--html", "p.html",
                "--crosstable-limit", "0", "--pairs", "pairs.csv", "g.pgn" },
            [](const CommandLine& line) {
                // A name given after the option, as a separate argument.
                EXPECT_EQ(line.run.outputs.directory, "out");
                // Only the first "=" splits the option from its value, so the file is "a=b.csv".
                EXPECT_EQ(line.run.outputs.csvFile, "a=b.csv");
                // "./-" is taken as a file name, where "-" alone is refused.
                EXPECT_EQ(line.run.outputs.jsonFile, "./-");
                EXPECT_EQ(line.run.outputs.htmlFile, "p.html");
                // 0 is the lowest limit accepted. It is allowed here only because --html is given
                // too; CrosstableLimitWithoutPage refuses the limit without --html.
                EXPECT_EQ(line.run.crosstableLimit, 0);
                // The pairs file is taken as it stands, with no check of its contents here.
                EXPECT_EQ(line.run.outputs.pairsFile, "pairs.csv");
                // None of these outputs asks for the likelihood model.
                EXPECT_FALSE(line.run.model.asked);
            } },
        { "FollowWithPollAndThreads", { "--follow", "--poll", "0.25", "--threads=1024", "g.pgn" },
            [](const CommandLine& line) {
                // --follow with a single game file that is not "-" is accepted.
                EXPECT_TRUE(line.run.follow.on);
                // A fractional number of seconds is taken, as long as it is above 0 and at most
                // 86400.
                EXPECT_EQ(line.run.follow.pollSeconds, 0.25);
                // 1024 is the top of the range of --threads; ThreadsTooMany refuses 1025.
                EXPECT_EQ(line.run.threads, 1024);
            } },
        { "Filters", { "--aliases", "a.csv", "--include=i.txt", "--exclude", "e.txt", "g.pgn" },
            [](const CommandLine& line) {
                // Each filter keeps its file's name; the parse does not read the files.
                EXPECT_EQ(line.run.filters.aliases, "a.csv");
                EXPECT_EQ(line.run.filters.include, "i.txt");
                EXPECT_EQ(line.run.filters.exclude, "e.txt");
                // The filters do not ask for the likelihood model.
                EXPECT_FALSE(line.run.model.asked);
            } },
        { "LikelihoodOutputs",
            { "--ml-list", "ml.txt", "--los-matrix", "los.csv", "--los-matrix-limit", "1",
                "g.pgn" },
            [](const CommandLine& line) {
                // --ml-list and --los-matrix each ask for the model.
                EXPECT_TRUE(line.run.model.asked);
                EXPECT_EQ(line.run.outputs.likelihoodFile, "ml.txt");
                EXPECT_EQ(line.run.outputs.losMatrixFile, "los.csv");
                // 1 is the lowest limit accepted, and it is allowed here because --los-matrix is
                // given with it.
                EXPECT_EQ(line.run.losMatrixLimit, 1);
            } },
        { "ModelFixedByNumbers",
            { "--model", "logistic", "--white", "-32.5", "--draw", "0", "--prior", "0",
                "--confidence", "99.9", "--simulations", "0", "--seed", "18446744073709551615",
                "g.pgn" },
            [](const CommandLine& line) {
                // Every setting of the model fixed by a number, checked at once.
                const ModelRequest& model = line.run.model;
                EXPECT_TRUE(model.asked);
                EXPECT_EQ(model.model, OutcomeModel::Logistic);
                // A negative fixed advantage for White is accepted.
                EXPECT_EQ(model.whiteAdvantage, -32.5);
                // 0 is the lowest draw parameter taken; DrawNegative refuses -1.
                EXPECT_EQ(model.drawElo, 0.0);
                // "--prior 0" is a number and not auto: the relative form with no virtual draws.
                EXPECT_FALSE(model.priorAuto);
                EXPECT_EQ(model.priorForm, PriorForm::Relative);
                EXPECT_EQ(model.prior, 0.0);
                // 99.9 is taken because it lies above 0 and below 100.
                EXPECT_EQ(model.confidencePercent, 99.9);
                // 0 simulations means none, and it is the only value below 2 that is accepted.
                EXPECT_EQ(model.simulations, 0);
                // 18446744073709551615 is 2^64 - 1, the largest seed; one more is refused in
                // SeedOf2To64.
                EXPECT_EQ(model.seed, UINT64_MAX);
            } },
        { "ModelByItsWords",
            { "--model=rao-kupper", "--white", "auto", "--draw", "auto", "--prior", "auto",
                "--scale", "equality", "--simulations", "2", "g.pgn" },
            [](const CommandLine& line) {
                // The model's settings given by their words instead of numbers.
                const ModelRequest& model = line.run.model;
                EXPECT_TRUE(model.asked);
                EXPECT_EQ(model.model, OutcomeModel::RaoKupper);
                // "auto" leaves White's advantage empty, to be estimated from the games; the same
                // holds for the draw parameter below.
                EXPECT_EQ(model.whiteAdvantage, std::nullopt);
                EXPECT_EQ(model.drawElo, std::nullopt);
                EXPECT_TRUE(model.priorAuto);
                // "equality" sets this flag instead of a number.
                EXPECT_TRUE(model.scaleAtEquality);
                // 2 is the fewest simulations accepted above 0; SimulationsOne refuses 1.
                EXPECT_EQ(model.simulations, 2);
            } },
        { "ClassicPriorDrawRateAndScale",
            { "--prior-classic", "2", "--draw-rate", "40", "--scale", "0.5", "g.pgn" },
            [](const CommandLine& line) {
                // --prior-classic sets the classic form of the prior, and its number stays a
                // number, not auto.
                const ModelRequest& model = line.run.model;
                EXPECT_EQ(model.priorForm, PriorForm::Classic);
                EXPECT_FALSE(model.priorAuto);
                EXPECT_EQ(model.prior, 2.0);
                // The draw rate is kept as the percentage given, while drawElo stays empty;
                // DrawTwice shows the two cannot both be set.
                EXPECT_EQ(model.drawRate, 40.0);
                EXPECT_EQ(model.drawElo, std::nullopt);
                // A number for --scale clears the equality flag and is kept as given.
                EXPECT_FALSE(model.scaleAtEquality);
                EXPECT_EQ(model.scale, 0.5);
            } },
        // --anchor alone may be repeated; a name may hold "=", the rating after the last.
        { "AnchorsRepeated",
            { "--anchor", "A=2400", "--anchor=B=C=-7.5", "--anchor", "D=2500/50", "--anchors",
                "anchors.csv", "g.pgn" },
            [](const CommandLine& line) {
                // A single anchor is enough to ask for the model.
                const ModelRequest& model = line.run.model;
                EXPECT_TRUE(model.asked);
                // Three --anchor options give three anchors, in the order given; the --anchors
                // file is kept apart by name.
                ASSERT_EQ(model.anchors.size(), 3u);
                EXPECT_EQ(model.anchors[0].name, "A");
                EXPECT_EQ(model.anchors[0].rating, 2400.0);
                // An anchor without "/" has deviation 0: its rating is fixed.
                EXPECT_EQ(model.anchors[0].deviation, 0.0);
                // The rating comes after the last "=", so everything before it, "B=C", is the
                // name.
                EXPECT_EQ(model.anchors[1].name, "B=C");
                // A negative, fractional rating is taken.
                EXPECT_EQ(model.anchors[1].rating, -7.5);
                EXPECT_EQ(model.anchors[2].name, "D");
                EXPECT_EQ(model.anchors[2].rating, 2500.0);
                // The number after "/" becomes the deviation of the anchor's prior.
                EXPECT_EQ(model.anchors[2].deviation, 50.0);
                // The file is only named here; it is not read at parse time.
                EXPECT_EQ(model.anchorsFile, "anchors.csv");
            } },
        { "Match", { "match", "6", "2", "-0", "2400.5" },
            [](const CommandLine& line) {
                // The word match with four numbers selects the calculator.
                EXPECT_EQ(line.action, Action::Match);
                EXPECT_EQ(line.match.wins, 6);
                EXPECT_EQ(line.match.draws, 2);
                // "-0" is read as 0 losses and is not refused as negative.
                EXPECT_EQ(line.match.losses, 0);
                // The opponents' average may be fractional.
                EXPECT_EQ(line.match.averageOpponents, 2400.5);
            } },
        { "MatchPairs", { "match", "--pairs", "1", "0", "2", "999999999999999", "0" },
            [](const CommandLine& line) {
                // The word --pairs after match selects the pair calculator.
                EXPECT_EQ(line.action, Action::MatchPairs);
                // counts holds LL LD DD WD WW in that order, so index 3 is WD.
                EXPECT_EQ(line.pentanomial.counts[0], 1);
                EXPECT_EQ(line.pentanomial.counts[2], 2);
                // 999999999999999 is the largest count accepted; PairsCountOf16Digits refuses the
                // next.
                EXPECT_EQ(line.pentanomial.counts[3], 999999999999999);
                // pairs() sums the five counts: 1 + 0 + 2 + 999999999999999 + 0 =
                // 1000000000000002.
                EXPECT_EQ(line.pentanomial.pairs(), 1000000000000002);
            } },
    };

    // This is the fixture of the accepted command lines. It is empty because each row's check
    // holds what the row needs.
    class Accepted : public ::testing::TestWithParam<AcceptedRow> { };

    TEST_P(Accepted, SetsWhatItsRowSays)
    {
        const CommandLine line = parseCommandLine(GetParam().arguments);
        // Each accepted line must leave the problem empty before its row's own checks run.
        EXPECT_EQ(line.problem, "");
        // Runs the row's checks on the parsed line.
        GetParam().check(line);
    }

    // One test per element of ACCEPTED, named after its row as the refusals are.
    INSTANTIATE_TEST_SUITE_P(
        CommandLine, Accepted, ::testing::ValuesIn(ACCEPTED), rowName<AcceptedRow>);

    // A word of the usage written with the wrong dashes, or none: the option it meant.
    TEST(CommandLine, OptionMeantByAWord)
    {
        // Each row pairs a word with the option expected to be suggested for it; an empty meant
        // means no suggestion.
        const struct {
            const char* word;
            const char* meant;
        } rows[] = {
            { "help", "--help" },
            { "-version", "--version" },
            { "---tournament", "--tournament" },
            { "csv", "--csv" },
            { "-los-matrix-limit", "--los-matrix-limit" },
            { "--help", "" }, // meant as it is
            { "h", "" }, // an alias is not suggested
            { "---", "" }, // the end of the options is no word of the usage
            { "-", "" },
            { "helps", "" },
            { "csv=a", "" },
        };
        // The rows show when a word gets no suggestion. An option already written rightly gets
        // none. So do an alias ("h"), "---" and "-", a word that is not an option ("helps"), and a
        // word with "=value" attached ("csv=a").
        for (const auto& row : rows) {
            // The trace names the word, so a failing row can be told apart.
            SCOPED_TRACE(row.word);
            // The suggestion must be exact, the two dashes included.
            EXPECT_EQ(optionMeantBy(row.word), row.meant);
        }
    }

} // namespace
} // namespace varnok
