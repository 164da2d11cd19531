#include "driver/rating_stages.h"

#include "driver/output_table.h"
#include "driver/usage_words.h"

#include "analysis/clusters.h"
#include "analysis/game_pairs.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "likelihood/likelihood_model.h"
#include "likelihood/likelihood_order.h"
#include "page/html_page.h"
#include "reports/cluster_report.h"
#include "reports/general_report.h"
#include "reports/individual_statistics.h"
#include "reports/likelihood_list.h"
#include "reports/rating_list.h"
#include "platform/memory.h"
#include "store/shown_names.h"

#include <optional>
#include <string_view>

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

    // Writes one export by its row of the table of outputs.
    ReportFailure writeExport(ExportFile& output, const ExportInputs& inputs)
    {
        const OutputRow& row = *output.name.row;
        return writeReport(
            output.file, output.name.name, [&](ReportFile& report) { row.write(report, inputs); },
            row.platformLineEnds);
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
            if (ReportFailure failure
                = writeExport(output, ExportInputs { rated, settings, page, threads })) {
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

    // The likelihood model of a run: its settings, the fit and its list, or why it waits for
    // more games.
    struct LikelihoodStage {
        ModelSettings settings;
        std::optional<ModelFit> fit;
        std::optional<LikelihoodOrder> order;
        std::optional<LikelihoodListing> listing;
        // Why the model waits for more games, where the run follows a file: an anchor that no
        // game names yet, a problem of the games that more may cure, a fit without a maximum.
        std::string waits;
    };

    // Fits the likelihood model into `model` (its settings made), when it is asked for, with
    // the stage's console lines; `modelWaits` as for runStages. Returns what stops the
    // stages, or empty; the list is ordered by the caller when `model.fit` has no problem.
    std::string fitLikelihood(Console& console, std::vector<ColouredGames>& coloured,
        const Clusters& clusters, const std::vector<std::string>& names, bool asked, bool quiet,
        std::string* modelWaits, LikelihoodStage& model)
    {
        std::string& waits = model.waits;
        waits = modelWaits != nullptr ? *modelWaits : std::string();
        if (asked) {
            bool moreGamesMayCure = false;
            const std::string problem
                = modelProblem(coloured, clusters, model.settings, names, &moreGamesMayCure);
            if (!problem.empty() && (modelWaits == nullptr || !moreGamesMayCure)) {
                return problem;
            }
            if (waits.empty()) {
                waits = problem;
            }
            if (!quiet) {
                say(console, "Fitting the likelihood model... ");
                flushConsole(console);
            }
            if (waits.empty()) {
                model.fit = fitModel(std::move(coloured), clusters, model.settings);
                // A likelihood without a maximum at finite values gives no list, not one of
                // NaN.
                if (!model.fit->problem.empty() && modelWaits == nullptr) {
                    if (!quiet) {
                        say(console, "\n");
                    }
                    return model.fit->problem;
                }
                waits = model.fit->problem;
            }
            if (modelWaits != nullptr) {
                *modelWaits = waits;
            }
        }
        if (!waits.empty()) {
            if (!quiet) {
                say(console, "waiting for more games\n");
            }
        } else if (model.fit && !quiet) {
            if (model.settings.simulations > 0) {
                say(console, "%d iterations, %d simulations\n", model.fit->iterations,
                    model.settings.simulations);
            } else {
                say(console, "%d iterations\n", model.fit->iterations);
            }
        }
        return "";
    }

    // What the page shows of the run besides the ratings; nothing when no export needs it.
    PageFacts pageFactsOf(const RunRequest& request, const DatabaseCounters& counters,
        const std::string& date, bool dialogue)
    {
        PageFacts page;
        if (outputsNeed(request.outputs, RunNeed::PageFacts)) {
            for (const std::string& file : request.gameFiles) {
                page.gameFiles.push_back(
                    !dialogue && file == "-" ? std::string("standard input") : file);
            }
            page.counters = counters;
            page.date = date;
            page.version = std::string(VERSION).substr(0, std::string_view(VERSION).find('\n'));
            page.crosstableLimit = request.crosstableLimit;
        }
        return page;
    }

    // The likelihood list of a fit without a problem, in the order of the list.
    void listLikelihood(LikelihoodStage& model, const ListOrder& order, const Clusters& clusters,
        const std::vector<std::pair<ProgramIndex, double>>& anchors)
    {
        if (!model.fit || !model.waits.empty()) {
            return;
        }
        model.order = orderLikelihoodList(order, clusters, *model.fit);
        std::vector<bool> anchored(std::size_t { clusters.count } + 1, false);
        for (const auto& [program, rating] : anchors) {
            anchored[clusters.clusterOf[program]] = true;
        }
        model.listing.emplace(
            LikelihoodListing { *model.fit, *model.order, model.settings, anchored });
    }

    // The LOS and error matrices grow with the square of the programs they list: too many
    // are refused as soon as their number is known, before any report is written or the model
    // fitted. Empty when they are not asked for or within their limit.
    std::string losMatrixProblem(const RunRequest& request, const ProgramTotals& totals)
    {
        for (const auto& [file, matrix] :
            { std::pair { &request.outputs.losMatrixFile, "the LOS matrix" },
                std::pair { &request.outputs.errorMatrixFile, "the error matrix" } }) {
            if (const std::size_t listed = listedCount(totals, request.settings);
                !file->empty() && listed > static_cast<std::size_t>(request.losMatrixLimit)) {
                return std::string(matrix) + " would list " + std::to_string(listed)
                    + " programs, more than its limit of "
                    + std::to_string(request.losMatrixLimit) + " (--los-matrix-limit "
                    + std::to_string(listed) + " takes them)";
            }
        }
        return "";
    }

    // Every report and export of a run, complete, put in place together.
    ReportFailure putInPlace(Console& console, RunReports& reports)
    {
        std::vector<ReportFile*> all
            = { &reports.general, &reports.cluster, &reports.rating, &reports.programs };
        for (ExportFile& output : reports.exports) {
            all.push_back(&output.file);
        }
        // A report may be written into the console itself (/dev/stdout): after what it shows.
        flushConsole(console);
        return putReportsInPlace(all);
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
        if (std::string problem = losMatrixProblem(request, totals); !problem.empty()) {
            return { {}, std::move(problem) };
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
        LikelihoodStage model;
        model.settings = modelSettingsOf(request, anchors, anchorDeviations);
        model.settings.threads = threads;
        if (std::string problem = fitLikelihood(console, coloured, clusters, store.names,
                request.model.asked, quiet, modelWaits, model);
            !problem.empty()) {
            return { {}, std::move(problem) };
        }
        listLikelihood(model, order, clusters, anchors);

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
            model.listing ? &*model.listing : nullptr, pairs ? &*pairs : nullptr, model.waits };
        const PageFacts page = pageFactsOf(request, store.counters, date, dialogue);
        if (ReportFailure failure = writeRatingReports(reports, rated, settings, page, threads)) {
            return { failure, {} };
        }
        if (ReportFailure failure = putInPlace(console, reports)) {
            return { failure, {} };
        }
        if (!quiet && settings.mode == RunMode::TournamentMode && !sameNumberOfGames(totals)) {
            say(console, "Different number of games - No valid tournament database.\n");
        }
        return {};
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

} // namespace

void setUpStore(ResultStore& store, const RunRequest& request, const RunOutputs& outputs,
    const NameFilter& filter)
{
    ResultStore fresh;
    fresh.keepColours = request.model.asked;
    fresh.keepGames = outputsNeed(outputs, RunNeed::KeptGames);
    fresh.filter = filter;
    store = std::move(fresh);
}

int rateAndWrite(Console& console, ResultStore& store, const RunRequest& request,
    const std::vector<NamedAnchor>& anchorNames, unsigned threads, RunReports& reports,
    const std::string& date, bool dialogue, bool quiet, std::string* modelWaits)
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
    if (const StagesFailure failure = runStages(console, store, request, anchors, anchorDeviations,
            threads, reports, date, dialogue, quiet, modelWaits != nullptr ? &waits : nullptr)) {
        if (!failure.model.empty()) {
            sayError(console, "varnok: %s\n", asPartOfALine(failure.model));
            return EXIT_USAGE;
        }
        sayReportFailure(console, failure.report, dialogue);
        return EXIT_FAILURE_STATUS;
    }
    if (modelWaits != nullptr) {
        if (!waits.empty() && waits != *modelWaits) {
            sayError(console, "varnok: warning: the likelihood model waits for more games: %s\n",
                asPartOfALine(waits));
        }
        *modelWaits = waits;
    }
    return EXIT_OK;
}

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

} // namespace varnok
