// Text made in pieces on several threads and handed on in order: the long reports are
// formatted on all cores, and still come out exactly as one thread would write them.
#pragma once

#include "platform/default_threads.h"
#include "platform/second_thread.h"

#include <cstddef>
#include <functional>
#include <string>

namespace varnok {

// Appends piece number `index` to `text`.
using MakePiece = std::function<void(std::size_t index, std::string& text)>;

// Takes each piece once it is made, in the order of the pieces.
using TakePiece = std::function<void(const std::string& text)>;

// Makes the pieces 0 .. count - 1, on up to `threads` threads, this one included, as far as
// they can be had (then `make` runs on all of them at once and must only read shared data; each
// other thread makes two pieces for every one of the caller's, as handing all of them on falls
// to the caller), and hands each to `take` on the caller's thread, in order. At most a few
// pieces per thread are held at a time. An exception of `make` or `take` goes on to the caller
// once every thread has stopped.
void makePiecesInOrder(std::size_t count, const MakePiece& make, const TakePiece& take,
    unsigned threads = DEFAULT_THREADS, ThreadMaker makeThread = systemThread);

} // namespace varnok
