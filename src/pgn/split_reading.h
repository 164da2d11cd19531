// A large game file read in two halves at once, on two threads, with the very store that one
// reading from start to end would leave.
#pragma once

#include "pgn/tag_reader.h"
#include "platform/game_input.h"
#include "platform/second_thread.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace varnok {

struct SplitReading {
    std::size_t blockSize = 256 * 1024; // each half is read in blocks of this size
    std::uint64_t smallestSplit = 64 * 1024 * 1024; // a smaller file is read in one piece
    std::uint64_t splitAt = 0; // where to look for the second half's start; 0: the middle
    std::size_t pairsForTwoThreads = 50000; // the second half's pairs are taken over on two
                                            // threads from this many
    ThreadMaker makeThread = systemThread; // of the second half's thread
};

// Reads the game files into the store as one database, one after the other as their
// concatenation would read, each opened when its turn comes and closed at its end: a single
// large plain regular file in two halves at once (readPgnInTwo), anything else in blocks as it
// comes (readPgnTags), the next blocks read (and decompressed) ahead on a second thread; under
// a name filter (ResultStore::filter), or with the games kept in their order
// (ResultStore::keepGames), every file as it comes.
// Returns an empty string when every byte was read, or why not (a file that cannot be opened
// at its turn too), with the position of the file in `failedFile`.
std::string readGameFiles(ResultStore& store, const std::vector<GameFile>& files,
    const BadEcoHandler& onBadEco, std::size_t& failedFile);

// Reads the bytes of a game file from `begin` to its end (`end` when it was last seen) into
// the store. Where the file is large enough (and a second thread can be had),
// the second half is read on a second thread at the same time as the first: it starts at the
// first "[" that begins a line after the middle, as if no comment or tag were open there, and
// fills a store of its own, keeping what depends on what came before (see
// TagScanner::keepingTags). When the first half is read, its scan must indeed stand outside
// any comment and tag at that "[": then the second half's store is taken into `store` as if
// read after the first half. Otherwise the second half is read again, after the first. Either
// way `store` ends as one reading from start to end would leave it, and every bad ECO tag is
// handed to `onBadEco` in the order of the file. Returns an empty string when every byte was
// read, or why not. Under a name filter, or with the games kept in their order, the file is read
// in one piece.
std::string readPgnInTwo(ResultStore& store, const RangeSource& source, std::uint64_t begin,
    std::uint64_t end, const BadEcoHandler& onBadEco, SplitReading how = {});

// Moves the pairs and counters of `part`, the store of a second half, into `store`, as if
// its games had been read into `store` after the first half's: `programOf` gives each
// program of `part` its index in `store`. A chunk of `part`'s rows at a time: from
// `pairsForTwoThreads` pairs on two threads, each adding the pairs of the rows of `store` of
// its parity, when no count can pass 32 bits (so that neither writes a carry); the memory of
// the chunks taken goes back to the system a share at a time (GradualRelease). `part` is
// left empty.
void takeSecondHalf(ResultStore& store, ResultStore& part,
    const std::vector<ProgramIndex>& programOf, std::size_t pairsForTwoThreads);

} // namespace varnok
