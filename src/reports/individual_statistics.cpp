#include "reports/individual_statistics.h"

#include "analysis/formulas.h"
#include "reports/listed_pieces.h"
#include "store/prefetch.h"

#include <string_view>

namespace varnok {

namespace {

    // Lines of opponents per piece of the report that one thread formats at a time: some
    // 300 KB of text.
    constexpr std::size_t LINES_PER_PIECE = 5000;

    // An opponent's line is its name, padded, and then its record against it. The record part
    // of every small record (SmallRecords) is formatted once, as is every program's name part:
    // a line is then two copies of text that the very same formats wrote.

    // "%-30s: " of a name of at most NAME_WIDTH bytes takes NAME_PART_BYTES; of a longer one
    // it is the name and AFTER_LONG_NAME, as is "%-26s: " of a name of more than 26 bytes.
    constexpr std::size_t NAME_WIDTH = 30;
    constexpr std::size_t NAME_PART_BYTES = NAME_WIDTH + 2;
    constexpr std::size_t ENTRY_NAME_WIDTH = 26;
    constexpr std::string_view AFTER_LONG_NAME = ": ";

    struct LineParts {
        // The name part of program i at NAME_PART_BYTES * i; zeros where the name is longer
        // (a formatted part ends in ": ").
        std::string names;
        SmallRecords smallRecords;
    };

    void appendRecord(std::string& text, const Record& pair)
    {
        appendFormatted(text, "%3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n", pair.games(), pair.wins,
            pair.draws, pair.losses, 100.0 * scoreFraction(pair.wins, pair.draws, pair.games()));
    }

    LineParts makeLineParts(const std::vector<std::string>& names)
    {
        LineParts parts;
        parts.names.assign(NAME_PART_BYTES * names.size(), '\0');
        std::string part;
        for (std::size_t i = 1; i < names.size(); ++i) {
            if (names[i].size() <= NAME_WIDTH) {
                part.clear();
                appendFormatted(part, "%-30s: ", names[i]);
                parts.names.replace(NAME_PART_BYTES * i, NAME_PART_BYTES, part);
            }
        }
        parts.smallRecords = formatSmallRecords(appendRecord);
        return parts;
    }

    void appendLongName(std::string& text, std::vector<LongName>& longNames, ProgramIndex p)
    {
        longNames.push_back({ text.size(), p });
        text += AFTER_LONG_NAME;
    }

    // Where a list has millions of programs, an entry reads far apart in memory: its program's
    // place in the lists, its opponents and counts, and each opponent's name part. Each is
    // asked for ahead: the place three entries ahead, the opponents two ahead, the first name
    // parts one ahead and the others some lines ahead within the entry.
    constexpr std::size_t NAMES_AHEAD = 8;

    void prefetchNameParts(
        const LineParts& parts, const ProgramTotals& totals, std::size_t from, std::size_t to)
    {
        for (std::size_t edge = from; edge < to; ++edge) {
            // A part may lie across two cache lines.
            const std::size_t part = NAME_PART_BYTES * totals.opponents[edge];
            prefetchMemory(&parts.names[part]);
            prefetchMemory(&parts.names[part + NAME_PART_BYTES - 1]);
        }
    }

    void prefetchEntry(const std::vector<std::string>& names, const LineParts& parts,
        const ProgramTotals& totals, const std::vector<ProgramIndex>& listed, std::size_t k)
    {
        if (k + 3 < listed.size()) {
            prefetchMemory(&totals.opponentStart[listed[k + 3]]);
            prefetchMemory(&totals.records[listed[k + 3]]);
        }
        if (k + 2 < listed.size()) {
            const std::size_t first = totals.opponentStart[listed[k + 2]];
            prefetchMemory(&totals.opponents[first]);
            prefetchMemory(&totals.counts[first]);
            prefetchMemory(&names[listed[k + 2]]);
        }
        if (k + 1 < listed.size()) {
            const IndexRange edges = totals.edgesOf(listed[k + 1]);
            prefetchNameParts(
                parts, totals, edges.first, std::min(edges.last, edges.first + NAMES_AHEAD));
        }
    }

    void writeEntry(std::string& text, std::vector<LongName>& longNames,
        const std::vector<std::string>& names, const LineParts& parts, const ProgramTotals& totals,
        ProgramIndex p, std::int32_t rank)
    {
        const Record& record = totals.records[p];
        if (names[p].size() <= ENTRY_NAME_WIDTH) {
            appendFormatted(text, "\n\n(%d) %-26s: ", rank, names[p]);
        } else {
            appendFormatted(text, "\n\n(%d) ", rank);
            appendLongName(text, longNames, p);
        }
        appendFormatted(text, "%3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n\n", record.games(), record.wins,
            record.draws, record.losses,
            points(record.wins, record.draws) * 100.0 / static_cast<double>(record.games()));
        const IndexRange edges = totals.edgesOf(p);
        for (const std::size_t edge : edges) {
            if (edge + NAMES_AHEAD < edges.last) {
                prefetchNameParts(parts, totals, edge + NAMES_AHEAD, edge + NAMES_AHEAD + 1);
            }
            const Opponent o = totals.opponentAt(p, edge);
            const Record& pair = o.record;
            const std::size_t part = NAME_PART_BYTES * o.index;
            if (parts.names[part + NAME_PART_BYTES - 1] != '\0') {
                text.append(parts.names, part, NAME_PART_BYTES);
            } else {
                appendLongName(text, longNames, o.index);
            }
            appendRecordText(text, parts.smallRecords, pair);
        }
    }

} // namespace

void writeIndividualStatistics(ReportFile& report, const std::vector<std::string>& names,
    const ProgramTotals& totals, const Clusters& clusters, const ListOrder& order, unsigned threads)
{
    // The heading has no line break of its own: every entry begins with two.
    reportf(report, "Individual statistics:");
    // The entries in the order of the list, each with its rank in its cluster, cut into pieces
    // of about the same number of lines. A name longer than its field is left out of the
    // pieces and written from the names.
    const LineParts parts = makeLineParts(names);
    writeListedPieces(
        report, order, clusters.count, LINES_PER_PIECE,
        [&](std::size_t k) { return totals.opponentsOf(order.listed[k]).size() + 1; },
        [&](std::string& text, std::vector<LongName>& longNames, std::size_t k, std::int32_t rank) {
            prefetchEntry(names, parts, totals, order.listed, k);
            writeEntry(text, longNames, names, parts, totals, order.listed[k], rank);
        },
        [&](ProgramIndex p) { reportText(report, names[p]); }, threads);
}

} // namespace varnok
