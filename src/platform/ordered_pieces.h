// Text made in pieces on two threads and handed on in order: the long reports are formatted
// on both cores, and still come out exactly as one thread would write them.
#pragma once

#include "platform/second_thread.h"

#include <cstddef>
#include <functional>
#include <string>

namespace varnok {

// Appends piece number `index` to `text`.
using MakePiece = std::function<void(std::size_t index, std::string& text)>;

// Takes each piece once it is made, in the order of the pieces.
using TakePiece = std::function<void(const std::string& text)>;

// Makes the pieces 0 .. count - 1, on a second thread too when `twoThreads` is set and one can
// be had (then `make` runs on both threads at once and must only read shared data; the second
// thread makes two of every three, as handing all of them on falls to the caller), and hands
// each to `take` on the caller's thread, in order. At most a few pieces are held at a time. An
// exception of `make` or `take` goes on to the caller once both threads have stopped.
void makePiecesInOrder(std::size_t count, const MakePiece& make, const TakePiece& take,
    bool twoThreads = true, ThreadMaker makeThread = systemThread);

} // namespace varnok
