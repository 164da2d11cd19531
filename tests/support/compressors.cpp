#include "compressors.h"

#include <gtest/gtest.h>

#include <cstdint>

#if VARNOK_HAVE_ZLIB
#include <zlib.h>
#endif
#if VARNOK_HAVE_ZSTD
#include <zstd.h>
#endif
#if VARNOK_HAVE_LZMA
#include <lzma.h>
#endif

namespace varnok::testing {

namespace {

#if VARNOK_HAVE_ZLIB
    constexpr bool READS_GZIP = true;
#else
    constexpr bool READS_GZIP = false;
#endif
#if VARNOK_HAVE_ZSTD
    constexpr bool READS_ZSTD = true;
#else
    constexpr bool READS_ZSTD = false;
#endif
#if VARNOK_HAVE_LZMA
    constexpr bool READS_XZ = true;
#else
    constexpr bool READS_XZ = false;
#endif

} // namespace

bool buildReads(Compression compression)
{
    switch (compression) {
    case Compression::None:
        return true;
    case Compression::Gzip:
        return READS_GZIP;
    case Compression::Zstd:
        return READS_ZSTD;
    case Compression::Xz:
        return READS_XZ;
    }
    return false;
}

// The text as the command-line tool of each format writes it at its default level: gzip
// with its CRC-32, zstd with its checksum, xz with CRC-64. Each call is one complete
// member, frame or stream.
std::string compressed(Compression compression, const std::string& text)
{
    std::string out;
    switch (compression) {
    case Compression::None:
        return text;
    case Compression::Gzip: {
#if VARNOK_HAVE_ZLIB
        z_stream stream {};
        EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                      Z_DEFAULT_STRATEGY),
            Z_OK);
        out.resize(deflateBound(&stream, static_cast<uLong>(text.size())));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
        out.resize(stream.total_out);
        deflateEnd(&stream);
#endif
        break;
    }
    case Compression::Zstd: {
#if VARNOK_HAVE_ZSTD
        ZSTD_CCtx* context = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
        out.resize(ZSTD_compressBound(text.size()));
        const std::size_t size
            = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
        EXPECT_FALSE(ZSTD_isError(size));
        out.resize(ZSTD_isError(size) ? 0 : size);
        ZSTD_freeCCtx(context);
#endif
        break;
    }
    case Compression::Xz: {
#if VARNOK_HAVE_LZMA
        out.resize(lzma_stream_buffer_bound(text.size()));
        std::size_t size = 0;
        EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                      reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                      reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
        out.resize(size);
#endif
        break;
    }
    }
    return out;
}

} // namespace varnok::testing
