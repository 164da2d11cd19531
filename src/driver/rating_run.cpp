#include "driver/rating_run.h"

#include "driver/anchor_file.h"
#include "driver/command_line.h"
#include "driver/run_outputs.h"

#include "analysis/clusters.h"
#include "analysis/game_pairs.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "input/game_input.h"
#include "likelihood/likelihood_model.h"
#include "likelihood/likelihood_order.h"
#include "page/html_page.h"
#include "pgn/followed_games.h"
#include "pgn/split_reading.h"
#include "platform/file_watch.h"
#include "platform/memory.h"
#include "platform/report_files.h"
#include "platform/run_signals.h"
#include "platform/second_thread.h"
#include "reports/cluster_report.h"
#include "reports/general_report.h"
#include "reports/individual_statistics.h"
#include "reports/likelihood_list.h"
#include "reports/rating_export.h"
#include "reports/rating_list.h"
#include "store/result_store.h"
#include "store/shown_names.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>

namespace varnok {

namespace {

    // The dialogue's FAILURE line; on the command line also the reason, on standard error.
    void sayReportFailure(Console& console, const ReportFailure& failure, bool dialogue)
    {
        const bool write = failure.kind == ReportFailure::Kind::Write;
        if (write) {
            say(console, "\nFAILURE - Unable to write %s\n", failure.fileName);
        } else {
            say(console, "\nFAILURE - Unable to create %s\n", failure.fileName);
        }
        if (!dialogue) {
            sayError(console, "varnok: cannot %s '%s': %s\n", write ? "write" : "create",
                failure.fileName, failure.reason);
        }
    }

    // An export while it is written.
    struct ExportFile {
        ExportName name;
        ReportFile file;
    };

    // The reports of a run, written one after the other and put in place together.
    struct RunReports {
        ReportNames names;
        ReportFile general;
        ReportFile cluster;
        ReportFile rating;
        ReportFile programs;
        std::deque<ExportFile> exports; // a deque: a ReportFile stays where it is made
    };

    // Writes one report from start to end with `write`, and closes it.
    template <typename Write>
    ReportFailure writeReport(
        ReportFile& report, const std::string& name, Write write, bool platformLineEnds = true)
    {
        if (ReportFailure failure = openReport(report, name, platformLineEnds)) {
            return failure;
        }
        write(report);
        return closeReport(report);
    }

    // Writes one export. The CSV and JSON ones and the page are bytes, the same on every
    // platform (CSV ends its lines in "\r\n"); the likelihood list is a text report like the
    // four.
    ReportFailure writeExport(ExportFile& output, const RatedDatabase& rated,
        const RunSettings& settings, const PageFacts& page, unsigned threads)
    {
        ReportFile& file = output.file;
        const std::string& name = output.name.name;
        switch (output.name.kind) {
        case ExportKind::Csv:
            return writeReport(
                file, name, [&](ReportFile& report) { writeRatingCsv(report, rated, settings); },
                false);
        case ExportKind::Json:
            return writeReport(
                file, name, [&](ReportFile& report) { writeRatingJson(report, rated, settings); },
                false);
        case ExportKind::LikelihoodList:
            return writeReport(
                file, name, [&](ReportFile& report) { writeLikelihoodList(report, rated); });
        case ExportKind::LosMatrix:
            return writeReport(
                file, name, [&](ReportFile& report) { writeLosMatrix(report, rated); }, false);
        case ExportKind::ErrorMatrix:
            return writeReport(
                file, name, [&](ReportFile& report) { writeErrorMatrix(report, rated); }, false);
        case ExportKind::Html:
            return writeReport(
                file, name,
                [&](ReportFile& report) { writeHtmlPage(report, rated, settings, page, threads); }, false);
        case ExportKind::PairsCsv:
            return writeReport(
                file, name, [&](ReportFile& report) { writePairsCsv(report, rated); }, false);
        }
        return {};
    }

    // The rating list and the individual statistics, which follow its order: created in that
    // order and closed in that order; then the exports asked for.
    ReportFailure writeRatingReports(RunReports& reports, const RatedDatabase& rated,
        const RunSettings& settings, const PageFacts& page, unsigned threads)
    {
        if (ReportFailure failure = openReport(reports.rating, reports.names.rating)) {
            return failure;
        }
        if (ReportFailure failure = openReport(reports.programs, reports.names.programs)) {
            return failure;
        }
        writeRatingList(reports.rating, rated, settings, threads);
        writeIndividualStatistics(
            reports.programs, rated.names, rated.totals, rated.clusters, rated.order, threads);
        if (ReportFailure failure = closeReport(reports.rating)) {
            return failure;
        }
        if (ReportFailure failure = closeReport(reports.programs)) {
            return failure;
        }
        for (ExportFile& output : reports.exports) {
            if (ReportFailure failure = writeExport(output, rated, settings, page, threads)) {
                return failure;
            }
        }
        return {};
    }

    // The likelihood model as the run asks for it, its anchors found among the programs.
    ModelSettings modelSettingsOf(const RunRequest& request,
        const std::vector<std::pair<ProgramIndex, double>>& anchors,
        const std::vector<double>& anchorDeviations)
    {
        ModelSettings settings;
        settings.model = request.model.model;
        settings.whiteAdvantage = request.model.whiteAdvantage;
        settings.drawElo = request.model.drawElo;
        settings.drawRate = request.model.drawRate;
        settings.priorForm = request.model.priorForm;
        settings.priorAuto = request.model.priorAuto;
        settings.prior = request.model.prior;
        settings.scale = request.model.scale;
        settings.scaleAtEquality = request.model.scaleAtEquality;
        settings.anchors = anchors;
        settings.anchorDeviations = anchorDeviations;
        settings.startElo = request.settings.startElo;
        settings.confidence = request.model.confidencePercent / 100.0;
        settings.simulations = request.model.simulations;
        settings.seed = request.model.seed;
        settings.covariancePrograms = mostCovariancePrograms(physicalMemoryBytes());
        settings.wholeCovariance
            = !request.outputs.losMatrixFile.empty() || !request.outputs.errorMatrixFile.empty();
        settings.errorsFromAverage = request.model.errorsFromAverage;
        return settings;
    }

    // Why the stages stopped: a report that failed, or settings the model cannot fit.
    struct StagesFailure {
        ReportFailure report;
        std::string model;

        explicit operator bool() const { return static_cast<bool>(report) || !model.empty(); }
    };

    // The stages after reading, in their fixed order; stops at the first report that fails.
    // The reports are put in place only when all are complete: a run that fails leaves the
    // reports of the run before it as they were. An update of the follow mode (`quiet`) prints
    // none of the stages' lines, and keeps the store's pairs for the next update.
    // `modelWaits`, where the run follows a file, may say why the likelihood model waits for
    // more games (an anchor that no game names yet); it comes back with why it waits, the
    // settings and anchors allowing, or empty when the model was fitted. Without it, a model
    // that cannot be fitted stops the stages.
    StagesFailure runStages(Console& console, ResultStore& store, const RunRequest& request,
        const std::vector<std::pair<ProgramIndex, double>>& anchors,
        const std::vector<double>& anchorDeviations, unsigned threads, RunReports& reports,
        const std::string& date, bool dialogue, bool quiet, std::string* modelWaits)
    {
        const RunSettings& settings = request.settings;
        // A followed file goes on into the same store: its games by colour stay.
        std::vector<ColouredGames> coloured;
        if (request.model.asked) {
            coloured = request.follow.on ? colouredGames(store) : takeColouredGames(store);
            releaseFreeMemory();
        }
        // A followed file goes on into the same store: its pairs stay.
        const ProgramTotals totals = request.follow.on ? computeProgramTotals(store, threads)
                                                       : takeProgramTotals(store, threads);
        // The LOS and error matrices grow with the square of the programs they list: too many
        // are refused as soon as their number is known, before any report is written or the
        // model fitted.
        for (const auto& [file, matrix] :
            { std::pair { &request.outputs.losMatrixFile, "the LOS matrix" },
                std::pair { &request.outputs.errorMatrixFile, "the error matrix" } }) {
            if (const std::size_t listed = listedCount(totals, settings);
                !file->empty() && listed > static_cast<std::size_t>(request.losMatrixLimit)) {
                return { {},
                    std::string(matrix) + " would list " + std::to_string(listed)
                        + " programs, more than its limit of "
                        + std::to_string(request.losMatrixLimit) + " (--los-matrix-limit "
                        + std::to_string(listed) + " takes them)" };
            }
        }
        if (ReportFailure failure = writeReport(reports.general, reports.names.general,
                [&](ReportFile& report) { writeGeneralReport(report, store.counters); })) {
            return { failure, {} };
        }

        if (!quiet) {
            say(console, "Analysing database structure... ");
            flushConsole(console);
        }
        const Clusters clusters = analyseClusters(totals);
        if (!quiet) {
            say(console, "%d cluster(s)\n", static_cast<std::int32_t>(clusters.count));
        }
        if (ReportFailure failure
            = writeReport(reports.cluster, reports.names.cluster, [&](ReportFile& report) {
                  writeClusterReport(report, store.names, totals, clusters);
              })) {
            return { failure, {} };
        }

        if (!quiet) {
            say(console, "Calculating ELO ratings... ");
            flushConsole(console);
        }
        const Ratings ratings = computeRatings(totals, clusters, threads);
        if (!quiet) {
            if (ratings.failed()) {
                say(console, "Iteration failed - degenerate database\n");
            }
            say(console, "%d iterations\n", ratings.passCount);
        }
        const ListOrder order = orderList(totals, clusters, ratings, settings);

        // The likelihood model, when asked for.
        ModelSettings modelSettings = modelSettingsOf(request, anchors, anchorDeviations);
        modelSettings.threads = threads;
        std::optional<ModelFit> fit;
        std::optional<LikelihoodOrder> likelihoodOrder;
        std::optional<LikelihoodListing> listing;
        // Why the model waits for more games, where the run follows a file: an anchor that no
        // game names yet, a problem of the games that more may cure, a fit without a maximum.
        std::string waits = modelWaits != nullptr ? *modelWaits : std::string();
        if (request.model.asked) {
            bool moreGamesMayCure = false;
            const std::string problem = modelProblem(
                coloured, clusters, modelSettings, store.names, &moreGamesMayCure);
            if (!problem.empty() && (modelWaits == nullptr || !moreGamesMayCure)) {
                return { {}, problem };
            }
            if (waits.empty()) {
                waits = problem;
            }
            if (!quiet) {
                say(console, "Fitting the likelihood model... ");
                flushConsole(console);
            }
            if (waits.empty()) {
                fit = fitModel(std::move(coloured), clusters, modelSettings);
                // A likelihood without a maximum at finite values gives no list, not one of
                // NaN.
                if (!fit->problem.empty() && modelWaits == nullptr) {
                    if (!quiet) {
                        say(console, "\n");
                    }
                    return { {}, fit->problem };
                }
                waits = fit->problem;
            }
            if (modelWaits != nullptr) {
                *modelWaits = waits;
            }
        }
        if (!waits.empty()) {
            if (!quiet) {
                say(console, "waiting for more games\n");
            }
        } else if (fit) {
            if (!quiet && modelSettings.simulations > 0) {
                say(console, "%d iterations, %d simulations\n", fit->iterations,
                    modelSettings.simulations);
            } else if (!quiet) {
                say(console, "%d iterations\n", fit->iterations);
            }
            likelihoodOrder = orderLikelihoodList(order, clusters, *fit);
            std::vector<bool> anchored(std::size_t { clusters.count } + 1, false);
            for (const auto& [program, rating] : anchors) {
                anchored[clusters.clusterOf[program]] = true;
            }
            listing.emplace(LikelihoodListing { *fit, *likelihoodOrder, modelSettings, anchored });
        }

        // The game pairs, when asked for.
        std::optional<GamePairs> pairs;
        if (store.keepGames) {
            pairs = pairGames(store);
            if (!quiet) {
                say(console, "Game pairs: %ld pairs, %ld games unpaired\n", pairs->pairs,
                    pairs->unpairedGames);
            }
        }

        const RatedDatabase rated { store.names, totals, clusters, ratings, order,
            listing ? &*listing : nullptr, pairs ? &*pairs : nullptr, waits };
        PageFacts page;
        if (!request.outputs.htmlFile.empty()) {
            for (const std::string& file : request.gameFiles) {
                page.gameFiles.push_back(
                    !dialogue && file == "-" ? std::string("standard input") : file);
            }
            page.counters = store.counters;
            page.date = date;
            page.version = std::string(VERSION).substr(0, std::string_view(VERSION).find('\n'));
            page.crosstableLimit = request.crosstableLimit;
        }
        if (ReportFailure failure = writeRatingReports(reports, rated, settings, page, threads)) {
            return { failure, {} };
        }
        std::vector<ReportFile*> all
            = { &reports.general, &reports.cluster, &reports.rating, &reports.programs };
        for (ExportFile& output : reports.exports) {
            all.push_back(&output.file);
        }
        // A report may be written into the console itself (/dev/stdout): after what it shows.
        flushConsole(console);
        if (ReportFailure failure = putReportsInPlace(all)) {
            return { failure, {} };
        }
        if (!quiet && settings.mode == RunMode::TournamentMode && !sameNumberOfGames(totals)) {
            say(console, "Different number of games - No valid tournament database.\n");
        }
        return {};
    }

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

    // The program of each anchor's name, in the order given; the first name that no program
    // has is returned in `unknown`, and those names left out.
    // An anchor may name its program by another name of the aliases file.
    std::vector<std::pair<ProgramIndex, double>> findAnchors(const ResultStore& store,
        const std::vector<NamedAnchor>& named, std::vector<double>& deviations,
        std::string& unknown)
    {
        std::vector<std::pair<ProgramIndex, double>> anchors;
        for (const NamedAnchor& anchor : named) {
            const ProgramIndex program = findProgram(store, nameToUseOf(store.filter, anchor.name));
            if (program != 0) {
                anchors.push_back({ program, anchor.rating });
                deviations.push_back(anchor.deviation);
            } else if (unknown.empty()) {
                unknown = anchor.name;
            }
        }
        return anchors;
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

    // The model says what is wrong in sentences; a line of the command line is lower case after
    // "varnok: " and has no full stop.
    std::string asPartOfALine(std::string sentence)
    {
        if (!sentence.empty() && sentence.front() >= 'A' && sentence.front() <= 'Z') {
            sentence.front() = static_cast<char>(sentence.front() - 'A' + 'a');
        }
        if (!sentence.empty() && sentence.back() == '.') {
            sentence.pop_back();
        }
        return sentence;
    }

    // After reading: the anchors found among the programs, the stages and the reports, and a
    // failure's lines. Returns the exit status. `modelWaits`, where the run follows a file,
    // holds why the likelihood model waited for more games at the reading before (empty when
    // it did not), and comes back with why it waits now: the model waits where more games may
    // cure what keeps it from a fit, with a warning when the reason is new.
    int rateAndWrite(Console& console, ResultStore& store, const RunRequest& request,
        const std::vector<NamedAnchor>& anchorNames, unsigned threads, RunReports& reports,
        const std::string& date, bool dialogue, bool quiet, std::string* modelWaits = nullptr)
    {
        std::string unknownAnchor;
        std::vector<double> anchorDeviations;
        const std::vector<std::pair<ProgramIndex, double>> anchors
            = findAnchors(store, anchorNames, anchorDeviations, unknownAnchor);
        if (!unknownAnchor.empty() && modelWaits == nullptr) {
            sayError(console, "varnok: the anchor '%s' names no program of the games\n",
                shownName(unknownAnchor));
            return EXIT_USAGE;
        }
        std::string waits;
        if (!unknownAnchor.empty()) {
            waits = "The anchor '" + shownName(unknownAnchor) + "' names no program of the games.";
        }
        if (const StagesFailure failure
            = runStages(console, store, request, anchors, anchorDeviations, threads, reports, date,
                dialogue, quiet, modelWaits != nullptr ? &waits : nullptr)) {
            if (!failure.model.empty()) {
                sayError(console, "varnok: %s\n", asPartOfALine(failure.model));
                return EXIT_USAGE;
            }
            sayReportFailure(console, failure.report, dialogue);
            return EXIT_FAILURE_STATUS;
        }
        if (modelWaits != nullptr) {
            if (!waits.empty() && waits != *modelWaits) {
                sayError(console,
                    "varnok: warning: the likelihood model waits for more games: %s\n",
                    asPartOfALine(waits));
            }
            *modelWaits = waits;
        }
        return EXIT_OK;
    }

    // The reports and exports of a run; each sent on to the disk from a thread of its own
    // while it is written, when the run has threads to spare.
    void nameReports(RunReports& reports, const RunOutputs& outputs, unsigned threads)
    {
        reports.names = reportNamesIn(outputs.directory);
        for (const ExportName& output : exportsOf(outputs)) {
            reports.exports.emplace_back().name = output;
        }
        for (ReportFile* report :
            { &reports.general, &reports.cluster, &reports.rating, &reports.programs }) {
            report->writebackThread = threads > 1;
        }
        for (ExportFile& output : reports.exports) {
            output.file.writebackThread = threads > 1;
        }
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
                store = ResultStore {};
                store.keepColours = request.model.asked;
                store.keepGames = !outputs.pairsFile.empty();
                store.filter = filterAtStart;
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

int runRating(Console& console, const RunRequest& request, AskedBy askedBy)
{
    const bool dialogue = askedBy == AskedBy::Dialogue;
    const std::vector<std::string>& gameFiles = request.gameFiles;
    const RunOutputs outputs = placedOutputs(request.outputs);
    const std::time_t startTime = std::time(nullptr);
    std::string threadsProblem;
    const unsigned threads = threadsOfRun(
        request.threads, std::getenv("VARNOK_THREADS"), hardwareThreads(), threadsProblem);
    if (!threadsProblem.empty()) {
        // The dialogue has been answered by now: it goes on with the processors' number.
        if (dialogue) {
            sayError(console, "varnok: warning: %s; %d threads are used\n", threadsProblem,
                static_cast<std::int32_t>(threads));
        } else {
            sayError(console, "varnok: %s (varnok --help shows the usage)\n", threadsProblem);
            return EXIT_USAGE;
        }
    }
    // Nothing is read or written where an output would destroy a game file or another output.
    if (!dialogue) {
        if (const std::string collision = collisionOf(request, outputs); !collision.empty()) {
            sayError(console, "varnok: %s (varnok --help shows the usage)\n", collision);
            return EXIT_USAGE;
        }
    }
    // Every file is checked before any is read: one that cannot be read is named at once, and
    // no report is touched. Each is opened only when its turn comes.
    std::vector<GameFile> files;
    for (const std::string& name : gameFiles) {
        GameFile file { name };
        file.decoderThreads = threads;
        if (!dialogue && name == "-") {
            file.isStream = true;
            file.stream = console.inputClosed ? nullptr : console.in;
        }
        if (const InputFailure failure = checkGameFile(file)) {
            if (dialogue && failure.unreadableFormat) {
                say(console, "\nFAILURE - Unable to read %s\n", name);
                sayError(console, "varnok: cannot read '%s': %s\n", name, failure.reason);
                return EXIT_FAILURE_STATUS;
            }
            if (dialogue) {
                say(console, "\nFAILURE - Unable to open %s\n", name);
                sayTypedSuffix(console, name);
                return EXIT_OK;
            }
            // "varnok help" names no file: it is the option.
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
        files.push_back(file);
    }
    if (!outputs.directory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(outputs.directory, error);
        if (error) {
            sayError(console, "varnok: cannot make the directory '%s': %s\n", outputs.directory,
                error.message());
            return EXIT_FAILURE_STATUS;
        }
    }
    RunReports reports;
    nameReports(reports, outputs, threads);
    if (!dialogue) {
        if (const std::string problem = firstUnwritable(reports.names, outputs); !problem.empty()) {
            sayError(console, "varnok: %s\n", problem);
            return EXIT_FAILURE_STATUS;
        }
    }
    std::string date;
    if (!outputs.htmlFile.empty()) {
        std::string problem;
        date = runDate(startTime, problem);
        if (!problem.empty()) {
            sayError(console, "varnok: %s\n", problem);
            return EXIT_USAGE;
        }
    }

    // The anchors and the name filters are read before the games: what is wrong with their
    // files ends the run before a game file is read.
    ResultStore store;
    store.keepColours = request.model.asked;
    store.keepGames = !outputs.pairsFile.empty();
    std::vector<NamedAnchor> anchorNames = request.model.anchors;
    std::string filesProblem;
    if (!request.model.anchorsFile.empty()) {
        filesProblem = readAnchorFile(request.model.anchorsFile, anchorNames);
    }
    if (filesProblem.empty() && request.filters.any()) {
        filesProblem = readNameFilter(store.filter,
            { request.filters.aliases, request.filters.include, request.filters.exclude });
    }
    // An include list without a name would leave every game out, and replace the reports with
    // empty ones.
    if (filesProblem.empty() && !request.filters.include.empty() && store.filter.listed.empty()) {
        filesProblem = "the include file " + quotedName(request.filters.include)
            + " names no program: no game would count";
    }
    if (!filesProblem.empty()) {
        sayError(console, "varnok: %s\n", filesProblem);
        return EXIT_USAGE;
    }

    // A followed file: the first of the signals that end a run asks it to stop, once its
    // outputs are complete.
    const NameFilter filterAtStart = request.follow.on ? store.filter : NameFilter {};
    if (request.follow.on) {
        if (const std::string problem = followProblem(gameFiles[0]); !problem.empty()) {
            sayError(console, "varnok: %s\n", problem);
            return EXIT_USAGE;
        }
        catchStopRequests();
    }

    say(console, "\nReading %s... ", namesOf(gameFiles, dialogue));
    flushConsole(console);
    const BadEcoHandler onBadEco = [&console, dialogue] {
        say(console, "Fehler bei ECO-Zuordnung !\n");
        // The dialogue's pause: one byte of console input, whatever it is; at the end of
        // input it goes on. From the command line the run just goes on.
        if (dialogue) {
            readChar(console);
        }
    };
    std::size_t failedFile = 0;
    FollowedFile followed;
    SplitReading reading;
    reading.threads = threads;
    const std::string readFailure = request.follow.on
        ? readFollowedFile(followed, gameFiles[0], store, onBadEco, threads)
        : readGameFiles(store, files, onBadEco, failedFile, reading);
    if (!readFailure.empty()) {
        say(console, "\nFAILURE - Unable to read %s\n", gameFiles[failedFile]);
        if (!dialogue) {
            sayError(console, "varnok: cannot read '%s': %s\n", gameFiles[failedFile], readFailure);
        }
        return EXIT_FAILURE_STATUS;
    }
    if (request.follow.on && stopRequested()) {
        say(console, "\n");
        return EXIT_OK; // stopped while reading: nothing is written
    }
    say(console, "%d programs, ", static_cast<std::int32_t>(programCount(store)));
    say(console, "%ld games\n", store.counters.finishedGames);

    if (filters(store.filter)) {
        warnUnusedNames(console, store.filter, request.filters);
    }
    // A followed file's likelihood model waits for more games where they may bring a fit.
    std::string modelWaits;
    if (const int status = rateAndWrite(console, store, request, anchorNames, threads, reports,
            date, dialogue, false, request.follow.on ? &modelWaits : nullptr);
        status != EXIT_OK) {
        return status;
    }

    say(console, "\nGeneral statistics in '%s'\n", reports.names.general);
    say(console, "Individual statistics in '%s'\n", reports.names.programs);
    say(console, "Rating list in '%s'\n", reports.names.rating);
    say(console, "Database structure in '%s'\n", reports.names.cluster);
    for (const ExportFile& output : reports.exports) {
        sayWhereExportIs(console, output.name);
    }
    say(console, "\n");
    const std::time_t endTime = std::time(nullptr);
    say(console, "CPU time = %d sec\n",
        static_cast<std::int32_t>(std::difftime(endTime, startTime)));
    if (request.follow.on) {
        return followUpdates(console, request, outputs, store, filterAtStart, anchorNames,
            followed, onBadEco, threads, date, modelWaits);
    }
    return EXIT_OK;
}

} // namespace varnok
