/*
 * Writes a run's whole HTML page, in this order: the head with its style, a header of counts and
 * model facts, the rating list, the charts, the crosstables, the clusters, the pair tables when
 * present, each program's section, a footer, and then the script. writeHtmlPage calls the writers
 * in that order, and each writer opens and closes its own section, whose id matches a link of the
 * navigation bar. All the writers read the same RatedDatabase, RunSettings and PageFacts. The
 * listed flags are built once and passed to the clusters and pair tables. pageDate formats the
 * time that PageFacts carries into the header and footer.
 */
#include "page/html_page.h"

#include "analysis/formulas.h"
#include "page/crosstable.h"
#include "page/html_text.h"
#include "page/pair_tables.h"
#include "page/program_sections.h"
#include "page/rating_chart.h"
#include "reports/likelihood_list.h"

#include <chrono>
#include <cmath>
#include <optional>

namespace varnok {

namespace {

    // The style of the page: the light colours, the dark ones where the reader's system asks
    // for them, and black on white on paper. Bars and the crosstable's diagonal are printed
    // with their colours, which browsers leave out of print by default; they are plain boxes,
    // not gradients, which a printed page would hold as images of megabytes. The browser lays out
    // the programs' sections, the clusters and the charts only as they come into view: a
    // page of hundreds of tables otherwise takes seconds to open.
    constexpr std::string_view STYLE = R"(<style>
:root{color-scheme:light dark;--fg:#1f2328;--bg:#fff;--muted:#59636e;--line:#d1d9e0;--head:#f6f8fa;--link:#0550ae;--bar:#b6d5f7;--mark:#0969da;--stripe:#f3f6f9}
@media (prefers-color-scheme:dark){:root{--fg:#e6edf3;--bg:#0d1117;--muted:#9198a1;--line:#3d444d;--head:#151b23;--link:#6cb6ff;--bar:#1d4577;--mark:#4493f8;--stripe:#141a22}}
@media print{:root{color-scheme:light;--fg:#000;--bg:#fff;--muted:#333;--line:#999;--head:#eee;--link:#000;--bar:#ccc;--mark:#000;--stripe:#f0f0f0}}
*{box-sizing:border-box}
body{margin:0 auto;max-width:80em;padding:1em 1.5em;font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:var(--fg);background:var(--bg)}
h1{font-size:1.6em;margin:.2em 0 .4em}
h2{font-size:1.3em;margin:1.8em 0 .6em;padding-bottom:.2em;border-bottom:1px solid var(--line)}
h3{font-size:1.05em;margin:1.3em 0 .3em;white-space:pre-wrap;overflow-wrap:anywhere}
a{color:var(--link)}
nav{display:flex;flex-wrap:wrap;gap:.4em 1.2em;margin:.8em 0}
.note,.files{color:var(--muted)}
.files b{color:var(--fg);white-space:pre-wrap;overflow-wrap:anywhere}
.facts{display:flex;flex-wrap:wrap;gap:0 3em;align-items:flex-start}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:.4em 0}
th,td{padding:.12em .6em;border-bottom:1px solid var(--line);text-align:right;vertical-align:top}
thead th{background:var(--head);white-space:nowrap}
.facts th{text-align:left;font-weight:normal;color:var(--muted);background:none}
.list th:nth-child(2),.list td:nth-child(2),.cross th:nth-child(2),.cross td:nth-child(2),.opponents th:first-child,.opponents td:first-child{text-align:left}
.list td:nth-child(2)>a,.cross td:nth-child(2)>a{display:inline-block;max-width:24em;overflow:hidden;text-overflow:ellipsis;white-space:pre;vertical-align:top}
.list tbody tr:hover,.opponents tbody tr:hover{background:var(--head)}
.opponents{table-layout:fixed;width:100%;max-width:42em}
.opponents th:first-child{width:46%}
.opponents td:first-child{overflow:hidden;text-overflow:ellipsis;white-space:pre}
.opponents td:last-child{position:relative;z-index:0}
.opponents td:last-child::before{content:"";position:absolute;z-index:-1;left:0;top:.2em;bottom:.2em;width:var(--s);background:var(--bar);-webkit-print-color-adjust:exact;print-color-adjust:exact}
.linked .opponents td:first-child{cursor:pointer}
.linked .opponents td:first-child:hover{text-decoration:underline}
.wide{overflow-x:auto}
.cross td{text-align:center;white-space:nowrap}
.cross small{display:block;color:var(--muted);font-size:.8em}
.cross td.self{background:var(--line);-webkit-print-color-adjust:exact;print-color-adjust:exact}
.cross th[scope=col]{min-width:3.2em}
.chart{display:block;max-width:100%;height:auto;font-size:11px}
.chart text{fill:var(--fg)}
.chart .tick{fill:var(--muted);text-anchor:middle}
.chart .grid{stroke:var(--line)}
.chart .stripe{fill:var(--stripe)}
.chart .bars path{stroke:var(--mark);stroke-width:1.5;fill:none}
.chart .bars circle{fill:var(--mark)}
.chart .bars text{fill:var(--muted)}
.members{columns:18em;padding-left:1.2em}
.program,.members,.chart{content-visibility:auto;contain-intrinsic-size:auto 24em}
.members li{white-space:pre;overflow:hidden;text-overflow:ellipsis}
.sortable th{cursor:pointer}
.sortable th[aria-sort=ascending]::after{content:" \25b2"}
.sortable th[aria-sort=descending]::after{content:" \25bc"}
.filter{font:inherit;padding:.2em .5em;margin:.2em 0 .6em;min-width:18em}
@media print{body{max-width:none;padding:0;font-size:9pt}nav,.filter{display:none}a{text-decoration:none}h2,h3{break-after:avoid}tr,.chart{break-inside:avoid}thead{display:table-header-group}.wide{overflow:visible}.program{break-inside:avoid-page}.program,.members,.chart{content-visibility:visible}}
</style>
)";

    // Sorting the rating lists by a click on a column's head, a box that filters them by name
    // (added by the script, so that a page without it shows no box that does nothing), and an
    // opponent's name that leads to the opponent's section when clicked.
    constexpr std::string_view SCRIPT = R"(<script>
(function () {
  "use strict";
  var lists = Array.prototype.slice.call(document.querySelectorAll("table.list"));
  var each = function (items, visit) { Array.prototype.forEach.call(items, visit); };
  lists.forEach(function (table) {
    table.classList.add("sortable");
    table.tHead.addEventListener("click", function (event) {
      var head = event.target.closest("th");
      if (!head) { return; }
      var column = head.cellIndex, body = table.tBodies[0];
      var up = head.getAttribute("aria-sort") !== "ascending";
      each(table.tHead.rows[0].cells, function (cell) { cell.removeAttribute("aria-sort"); });
      head.setAttribute("aria-sort", up ? "ascending" : "descending");
      var key = function (row) {
        var text = row.cells[column].textContent, number = parseFloat(text);
        return isNaN(number) ? text : number;
      };
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a), y = key(b);
        var order = typeof x === "number" && typeof y === "number" ? x - y
          : String(x).localeCompare(String(y));
        return up ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
  var section = document.getElementById("list");
  if (section && lists.length > 0) {
    var box = document.createElement("input");
    box.type = "search";
    box.className = "filter";
    box.placeholder = "Filter programs by name";
    box.setAttribute("aria-label", "Filter programs by name");
    box.addEventListener("input", function () {
      var words = box.value.toLowerCase();
      lists.forEach(function (table) {
        each(table.tBodies[0].rows, function (row) {
          row.hidden = words !== "" && row.cells[1].textContent.toLowerCase().indexOf(words) < 0;
        });
      });
    });
    section.insertBefore(box, section.firstElementChild.nextSibling);
  }
  var sections = {};
  each(document.querySelectorAll("section.program"), function (program) {
    sections[program.querySelector("h3 span").textContent] = program.id;
  });
  document.body.classList.add("linked");
  document.addEventListener("click", function (event) {
    var cell = event.target.closest(".opponents td:first-child");
    if (cell && sections.hasOwnProperty(cell.textContent)) {
      location.hash = sections[cell.textContent];
    }
  });
})();
</script>
)";

    // A share of the finished games in percent, as general.dat computes it: the count times
    // 100, then divided; 0.0 without finished games.
    double percentOfFinished(double count, GameCount finished)
    {
        // Without finished games the share is 0.0 instead of a division by zero, so each share row
        // of the header then shows 0.0 %.
        if (finished == 0) {
            return 0.0;
        }
        return count * 100.0 / static_cast<double>(finished);
    }

    bool tournament(const RunSettings& settings)
    {
        return settings.mode == RunMode::TournamentMode;
    }

    // Each game file's name, escaped, the standard input as such.
    void writeFileNames(ReportFile& report, const std::vector<std::string>& files)
    {
        // The first name opens without a comma and each later one follows ", ". For example, two
        // files give "<b>a</b>, <b>b</b>" with each name escaped.
        bool first = true;
        for (const std::string& file : files) {
            reportText(report, first ? "<b>" : ", <b>");
            first = false;
            reportEscaped(report, file);
            reportText(report, "</b>");
        }
    }

    void writeHead(ReportFile& report, const RunSettings& settings, const PageFacts& facts)
    {
        // The title names the kind of run, then the game files, escaped and joined by commas as
        // the header lists them but without bold.
        reportf(report,
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta name=\"generator\" content=\"%s\">\n<title>%s: ",
            facts.version, tournament(settings) ? "Tournament" : "Rating list");
        bool first = true;
        for (const std::string& file : facts.gameFiles) {
            reportText(report, first ? "" : ", ");
            first = false;
            reportEscaped(report, file);
        }
        reportText(report, "</title>\n");
        reportText(report, STYLE);
        // The widths of the bars of the opponents' scores, in whole percent.
        reportText(report, "<style>\n");
        // One class for each whole percent from 0 to 100, each setting --s. The style reads --s as
        // the width of the bar behind an opponent's score, so a cell of class s37 gets a bar 37 %
        // of its width.
        for (std::int32_t percent = 0; percent <= 100; ++percent) {
            reportf(report, ".s%d{--s:%d%%}", percent, percent);
        }
        reportText(report, "\n</style>\n</head>\n<body>\n");
    }

    // A or D as the page's header gives it, as the likelihood list does.
    void writeParameter(ReportFile& report, double value, bool estimated, double error)
    {
        // The cases are tried in this order. A fixed parameter shows its value even if it is NaN.
        // An estimated NaN means the fit had no game. A NaN error alone still shows the estimate.
        if (!estimated) {
            reportf(report, "%.1f (fixed)", value);
        } else if (std::isnan(value)) {
            reportText(report, "none (no game is left in the fit)");
        } else if (std::isnan(error)) {
            reportf(report, "%.1f (estimated, without an error)", value);
        } else {
            reportf(report, "%.1f &#177; %.1f (estimated)", value, error);
        }
    }

    void writeLikelihoodFacts(ReportFile& report, const LikelihoodListing& model)
    {
        const ModelFit& fit = model.fit;
        const ModelSettings& settings = model.settings;
        // The classic form shows only A, D, the confidence and the samples left out. The model's
        // name, the draw rate, the prior and the scale appear only in the other forms.
        const bool classic = classicForm(settings);
        if (classic) {
            reportText(report, "<tr><th>Likelihood model<td>White advantage ");
        } else {
            reportf(report, "<tr><th>Likelihood model<td>%s model, white advantage ",
                modelName(settings.model));
        }
        writeParameter(report, fit.whiteAdvantage, fit.whiteEstimated, fit.whiteError);
        reportText(report, ", draw ");
        writeParameter(report, fit.drawElo, fit.drawEstimated, fit.drawError);
        if (!classic) {
            // The share of draws between equal programs comes from the draw value, and only where
            // that value is finite.
            if (std::isfinite(fit.drawElo)) {
                reportf(report, " (%.1f %% draws between equals)", 100.0 * drawRateOfDraw(fit.drawElo));
            }
            // A prior of exactly 0 reads "no prior". Otherwise the prior form decides whether the
            // draws are given by each program or counted per program, and auto or given.
            if (fit.prior == 0.0) {
                reportText(report, ", no prior");
            } else if (settings.priorForm == PriorForm::Classic) {
                reportf(report, ", prior %s virtual draws given by each program (classic)",
                    priorText(fit, settings));
            } else {
                reportf(report, ", prior %s virtual draws per program (%s)",
                    priorText(fit, settings),
                    settings.priorAuto ? "auto: greatest evidence" : "as given");
            }
            // The scale shows where it differs from 1, or where the settings ask for the scale at
            // equality even if it stays 1.
            if (fit.scale != 1.0 || settings.scaleAtEquality) {
                reportf(report, ", scale %.4f", fit.scale);
            }
        }
        // The confidence is held as a fraction, so 0.95 is printed as 95.0 %.
        reportf(report, ", errors at %.1f %%", 100.0 * model.settings.confidence);
        // Samples without a maximum are given out of all the simulations asked for, and the
        // programs out of reach only by their count. Each appears only when above zero.
        const SamplesLeftOut left = samplesLeftOut(model);
        if (left.withoutMaximum > 0) {
            reportf(report, ", %d of %d samples without a maximum", left.withoutMaximum,
                model.settings.simulations);
        }
        if (left.programsOutOfReach > 0) {
            reportf(report, ", %ld programs out of reach in some samples", left.programsOutOfReach);
        }
        reportText(report, "\n");
    }

    // The header: what was rated, when, by what, and the general statistics of general.dat.
    void writeHeader(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings,
        const PageFacts& facts)
    {
        const DatabaseCounters& c = facts.counters;
        // share gives a count as a percent of the finished games: 30 draws out of 120 finished
        // games give 25.0 %.
        const GameCount finished = c.finishedGames;
        const auto share = [finished](GameCount count) {
            // Converted to double because percentOfFinished also takes the colours' scores below,
            // which can hold halves.
            return percentOfFinished(static_cast<double>(count), finished);
        };
        reportf(report, "<header>\n<h1>%s</h1>\n<p class=\"files\">Games of ",
            tournament(settings) ? "Tournament" : "Rating list");
        writeFileNames(report, facts.gameFiles);
        reportText(report, "</p>\n<div class=\"facts\">\n<table>\n");
        reportf(report, "<tr><th>Programs<td>%ld\n<tr><th>Finished games<td>%ld\n"
                        "<tr><th>Unfinished games<td>%ld\n<tr><th>Clusters<td>%d\n",
            static_cast<std::int64_t>(rated.names.size() - 1), finished, c.unfinishedCount,
            static_cast<std::int32_t>(rated.clusters.count));
        reportf(report, "<tr><th>Start Elo<td>%d\n", settings.startElo);
        if (!tournament(settings)) {
            reportf(report, "<tr><th>Least games listed<td>%d\n", settings.minGames);
        }
        reportText(report, "<tr><th>Made<td>");
        reportEscaped(report, facts.date);
        reportText(report, "\n<tr><th>By<td>");
        reportEscaped(report, facts.version);
        reportText(report, "\n</table>\n<table>\n");
        reportf(report,
            "<tr><th>White wins<td>%ld<td>%.1f %%\n<tr><th>Black wins<td>%ld<td>%.1f %%\n"
            "<tr><th>Draws<td>%ld<td>%.1f %%\n",
            c.whiteWinCount, share(c.whiteWinCount), c.blackWinCount, share(c.blackWinCount),
            c.drawCount, share(c.drawCount));
        // The score of each colour: its wins and half its draws.
        reportf(report, "<tr><th>White score<td><td>%.1f %%\n<tr><th>Black score<td><td>%.1f %%\n",
            percentOfFinished(points(c.whiteWinCount, c.drawCount), finished),
            percentOfFinished(points(c.blackWinCount, c.drawCount), finished));
        reportText(report, "</table>\n<table>\n");
        // The five ECO letters A to E, each turned into a one-character string for %s, then given
        // with its count and its share of the finished games.
        for (std::size_t letter = 0; letter < 5; ++letter) {
            const char name[] = { static_cast<char>('A' + letter), '\0' };
            reportf(report, "<tr><th>ECO %s<td>%ld<td>%.1f %%\n", name, c.ecoCount[letter],
                share(c.ecoCount[letter]));
        }
        reportText(report, "</table>\n");
        // With a model, its row shows the fit's facts. Where the model was asked for but waits,
        // the row shows the reason instead. Where no model was asked for, there is no row at all.
        if (rated.likelihood != nullptr) {
            reportText(report, "<table>\n");
            writeLikelihoodFacts(report, *rated.likelihood);
            reportText(report, "</table>\n");
        } else if (!rated.modelWaits.empty()) {
            // No columns of the model in the list: why it waits for more games.
            reportText(report, "<table>\n<tr><th>Likelihood model<td>waits for more games: ");
            reportEscaped(report, rated.modelWaits);
            reportText(report, "\n</table>\n");
        }
        // Each link of the navigation points at a section id that writeHtmlPage writes below. The
        // pair tables have no link here.
        reportText(report,
            "</div>\n</header>\n<nav><a href=\"#list\">Rating list</a><a href=\"#chart\">Chart</a>"
            "<a href=\"#crosstable\">Crosstable</a><a href=\"#clusters\">Clusters</a>"
            "<a href=\"#programs\">Programs</a></nav>\n");
    }

    // A heading for each cluster where there are several.
    void writeClusterHeading(ReportFile& report, const RatedDatabase& rated, ClusterIndex c)
    {
        // With a single cluster, the list, the charts and the crosstables get no cluster heading,
        // since there is nothing to tell apart.
        if (rated.clusters.count > 1) {
            reportf(report, "<h3>Cluster %d</h3>\n", static_cast<std::int32_t>(c));
        }
    }

    // The likelihood model's cells of a row: its rating, its error, its LOS over the next of
    // the likelihood list, as the likelihood list shows them.
    void writeLikelihoodCells(ReportFile& report, const RatedDatabase& rated, ProgramIndex p)
    {
        const ModelFit& fit = rated.likelihood->fit;
        // A program whose rating is not Finite shows its bound's text in place of a number.
        if (fit.bound[p] != Bound::Finite) {
            reportf(report, "<td>%s", boundText(fit.bound[p]));
        } else {
            reportf(report, "<td>%.0f", fit.rating[p]);
        }
        // shownError decides the error cell: a number, the word "anchor", or a dash where no error
        // is shown.
        switch (shownError(fit, p)) {
        case ShownError::Number:
            reportf(report, "<td>%.1f", fit.error[p]);
            break;
        case ShownError::Anchor:
            reportText(report, "<td>anchor");
            break;
        case ShownError::None:
            reportText(report, "<td>-");
            break;
        }
        if (const std::optional<double> los = losOverNext(rated, p)) {
            reportf(report, "<td>%.1f %%", 100.0 * *los);
        } else {
            reportText(report, "<td>-");
        }
    }

    // The rating list: rating.dat's columns and numbers, with its conversions less their
    // widths.
    void writeList(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings)
    {
        reportText(report, "<section id=\"list\">\n<h2>Rating list</h2>\n");
        // This note comes once for the whole list. The loop below still runs and adds its own note
        // for each cluster that has no listed program.
        if (rated.order.listed.empty()) {
            reportText(report, "<p class=\"note\">No program has the games to be listed.</p>\n");
        }
        if (rated.clusters.count > 1) {
            reportText(report,
                "<p class=\"note\">The programs fall into clusters that no game connects: "
                "ratings of different clusters cannot be compared.</p>\n");
        }
        for (ClusterIndex c = 1; c <= rated.clusters.count; ++c) {
            writeClusterHeading(report, rated, c);
            const std::span<const ProgramIndex> listed = rated.order.listedIn(c);
            if (listed.empty()) {
                reportText(report, "<p class=\"note\">No program of this cluster is listed.</p>\n");
                continue;
            }
            // The two modes order their columns differently. The cells written for each row below
            // follow the same order, so a change to either string needs the same change to its
            // reportf.
            reportText(report, tournament(settings)
                    ? "<table class=\"list\"><thead><tr><th>#<th>Program<th>Score<th>%<th>Av.Op."
                      "<th>Elo<th>+<th>-<th>Draws"
                    : "<table class=\"list\"><thead><tr><th>#<th>Program<th>Elo<th>+<th>-"
                      "<th>Games<th>Score<th>Av.Op.<th>Draws");
            // The three model columns are added only when there is a model, matching the three
            // cells that writeLikelihoodCells adds to each row.
            reportText(report,
                rated.likelihood != nullptr ? "<th>ML Elo<th>Error<th>LOS</thead><tbody>\n"
                                            : "</thead><tbody>\n");
            // The rank restarts at 1 in each cluster, since ratings of different clusters are not
            // compared.
            std::int32_t rank = 0;
            for (const ProgramIndex p : listed) {
                const Record& record = rated.totals.records[p];
                const ShownLine shown = shownLine(rated, settings, p);
                // Each name links to #p followed by the program index, the same anchor the
                // crosstable and the clusters link to.
                reportf(report, "<tr><td>%d<td><a href=\"#p%ld\">", ++rank, std::int64_t { p });
                reportEscaped(report, rated.names[p]);
                if (tournament(settings)) {
                    // In tournament mode the score comes first, as points over games, then its
                    // percent.
                    reportf(report,
                        "</a><td>%.1f/%ld<td>%.1f<td>%.0f<td>%.0f<td>%.0f<td>%.0f<td>%.1f %%",
                        shown.points, record.games(), shown.scorePercent, shown.averageOpponent,
                        shown.rating, shown.plus, shown.minus, shown.drawsPercent);
                } else {
                    // The rating list rounds the rating and its margins to whole Elo, and gives
                    // the score and the draws as percents with one decimal.
                    reportf(report,
                        "</a><td>%.0f<td>%.0f<td>%.0f<td>%ld<td>%.1f %%<td>%.0f<td>%.1f %%",
                        shown.rating, shown.plus, shown.minus, record.games(),
                        shown.scorePercent, shown.averageOpponent, shown.drawsPercent);
                }
                if (rated.likelihood != nullptr) {
                    writeLikelihoodCells(report, rated, p);
                }
                reportText(report, "\n");
            }
            reportText(report, "</tbody></table>\n");
        }
        reportText(report, "</section>\n");
    }

    void writeCharts(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings)
    {
        reportText(report,
            "<section id=\"chart\">\n<h2>Chart</h2>\n<p class=\"note\">Each listed program's "
            "rating with its error bar, from the rating less its - margin to the rating plus "
            "its + margin.</p>\n");
        for (ClusterIndex c = 1; c <= rated.clusters.count; ++c) {
            // A cluster without listed programs gets neither a heading nor a chart.
            if (!rated.order.listedIn(c).empty()) {
                writeClusterHeading(report, rated, c);
                writeRatingChart(report, rated, settings, c);
            }
        }
        reportText(report, "</section>\n");
    }

    void writeCrosstables(ReportFile& report, const RatedDatabase& rated, const PageFacts& facts)
    {
        reportf(report,
            "<section id=\"crosstable\">\n<h2>Crosstable</h2>\n<p class=\"note\">Each cell is the "
            "score of the row's program against the column's, and its wins (+), draws (=) and "
            "losses (-); empty where the two never met. Up to %d listed programs a cluster.</p>\n",
            facts.crosstableLimit);
        for (ClusterIndex c = 1; c <= rated.clusters.count; ++c) {
            const std::size_t listed = rated.order.listedIn(c).size();
            if (listed == 0) {
                // Clusters with no listed program are skipped with no heading and no note.
                continue;
            }
            writeClusterHeading(report, rated, c);
            // A cluster with more listed programs than crosstableLimit gets a note instead of a
            // table. With a limit of 50, a cluster of 60 listed programs is sent to the programs'
            // sections.
            if (listed > static_cast<std::size_t>(facts.crosstableLimit)) {
                reportf(report,
                    "<p class=\"note\">%ld listed programs, more than the crosstable's %d: each "
                    "program's results against its opponents are in its section.</p>\n",
                    static_cast<std::int64_t>(listed), facts.crosstableLimit);
                continue;
            }
            writeCrosstable(report, rated, c);
        }
        reportText(report, "</section>\n");
    }

    // The clusters, as cluster.dat has them: each one's members (a link where the program is
    // listed) and how many opponents each met, its programs and its games.
    void writeClusters(ReportFile& report, const RatedDatabase& rated, const std::vector<bool>& listed)
    {
        reportText(report, "<section id=\"clusters\">\n<h2>Clusters</h2>\n");
        // The note depends on the count of clusters: several, exactly one, or none when no game is
        // finished.
        if (rated.clusters.count > 1) {
            reportf(report,
                "<p class=\"note\">%d clusters: the programs of one cluster are connected through "
                "their games, and no game connects two clusters. Ratings of different clusters "
                "cannot be compared.</p>\n",
                static_cast<std::int32_t>(rated.clusters.count));
        } else if (rated.clusters.count == 1) {
            reportText(report, "<p class=\"note\">Every program with games is connected to "
                               "every other through the games: one cluster.</p>\n");
        } else {
            reportText(report, "<p class=\"note\">No finished game: no cluster.</p>\n");
        }
        for (ClusterIndex c = 1; c <= rated.clusters.count; ++c) {
            // membersOf gives every program of the cluster, listed or not; the listed flags below
            // tell them apart.
            const std::span<const ProgramIndex> members = rated.clusters.membersOf(c);
            // Each game is counted by both of its programs.
            reportf(report, "<h3>Cluster %d</h3>\n<p>%d programs, %ld games</p>\n<ul class=\"members\">\n",
                static_cast<std::int32_t>(c), static_cast<std::int32_t>(members.size()),
                rated.clusters.games[c] / 2);
            for (const ProgramIndex p : members) {
                // Only listed programs get a link to their section; the others are named in a
                // plain span.
                if (listed[p]) {
                    reportf(report, "<li><a href=\"#p%ld\">", std::int64_t { p });
                } else {
                    reportText(report, "<li><span>");
                }
                reportEscaped(report, rated.names[p]);
                // Closes the link or span opened above, then gives in parentheses the size of the
                // program's opponentsOf.
                reportf(report, "%s (%d)\n", listed[p] ? "</a>" : "</span>",
                    static_cast<std::int32_t>(rated.totals.opponentsOf(p).size()));
            }
            reportText(report, "</ul>\n");
        }
        reportText(report, "</section>\n");
    }

} // namespace

// Formats a time as year-month-day hour:minute, either in UTC with a " UTC" suffix or in local
// time. It returns an empty string where the time cannot be converted or the year does not have
// four digits.
std::string pageDate(std::time_t when, bool utc)
{
    std::int32_t fields[5] = {}; // year, month, day, hour, minute
    if (utc) {
        // From the calendar of the standard library: the C library's gmtime ends at the year
        // 3000 on Windows.
        using namespace std::chrono;
        // Flooring to days puts a time before the epoch on the day before it, so the time of day
        // from the subtraction is never negative.
        const sys_seconds moment { seconds { when } };
        const sys_days day = floor<days>(moment);
        const year_month_day date { day };
        const hh_mm_ss<seconds> time { moment - day };
        // year_month_day holds years far past 9999; such years are caught by the check below.
        fields[0] = int { date.year() };
        fields[1] = static_cast<std::int32_t>(unsigned { date.month() });
        fields[2] = static_cast<std::int32_t>(unsigned { date.day() });
        fields[3] = static_cast<std::int32_t>(time.hours().count());
        fields[4] = static_cast<std::int32_t>(time.minutes().count());
    } else {
        // localtime returns null where the time cannot be represented, and the page then shows no
        // date. Its fields are copied at once because the result points to storage the library
        // reuses.
        const std::tm* moment = std::localtime(&when);
        if (moment == nullptr) {
            return "";
        }
        // tm counts years from 1900 and months from 0, hence the corrections.
        fields[0] = moment->tm_year + 1900;
        fields[1] = moment->tm_mon + 1;
        fields[2] = moment->tm_mday;
        fields[3] = moment->tm_hour;
        fields[4] = moment->tm_min;
    }
    // Only four-digit years are written, which keeps the text at a fixed width. Any other year
    // gives an empty string.
    if (fields[0] < 1000 || fields[0] > 9999) {
        return "";
    }
    std::string text;
    appendFormatted(text, "%d", fields[0]);
    // Month, day, hour and minute are each written as two digits. The separator before them is '-'
    // for month and day, a space for the hour and ':' for the minute, so a month of 3 becomes
    // "-03".
    for (std::size_t k = 1; k < 5; ++k) {
        text += k == 3 ? ' ' : (k == 4 ? ':' : '-');
        text += static_cast<char>('0' + fields[k] / 10);
        text += static_cast<char>('0' + fields[k] % 10);
    }
    return utc ? text + " UTC" : text;
}

void writeHtmlPage(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings,
    const PageFacts& facts, unsigned threads)
{
    // Flags by program index for the programs in the list, built once and passed to the clusters
    // and the pair tables.
    std::vector<bool> listed(rated.names.size(), false);
    for (const ProgramIndex p : rated.order.listed) {
        listed[p] = true;
    }
    // The head must come first because it holds the style and the bar classes; the sections then
    // follow in the order of the navigation links.
    writeHead(report, settings, facts);
    writeHeader(report, rated, settings, facts);
    reportText(report, "<main>\n");
    writeList(report, rated, settings);
    writeCharts(report, rated, settings);
    writeCrosstables(report, rated, facts);
    writeClusters(report, rated, listed);
    if (rated.pairs != nullptr) {
        writePairTables(report, rated, listed);
    }
    reportText(report, "<section id=\"programs\">\n<h2>Programs</h2>\n");
    writeProgramSections(report, rated, settings, threads);
    // The footer repeats the version and the date from the header, both escaped.
    reportText(report, "</section>\n</main>\n<footer class=\"note\"><p>Made by ");
    reportEscaped(report, facts.version);
    reportText(report, ", ");
    reportEscaped(report, facts.date);
    reportText(report, ".</p></footer>\n");
    // The script runs as soon as it is parsed and looks up the lists, the list section and the
    // program sections at once. It must therefore come after all of them, just before the body
    // closes.
    reportText(report, SCRIPT);
    reportText(report, "</body>\n</html>\n");
}

} // namespace varnok
