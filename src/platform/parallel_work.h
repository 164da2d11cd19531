// Work cut into pieces of a fixed size and shared out among a few threads. Which thread does a
// piece never changes what the piece computes, so a result made of the pieces, each written
// to its own place or summed piece by piece in order, has the same bits with any number of
// threads.
#pragma once

#include "platform/second_thread.h"
#include "platform/worker_thread.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace varnok {

// The threads besides the caller's that share the work: none for one thread. A thread the
// system refuses leaves its share to the caller (WorkerThread does its jobs itself then).
struct WorkCrew {
    explicit WorkCrew(unsigned threads, ThreadMaker makeThread = systemThread);
    std::vector<std::unique_ptr<WorkerThread>> helpers;
};

// Calls body(begin, end) once for every piece [k * piece, min((k + 1) * piece, count)) of
// 0 .. count, the pieces spread over the crew and the caller; returns when all are done, or
// throws what a piece threw.
void forEachPiece(WorkCrew& crew, std::size_t count, std::size_t piece,
    const std::function<void(std::size_t, std::size_t)>& body);

// Calls body(share) for every share 0 .. shares - 1 at once: share 0 on the caller's thread,
// each other on a helper of the crew (which must have shares - 1 of them); returns when all
// are done, or throws what a share threw.
void forEachShare(
    WorkCrew& crew, std::size_t shares, const std::function<void(std::size_t share)>& body);

// The number of pieces of `piece` elements that cover `count`.
inline std::size_t pieceCount(std::size_t count, std::size_t piece)
{
    return (count + piece - 1) / piece;
}

} // namespace varnok
