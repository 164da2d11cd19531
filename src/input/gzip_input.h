// gzip data decoded: members in a row are read in turn (as "cat a.gz b.gz" makes them), and
// zero bytes after the last are padding, as gzip itself takes them.
#pragma once

#include "input/input_failure.h"

#include <cstddef>
#include <memory>

namespace varnok {

struct CompressedInput;

// The decoder's state, defined with it.
struct GzipDecoder;
struct GzipDecoderDeleter {
    void operator()(GzipDecoder* decoder) const noexcept;
};
using GzipDecoderPointer = std::unique_ptr<GzipDecoder, GzipDecoderDeleter>;

// A decoder at the start of a gzip stream; nullptr, with the failure set, where none can be
// made.
GzipDecoderPointer startGzip(InputFailure& failure);

// Decodes up to `size` bytes of `input` into `buffer` and returns how many; fewer only at the
// end of the data, or just before a failure, which is then set.
std::size_t readGzip(GzipDecoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure);

} // namespace varnok
