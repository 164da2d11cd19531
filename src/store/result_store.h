// The game database of one rating run: the programs named in the game file, the results of
// the games between every two programs that met, and the counters of the file as a whole.
// Tables grow with the data; program indices start at 1.
#pragma once

#include "store/keyed_hash.h"
#include "store/name_filter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Name -> index: open addressing over program indices, hashed with the run's key. A slot
// keeps a part of the name's hash, so that a probe compares a name only when that agrees, and
// growing needs no name again.
struct NameIndex {
    struct Slot {
        ProgramIndex index = 0; // 0: empty
        std::uint32_t check = 0; // the hash's high half
    };
    std::vector<Slot> slots; // a power of two of them
};

// The games of one pair, kept in the row of its lower program. The three counts hold the low
// 32 bits of the true counts; the rare count that passes 2^32 - 1 carries into
// ResultStore::carries. So a cell takes 16 bytes, a quarter of three 64-bit counts and keys.
struct PairCell {
    ProgramIndex high = 0; // the higher program; 0: an empty cell
    std::uint32_t lowWins = 0;
    std::uint32_t draws = 0;
    std::uint32_t highWins = 0;
};

// One program's pairs with the programs of higher index that it met: open addressing keyed by
// the higher index, hashed with the run's key.
struct PairRow {
    std::vector<PairCell> cells; // empty, or 4, 6, 9, 13, ... of them (each half as many again)
    std::uint32_t count = 0; // cells in use
};

// What a pair's counts carried past 32 bits, in units of 2^32 games.
struct PairCarries {
    std::uint64_t lowWins = 0;
    std::uint64_t draws = 0;
    std::uint64_t highWins = 0;
};

// The games of one pair by colour, kept beside its PairCell (the same slot of the lower
// program's row) when ResultStore::keepColours is set: whole, so that they outlive the pair
// rows, which the program totals take away. games[c][r]: c = 0 with the lower program as
// White, 1 with the higher; r = 0 won by White, 1 drawn, 2 won by Black. The low 32 bits of
// each count, as in PairCell; what passes them carries into ResultStore::colourCarries.
struct ColourCell {
    ProgramIndex high = 0; // the higher program; 0: an empty slot
    std::uint32_t games[2][3] = {};
};

// What the counts of a ColourCell carried past 32 bits, in units of 2^32 games.
struct ColourCarries {
    std::uint64_t games[2][3] = {};
};

// The finished games of White against Black, one ordered pair of different programs.
struct ColouredGames {
    ProgramIndex white = 0;
    ProgramIndex black = 0;
    GameCount whiteWins = 0;
    GameCount draws = 0;
    GameCount blackWins = 0;
};

// One finished game, to be counted in its pair.
struct PairGame {
    ProgramIndex white = 0;
    ProgramIndex black = 0;
    GameResult result = GameResult::Draw;
};

// One game between two different programs, finished or not, kept in the order of the file
// when ResultStore::keepGames is set, for the game pairs. The tags that confirm a pair are kept
// as their hashes under the store's key (tagHash; 0: the game has no such tag): two values
// of the same hash are taken for equal, which for two different values has a chance of 2^-64
// that nobody can raise, as the key is chosen afresh for every run. A table of the values
// themselves took a third of the reading time, a look-up far off in memory for each tag.
struct RecordedGame {
    ProgramIndex white = 0;
    ProgramIndex black = 0;
    GameResult result = GameResult::Draw; // when finished
    bool finished = false; // "1-0", "0-1", "1/2-1/2"; otherwise "*"
    // A Round tag "N.1" or "N.2" (N digits): 1 or 2, and `round` the hash of N; a Round tag of
    // another form, or none: 0 and 0.
    std::uint8_t roundGame = 0;
    std::uint64_t round = 0;
    std::uint64_t fen = 0;
    std::uint64_t opening = 0;
};

struct ResultStore {
    // Set before reading: every game between two programs is also kept in the order of the
    // file with its Round, FEN and Opening tags (games), for the game pairs. Off,
    // those tags are not even looked at.
    bool keepGames = false;
    // Set before reading: the games of every pair are also counted by colour (colourRows), for
    // colouredGames. Off, nothing of them is kept or counted.
    bool keepColours = false;
    // Set before reading: the aliases, and the programs kept or left out, that the tag reader
    // applies to every game (see name_filter.h and tag_reader.h); empty, it does nothing.
    // After reading, it knows which of its names the games used.
    NameFilter filter;
    HashKey key = randomHashKey(); // chosen afresh for every store
    std::vector<std::string> names = { std::string() }; // by program index; names[0] unused
    NameIndex nameIndex;
    std::vector<PairRow> rows; // by the lower program's index, up to the last with a pair
    // By (low << 32 | high): the carries of the pairs with a count past 2^32 - 1; empty
    // unless one pair of programs played some four thousand million games.
    std::unordered_map<std::uint64_t, PairCarries> carries;
    // With keepColours, by the lower program's index: its row's games by colour, slot for slot
    // beside rows[low].cells (as many slots), kept when the pair rows are taken away.
    std::vector<std::vector<ColourCell>> colourRows;
    // By (low << 32 | high), as `carries`: the colour counts past 2^32 - 1.
    std::unordered_map<std::uint64_t, ColourCarries> colourCarries;
    // With keepGames: the games in the order of the file.
    std::vector<RecordedGame> games;
    DatabaseCounters counters;
    std::vector<PairGame> gamesInOrder; // scratch of countPairGames for a batch, reused
    std::vector<std::uint32_t> gamesPerRow; // the same
};

inline ProgramIndex programCount(const ResultStore& store)
{
    return static_cast<ProgramIndex>(store.names.size() - 1);
}

// The number of pairs that met: the sum over the rows, which no shared counter keeps, so that
// threads may fill different rows at once.
std::size_t pairCount(const ResultStore& store);

// The hash of a tag value under the store's key, for RecordedGame: never 0.
std::uint64_t tagHash(const ResultStore& store, std::string_view value);

// Index of the program with exactly this name (byte for byte, case-sensitive); 0 when there is
// none.
ProgramIndex findProgram(const ResultStore& store, std::string_view name);

// Index of the program with exactly this name (byte for byte, case-sensitive), registering
// it with the next free index when it is new.
ProgramIndex findOrAddProgram(ResultStore& store, std::string_view name);

// The hash of a name as findProgram and findOrAddProgram look it up.
std::uint64_t nameHash(const ResultStore& store, std::string_view name);

// Asks the processor to fetch what looking up the names of these hashes (nameHash) will read:
// their slots of the name index, then the names those slots point to. Among millions of
// programs each look-up would otherwise wait for memory twice, one name after the other; asked
// for together, the fetches overlap. Changes nothing.
void prefetchNames(const ResultStore& store, const std::vector<std::uint64_t>& hashes);

// Counts one finished game between White and Black in their pair's results. A game of a
// program against itself belongs to no pair and is left out.
void countPairGame(ResultStore& store, ProgramIndex white, ProgramIndex black, GameResult result);

// Counts many games at once, as countPairGame would one after the other: grouped by the lower
// program first, so that each row's cells are visited together. With pairs met at random
// across a large file, one game after the other would meet a cell far from the last one each
// time; this is the one place where the store's memory is slow. It touches only the pairs of
// the store (rows, carries), so it may run on another thread than the one that
// registers names and counts the file's counters meanwhile.
void countPairGames(ResultStore& store, const std::vector<PairGame>& games);

// Gives back the memory that countPairGames keeps from one batch to the next (some 800 KB where
// a batch is grouped): for a store whose reading has ended. A later batch makes it again.
void releaseBatchScratch(ResultStore& store);

// Counts `games` games of the same result at once.
void countPairGames(
    ResultStore& store, ProgramIndex white, ProgramIndex black, GameResult result, GameCount games);

// Counts the games of White against Black of all three results at once, as countPairGames
// would for each, with one look-up of their pair.
void countPairResults(ResultStore& store, ProgramIndex white, ProgramIndex black,
    GameCount whiteWins, GameCount draws, GameCount blackWins);

// Asks the processor to fetch the cell of the pair of White and Black (if it has one), ahead
// of counting a game of theirs: the cells of a large file lie far apart in memory. It reads
// the row of the lower program to find the cell: prefetchPairRow, some games earlier still,
// fetches that.
void prefetchPairCell(const ResultStore& store, ProgramIndex white, ProgramIndex black);
void prefetchPairRow(const ResultStore& store, ProgramIndex white, ProgramIndex black);

// How many games (or pairs) ahead of a count a cell is asked for; its row twice as far.
constexpr std::size_t PAIR_PREFETCH_AHEAD = 16;

// While the pair at `k` of a list of `size` pairs is counted, asks for the row of the pair
// 2 PAIR_PREFETCH_AHEAD further on and the cell of the one PAIR_PREFETCH_AHEAD further on.
// `programsAt(j)` gives the two programs of pair j, in either order.
template <typename ProgramsAt>
void prefetchPairsAhead(
    const ResultStore& store, std::size_t k, std::size_t size, const ProgramsAt& programsAt)
{
    if (k + 2 * PAIR_PREFETCH_AHEAD < size) {
        const auto [a, b] = programsAt(k + 2 * PAIR_PREFETCH_AHEAD);
        prefetchPairRow(store, a, b);
    }
    if (k + PAIR_PREFETCH_AHEAD < size) {
        const auto [a, b] = programsAt(k + PAIR_PREFETCH_AHEAD);
        prefetchPairCell(store, a, b);
    }
}

// The full counts of the pair in `cell` of the row of program `low`.
PairResults pairResults(const ResultStore& store, ProgramIndex low, const PairCell& cell);

// Every pair that met, in increasing order of the lower index and then of the higher one.
std::vector<PairResults> pairList(const ResultStore& store);

// With keepColours, the finished games of every ordered pair that played any: in the order of
// pairList, the lower program as White first, then the higher one. Without it, none.
std::vector<ColouredGames> colouredGames(const ResultStore& store);

// The same, the store's games by colour given up as they are taken (its rows and carries left
// empty): for a run that reads no more games into the store.
std::vector<ColouredGames> takeColouredGames(ResultStore& store);

} // namespace varnok
