// The formats of game files, and which of them this build reads: decided here once, from the
// libraries that the configuration found (it defines VARNOK_HAVE_<LIBRARY> for each). The
// decoder of each format is compiled with its library, or else as a small stub that says the
// build lacks it (<format>_not_built.cpp); no other file asks which libraries there are.
#pragma once

#include <cstdint>

namespace varnok {

// Archive: a zip, 7z or tar archive that is not compressed as a whole (a tar.gz is Gzip).
enum class Compression : std::uint8_t { None, Gzip, Zstd, Xz, Bzip2, Archive };

#if VARNOK_HAVE_ISAL || VARNOK_HAVE_ZLIB
inline constexpr bool GZIP_BUILT = true; // through ISA-L, or else zlib
#else
inline constexpr bool GZIP_BUILT = false;
#endif
#if VARNOK_HAVE_ZSTD
inline constexpr bool ZSTD_BUILT = true;
#else
inline constexpr bool ZSTD_BUILT = false;
#endif
#if VARNOK_HAVE_LZMA
inline constexpr bool XZ_BUILT = true;
#else
inline constexpr bool XZ_BUILT = false;
#endif
#if VARNOK_HAVE_BZIP2
inline constexpr bool BZIP2_BUILT = true;
#else
inline constexpr bool BZIP2_BUILT = false;
#endif
#if VARNOK_HAVE_ARCHIVE
inline constexpr bool ARCHIVES_BUILT = true;
#else
inline constexpr bool ARCHIVES_BUILT = false;
#endif

// Whether this build reads files of the compression; plain files always.
constexpr bool formatBuilt(Compression compression)
{
    switch (compression) {
    case Compression::None:
        return true;
    case Compression::Gzip:
        return GZIP_BUILT;
    case Compression::Zstd:
        return ZSTD_BUILT;
    case Compression::Xz:
        return XZ_BUILT;
    case Compression::Bzip2:
        return BZIP2_BUILT;
    case Compression::Archive:
        return ARCHIVES_BUILT;
    }
    return false;
}

// The library that a build without it lacks for the compression.
constexpr const char* libraryFor(Compression compression)
{
    switch (compression) {
    case Compression::Gzip:
        return "zlib and ISA-L";
    case Compression::Zstd:
        return "libzstd";
    case Compression::Xz:
        return "liblzma";
    case Compression::Bzip2:
        return "libbz2";
    default:
        return "libarchive";
    }
}

// "plain", "gzip", "zstd", "xz", "bzip2" or "archive".
constexpr const char* compressionName(Compression compression)
{
    switch (compression) {
    case Compression::Gzip:
        return "gzip";
    case Compression::Zstd:
        return "zstd";
    case Compression::Xz:
        return "xz";
    case Compression::Bzip2:
        return "bzip2";
    case Compression::Archive:
        return "archive";
    case Compression::None:
        break;
    }
    return "plain";
}

} // namespace varnok
