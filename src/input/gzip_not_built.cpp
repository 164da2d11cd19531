// A build without zlib and ISA-L: gzip files are refused by their first bytes before a decoder
// is asked for, and one asked for all the same says what the build lacks.
#include "input/gzip_input.h"

static_assert(!varnok::GZIP_BUILT, "compiled only in a build without zlib and ISA-L");

namespace varnok {

struct GzipDecoder { };

void GzipDecoderDeleter::operator()(GzipDecoder* decoder) const noexcept
{
    delete decoder;
}

GzipDecoderPointer startGzip(InputFailure& failure)
{
    failure = compressionNotBuilt(Compression::Gzip);
    return nullptr;
}

std::size_t readGzip(GzipDecoder&, CompressedInput&, char*, std::size_t, InputFailure& failure)
{
    failure = compressionNotBuilt(Compression::Gzip);
    return 0;
}

} // namespace varnok
