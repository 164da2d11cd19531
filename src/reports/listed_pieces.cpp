/*
 * Formats the entries of a list in pieces, possibly on several threads, and writes the pieces to
 * the report in list order. listRanks turns the cluster offsets of the order into each entry's
 * rank within its cluster. writeListedPieces cuts the entries into pieces by their line counts.
 * Each piece's text is made with `make`, which also records its long-name marks, and the text is
 * then written between those marks with `writeName` at each one. formatSmallRecords formats every
 * record whose counts are all small once, so that appendRecordText can copy that text instead of
 * formatting it again.
 */
#include "reports/listed_pieces.h"

#include "platform/ordered_pieces.h"

#include <string_view>

namespace varnok {

namespace {

    // Each listed program's rank in its cluster, by its place in order.listed.
    std::vector<std::int32_t> listRanks(const ListOrder& order, ClusterIndex clusters)
    {
        std::vector<std::int32_t> rank(order.listed.size());
        for (ClusterIndex c = 1; c <= clusters; ++c) {
            for (std::size_t k = order.start[c]; k < order.start[c + 1]; ++k) {
                // Ranks restart at 1 in each cluster. With start[c] = 10, entry k = 12 gets rank
                // 3. order.start must have entries up to index clusters + 1.
                rank[k] = static_cast<std::int32_t>(k - order.start[c] + 1);
            }
        }
        return rank;
    }

} // namespace

namespace {

    bool isSmall(const Record& record)
    {
        // All three counts must be below SMALL_RECORD_COUNT, which keeps smallRecordIndex below 8
        // * 8 * 8 = 512.
        return record.wins < SMALL_RECORD_COUNT && record.draws < SMALL_RECORD_COUNT
            && record.losses < SMALL_RECORD_COUNT;
    }

    std::size_t smallRecordIndex(const Record& record)
    {
        // Wins 2, draws 1, losses 3 give (2 * 8 + 1) * 8 + 3 = 139.
        return static_cast<std::size_t>(
            (record.wins * SMALL_RECORD_COUNT + record.draws) * SMALL_RECORD_COUNT + record.losses);
    }

} // namespace

SmallRecords formatSmallRecords(AppendRecord append)
{
    SmallRecords records { append, {} };
    records.text.resize(SMALL_RECORD_COUNT * SMALL_RECORD_COUNT * SMALL_RECORD_COUNT);
    for (GameCount wins = 0; wins < SMALL_RECORD_COUNT; ++wins) {
        for (GameCount draws = 0; draws < SMALL_RECORD_COUNT; ++draws) {
            for (GameCount losses = 0; losses < SMALL_RECORD_COUNT; ++losses) {
                const Record record { wins, draws, losses };
                append(records.text[smallRecordIndex(record)], record);
            }
        }
    }
    return records;
}

void appendRecordText(std::string& text, const SmallRecords& records, const Record& record)
{
    if (isSmall(record)) {
        text += records.text[smallRecordIndex(record)];
    } else {
        records.append(text, record);
    }
}

void writeListedPieces(ReportFile& report, const ListOrder& order, ClusterIndex clusters,
    std::size_t linesPerPiece, const EntryLines& lines, const MakeEntry& make,
    const WriteLongName& writeName, unsigned threads)
{
    const std::vector<std::int32_t> rank = listRanks(order, clusters);
    std::vector<std::size_t> pieceStart = { 0 };
    std::size_t inPiece = 0;
    for (std::size_t k = 0; k < order.listed.size(); ++k) {
        inPiece += lines(k);
        // A piece closes only once its lines reach linesPerPiece, so it can run over by its last
        // entry's lines, and an entry is never split.
        if (inPiece >= linesPerPiece) {
            pieceStart.push_back(k + 1);
            inPiece = 0;
        }
    }
    // Entries after the last full piece form a final shorter piece. An empty list leaves
    // pieceStart as {0} and makes no pieces.
    if (pieceStart.back() != order.listed.size()) {
        pieceStart.push_back(order.listed.size());
    }
    // Each piece's long names are written by the thread that makes it and read once the piece
    // is handed on, in order.
    std::vector<std::vector<LongName>> longNames(pieceStart.size() - 1);
    // Counts the pieces already handed on; the hand-on step relies on pieces arriving in order.
    std::size_t taken = 0;
    makePiecesInOrder(
        pieceStart.size() - 1,
        [&](std::size_t piece, std::string& text) {
            longNames[piece].clear();
            for (std::size_t k = pieceStart[piece]; k < pieceStart[piece + 1]; ++k) {
                make(text, longNames[piece], k, rank[k]);
            }
        },
        [&](const std::string& text) {
            const std::string_view all(text);
            std::size_t from = 0;
            for (const LongName& name : longNames[taken]) {
                // name.at is an offset into this piece's text. Marks must be in ascending order:
                // the text up to each mark is written, then the name.
                reportText(report, all.substr(from, name.at - from));
                writeName(name.program);
                from = name.at;
            }
            reportText(report, all.substr(from));
            // Swapping with an empty vector frees the marks' memory once the piece is written.
            std::vector<LongName>().swap(longNames[taken]);
            ++taken;
        },
        threads);
}

} // namespace varnok
