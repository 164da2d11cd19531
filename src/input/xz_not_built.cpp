// A build without liblzma: xz files are refused by their first bytes before a decoder is
// asked for, and one asked for all the same says what the build lacks.
#include "input/xz_input.h"

static_assert(!varnok::XZ_BUILT, "compiled only in a build without liblzma");

namespace varnok {

struct XzDecoder { };

void XzDecoderDeleter::operator()(XzDecoder* decoder) const noexcept
{
    delete decoder;
}

XzDecoderPointer startXz(unsigned, InputFailure& failure)
{
    failure = compressionNotBuilt(Compression::Xz);
    return nullptr;
}

std::size_t readXz(XzDecoder&, CompressedInput&, char*, std::size_t, InputFailure& failure)
{
    failure = compressionNotBuilt(Compression::Xz);
    return 0;
}

} // namespace varnok
