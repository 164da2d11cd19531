// xz data decoded: streams in a row (and the zero padding between them) are read in turn; a
// file of several blocks (as "xz -T0" writes it) decoded on several threads.
#pragma once

#include "input/input_failure.h"

#include <cstddef>
#include <memory>

namespace varnok {

struct CompressedInput;

// The decoder's state, defined with it.
struct XzDecoder;
struct XzDecoderDeleter {
    void operator()(XzDecoder* decoder) const noexcept;
};
using XzDecoderPointer = std::unique_ptr<XzDecoder, XzDecoderDeleter>;

// A decoder at the start of xz data, which decodes blocks on `decoderThreads` threads (0: one
// a processor; 1: on the caller's alone); nullptr, with the failure set, where none can be
// made.
XzDecoderPointer startXz(unsigned decoderThreads, InputFailure& failure);

// Decodes up to `size` bytes of `input` into `buffer` and returns how many; fewer only at the
// end of the data, or just before a failure, which is then set.
std::size_t readXz(XzDecoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure);

} // namespace varnok
