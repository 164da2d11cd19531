#include "driver/rating_run.h"

#include "driver/anchor_file.h"
#include "driver/output_table.h"
#include "driver/rating_stages.h"
#include "driver/run_outputs.h"
#include "driver/usage_words.h"

#include "input/game_input.h"
#include "page/html_page.h"
#include "pgn/followed_games.h"
#include "pgn/split_reading.h"
#include "platform/file_watch.h"
#include "platform/memory.h"
#include "platform/report_files.h"
#include "platform/run_signals.h"
#include "platform/second_thread.h"
#include "store/result_store.h"
#include "store/shown_names.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

namespace varnok {

namespace {
    // The date of the run as the page shows it: SOURCE_DATE_EPOCH, a whole number of seconds
    // since 1970, in UTC when it is set (a page made again from the same games is then the
    // same file), else the local time of `start`. Empty, with the problem in `problem`, when
    // the variable holds something else.
    std::string runDate(std::time_t start, std::string& problem)
    {
        const char* const epoch = std::getenv("SOURCE_DATE_EPOCH");
        if (epoch == nullptr) {
            return pageDate(start, false);
        }
        // Up to the last second of the year 9999, which every system can show.
        constexpr std::int64_t LAST = 253402300799;
        const std::string_view digits(epoch);
        std::int64_t seconds = 0;
        bool valid = !digits.empty() && digits.size() <= 12;
        for (const char c : digits) {
            valid = valid && c >= '0' && c <= '9';
            seconds = valid ? seconds * 10 + (c - '0') : 0;
        }
        const std::string date
            = valid && seconds <= LAST ? pageDate(static_cast<std::time_t>(seconds), true) : "";
        if (date.empty()) {
            problem = "SOURCE_DATE_EPOCH needs a whole number of seconds from 0 to "
                + std::to_string(LAST) + ", not '" + std::string(digits) + "'";
        }
        return date;
    }

    // The names of the files as the reading line shows them; on the command line "-" is the
    // standard input.
    std::string namesOf(const std::vector<std::string>& files, bool dialogue)
    {
        std::string names;
        for (const std::string& file : files) {
            names += (names.empty() ? "" : ", ")
                + (!dialogue && file == "-" ? std::string("standard input") : file);
        }
        return names;
    }

    // The dialogue appends ".pgn" to the name typed, whatever it ends with: where the name
    // typed already ended so and the file it named is there, a line says so.
    void sayTypedSuffix(Console& console, const std::string& name)
    {
        constexpr std::string_view SUFFIX = ".pgn";
        if (name.size() < 2 * SUFFIX.size()) {
            return;
        }
        const std::string_view typed
            = std::string_view(name).substr(0, name.size() - SUFFIX.size());
        if (!typed.ends_with(SUFFIX)) {
            return;
        }
        GameFile file { std::string(typed) };
        if (!checkGameFile(file)) {
            say(console, "(%s is there: type its name without \".pgn\", which is always added.)\n",
                typed);
        }
    }

    // The names of a filter file that no game used (a name mistyped shows there), on standard
    // error; the run goes on. Up to this many are named a line each; more (a list of thousands
    // of other programs, say) are counted in one line that names the first few.
    constexpr std::size_t UNUSED_NAMES_A_LINE_EACH = 10;
    constexpr std::size_t UNUSED_NAMES_SHOWN = 5;

    void warnUnusedNames(Console& console, const NameFilter& filter, const FilterFiles& files)
    {
        const UnusedNames unused = unusedNames(filter, UNUSED_NAMES_A_LINE_EACH);
        const auto warn = [&console](std::uint64_t count, const std::vector<std::string>& names,
                              const std::string& file) {
            if (count <= UNUSED_NAMES_A_LINE_EACH) {
                for (const std::string& name : names) {
                    sayError(console, "varnok: warning: no game names '%s' of '%s'\n",
                        shownName(name), shownName(file));
                }
                return;
            }
            std::string line;
            appendFormatted(line,
                "varnok: warning: no game names %ld of the names of '%s', among them",
                static_cast<std::int64_t>(count), shownName(file));
            for (std::size_t k = 0; k < UNUSED_NAMES_SHOWN; ++k) {
                appendFormatted(line, " '%s',", shownName(names[k]));
            }
            sayError(console, "%s ...\n", line);
        };
        warn(unused.aliasCount, unused.aliases, files.aliases);
        warn(unused.listedCount, unused.listed,
            files.include.empty() ? files.exclude : files.include);
    }

    // Why a file cannot be followed: followed is a plain regular file, read at any offset as
    // it grows. Empty when it can.
    std::string followProblem(const std::string& path)
    {
        if (!fileStateOf(path).regular) {
            return "cannot follow '" + path + "': --follow reads a regular file as it grows";
        }
        GameInput input;
        if (const InputFailure failure = openGameInput(input, path)) {
            return "cannot follow '" + path + "': " + failure.reason;
        }
        if (input.compression != Compression::None) {
            return "cannot follow '" + path + "': it is compressed with "
                + compressionName(input.compression) + ", and --follow reads a plain file";
        }
        return "";
    }

    // A followed file: which file it was when read, and how far.
    struct FollowedFile {
        FileState state;
        FollowedGames games;
    };

    // Reads the followed file from where its last reading stopped; a first reading on
    // `threads` threads, as a run without --follow reads. Returns why it could not be read, or
    // an empty string; a file that is gone reads as no new bytes.
    std::string readFollowedFile(FollowedFile& followed, const std::string& path,
        ResultStore& store, const BadEcoHandler& onBadEco, unsigned threads)
    {
        followed.state = fileStateOf(path);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return followed.state.exists ? std::strerror(errno) : std::string();
        }
        // Read at any offset from any thread where the system allows it; else one read at a
        // time, on this thread.
        FirstReading first;
        first.size = followed.state.size;
        first.how.threads = 1;
        RangeSource source;
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        if (regularFileRange(file, source, begin, end) && begin == 0) {
            first.size = end;
            first.how.threads = threads;
        } else {
            source = fileRange(file);
        }
        const std::string failure = readNewGames(
            followed.games, store, source, onBadEco, [] { return stopRequested(); },
            DEFAULT_BLOCK_SIZE, first);
        std::fclose(file);
        return failure;
    }

    // The follow mode after the run: waits for the file to change, reads what is new and,
    // when that completes a game, rates again and replaces the outputs, with a line for each
    // update; until a stop is asked for (exit status 0), or an update fails (its status: the
    // outputs of the update before stay).
    int followUpdates(Console& console, const RunRequest& request, const RunOutputs& outputs,
        ResultStore& store, const NameFilter& filterAtStart,
        const std::vector<NamedAnchor>& anchorNames, FollowedFile& followed,
        const BadEcoHandler& onBadEco, unsigned threads, const std::string& date,
        std::string& modelWaits)
    {
        const std::string& path = request.gameFiles[0];
        FileWatch watch;
        startWatching(watch, path);
        say(console, "\nFollowing %s (Ctrl-C ends)\n", path);
        flushConsole(console);
        std::int32_t updates = 0;
        int status = EXIT_OK;
        // The first look comes at once: the file may have grown before it was watched.
        for (bool wait = false; status == EXIT_OK && !stopRequested(); wait = true) {
            if (wait) {
                waitForChange(watch, request.follow.pollSeconds);
            }
            const FileState now = fileStateOf(path);
            if (stopRequested() || !now.exists) {
                continue; // a file removed may come back
            }
            // Another file in its place, or one cut shorter: read again from the start.
            const bool again
                = now.identity != followed.state.identity || now.size < followed.games.scannedTo;
            if (!again && now.size == followed.games.scannedTo) {
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            if (again) {
                if (const std::string problem = followProblem(path); !problem.empty()) {
                    sayError(console, "varnok: %s\n", problem);
                    status = EXIT_FAILURE_STATUS;
                    break;
                }
                setUpStore(store, request, outputs, filterAtStart);
                followed = FollowedFile {};
            }
            const std::int64_t completedBefore = followed.games.finder.gamesCompleted;
            if (const std::string failure
                = readFollowedFile(followed, path, store, onBadEco, threads);
                !failure.empty()) {
                say(console, "\nFAILURE - Unable to read %s\n", path);
                sayError(console, "varnok: cannot read '%s': %s\n", path, failure);
                status = EXIT_FAILURE_STATUS;
                break;
            }
            // No game completed (the growth held a part of one, or empty lines and comments
            // after one): the store is as it was, and so are the outputs.
            if (stopRequested()
                || (!again && followed.games.finder.gamesCompleted == completedBefore)) {
                continue;
            }
            RunReports reports;
            nameReports(reports, outputs, threads);
            // The page shows the date of the update (the variable's, when it is set).
            std::string problem;
            const std::string updateDate
                = date.empty() ? date : runDate(std::time(nullptr), problem);
            status = rateAndWrite(console, store, request, anchorNames, threads, reports,
                updateDate, false, true, &modelWaits);
            if (status != EXIT_OK) {
                break;
            }
            ++updates;
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            say(console, "Update %d%s: %d programs, %ld games, %ld bytes, %.2f sec\n", updates,
                again ? " (read again from the start)" : "",
                static_cast<std::int32_t>(programCount(store)), store.counters.finishedGames,
                static_cast<std::int64_t>(followed.games.readTo), took.count());
            flushConsole(console);
        }
        stopWatching(watch);
        return status;
    }
} // namespace

unsigned threadsOfRun(
    std::int32_t asked, const char* environment, unsigned hardware, std::string& problem)
{
    if (asked > 0) {
        return static_cast<unsigned>(asked);
    }
    if (environment != nullptr && *environment != '\0') {
        const std::optional<std::int32_t> number = parseWholeNumber(environment);
        if (number && *number >= 1 && *number <= MOST_THREADS) {
            return static_cast<unsigned>(*number);
        }
        problem = "VARNOK_THREADS needs a whole number from 1 to " + std::to_string(MOST_THREADS)
            + ", not '" + environment + "'";
    }
    return std::clamp(hardware, 1u, static_cast<unsigned>(MOST_THREADS));
}

namespace {

    // Where a stage of runRating leaves the run: on to the next stage, or ended with a status.
    constexpr int GO_ON = -1;

    // What the stages of a run share, from the request to the store read.
    struct Run {
        Run(Console& onConsole, const RunRequest& asked, bool byDialogue)
            : console(onConsole)
            , request(asked)
            , dialogue(byDialogue)
            , outputs(placedOutputs(asked.outputs))
        {
        }

        Console& console;
        const RunRequest& request;
        bool dialogue;
        RunOutputs outputs; // as placedOutputs places them
        std::time_t startTime = std::time(nullptr);
        unsigned threads = 1;
        std::vector<GameFile> files;
        RunReports reports;
        std::string date; // of the page; empty: no page
        ResultStore store;
        NameFilter filter; // as read from the filter files
        std::vector<NamedAnchor> anchorNames;
    };

    // The threads of the run. The dialogue has been answered by now: it goes on with the
    // processors' number where VARNOK_THREADS is wrong; the command line is refused.
    int takeThreads(Run& run)
    {
        std::string problem;
        run.threads = threadsOfRun(
            run.request.threads, std::getenv("VARNOK_THREADS"), hardwareThreads(), problem);
        if (problem.empty()) {
            return GO_ON;
        }
        if (run.dialogue) {
            sayError(run.console, "varnok: warning: %s; %d threads are used\n", problem,
                static_cast<std::int32_t>(run.threads));
            return GO_ON;
        }
        sayError(run.console, "varnok: %s (varnok --help shows the usage)\n", problem);
        return EXIT_USAGE;
    }

    // A game file of the dialogue that cannot be opened or read.
    int sayUnopenedInDialogue(
        Console& console, const std::string& name, const InputFailure& failure)
    {
        if (failure.unreadableFormat) {
            say(console, "\nFAILURE - Unable to read %s\n", name);
            sayError(console, "varnok: cannot read '%s': %s\n", name, failure.reason);
            return EXIT_FAILURE_STATUS;
        }
        say(console, "\nFAILURE - Unable to open %s\n", name);
        sayTypedSuffix(console, name);
        return EXIT_OK;
    }

    // A game file of the command line that cannot be opened or read. "varnok help" names no
    // file: it is the option.
    int sayUnopenedOnCommandLine(
        Console& console, const std::string& name, const InputFailure& failure)
    {
        std::error_code ignored;
        const std::string meant
            = std::filesystem::exists(name, ignored) ? std::string() : optionMeantBy(name);
        if (!meant.empty()) {
            sayError(console, "varnok: cannot open '%s': %s (did you mean %s?)\n", name,
                failure.reason, meant);
            return EXIT_FAILURE_STATUS;
        }
        sayError(console, "varnok: cannot open '%s': %s\n", name, failure.reason);
        return EXIT_FAILURE_STATUS;
    }

    // Every file is checked before any is read: one that cannot be read is named at once, and
    // no report is touched. Each is opened only when its turn comes.
    int checkGameFiles(Run& run)
    {
        for (const std::string& name : run.request.gameFiles) {
            GameFile file { name };
            file.decoderThreads = run.threads;
            if (!run.dialogue && name == "-") {
                file.isStream = true;
                file.stream = run.console.inputClosed ? nullptr : run.console.in;
            }
            if (const InputFailure failure = checkGameFile(file)) {
                return run.dialogue ? sayUnopenedInDialogue(run.console, name, failure)
                                    : sayUnopenedOnCommandLine(run.console, name, failure);
            }
            run.files.push_back(file);
        }
        return GO_ON;
    }

    // The reports' directory made, the reports and exports named, and the date of the page.
    // The command line also checks that every output can be created before anything is read.
    int prepareOutputs(Run& run)
    {
        if (!run.outputs.directory.empty()) {
            std::error_code error;
            std::filesystem::create_directories(run.outputs.directory, error);
            if (error) {
                sayError(run.console, "varnok: cannot make the directory '%s': %s\n",
                    run.outputs.directory, error.message());
                return EXIT_FAILURE_STATUS;
            }
        }
        nameReports(run.reports, run.outputs, run.threads);
        if (!run.dialogue) {
            if (const std::string problem = firstUnwritable(run.reports.names, run.outputs);
                !problem.empty()) {
                sayError(run.console, "varnok: %s\n", problem);
                return EXIT_FAILURE_STATUS;
            }
        }
        if (outputsNeed(run.outputs, RunNeed::PageFacts)) {
            std::string problem;
            run.date = runDate(run.startTime, problem);
            if (!problem.empty()) {
                sayError(run.console, "varnok: %s\n", problem);
                return EXIT_USAGE;
            }
        }
        return GO_ON;
    }

    // The anchors and the name filters are read before the games: what is wrong with their
    // files ends the run before a game file is read. Then the store is set up.
    int readNameFiles(Run& run)
    {
        const RunRequest& request = run.request;
        run.anchorNames = request.model.anchors;
        std::string problem;
        if (!request.model.anchorsFile.empty()) {
            problem = readAnchorFile(request.model.anchorsFile, run.anchorNames);
        }
        if (problem.empty() && request.filters.any()) {
            problem = readNameFilter(run.filter,
                { request.filters.aliases, request.filters.include, request.filters.exclude });
        }
        // An include list without a name would leave every game out, and replace the reports
        // with empty ones.
        if (problem.empty() && !request.filters.include.empty() && run.filter.listed.empty()) {
            problem = "the include file " + quotedName(request.filters.include)
                + " names no program: no game would count";
        }
        if (!problem.empty()) {
            sayError(run.console, "varnok: %s\n", problem);
            return EXIT_USAGE;
        }
        setUpStore(run.store, request, run.outputs, run.filter);
        return GO_ON;
    }

    // The stages before reading, in their order, for every mode.
    int prepareRun(Run& run)
    {
        for (int (*stage)(Run&) : { checkGameFiles, prepareOutputs, readNameFiles }) {
            if (const int status = stage(run); status != GO_ON) {
                return status;
            }
        }
        return GO_ON;
    }

    // The reading line's start, before the games are read; its end is sayGamesRead.
    void sayReading(Run& run)
    {
        say(run.console, "\nReading %s... ", namesOf(run.request.gameFiles, run.dialogue));
        flushConsole(run.console);
    }

    // A game file that failed while it was read.
    int sayReadFailure(Run& run, const std::string& name, const std::string& failure)
    {
        say(run.console, "\nFAILURE - Unable to read %s\n", name);
        if (!run.dialogue) {
            sayError(run.console, "varnok: cannot read '%s': %s\n", name, failure);
        }
        return EXIT_FAILURE_STATUS;
    }

    // The end of the reading line, and the filter's names that no game used.
    void sayGamesRead(Run& run)
    {
        say(run.console, "%d programs, ", static_cast<std::int32_t>(programCount(run.store)));
        say(run.console, "%ld games\n", run.store.counters.finishedGames);
        if (filters(run.store.filter)) {
            warnUnusedNames(run.console, run.store.filter, run.request.filters);
        }
    }

    // The summary after the stages: where each output is, and the time the run took.
    void saySummary(Run& run)
    {
        Console& console = run.console;
        say(console, "\nGeneral statistics in '%s'\n", run.reports.names.general);
        say(console, "Individual statistics in '%s'\n", run.reports.names.programs);
        say(console, "Rating list in '%s'\n", run.reports.names.rating);
        say(console, "Database structure in '%s'\n", run.reports.names.cluster);
        for (const ExportFile& output : run.reports.exports) {
            sayWhereExportIs(console, output.name);
        }
        say(console, "\n");
        const std::time_t endTime = std::time(nullptr);
        say(console, "CPU time = %d sec\n",
            static_cast<std::int32_t>(std::difftime(endTime, run.startTime)));
    }

    // The handler of a game's ECO tag that does not fit its opening: the dialogue pauses for
    // one byte of console input, whatever it is (at the end of input it goes on); from the
    // command line the run just goes on.
    BadEcoHandler badEcoHandlerOf(Console& console, bool dialogue)
    {
        return [&console, dialogue] {
            say(console, "Fehler bei ECO-Zuordnung !\n");
            if (dialogue) {
                readChar(console);
            }
        };
    }

    // Reads the game files in their order as one database, rates it and writes the outputs:
    // the run of the dialogue and of a command line that follows no file.
    int readRateAndWrite(Run& run)
    {
        sayReading(run);
        std::size_t failedFile = 0;
        SplitReading reading;
        reading.threads = run.threads;
        if (const std::string failure = readGameFiles(run.store, run.files,
                badEcoHandlerOf(run.console, run.dialogue), failedFile, reading);
            !failure.empty()) {
            return sayReadFailure(run, run.request.gameFiles[failedFile], failure);
        }
        sayGamesRead(run);
        if (const int status = rateAndWrite(run.console, run.store, run.request, run.anchorNames,
                run.threads, run.reports, run.date, run.dialogue, false);
            status != EXIT_OK) {
            return status;
        }
        saySummary(run);
        return EXIT_OK;
    }

    // A command line run that follows its file: the first run, then an update each time the
    // file grows by a game, until a stop is asked for. The first of the signals that end a
    // run asks it to stop, once its outputs are complete.
    int followRun(Run& run)
    {
        const std::string& path = run.request.gameFiles[0];
        if (const std::string problem = followProblem(path); !problem.empty()) {
            sayError(run.console, "varnok: %s\n", problem);
            return EXIT_USAGE;
        }
        catchStopRequests();
        sayReading(run);
        const BadEcoHandler onBadEco = badEcoHandlerOf(run.console, false);
        FollowedFile followed;
        if (const std::string failure
            = readFollowedFile(followed, path, run.store, onBadEco, run.threads);
            !failure.empty()) {
            return sayReadFailure(run, path, failure);
        }
        if (stopRequested()) {
            say(run.console, "\n");
            return EXIT_OK; // stopped while reading: nothing is written
        }
        sayGamesRead(run);
        // A followed file's likelihood model waits for more games where they may bring a fit.
        std::string modelWaits;
        if (const int status = rateAndWrite(run.console, run.store, run.request, run.anchorNames,
                run.threads, run.reports, run.date, false, false, &modelWaits);
            status != EXIT_OK) {
            return status;
        }
        saySummary(run);
        return followUpdates(run.console, run.request, run.outputs, run.store, run.filter,
            run.anchorNames, followed, onBadEco, run.threads, run.date, modelWaits);
    }

    // The run the dialogue asked for.
    int dialogueRun(Run& run)
    {
        takeThreads(run);
        if (const int status = prepareRun(run); status != GO_ON) {
            return status;
        }
        return readRateAndWrite(run);
    }

    // A run of the command line. Nothing is read or written where an output would destroy a
    // game file or another output.
    int commandLineRun(Run& run)
    {
        if (const int status = takeThreads(run); status != GO_ON) {
            return status;
        }
        if (const std::string collision = collisionOf(run.request, run.outputs);
            !collision.empty()) {
            sayError(run.console, "varnok: %s (varnok --help shows the usage)\n", collision);
            return EXIT_USAGE;
        }
        if (const int status = prepareRun(run); status != GO_ON) {
            return status;
        }
        return run.request.follow.on ? followRun(run) : readRateAndWrite(run);
    }

} // namespace

int runRating(Console& console, const RunRequest& request, AskedBy askedBy)
{
    const bool dialogue = askedBy == AskedBy::Dialogue;
    Run run(console, request, dialogue);
    return dialogue ? dialogueRun(run) : commandLineRun(run);
}

} // namespace varnok
