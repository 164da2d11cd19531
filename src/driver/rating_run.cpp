#include "driver/rating_run.h"

#include "driver/command_line.h"

#include "analysis/clusters.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "pgn/split_reading.h"
#include "platform/file_identity.h"
#include "platform/game_input.h"
#include "platform/report_files.h"
#include "reports/cluster_report.h"
#include "reports/general_report.h"
#include "reports/individual_statistics.h"
#include "reports/rating_export.h"
#include "reports/rating_list.h"
#include "store/result_store.h"

#include <cstdio>
#include <ctime>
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

    // The reports of a run, written one after the other and put in place together.
    struct RunReports {
        std::string generalName;
        std::string clusterName;
        std::string ratingName;
        std::string programsName;
        ReportFile general;
        ReportFile cluster;
        ReportFile rating;
        ReportFile programs;
        ReportFile csv;
        ReportFile json;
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

    // The rating list and the individual statistics, which follow its order: created in that
    // order and closed in that order; then the exports asked for.
    ReportFailure writeRatingReports(RunReports& reports, const RatedDatabase& rated,
        const RunSettings& settings, const RunOutputs& outputs)
    {
        if (ReportFailure failure = openReport(reports.rating, reports.ratingName)) {
            return failure;
        }
        if (ReportFailure failure = openReport(reports.programs, reports.programsName)) {
            return failure;
        }
        writeRatingList(reports.rating, rated, settings);
        writeIndividualStatistics(
            reports.programs, rated.names, rated.totals, rated.clusters, rated.order);
        if (ReportFailure failure = closeReport(reports.rating)) {
            return failure;
        }
        if (ReportFailure failure = closeReport(reports.programs)) {
            return failure;
        }
        // The exports are bytes, the same on every platform (CSV ends its lines in "\r\n").
        if (!outputs.csvFile.empty()) {
            if (ReportFailure failure = writeReport(
                    reports.csv, outputs.csvFile,
                    [&](ReportFile& report) { writeRatingCsv(report, rated, settings); }, false)) {
                return failure;
            }
        }
        if (!outputs.jsonFile.empty()) {
            if (ReportFailure failure = writeReport(
                    reports.json, outputs.jsonFile,
                    [&](ReportFile& report) { writeRatingJson(report, rated, settings); }, false)) {
                return failure;
            }
        }
        return {};
    }

    // The stages after reading, in their fixed order; stops at the first report that fails.
    // The reports are put in place only when all are complete: a run that fails leaves the
    // reports of the run before it as they were.
    ReportFailure runStages(Console& console, ResultStore& store, const RunSettings& settings,
        RunReports& reports, const RunOutputs& outputs)
    {
        if (ReportFailure failure = writeReport(reports.general, reports.generalName,
                [&](ReportFile& report) { writeGeneralReport(report, store.counters); })) {
            return failure;
        }
        const ProgramTotals totals = takeProgramTotals(store);

        say(console, "Analysing database structure... ");
        flushConsole(console);
        const Clusters clusters = analyseClusters(totals);
        say(console, "%d cluster(s)\n", static_cast<std::int32_t>(clusters.count));
        if (ReportFailure failure
            = writeReport(reports.cluster, reports.clusterName, [&](ReportFile& report) {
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
                RatedDatabase { store.names, totals, clusters, ratings, order }, settings,
                outputs)) {
            return failure;
        }
        std::vector<ReportFile*> all
            = { &reports.general, &reports.cluster, &reports.rating, &reports.programs };
        if (!outputs.csvFile.empty()) {
            all.push_back(&reports.csv);
        }
        if (!outputs.jsonFile.empty()) {
            all.push_back(&reports.json);
        }
        // A report may be written into the console itself (/dev/stdout): after what it shows.
        flushConsole(console);
        if (ReportFailure failure = putReportsInPlace(all)) {
            return failure;
        }
        if (settings.mode == RunMode::TournamentMode && !sameNumberOfGames(totals)) {
            say(console, "Different number of games - No valid tournament database.\n");
        }
        return {};
    }

    std::string inDirectory(const std::string& directory, const std::string& name)
    {
        return directory.empty() ? name : (std::filesystem::path(directory) / name).string();
    }

    // An export of the run besides the four reports.
    struct ExportName {
        enum class Kind { Csv, Json };
        Kind kind;
        const std::string& name;
    };

    // The exports asked for, in the order they are written.
    std::vector<ExportName> exportsOf(const RunOutputs& outputs)
    {
        std::vector<ExportName> exports;
        if (!outputs.csvFile.empty()) {
            exports.push_back({ ExportName::Kind::Csv, outputs.csvFile });
        }
        if (!outputs.jsonFile.empty()) {
            exports.push_back({ ExportName::Kind::Json, outputs.jsonFile });
        }
        return exports;
    }

    // An export as a message names it: "the CSV export 'x'".
    std::string calledInMessages(const ExportName& output)
    {
        switch (output.kind) {
        case ExportName::Kind::Csv:
            return "the CSV export '" + output.name + "'";
        case ExportName::Kind::Json:
            return "the JSON export '" + output.name + "'";
        }
        return "";
    }

    // The summary's line of an export, after those of the reports.
    void sayWhereExportIs(Console& console, const ExportName& output)
    {
        switch (output.kind) {
        case ExportName::Kind::Csv:
            say(console, "Rating list as CSV in '%s'\n", output.name);
            break;
        case ExportName::Kind::Json:
            say(console, "Rating list as JSON in '%s'\n", output.name);
            break;
        }
    }

    // The outputs with every export of a relative name taken inside the reports' directory,
    // as the reports are.
    RunOutputs placedOutputs(const RunOutputs& given)
    {
        RunOutputs placed = given;
        for (std::string* name : { &placed.csvFile, &placed.jsonFile }) {
            if (!name->empty() && std::filesystem::path(*name).is_relative()) {
                *name = inDirectory(placed.directory, *name);
            }
        }
        return placed;
    }

    // The first output of the run that is a game file or another output, in words: both
    // named. Empty when there is none.
    std::string collisionOf(const std::vector<std::string>& gameFiles, const RunOutputs& outputs)
    {
        std::vector<RunFile> files;
        std::vector<std::string> called;
        for (const std::string& name : gameFiles) {
            files.push_back({ name, false, name == "-" });
            called.push_back(name == "-" ? std::string("the standard input")
                                         : "the game file '" + name + "'");
        }
        for (const char* report : { "general.dat", "cluster.dat", "rating.dat", "programs.dat" }) {
            const std::string name = inDirectory(outputs.directory, report);
            files.push_back({ name, true, false });
            called.push_back("the report '" + name + "'");
        }
        for (const ExportName& output : exportsOf(outputs)) {
            files.push_back({ output.name, true, false });
            called.push_back(calledInMessages(output));
        }
        const std::optional<Collision> collision = findCollision(files);
        return collision ? called[collision->written] + " is the same file as "
                + called[collision->other]
                         : std::string();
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

    // The first report or export of a command-line run that cannot be written, in one line:
    // checked before anything is read, so that a run never reads a large file in vain.
    std::string firstUnwritable(const RunReports& reports, const RunOutputs& outputs)
    {
        std::vector<std::string> names = { reports.generalName, reports.clusterName,
            reports.ratingName, reports.programsName };
        for (const ExportName& output : exportsOf(outputs)) {
            names.push_back(output.name);
        }
        for (const std::string& name : names) {
            if (const std::string problem = outputProblem(name); !problem.empty()) {
                return "cannot create '" + name + "': " + problem;
            }
        }
        return "";
    }

} // namespace

int runRating(Console& console, const RunSettings& settings,
    const std::vector<std::string>& gameFiles, const RunOutputs& given, AskedBy askedBy)
{
    const bool dialogue = askedBy == AskedBy::Dialogue;
    const RunOutputs outputs = placedOutputs(given);
    const std::time_t startTime = std::time(nullptr);
    // Nothing is read or written where an output would destroy a game file or another output.
    if (!dialogue) {
        if (const std::string collision = collisionOf(gameFiles, outputs); !collision.empty()) {
            sayError(console, "varnok: %s (varnok --help shows the usage)\n", collision);
            return EXIT_USAGE;
        }
    }
    // Every file is checked before any is read: one that cannot be read is named at once, and
    // no report is touched. Each is opened only when its turn comes.
    std::vector<GameFile> files;
    for (const std::string& name : gameFiles) {
        GameFile file { name };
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
    reports.generalName = inDirectory(outputs.directory, "general.dat");
    reports.clusterName = inDirectory(outputs.directory, "cluster.dat");
    reports.ratingName = inDirectory(outputs.directory, "rating.dat");
    reports.programsName = inDirectory(outputs.directory, "programs.dat");
    if (!dialogue) {
        if (const std::string problem = firstUnwritable(reports, outputs); !problem.empty()) {
            sayError(console, "varnok: %s\n", problem);
            return EXIT_FAILURE_STATUS;
        }
    }

    say(console, "\nReading %s... ", namesOf(gameFiles, dialogue));
    flushConsole(console);
    ResultStore store;
    const BadEcoHandler onBadEco = [&console, dialogue] {
        say(console, "Fehler bei ECO-Zuordnung !\n");
        // The dialogue's pause: one byte of console input, whatever it is; at the end of
        // input it goes on. From the command line the run just goes on.
        if (dialogue) {
            readChar(console);
        }
    };
    std::size_t failedFile = 0;
    const std::string readFailure = readGameFiles(store, files, onBadEco, failedFile);
    if (!readFailure.empty()) {
        say(console, "\nFAILURE - Unable to read %s\n", gameFiles[failedFile]);
        if (!dialogue) {
            sayError(console, "varnok: cannot read '%s': %s\n", gameFiles[failedFile], readFailure);
        }
        return EXIT_FAILURE_STATUS;
    }
    say(console, "%d programs, ", static_cast<std::int32_t>(programCount(store)));
    say(console, "%ld games\n", store.counters.finishedGames);

    if (ReportFailure failure = runStages(console, store, settings, reports, outputs)) {
        sayReportFailure(console, failure, dialogue);
        return EXIT_FAILURE_STATUS;
    }

    say(console, "\nGeneral statistics in '%s'\n", reports.generalName);
    say(console, "Individual statistics in '%s'\n", reports.programsName);
    say(console, "Rating list in '%s'\n", reports.ratingName);
    say(console, "Database structure in '%s'\n", reports.clusterName);
    for (const ExportName& output : exportsOf(outputs)) {
        sayWhereExportIs(console, output);
    }
    say(console, "\n");
    const std::time_t endTime = std::time(nullptr);
    say(console, "CPU time = %d sec\n",
        static_cast<std::int32_t>(std::difftime(endTime, startTime)));
    return EXIT_OK;
}

} // namespace varnok
