// The game database of one rating run: the programs named in the game file, the results of
// the games between every two programs that met, and the counters of the file as a whole.
// Tables grow with the data; program indices start at 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// 1-based index of a program, in order of first appearance in the game file; 0 means none.
using ProgramIndex = std::uint32_t;
// A number of games: 64 bits, so that no file, however large, overflows a count.
using GameCount = std::int64_t;

enum class GameResult { WhiteWin, BlackWin, Draw };

// The games between two different programs, over both colour assignments, seen from the one
// with the lower index.
struct PairResults {
    ProgramIndex low = 0;
    ProgramIndex high = 0;
    GameCount lowWins = 0; // won by `low`, with White or with Black
    GameCount draws = 0;
    GameCount highWins = 0; // won by `high`
};

struct DatabaseCounters {
    GameCount finishedGames = 0; // "1-0", "0-1" and "1/2-1/2"
    GameCount whiteWinCount = 0; // "1-0"
    GameCount blackWinCount = 0; // "0-1"
    GameCount drawCount = 0; // "1/2-1/2"
    GameCount unfinishedCount = 0; // "*"
    GameCount ecoCount[5] = {}; // games by the first letter A..E of their ECO tag
};

// Name -> index: open addressing over program indices. A slot keeps the name's hash, so that
// a probe compares a name only when the hashes agree, and growing needs no name again.
struct NameIndex {
    struct Slot {
        ProgramIndex index = 0; // 0: empty
        std::uint32_t hash = 0;
    };
    std::vector<Slot> slots; // a power of two of them
};

// (low, high) -> position in ResultStore::pairs, by open addressing. A slot keeps its pair,
// so that a probe reads nothing else.
struct PairIndex {
    struct Slot {
        ProgramIndex low = 0; // 0: empty
        ProgramIndex high = 0;
        std::uint32_t position = 0;
    };
    std::vector<Slot> slots; // a power of two of them
};

struct ResultStore {
    std::vector<std::string> names = { std::string() }; // by program index; names[0] unused
    NameIndex nameIndex;
    std::vector<PairResults> pairs; // every pair that met, in the order they first met
    PairIndex pairIndex;
    DatabaseCounters counters;
};

inline ProgramIndex programCount(const ResultStore& store)
{
    return static_cast<ProgramIndex>(store.names.size() - 1);
}

// Index of the program with exactly this name (byte for byte, case-sensitive), registering
// it with the next free index when it is new.
ProgramIndex findOrAddProgram(ResultStore& store, std::string_view name);

// Counts one finished game between White and Black in their pair's results. A game of a
// program against itself belongs to no pair and is left out.
void countPairGame(ResultStore& store, ProgramIndex white, ProgramIndex black, GameResult result);

} // namespace varnok
