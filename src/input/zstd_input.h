// zstd data decoded: frames in a row are read in turn, skippable frames passed over, frames of
// windows up to 2 GiB (--long) read as they are; a file of many frames (as pzstd writes it)
// decoded a few frames at a time on threads of their own.
#pragma once

#include "input/input_failure.h"

#include <cstddef>
#include <memory>

namespace varnok {

struct CompressedInput;

// The decoder's state, defined with it.
struct ZstdDecoder;
struct ZstdDecoderDeleter {
    void operator()(ZstdDecoder* decoder) const noexcept;
};
using ZstdDecoderPointer = std::unique_ptr<ZstdDecoder, ZstdDecoderDeleter>;

// A decoder at the start of zstd data, which decodes frames side by side on `decoderThreads`
// threads (0: one a processor; 1: on the caller's alone); nullptr, with the failure set, where
// none can be made.
ZstdDecoderPointer startZstd(unsigned decoderThreads, InputFailure& failure);

// Decodes up to `size` bytes of `input` into `buffer` and returns how many; fewer only at the
// end of the data, or just before a failure, which is then set.
std::size_t readZstd(ZstdDecoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure);

} // namespace varnok
