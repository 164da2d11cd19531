/*
 * Builds compressed and archived byte strings for tests, using whichever compression libraries the
 * build enables, and reports which formats the build can read. Compile-time flags from the build
 * macros feed `buildReads`. `compressed` encodes a text in one format per call and hands the
 * archive case to `archived`, which drives libarchive's writer into memory through `written`.
 * Library failures are recorded as non-fatal gtest expectations, so each function still returns,
 * possibly with partial output. A format whose library is absent yields an empty string.
 */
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
#if VARNOK_HAVE_ISAL && !VARNOK_HAVE_ZLIB
#include <isa-l/igzip_lib.h>
#endif
#if VARNOK_HAVE_BZIP2
#include <bzlib.h>
#endif
#if VARNOK_HAVE_ARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

namespace varnok::testing {

namespace {

#if VARNOK_HAVE_ZLIB || VARNOK_HAVE_ISAL
    // Gzip counts as readable with either zlib or ISA-L; `compressed` prefers zlib and uses ISA-L
    // only when zlib is absent.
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
#if VARNOK_HAVE_BZIP2
    constexpr bool READS_BZIP2 = true;
#else
    constexpr bool READS_BZIP2 = false;
#endif
#if VARNOK_HAVE_ARCHIVE
    constexpr bool READS_ARCHIVES = true;
#else
    constexpr bool READS_ARCHIVES = false;
#endif

#if VARNOK_HAVE_ARCHIVE
    // The members written by libarchive's own writer into an archive in memory; `setUp` picks
    // the format and the filters.
    template <typename SetUp>
    std::string written(const std::vector<std::pair<std::string, std::string>>& members,
        SetUp setUp)
    {
        // libarchive's memory writer cannot grow the buffer, so the size is a generous guess: 4096
        // bytes plus, per member, the name, twice the text and 1024 bytes. One member "games.pgn"
        // with 1000 bytes of text gives 4096 + 9 + 2000 + 1024 = 7129.
        std::size_t total = 4096;
        for (const auto& [name, text] : members) {
            total += name.size() + 2 * text.size() + 1024;
        }
        std::string out(total, '\0');
        std::size_t used = 0;
        archive* writer = archive_write_new();
        // The format and filters must be chosen before the writer is opened.
        setUp(writer);
        // No padding of the last block: the archive ends where its data does.
        archive_write_set_bytes_in_last_block(writer, 1);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_EQ(archive_write_open_memory(writer, out.data(), out.size(), &used), ARCHIVE_OK)
            << archive_error_string(writer);
        for (const auto& [name, text] : members) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The tar header records this size, so it must equal the byte count written next.
            archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
            EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK)
                << archive_error_string(writer);
            EXPECT_EQ(archive_write_data(writer, text.data(), text.size()),
                static_cast<la_ssize_t>(text.size()))
                << archive_error_string(writer);
            archive_entry_free(entry);
        }
        // Closing flushes the filters and trailing blocks; `used` is final only afterwards, which
        // is why the resize follows.
        EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
        archive_write_free(writer);
        out.resize(used);
        return out;
    }
#endif

} // namespace

bool buildReads(Compression compression)
{
    // Every enumerator returns inside the switch; the final `false` only covers values outside the
    // enum.
    switch (compression) {
    case Compression::None:
        return true;
    case Compression::Gzip:
        return READS_GZIP;
    case Compression::Zstd:
        return READS_ZSTD;
    case Compression::Xz:
        return READS_XZ;
    case Compression::Bzip2:
        return READS_BZIP2;
    case Compression::Archive:
        return READS_ARCHIVES;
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
        // Zero-initialising leaves the allocator fields null, so zlib uses its default allocators.
        z_stream stream {};
        // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of a zlib
        // wrapper.
        EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                      Z_DEFAULT_STRATEGY),
            Z_OK);
        // deflateBound is the worst case for a one-shot compression, so a single Z_FINISH call can
        // reach Z_STREAM_END.
        out.resize(deflateBound(&stream, static_cast<uLong>(text.size())));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
        out.resize(stream.total_out);
        deflateEnd(&stream);
#elif VARNOK_HAVE_ISAL
        isal_zstream stream {};
        isal_deflate_stateless_init(&stream);
        stream.gzip_flag = IGZIP_GZIP;
        stream.end_of_stream = 1;
        // Stateless ISA-L needs room for the whole output in one call; 1000 input bytes get 1000 +
        // 500 + 1024 = 2524.
        out.resize(text.size() + text.size() / 2 + 1024);
        stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<std::uint32_t>(text.size());
        stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        stream.avail_out = static_cast<std::uint32_t>(out.size());
        EXPECT_EQ(isal_deflate_stateless(&stream), COMP_OK);
        out.resize(stream.total_out);
#endif
        break;
    }
    case Compression::Zstd: {
#if VARNOK_HAVE_ZSTD
        ZSTD_CCtx* context = ZSTD_createCCtx();
        // Level 3 is zstd's default; the flag appends a content checksum to the frame.
        ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
        out.resize(ZSTD_compressBound(text.size()));
        const std::size_t size
            = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
        EXPECT_FALSE(ZSTD_isError(size));
        // On error the output is emptied instead of keeping the bound-sized buffer.
        out.resize(ZSTD_isError(size) ? 0 : size);
        ZSTD_freeCCtx(context);
#endif
        break;
    }
    case Compression::Xz: {
#if VARNOK_HAVE_LZMA
        out.resize(lzma_stream_buffer_bound(text.size()));
        std::size_t size = 0;
        // Preset 6 is xz's default level.
        EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                      reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                      reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
        out.resize(size);
#endif
        break;
    }
    case Compression::Bzip2: {
#if VARNOK_HAVE_BZIP2
        // libbzip2 needs the destination at least 1% larger than the input plus 600 bytes; 10000
        // bytes give 10700. Block size 9 matches the bzip2 tool's default.
        unsigned int size = static_cast<unsigned int>(text.size() + text.size() / 100 + 600);
        out.resize(size);
        EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                      static_cast<unsigned int>(text.size()), 9, 0, 0),
            BZ_OK);
        // The call rewrites `size` with the actual compressed length.
        out.resize(size);
#endif
        break;
    }
    case Compression::Archive:
        // A plain tar holding the text as one member named games.pgn.
        out = archived("tar", { { "games.pgn", text } });
        break;
    }
    return out;
}

std::string archived(
    const std::string& kind, const std::vector<std::pair<std::string, std::string>>& members)
{
#if VARNOK_HAVE_ARCHIVE
    return written(members, [&kind](archive* writer) {
        // Only "zip" and "7z" change the format; any other kind, including "tar" or an unknown
        // string, becomes a restricted pax tar with a filter only for the four suffixes below.
        if (kind == "zip") {
            archive_write_set_format_zip(writer);
        } else if (kind == "7z") {
            archive_write_set_format_7zip(writer);
        } else {
            archive_write_set_format_pax_restricted(writer);
            if (kind == "tar.gz") {
                archive_write_add_filter_gzip(writer);
            } else if (kind == "tar.xz") {
                archive_write_add_filter_xz(writer);
            } else if (kind == "tar.zst") {
                archive_write_add_filter_zstd(writer);
            } else if (kind == "tar.bz2") {
                archive_write_add_filter_bzip2(writer);
            }
        }
    });
#else
    (void)kind;
    (void)members;
    // Without libarchive no archive can be built.
    return "";
#endif
}

} // namespace varnok::testing
