#include "driver/rating_run.h"

#include "analysis/clusters.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "pgn/split_reading.h"
#include "platform/report_files.h"
#include "reports/cluster_report.h"
#include "reports/general_report.h"
#include "reports/individual_statistics.h"
#include "reports/rating_list.h"
#include "store/result_store.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace varnok {

namespace {

    // Opens the game file for reading, as bytes: the reader itself takes "\r\n" for a line
    // end, so a file reads alike on every platform. A directory is no game file (Linux would
    // open one, and fail only at the first read).
    std::FILE* openGameFile(const std::string& name)
    {
        std::error_code ignored;
        if (std::filesystem::is_directory(name, ignored)) {
            return nullptr;
        }
        return std::fopen(name.c_str(), "rb");
    }

    void sayReportFailure(Console& console, const ReportFailure& failure)
    {
        if (failure.kind == ReportFailure::Kind::Write) {
            say(console, "\nFAILURE - Unable to write %s\n", failure.fileName);
        } else {
            say(console, "\nFAILURE - Unable to create %s\n", failure.fileName);
        }
    }

    // The four reports of a run, written one after the other and put in place together.
    struct RunReports {
        ReportFile general;
        ReportFile cluster;
        ReportFile rating;
        ReportFile programs;
    };

    // Writes one report from start to end with `write`, and closes it.
    template <typename Write>
    ReportFailure writeReport(ReportFile& report, const char* name, Write write)
    {
        if (ReportFailure failure = openReport(report, name)) {
            return failure;
        }
        write(report);
        return closeReport(report);
    }

    // The rating list and the individual statistics, which follow its order: created in that
    // order and closed in that order.
    ReportFailure writeRatingReports(
        RunReports& reports, const RatedDatabase& rated, const RunSettings& settings)
    {
        if (ReportFailure failure = openReport(reports.rating, "rating.dat")) {
            return failure;
        }
        if (ReportFailure failure = openReport(reports.programs, "programs.dat")) {
            return failure;
        }
        writeRatingList(reports.rating, rated, settings);
        writeIndividualStatistics(
            reports.programs, rated.names, rated.totals, rated.clusters, rated.order);
        if (ReportFailure failure = closeReport(reports.rating)) {
            return failure;
        }
        return closeReport(reports.programs);
    }

    // The stages after reading, in their fixed order; stops at the first report that fails.
    // The reports are put in place only when all four are complete: a run that fails leaves
    // the reports of the run before it as they were.
    ReportFailure runStages(Console& console, ResultStore& store, const RunSettings& settings)
    {
        RunReports reports;
        if (ReportFailure failure = writeReport(reports.general, "general.dat",
                [&](ReportFile& report) { writeGeneralReport(report, store.counters); })) {
            return failure;
        }
        const ProgramTotals totals = takeProgramTotals(store);

        say(console, "Analysing database structure... ");
        flushConsole(console);
        const Clusters clusters = analyseClusters(totals);
        say(console, "%d cluster(s)\n", static_cast<std::int32_t>(clusters.count));
        if (ReportFailure failure
            = writeReport(reports.cluster, "cluster.dat", [&](ReportFile& report) {
                  writeClusterReport(report, store.names, totals, clusters);
              })) {
            return failure;
        }

        say(console, "Calculating ELO ratings... ");
        flushConsole(console);
        const Ratings ratings = computeRatings(totals, clusters);
        if (ratings.failed()) {
            say(console, "Iteration failed - degenerate database\n");
        }
        say(console, "%d iterations\n", ratings.passCount);

        const ListOrder order = orderList(totals, clusters, ratings, settings);
        if (ReportFailure failure = writeRatingReports(reports,
                RatedDatabase { store.names, totals, clusters, ratings, order }, settings)) {
            return failure;
        }
        if (ReportFailure failure = putReportsInPlace(
                { &reports.general, &reports.cluster, &reports.rating, &reports.programs })) {
            return failure;
        }
        if (settings.mode == RunMode::TournamentMode && !sameNumberOfGames(totals)) {
            say(console, "Different number of games - No valid tournament database.\n");
        }
        return {};
    }

} // namespace

int runRating(Console& console, const RunSettings& settings, const std::string& fileName)
{
    const std::time_t startTime = std::time(nullptr);
    std::FILE* gameFile = openGameFile(fileName);
    if (gameFile == nullptr) {
        say(console, "\nFAILURE - Unable to open %s\n", fileName);
        return EXIT_OK;
    }
    say(console, "\nReading %s... ", fileName);
    flushConsole(console);
    ResultStore store;
    const BadEcoHandler onBadEco = [&console] {
        say(console, "Fehler bei ECO-Zuordnung !\n");
        // The pause: one byte of console input, whatever it is; at the end of input it goes on.
        readChar(console);
    };
    const std::string readFailure = readGameFile(store, gameFile, onBadEco);
    std::fclose(gameFile);
    if (!readFailure.empty()) {
        say(console, "\nFAILURE - Unable to read %s\n", fileName);
        return EXIT_FAILURE_STATUS;
    }
    say(console, "%d programs, ", static_cast<std::int32_t>(programCount(store)));
    say(console, "%ld games\n", store.counters.finishedGames);

    if (ReportFailure failure = runStages(console, store, settings)) {
        sayReportFailure(console, failure);
        return EXIT_FAILURE_STATUS;
    }

    say(console, "\nGeneral statistics in 'general.dat'\n");
    say(console, "Individual statistics in 'programs.dat'\n");
    say(console, "Rating list in 'rating.dat'\n");
    say(console, "Database structure in 'cluster.dat'\n\n");
    const std::time_t endTime = std::time(nullptr);
    say(console, "CPU time = %d sec\n",
        static_cast<std::int32_t>(std::difftime(endTime, startTime)));
    return EXIT_OK;
}

} // namespace varnok
