// bzip2 data decoded: streams in a row (as "cat" or a parallel bzip2 makes them) are read in
// turn.
#pragma once

#include "input/input_failure.h"

#include <cstddef>
#include <memory>

namespace varnok {

struct CompressedInput;

// The decoder's state, defined with it.
struct Bzip2Decoder;
struct Bzip2DecoderDeleter {
    void operator()(Bzip2Decoder* decoder) const noexcept;
};
using Bzip2DecoderPointer = std::unique_ptr<Bzip2Decoder, Bzip2DecoderDeleter>;

// A decoder at the start of bzip2 data; nullptr, with the failure set, where none can be
// made.
Bzip2DecoderPointer startBzip2(InputFailure& failure);

// Decodes up to `size` bytes of `input` into `buffer` and returns how many; fewer only at the
// end of the data, or just before a failure, which is then set.
std::size_t readBzip2(Bzip2Decoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure);

} // namespace varnok
