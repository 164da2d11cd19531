#include "page/program_sections.h"

#include "analysis/formulas.h"
#include "page/html_text.h"
#include "reports/listed_pieces.h"

#include <string_view>

namespace varnok {

namespace {

    // Lines of opponents per piece that one thread formats at a time: some 250 KB of text.
    constexpr std::size_t LINES_PER_PIECE = 5000;

    // As in programs.dat, the cells of every small record (SmallRecords) are formatted once,
    // and so is the start of every program's line, its name, so that most lines are two
    // copies of text the very same formats wrote. A line holds no more than it shows, as a
    // large list has millions of them: no link (the script makes the names lead to their
    // sections) and the bar a class of the score's cell, one of a hundred and one widths.
    // A name longer than this is left out of the formatted parts and of the pieces: the
    // report escapes it from the names where the piece is written, a bounded piece at a
    // time, so that no name of any length is held escaped.
    constexpr std::size_t LONG_NAME_BYTES = 256;

    struct LineParts {
        // The start of program i's line is names[nameStart[i] .. nameStart[i + 1]); for a
        // long name up to where its name goes.
        std::string names;
        std::vector<std::size_t> nameStart;
        SmallRecords smallRecords;
    };

    bool isLong(const std::string& name)
    {
        return name.size() > LONG_NAME_BYTES;
    }

    // The cells of an opponent's line after its name: the numbers of programs.dat's line, the
    // score also as the width of its bar, in whole percent.
    void appendRecord(std::string& text, const Record& pair)
    {
        const double score = 100.0 * scoreFraction(pair.wins, pair.draws, pair.games());
        appendFormatted(text, "<td>%ld<td>+%ld =%ld -%ld<td class=s%.0f>%.1f\n",
            pair.games(), pair.wins, pair.draws, pair.losses, score, score);
    }

    LineParts makeLineParts(const RatedDatabase& rated)
    {
        LineParts parts;
        const std::size_t count = rated.names.size();
        parts.nameStart.assign(count + 1, 0);
        for (std::size_t i = 1; i < count; ++i) {
            parts.nameStart[i] = parts.names.size();
            parts.names += "<tr><td>";
            if (!isLong(rated.names[i])) {
                appendHtmlEscaped(parts.names, rated.names[i]);
            }
        }
        parts.nameStart[count] = parts.names.size();
        parts.smallRecords = formatSmallRecords(appendRecord);
        return parts;
    }

    void appendName(std::string& text, std::vector<LongName>& longNames,
        const RatedDatabase& rated, ProgramIndex p)
    {
        if (isLong(rated.names[p])) {
            longNames.push_back({ text.size(), p });
        } else {
            appendHtmlEscaped(text, rated.names[p]);
        }
    }

    void writeSection(std::string& text, std::vector<LongName>& longNames,
        const RatedDatabase& rated, const RunSettings& settings, const LineParts& parts,
        ProgramIndex p, std::int32_t rank)
    {
        const Record& record = rated.totals.records[p];
        const ShownLine shown = shownLine(rated, settings, p);
        appendFormatted(text, "<section class=\"program\" id=\"p%ld\">\n<h3>(%d) <span>",
            std::int64_t { p }, rank);
        appendName(text, longNames, rated, p);
        // The record's score as programs.dat computes it there.
        appendFormatted(text,
            "</span></h3>\n<p>Cluster %d, rank %d: Elo %.0f (+%.0f -%.0f), %ld games (+%ld "
            "=%ld -%ld), %.1f %%</p>\n<table class=\"opponents\"><thead><tr><th>Opponent"
            "<th>Games<th>Result<th>Score %%</thead><tbody>\n",
            static_cast<std::int32_t>(rated.clusters.clusterOf[p]), rank, shown.rating,
            shown.plus, shown.minus, record.games(), record.wins, record.draws, record.losses,
            points(record.wins, record.draws) * 100.0 / static_cast<double>(record.games()));
        for (const std::size_t edge : rated.totals.edgesOf(p)) {
            const Opponent o = rated.totals.opponentAt(p, edge);
            const std::size_t start = parts.nameStart[o.index];
            text.append(parts.names, start, parts.nameStart[o.index + 1] - start);
            if (isLong(rated.names[o.index])) {
                longNames.push_back({ text.size(), o.index });
            }
            appendRecordText(text, parts.smallRecords, o.record);
        }
        text += "</tbody></table>\n</section>\n";
    }

} // namespace

void writeProgramSections(ReportFile& report, const RatedDatabase& rated,
    const RunSettings& settings, unsigned threads)
{
    const ListOrder& order = rated.order;
    const LineParts parts = makeLineParts(rated);
    writeListedPieces(
        report, order, rated.clusters.count, LINES_PER_PIECE,
        [&](std::size_t k) { return rated.totals.opponentsOf(order.listed[k]).size() + 4; },
        [&](std::string& text, std::vector<LongName>& longNames, std::size_t k, std::int32_t rank) {
            writeSection(text, longNames, rated, settings, parts, order.listed[k], rank);
        },
        [&](ProgramIndex p) { reportEscaped(report, rated.names[p]); }, threads);
}

} // namespace varnok
