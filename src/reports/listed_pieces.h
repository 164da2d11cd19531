// The reports that go through the rating list entry by entry, formatted in pieces on several
// threads: each comes out exactly as one thread would write it.
#pragma once

#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "platform/report_files.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnok {

// A name left out of a piece's text, to be written at `at` when the piece goes to the report:
// a piece then holds no name of any length, and a name of megabytes goes to the file without a
// copy.
struct LongName {
    std::size_t at;
    ProgramIndex program;
};

// How many lines entry k of the list (order.listed[k]) takes.
using EntryLines = std::function<std::size_t(std::size_t k)>;
// Appends entry k, whose program has rank `rank` in its cluster, to a piece's text, marking
// its long names in `longNames`.
using MakeEntry = std::function<void(
    std::string& text, std::vector<LongName>& longNames, std::size_t k, std::int32_t rank)>;
// Writes a long name to the report, where the piece has it.
using WriteLongName = std::function<void(ProgramIndex program)>;

// Most pairs of a large list met once or twice: the text of every record whose counts are all
// below SMALL_RECORD_COUNT is formatted once, and an opponent's line copies it.
constexpr GameCount SMALL_RECORD_COUNT = 8;

// How a report writes a record (its counts and score) after an opponent's name.
using AppendRecord = void (*)(std::string& text, const Record& record);

struct SmallRecords {
    AppendRecord append = nullptr;
    std::vector<std::string> text; // by (wins * 8 + draws) * 8 + losses
};

// The text of every small record as `append` writes it.
SmallRecords formatSmallRecords(AppendRecord append);

// Appends the text of `record`: a copy where it is small, else formatted.
void appendRecordText(std::string& text, const SmallRecords& records, const Record& record);

// Writes every entry of the list of `clusters` clusters, in order, in pieces of about
// `linesPerPiece` lines made on up to `threads` threads (see makePiecesInOrder).
void writeListedPieces(ReportFile& report, const ListOrder& order, ClusterIndex clusters,
    std::size_t linesPerPiece, const EntryLines& lines, const MakeEntry& make,
    const WriteLongName& writeName, unsigned threads);

} // namespace varnok
