/*
 * Turns a run's output settings into file names and the checks made before reading. The four
 * reports go into the run's directory, and relative export names are placed there too. Exports are
 * listed in one fixed order, which the collision check, the writability check and the summary all
 * share. collisionOf builds two lists in step, the files and the words naming each, so the indices
 * findCollision returns pick the message. Outputs should first pass through placedOutputs so that
 * the names compared are the ones actually written.
 */
#include "driver/run_outputs.h"

#include "platform/file_identity.h"
#include "platform/report_files.h"
#include "store/shown_names.h"

#include <filesystem>
#include <optional>

namespace varnok {

namespace {

    // An empty directory leaves the name as given, relative to the working directory; directory
    // "out" turns "general.dat" into "out/general.dat", joined with the platform's separator.
    std::string inDirectory(const std::string& directory, const std::string& name)
    {
        return directory.empty() ? name : (std::filesystem::path(directory) / name).string();
    }

    // An export as a message names it: "the CSV export 'x'".
    std::string calledInMessages(const ExportName& output)
    {
        const std::string name = quotedName(output.name);
        switch (output.kind) {
        case ExportKind::Csv:
            return "the CSV export " + name;
        case ExportKind::Json:
            return "the JSON export " + name;
        case ExportKind::LikelihoodList:
            return "the likelihood list " + name;
        case ExportKind::LosMatrix:
            return "the LOS matrix " + name;
        case ExportKind::ErrorMatrix:
            return "the error matrix " + name;
        case ExportKind::Html:
            return "the HTML page " + name;
        case ExportKind::PairsCsv:
            return "the game pairs CSV " + name;
        }
        // Reached only when the kind holds a value outside the enumerators, since each named kind
        // returns above.
        return "";
    }

} // namespace

ReportNames reportNamesIn(const std::string& directory)
{
    return { inDirectory(directory, "general.dat"), inDirectory(directory, "cluster.dat"),
        inDirectory(directory, "rating.dat"), inDirectory(directory, "programs.dat") };
}

RunOutputs placedOutputs(const RunOutputs& given)
{
    RunOutputs placed = given;
    // Pointers into the copy let each of the seven export fields be rewritten in place; an empty
    // name (not asked for) or an absolute one is left alone.
    for (std::string* name :
        { &placed.csvFile, &placed.jsonFile, &placed.likelihoodFile, &placed.losMatrixFile,
            &placed.errorMatrixFile, &placed.htmlFile, &placed.pairsFile }) {
        if (!name->empty() && std::filesystem::path(*name).is_relative()) {
            *name = inDirectory(placed.directory, *name);
        }
    }
    return placed;
}

std::vector<ExportName> exportsOf(const RunOutputs& outputs)
{
    std::vector<ExportName> exports;
    // This order, that of ExportKind, sets the order in which exports are written, checked and
    // announced.
    const std::pair<ExportKind, const std::string*> all[] = {
        { ExportKind::Csv, &outputs.csvFile },
        { ExportKind::Json, &outputs.jsonFile },
        { ExportKind::LikelihoodList, &outputs.likelihoodFile },
        { ExportKind::LosMatrix, &outputs.losMatrixFile },
        { ExportKind::ErrorMatrix, &outputs.errorMatrixFile },
        { ExportKind::Html, &outputs.htmlFile },
        { ExportKind::PairsCsv, &outputs.pairsFile },
    };
    for (const auto& [kind, name] : all) {
        if (!name->empty()) {
            exports.push_back({ kind, *name });
        }
    }
    return exports;
}

std::string collisionOf(const RunRequest& request, const RunOutputs& outputs)
{
    std::vector<RunFile> files;
    std::vector<std::string> called;
    for (const std::string& name : request.gameFiles) {
        // A game file named "-" is the standard input; it is flagged so in the third field and
        // called so in messages.
        files.push_back({ name, false, name == "-" });
        called.push_back(
            name == "-" ? std::string("the standard input") : "the game file " + quotedName(name));
    }
    for (const auto& [name, what] : { std::pair { &request.model.anchorsFile, "the anchors file " },
             std::pair { &request.filters.aliases, "the aliases file " },
             std::pair { &request.filters.include, "the include file " },
             std::pair { &request.filters.exclude, "the exclude file " } }) {
        if (!name->empty()) {
            files.push_back({ *name, false, false });
            called.push_back(what + quotedName(*name));
        }
    }
    // Reports and then exports are pushed with the second field true, after every file that is
    // read; files and called always grow together, so one index names the same file in both.
    const ReportNames reports = reportNamesIn(outputs.directory);
    for (const std::string* name :
        { &reports.general, &reports.cluster, &reports.rating, &reports.programs }) {
        files.push_back({ *name, true, false });
        called.push_back("the report " + quotedName(*name));
    }
    for (const ExportName& output : exportsOf(outputs)) {
        files.push_back({ output.name, true, false });
        called.push_back(calledInMessages(output));
    }
    const std::optional<Collision> collision = findCollision(files);
    // The message names the file at collision->written first and the one it meets second; no
    // collision gives an empty string, which callers read as none.
    return collision ? called[collision->written] + " is the same file as " + called[collision->other]
                     : std::string();
}

std::string firstUnwritable(const ReportNames& reports, const RunOutputs& outputs)
{
    // Reports are checked before exports, and only the first problem is returned, so a second
    // unwritable output shows up only after the first is dealt with.
    std::vector<std::string> names
        = { reports.general, reports.cluster, reports.rating, reports.programs };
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

void sayWhereExportIs(Console& console, const ExportName& output)
{
    // One console line per kind; the names printed are those given, already placed by
    // placedOutputs when the caller used it.
    switch (output.kind) {
    case ExportKind::Csv:
        say(console, "Rating list as CSV in '%s'\n", output.name);
        break;
    case ExportKind::Json:
        say(console, "Rating list as JSON in '%s'\n", output.name);
        break;
    case ExportKind::LikelihoodList:
        say(console, "Likelihood rating list in '%s'\n", output.name);
        break;
    case ExportKind::LosMatrix:
        say(console, "LOS matrix in '%s'\n", output.name);
        break;
    case ExportKind::ErrorMatrix:
        say(console, "Error matrix in '%s'\n", output.name);
        break;
    case ExportKind::Html:
        say(console, "Rating list as HTML in '%s'\n", output.name);
        break;
    case ExportKind::PairsCsv:
        say(console, "Game pairs as CSV in '%s'\n", output.name);
        break;
    }
}

} // namespace varnok
