// A rating run: the game files read, the stages in their fixed order with their console
// lines, the four reports (and on request the rating list as CSV and JSON), the summary and
// the run time.
#pragma once

#include "analysis/run_settings.h"
#include "driver/anchor_file.h"
#include "likelihood/likelihood_model.h"
#include "page/html_page.h"
#include "platform/console.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnok {

// Exit status of a run.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILURE_STATUS = 1; // a game file or a report failed us
constexpr int EXIT_USAGE = 2; // the command line asked for something that cannot be

// Where a run writes.
struct RunOutputs {
    std::string directory; // of the four reports; empty: the working directory
    std::string csvFile; // the rating list as CSV; empty: none
    std::string jsonFile; // the rating list with every program's opponents as JSON; empty: none
    std::string likelihoodFile; // the maximum-likelihood rating list; empty: none
    std::string losMatrixFile; // the LOS of every listed program over every other; empty: none
    std::string errorMatrixFile; // the errors of the differences of every two; empty: none
    std::string htmlFile; // the rating list as a web page; empty: none
    std::string pairsFile; // the game pairs as CSV (the JSON export then has them too); empty:
                           // none
};

// The likelihood model, as the command line asks for it (names, not yet programs).
struct ModelRequest {
    bool asked = false; // any of its options was given
    OutcomeModel model = OutcomeModel::RaoKupper;
    std::optional<double> whiteAdvantage; // fixed; empty: estimated
    std::optional<double> drawElo; // fixed; empty: estimated
    std::optional<double> drawRate; // D fixed by the draw rate between equals, in percent
    PriorForm priorForm = PriorForm::Relative;
    bool priorAuto = true; // chosen by the evidence
    double prior = AUTO_PRIOR_START; // virtual draws per program, when given
    double scale = 1.0; // of the printed ratings (Rao-Kupper)
    bool scaleAtEquality = false;
    std::vector<NamedAnchor> anchors; // --anchor, in the order given
    std::string anchorsFile; // --anchors; empty: none
    double confidencePercent = 95.0;
    std::int32_t simulations = 0; // 0: error bars from the curvature
    std::uint64_t seed = 1;
    bool errorsFromAverage = false; // --errors-from average
};

// The files of the name filters; empty: none.
struct FilterFiles {
    std::string aliases;
    std::string include;
    std::string exclude;

    bool any() const { return !aliases.empty() || !include.empty() || !exclude.empty(); }
};

// The most listed programs of a LOS matrix, unless --los-matrix-limit says otherwise. Its
// cells grow with their square, some 19.5 bytes each where they hold a LOS: 4,000 programs make
// a file of about 310 MB and some seconds of writing; 20,000 would make 7.7 GB.
constexpr std::int32_t DEFAULT_LOS_MATRIX_LIMIT = 4000;

// The most threads a run takes, however many are asked for.
constexpr std::int32_t MOST_THREADS = 1024;
// Following the game file as it grows (--follow): after the run, every growth that completes a
// game is read and rated again, and the outputs are replaced.
struct FollowRequest {
    bool on = false;
    double pollSeconds = 1.0; // how often the file is looked at besides notifications
};

// What a rating run is asked to do.
struct RunRequest {
    RunSettings settings;
    std::vector<std::string> gameFiles; // as they are opened; "-" is the standard input on the
                                        // command line
    RunOutputs outputs;
    ModelRequest model;
    FilterFiles filters;
    std::int32_t crosstableLimit = DEFAULT_CROSSTABLE_LIMIT; // of the web page
    // The most programs the LOS matrix lists, and the error matrix.
    std::int32_t losMatrixLimit = DEFAULT_LOS_MATRIX_LIMIT;
    // Threads that share the work; 0: as many as the environment variable VARNOK_THREADS says,
    // or else as the processors the run may use. 1: none besides the run's own.
    std::int32_t threads = 0;
    FollowRequest follow;
};

// The threads of a run that asks for `asked` (see RunRequest::threads), with VARNOK_THREADS
// set to `environment` (nullptr: not set) on a machine of `hardware` threads. What is wrong
// with the variable goes into `problem`, and the hardware's number is taken.
unsigned threadsOfRun(
    std::int32_t asked, const char* environment, unsigned hardware, std::string& problem);

// Who asked for the run: the dialogue, whose words, pauses and statuses it keeps, or the
// command line (no pause at a bad ECO tag, a game file that cannot be opened is a failure
// named on the standard error stream).
enum class AskedBy { Dialogue, CommandLine };

// Rates the games of the files `gameFiles` (the names as they are opened; "-" is the standard
// input on the command line), read as one database in their order, in the mode and with the
// numbers of `settings`, and writes the reports. Returns the exit status.
int runRating(Console& console, const RunRequest& request, AskedBy askedBy);

} // namespace varnok
