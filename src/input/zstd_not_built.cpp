// A build without libzstd: zstd files are refused by their first bytes before a decoder is
// asked for, and one asked for all the same says what the build lacks.
#include "input/zstd_input.h"

static_assert(!varnok::ZSTD_BUILT, "compiled only in a build without libzstd");

namespace varnok {

struct ZstdDecoder { };

void ZstdDecoderDeleter::operator()(ZstdDecoder* decoder) const noexcept
{
    delete decoder;
}

ZstdDecoderPointer startZstd(unsigned, InputFailure& failure)
{
    failure = compressionNotBuilt(Compression::Zstd);
    return nullptr;
}

std::size_t readZstd(ZstdDecoder&, CompressedInput&, char*, std::size_t, InputFailure& failure)
{
    failure = compressionNotBuilt(Compression::Zstd);
    return 0;
}

} // namespace varnok
