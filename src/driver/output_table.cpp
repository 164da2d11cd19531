/*
 * Keeps the exports as one fixed array, each row pairing the RunOutputs field that holds its file
 * name with its option, message words, line-end kind, run need and a writer lambda that passes
 * ExportInputs on to its report writer. outputTable hands the array out in row order, which is the
 * order of writing, and outputsNeed scans it so a run knows before reading whether an asked-for
 * export needs kept games or page facts.
 */
#include "driver/output_table.h"

#include "reports/likelihood_list.h"
#include "reports/rating_export.h"

namespace varnok {

namespace {

    // The CSV and JSON exports, the matrix and the page are bytes, the same on every platform
    // (CSV ends its lines in "\r\n"); the likelihood list is a text report like the four.
    const OutputRow OUTPUTS[] = {
        { &RunOutputs::csvFile, "--csv", "the CSV export", "Rating list as CSV in", false,
            RunNeed::Nothing,
            [](ReportFile& report, const ExportInputs& in) {
                writeRatingCsv(report, in.rated, in.settings);
            } },
        { &RunOutputs::jsonFile, "--json", "the JSON export", "Rating list as JSON in", false,
            RunNeed::Nothing,
            [](ReportFile& report, const ExportInputs& in) {
                writeRatingJson(report, in.rated, in.settings);
            } },
        { &RunOutputs::likelihoodFile, "--ml-list", "the likelihood list",
            "Likelihood rating list in", true, RunNeed::Nothing,
            [](ReportFile& report, const ExportInputs& in) {
                // This is the only row with platformLineEnds set, and its writer takes no
                // settings.
                writeLikelihoodList(report, in.rated);
            } },
        { &RunOutputs::losMatrixFile, "--los-matrix", "the LOS matrix", "LOS matrix in", false,
            RunNeed::Nothing,
            [](ReportFile& report, const ExportInputs& in) { writeLosMatrix(report, in.rated); } },
        { &RunOutputs::errorMatrixFile, "--error-matrix", "the error matrix", "Error matrix in",
            false, RunNeed::Nothing,
            [](ReportFile& report, const ExportInputs& in) {
                writeErrorMatrix(report, in.rated);
            } },
        { &RunOutputs::htmlFile, "--html", "the HTML page", "Rating list as HTML in", false,
            RunNeed::PageFacts,
            [](ReportFile& report, const ExportInputs& in) {
                // This is the only writer that reads in.page and in.threads, so it is the only row
                // needing RunNeed::PageFacts.
                writeHtmlPage(report, in.rated, in.settings, in.page, in.threads);
            } },
        { &RunOutputs::pairsFile, "--pairs", "the game pairs CSV", "Game pairs as CSV in", false,
            RunNeed::KeptGames,
            [](ReportFile& report, const ExportInputs& in) { writePairsCsv(report, in.rated); } },
    };

} // namespace

std::span<const OutputRow> outputTable()
{
    return OUTPUTS;
}

bool outputsNeed(const RunOutputs& outputs, RunNeed need)
{
    for (const OutputRow& row : OUTPUTS) {
        // An export counts as asked for when its name, reached through the member pointer, is not
        // empty; rows with another need are skipped.
        if (row.needs == need && !(outputs.*row.file).empty()) {
            return true;
        }
    }
    return false;
}

} // namespace varnok
