// Game files read on several threads at once: a large file in parts, and several files side by
// side, each part or file into a store of its own, taken into the run's store in the order of
// the files, with the very store that one reading from start to end would leave.
#pragma once

#include "input/game_input.h"
#include "pgn/tag_reader.h"
#include "platform/default_threads.h"
#include "platform/second_thread.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace varnok {

struct SplitReading {
    // Threads that read at once, this one included; 1: one file after the other on this thread
    // alone, nothing read ahead.
    unsigned threads = DEFAULT_THREADS;
    std::size_t blockSize = 256 * 1024; // each part is read in blocks of this size
    // A plain file is cut into parts of at least this many bytes, as many as there are threads:
    // one of less than twice this size is read in one piece.
    std::uint64_t smallestPart = 32 * 1024 * 1024;
    // A tar whose members are stored plain is read in parts as a plain file, where its entries
    // hold at least this many bytes each on average; one of smaller members is read whole,
    // through libarchive, rather than in a read for each member.
    std::uint64_t smallestTarEntry = 256 * 1024;
    // Where to look for the starts of the parts after the first, in increasing order; empty:
    // the file is cut into parts of equal size.
    std::vector<std::uint64_t> splitsAt;
    // The pairs of a part are taken over on all the threads from this many.
    std::size_t pairsForThreads = 50000;
    ThreadMaker makeThread = systemThread; // of the threads besides this one
};

// Reads the game files into the store as one database, one after the other as their
// concatenation would read, with `how.threads` threads: a large plain regular file in parts
// (and the text of the members of a large tar that holds them plain, see input/tar_members.h),
// and the files or parts after the one in turn read ahead, each by a thread into a store of
// its own, which is taken into `store` when its turn comes (see readPgnInParts). A stream (the
// standard input, a FIFO) is read once, at its turn. A single file that is not cut into parts
// is read in blocks as it comes, the next blocks read (and decompressed) ahead on a second
// thread. Under a name filter (ResultStore::filter), with the games kept in their order
// (ResultStore::keepGames), or with one thread, every file is read as it comes, in order. At most `how.threads` files are open at once, each from when a
// thread takes it to its end.
// Returns an empty string when every byte was read, or why not (a file that cannot be opened
// at its turn too), with the position of the file in `failedFile`.
std::string readGameFiles(ResultStore& store, const std::vector<GameFile>& files,
    const BadEcoHandler& onBadEco, std::size_t& failedFile, const SplitReading& how = {});

// Reads the bytes of a game file from `begin` to its end (`end` when it was last seen) into
// the store. Where the file is large enough (and threads can be had), it is cut into parts,
// each starting at the first "[" that begins a line after its share of the file, which the
// threads read at once: each part, as if no comment or tag were open at its start, into a
// store of its own, keeping what depends on what came before (see TagScanner::keepingTags).
// The parts are then taken into `store` in order: where the reading so far stands outside any
// comment and tag at a part's "[", the part's store is taken as if read after what came
// before, and the reading goes on from where the part's ended; otherwise that part is read
// again, after what came before. Either way `store` ends as one reading from start to end would
// leave it, and every bad ECO tag is handed to `onBadEco` in the order of the file. Returns an
// empty string when every byte was read, or why not. Under a name filter, or with the games
// kept in their order, the file is read in one piece.
std::string readPgnInParts(ResultStore& store, const RangeSource& source, std::uint64_t begin,
    std::uint64_t end, const BadEcoHandler& onBadEco, const SplitReading& how = {});

// Reads the bytes [begin, end) of a game file into the store as readPgnInParts does (in
// parts, or in blocks read ahead on another thread, as a whole file is), with the scan from
// `scanner`'s state, and leaves it at `end` as it stands there for a reading that goes on
// from there: a tag or comment cut off there is left open, and the finished games are counted
// in their pairs. Returns an empty string when every byte was read, or why not (a source that
// gives fewer bytes than asked for before `end` is taken for the end of the file there).
std::string readPgnRange(TagScanner& scanner, ResultStore& store, const RangeSource& source,
    std::uint64_t begin, std::uint64_t end, const BadEcoHandler& onBadEco,
    const SplitReading& how = {});

// Moves the pairs and counters of `part`, the store of a later part of the file, into `store`,
// as if its games had been read into `store` after what `store` holds: `programOf` gives each
// program of `part` its index in `store`. A chunk of `part`'s rows at a time: from
// `pairsForThreads` pairs on `threads` threads, each adding the pairs of the rows of `store`
// whose index leaves its own remainder by `threads`, when no count can pass 32 bits (so that
// none writes a carry); the memory of the chunks taken goes back to the system a share at a
// time (GradualRelease). `part` is left empty.
void takePart(ResultStore& store, ResultStore& part, const std::vector<ProgramIndex>& programOf,
    std::size_t pairsForThreads, unsigned threads = DEFAULT_THREADS,
    ThreadMaker makeThread = systemThread);

} // namespace varnok
