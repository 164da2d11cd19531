// A build without libbz2: bzip2 files are refused by their first bytes before a decoder is
// asked for, and one asked for all the same says what the build lacks.
#include "input/bzip2_input.h"

static_assert(!varnok::BZIP2_BUILT, "compiled only in a build without libbz2");

namespace varnok {

struct Bzip2Decoder { };

void Bzip2DecoderDeleter::operator()(Bzip2Decoder* decoder) const noexcept
{
    delete decoder;
}

Bzip2DecoderPointer startBzip2(InputFailure& failure)
{
    failure = compressionNotBuilt(Compression::Bzip2);
    return nullptr;
}

std::size_t readBzip2(Bzip2Decoder&, CompressedInput&, char*, std::size_t, InputFailure& failure)
{
    failure = compressionNotBuilt(Compression::Bzip2);
    return 0;
}

} // namespace varnok
