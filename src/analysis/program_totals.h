// Every program's totals of wins, draws and losses against other programs, and its opponents
// with the results against each: what every stage after reading works from.
#pragma once

#include "platform/default_threads.h"
#include "platform/memory.h"
#include "store/result_store.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace varnok {

// The whole numbers first, first + 1, ..., last - 1, for a range-for.
struct IndexRange {
    struct Iterator {
        std::size_t at;
        std::size_t operator*() const { return at; }
        Iterator& operator++()
        {
            ++at;
            return *this;
        }
        bool operator==(const Iterator&) const = default;
    };
    std::size_t first;
    std::size_t last;
    Iterator begin() const { return { first }; }
    Iterator end() const { return { last }; }
};

// Finished games of one program, against one opponent or against all of them.
struct Record {
    GameCount wins = 0;
    GameCount draws = 0;
    GameCount losses = 0;

    GameCount games() const { return wins + draws + losses; }
};

// A program's games against one opponent, from the program's side: the low 32 bits of each
// count, as the store keeps them (a count past them carries into ProgramTotals::carries).
// No default values: a large array of them is made without writing it (FillVector).
struct EdgeCounts {
    std::uint32_t wins;
    std::uint32_t draws;
    std::uint32_t losses;
};

// An opponent of a program and the program's record against it.
struct Opponent {
    ProgramIndex index = 0;
    Record record;
};

// The programs and who played whom, as compact arrays: each pair that met is an edge in the
// list of either program, 16 bytes each way.
struct ProgramTotals {
    std::vector<Record> records; // by program index; records[0] unused
    // Program i's opponents, in increasing index order, are the edges
    // opponentStart[i] .. opponentStart[i + 1] of `opponents` and `counts`.
    std::vector<std::size_t> opponentStart;
    FillVector<ProgramIndex> opponents; // by edge: the opponent's index
    FillVector<EdgeCounts> counts; // by edge: the program's results against it
    // The carries of the store, by (lower index << 32 | higher index): empty unless a pair
    // played more than 2^32 - 1 games with one result.
    std::unordered_map<std::uint64_t, PairCarries> carries;

    ProgramIndex programCount() const { return static_cast<ProgramIndex>(records.size() - 1); }

    std::span<const ProgramIndex> opponentsOf(ProgramIndex i) const
    {
        return std::span<const ProgramIndex>(opponents).subspan(
            opponentStart[i], opponentStart[i + 1] - opponentStart[i]);
    }

    // The positions of program i's edges.
    IndexRange edgesOf(ProgramIndex i) const { return { opponentStart[i], opponentStart[i + 1] }; }

    // Program i's opponent on its edge `edge`, with i's whole record against it.
    Opponent opponentAt(ProgramIndex i, std::size_t edge) const;
};

// The totals and opponents of every program of the store. Games of a program against itself
// count for nobody. A large store's lists are made on `threads` threads, with the same result
// for any number.
ProgramTotals computeProgramTotals(const ResultStore& store, unsigned threads = DEFAULT_THREADS);

// The same, taking the pairs out of the store as it goes, so that they are never held twice:
// the store keeps its names and counters, and no pairs. Its name index goes too (a look-up
// after it finds the names one by one, and findOrAddProgram makes the index again).
ProgramTotals takeProgramTotals(ResultStore& store, unsigned threads = DEFAULT_THREADS);

} // namespace varnok
