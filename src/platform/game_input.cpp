#include "platform/game_input.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#include <filesystem>
#include <system_error>
#endif

#if VARNOK_HAVE_ZLIB
#include <zlib.h>
#endif
#if VARNOK_HAVE_ZSTD
#include <zstd.h>
#endif
#if VARNOK_HAVE_LZMA
#include <lzma.h>
#endif

namespace varnok {

// The decoder of one compressed file, and the compressed bytes it has not decoded yet.
struct GameDecoder {
    std::vector<unsigned char> block; // compressed bytes as read from the file
    std::size_t blockPos = 0; // the first one not yet given to the decoder
    std::size_t blockSize = 0;

#if VARNOK_HAVE_ZLIB
    z_stream gzip {};
    bool gzipReady = false;
    bool betweenMembers = false; // a gzip member has ended and no other has begun
    bool zeroPadding = false; // zero bytes have come after the last member
#endif
#if VARNOK_HAVE_ZSTD
    ZSTD_DCtx* zstd = nullptr;
    bool frameEnded = false; // the last zstd frame begun has been decoded and handed out
#endif
#if VARNOK_HAVE_LZMA
    lzma_stream xz = LZMA_STREAM_INIT;
    bool xzReady = false;
    bool xzEnded = false; // lzma_code has said LZMA_STREAM_END
#endif

    GameDecoder() = default;
    GameDecoder(const GameDecoder&) = delete;
    GameDecoder& operator=(const GameDecoder&) = delete;
    ~GameDecoder()
    {
#if VARNOK_HAVE_ZLIB
        if (gzipReady) {
            inflateEnd(&gzip);
        }
#endif
#if VARNOK_HAVE_ZSTD
        ZSTD_freeDCtx(zstd);
#endif
#if VARNOK_HAVE_LZMA
        if (xzReady) {
            lzma_end(&xz);
        }
#endif
    }
};

void GameDecoderDeleter::operator()(GameDecoder* decoder) const noexcept
{
    delete decoder;
}

namespace {

    InputFailure errorText(int error)
    {
        // A stream can fail without setting errno; an input/output error is what it was then.
        return InputFailure { std::strerror(error != 0 ? error : EIO) };
    }

    // [[maybe_unused]]: these serve the decoders, of which a build may have none.
    [[maybe_unused]] InputFailure cutOff(Compression compression)
    {
        return InputFailure { std::string("damaged or cut-off ") + compressionName(compression)
            + " data" };
    }

    [[maybe_unused]] InputFailure damaged(Compression compression, const char* words)
    {
        std::string reason = std::string("damaged ") + compressionName(compression) + " data";
        if (words != nullptr && words[0] != '\0') {
            reason = reason + " (" + words + ")";
        }
        return InputFailure { reason };
    }

    InputFailure outOfMemory(Compression compression)
    {
        return InputFailure { std::string("not enough memory to decode ")
            + compressionName(compression) + " data" };
    }

    Compression compressionOf(const unsigned char* bytes, std::size_t size)
    {
        const auto startsWith = [&](std::initializer_list<unsigned char> magic) {
            return size >= magic.size() && std::equal(magic.begin(), magic.end(), bytes);
        };
        if (startsWith({ 0x1f, 0x8b })) {
            return Compression::Gzip;
        }
        // A zstd file may begin with a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little
        // endian) instead of a frame of data; the decoder passes over it.
        if (startsWith({ 0x28, 0xb5, 0x2f, 0xfd })
            || (size >= 4 && (bytes[0] & 0xf0) == 0x50 && bytes[1] == 0x2a && bytes[2] == 0x4d
                && bytes[3] == 0x18)) {
            return Compression::Zstd;
        }
        if (startsWith({ 0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00 })) {
            return Compression::Xz;
        }
        return Compression::None;
    }

    // Formats that hold games in a way this build cannot read, known by their magic numbers
    // alone: a file that merely begins with odd bytes stays plain text.
    struct KnownFormat {
        std::size_t offset;
        std::string_view magic;
        const char* what; // as "WHAT, which this build cannot read" says it
    };
    constexpr KnownFormat UNREADABLE_FORMATS[] = {
        { 0, std::string_view("PK\x03\x04", 4), "a zip archive" },
        { 0, std::string_view("PK\x05\x06", 4), "a zip archive" }, // an empty one
        { 0, std::string_view("PK\x07\x08", 4), "a zip archive" }, // one of several parts
        { 0, std::string_view("7z\xbc\xaf\x27\x1c", 6), "a 7z archive" },
        { 0, std::string_view("Rar!\x1a\x07\x00", 7), "a rar archive" },
        { 0, std::string_view("Rar!\x1a\x07\x01\x00", 8), "a rar archive" },
        { 257, std::string_view("ustar", 5), "a tar archive" },
        { 0, std::string_view("!<arch>\n", 8), "an ar archive" },
        { 0, std::string_view("MSCF\0\0\0\0", 8), "a cabinet archive" },
        { 0, std::string_view("xar!\x00\x1c", 6), "a xar archive" },
        { 0, std::string_view("\x04\x22\x4d\x18", 4), "compressed with lz4" },
        { 0, std::string_view("\x02\x21\x4c\x18", 4), "compressed with lz4" }, // the old format
        { 0, std::string_view("LZIP\x01", 5), "compressed with lzip" },
        { 0, std::string_view("\x89LZO\x00\x0d\x0a\x1a\x0a", 9), "compressed with lzop" },
        { 0, std::string_view("\x1f\x9d", 2), "compressed with compress (.Z)" },
    };

    // "BZh", the block size 1 to 9, then the magic number of a block or of the end of an empty
    // stream.
    bool isBzip2(const unsigned char* bytes, std::size_t size)
    {
        const std::string_view text(reinterpret_cast<const char*>(bytes), size);
        return text.size() >= 10 && text.starts_with("BZh") && text[3] >= '1' && text[3] <= '9'
            && (text.substr(4, 6) == std::string_view("\x31\x41\x59\x26\x53\x59", 6)
                || text.substr(4, 6) == std::string_view("\x17\x72\x45\x38\x50\x90", 6));
    }

    bool buildDecodes(Compression compression)
    {
        switch (compression) {
        case Compression::None:
            return true;
#if VARNOK_HAVE_ZLIB
        case Compression::Gzip:
            return true;
#endif
#if VARNOK_HAVE_ZSTD
        case Compression::Zstd:
            return true;
#endif
#if VARNOK_HAVE_LZMA
        case Compression::Xz:
            return true;
#endif
        default:
            return false;
        }
    }

    // Why the file that begins with these bytes, of the compression told from them, cannot be
    // read by this build; no failure when it can.
    InputFailure refusal(const unsigned char* bytes, std::size_t size, Compression compression)
    {
        std::string what;
        if (!buildDecodes(compression)) {
            what = std::string("compressed with ") + compressionName(compression);
        } else if (compression == Compression::None && isBzip2(bytes, size)) {
            what = "compressed with bzip2";
        } else if (compression == Compression::None) {
            const std::string_view text(reinterpret_cast<const char*>(bytes), size);
            for (const KnownFormat& format : UNREADABLE_FORMATS) {
                if (text.size() >= format.offset + format.magic.size()
                    && text.substr(format.offset, format.magic.size()) == format.magic) {
                    what = format.what;
                    break;
                }
            }
        }
        if (what.empty()) {
            return {};
        }
        return InputFailure { what + ", which this build cannot read", true };
    }

    bool isDirectory(std::FILE* file)
    {
#if defined(_WIN32)
        struct _stat64 status;
        const int fd = _fileno(file);
        return fd >= 0 && _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
#else
        struct stat status;
        // A stream without a descriptor (one of glibc's cookie streams) is no directory.
        const int fd = fileno(file);
        return fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
#endif
    }

} // namespace

void closeGameInput(GameInput& input)
{
    input.decoder.reset();
    if (input.file != nullptr && input.ownsFile) {
        std::fclose(input.file);
    }
    input.file = nullptr;
    input.ownsFile = false;
    input.compression = Compression::None;
    input.sniffedSize = 0;
    input.sniffedHandedOut = 0;
    input.fileEnded = false;
    input.finished = false;
    input.failure = {};
}

namespace {

    // Closes the input and keeps the failure, which every later read reports.
    InputFailure fail(GameInput& input, InputFailure failure)
    {
        closeGameInput(input);
        input.failure = failure;
        return failure;
    }

    // Reads up to `size` bytes of the file. A short count is the end of the file; false on
    // a read error, with the failure set.
    bool readFile(
        GameInput& input, void* buffer, std::size_t size, std::size_t& got, InputFailure& failure)
    {
        got = 0;
        if (input.fileEnded) {
            return true;
        }
        errno = 0;
        got = std::fread(buffer, 1, size, input.file);
        if (got < size) {
            if (std::ferror(input.file)) {
                failure = errorText(errno);
                return false;
            }
            // Never read again after the end: at a terminal that would wait for more.
            input.fileEnded = true;
        }
        return true;
    }

    // Reads the next block of compressed bytes once the decoder has taken all of the last
    // one. At the end of the file the block stays empty.
    [[maybe_unused]] bool refill(GameInput& input, GameDecoder& decoder, InputFailure& failure)
    {
        if (decoder.blockPos < decoder.blockSize) {
            return true;
        }
        decoder.blockPos = 0;
        return readFile(
            input, decoder.block.data(), decoder.block.size(), decoder.blockSize, failure);
    }

    std::size_t readPlain(GameInput& input, char* buffer, std::size_t size, InputFailure& failure)
    {
        const std::size_t fromSniff = std::min(size, input.sniffedSize - input.sniffedHandedOut);
        std::memcpy(buffer, input.sniffed + input.sniffedHandedOut, fromSniff);
        input.sniffedHandedOut += fromSniff;
        std::size_t got = 0;
        if (fromSniff < size
            && !readFile(input, buffer + fromSniff, size - fromSniff, got, failure)) {
            return fromSniff;
        }
        return fromSniff + got;
    }

#if VARNOK_HAVE_ZLIB
    bool startGzip(GameDecoder& decoder)
    {
        // 16 + MAX_WBITS: the gzip wrapper, header and trailer (length and CRC-32) checked.
        decoder.gzipReady = inflateInit2(&decoder.gzip, 16 + MAX_WBITS) == Z_OK;
        return decoder.gzipReady;
    }

    std::size_t readGzip(GameInput& input, GameDecoder& decoder, char* buffer, std::size_t size,
        InputFailure& failure)
    {
        z_stream& stream = decoder.gzip;
        std::size_t produced = 0;
        while (produced < size) {
            if (!refill(input, decoder, failure)) {
                break;
            }
            if (decoder.blockPos == decoder.blockSize) {
                if (!decoder.betweenMembers) {
                    failure = cutOff(Compression::Gzip);
                }
                break;
            }
            // inflate stops at the end of each member; a file may hold several in a row, as
            // "cat a.gz b.gz" makes it. Zero bytes after the last one are padding, as gzip
            // itself takes them (tape and block devices add them); anything else after a
            // member is damage, and so is anything after the zeros.
            if (decoder.betweenMembers) {
                while (
                    decoder.blockPos < decoder.blockSize && decoder.block[decoder.blockPos] == 0) {
                    ++decoder.blockPos;
                    decoder.zeroPadding = true;
                }
                if (decoder.blockPos == decoder.blockSize) {
                    continue;
                }
                if (decoder.zeroPadding) {
                    failure = damaged(Compression::Gzip, "data after the zero padding");
                    break;
                }
                inflateReset(&stream);
                decoder.betweenMembers = false;
            }
            // zlib counts in unsigned int: on a larger buffer it fills the first 4 GiB, the
            // loop the rest.
            const std::size_t inputLeft = decoder.blockSize - decoder.blockPos;
            const std::size_t outputLeft = std::min<std::size_t>(size - produced, UINT_MAX);
            stream.next_in = decoder.block.data() + decoder.blockPos;
            stream.avail_in = static_cast<uInt>(inputLeft);
            stream.next_out = reinterpret_cast<Bytef*>(buffer + produced);
            stream.avail_out = static_cast<uInt>(outputLeft);
            const int status = inflate(&stream, Z_NO_FLUSH);
            decoder.blockPos += inputLeft - stream.avail_in;
            produced += outputLeft - stream.avail_out;
            if (status == Z_STREAM_END) {
                decoder.betweenMembers = true;
            } else if (status == Z_MEM_ERROR) {
                failure = outOfMemory(Compression::Gzip);
                break;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                // Z_BUF_ERROR only says that this call could not go on: more input comes.
                failure = damaged(Compression::Gzip, stream.msg);
                break;
            }
        }
        return produced;
    }
#endif

#if VARNOK_HAVE_ZSTD
    bool startZstd(GameDecoder& decoder)
    {
        decoder.zstd = ZSTD_createDCtx();
        if (decoder.zstd == nullptr) {
            return false;
        }
        // Files compressed with --long (windows up to 2 GiB) read as they are, where the
        // zstd tool asks for an option: memory grows only with what a frame asks for.
        const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
        if (!ZSTD_isError(bounds.error)) {
            ZSTD_DCtx_setParameter(decoder.zstd, ZSTD_d_windowLogMax, bounds.upperBound);
        }
        return true;
    }

    std::size_t readZstd(GameInput& input, GameDecoder& decoder, char* buffer, std::size_t size,
        InputFailure& failure)
    {
        ZSTD_outBuffer output { buffer, size, 0 };
        while (output.pos < size) {
            if (!refill(input, decoder, failure)) {
                break;
            }
            const bool noInputLeft = decoder.blockPos == decoder.blockSize;
            if (noInputLeft && decoder.frameEnded) {
                break;
            }
            // Without input the decoder may still hold decoded bytes of the frame to hand out.
            ZSTD_inBuffer compressed { decoder.block.data(), decoder.blockSize, decoder.blockPos };
            const std::size_t before = output.pos;
            const std::size_t status = ZSTD_decompressStream(decoder.zstd, &output, &compressed);
            if (ZSTD_isError(status)) {
                failure = damaged(Compression::Zstd, ZSTD_getErrorName(status));
                break;
            }
            decoder.blockPos = compressed.pos;
            // 0: the frame is complete and all of it handed out. Frames in a row (as "cat"
            // or "zstd" itself with several files make them) each begin where one ends.
            decoder.frameEnded = status == 0;
            if (noInputLeft && output.pos == before && !decoder.frameEnded) {
                failure = cutOff(Compression::Zstd);
                break;
            }
        }
        return output.pos;
    }
#endif

#if VARNOK_HAVE_LZMA
    bool startXz(GameDecoder& decoder)
    {
        // No memory limit, as the xz tool has none for decoding; LZMA_CONCATENATED reads
        // streams in a row (and the zero padding between them) up to LZMA_FINISH.
        decoder.xzReady
            = lzma_stream_decoder(&decoder.xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
        return decoder.xzReady;
    }

    InputFailure xzFailure(lzma_ret status)
    {
        // liblzma has codes, not words.
        switch (status) {
        case LZMA_MEM_ERROR:
            return outOfMemory(Compression::Xz);
        case LZMA_OPTIONS_ERROR:
            return InputFailure { "xz data with options that this build cannot decode" };
        case LZMA_BUF_ERROR:
            // No progress with all of the input given: the stream ends too early.
            return cutOff(Compression::Xz);
        case LZMA_FORMAT_ERROR:
            return damaged(Compression::Xz, "no xz stream header");
        case LZMA_DATA_ERROR:
            return damaged(Compression::Xz, nullptr);
        default:
            return cutOff(Compression::Xz);
        }
    }

    std::size_t readXz(GameInput& input, GameDecoder& decoder, char* buffer, std::size_t size,
        InputFailure& failure)
    {
        lzma_stream& stream = decoder.xz;
        std::size_t produced = 0;
        while (produced < size && !decoder.xzEnded) {
            if (!refill(input, decoder, failure)) {
                break;
            }
            const std::size_t inputLeft = decoder.blockSize - decoder.blockPos;
            stream.next_in = decoder.block.data() + decoder.blockPos;
            stream.avail_in = inputLeft;
            stream.next_out = reinterpret_cast<std::uint8_t*>(buffer + produced);
            stream.avail_out = size - produced;
            // The block in hand is the last one once the file has ended: LZMA_FINISH then
            // makes a stream cut off there an error instead of a wait for more.
            const lzma_ret status = lzma_code(&stream, input.fileEnded ? LZMA_FINISH : LZMA_RUN);
            decoder.blockPos += inputLeft - stream.avail_in;
            produced = size - stream.avail_out;
            if (status == LZMA_STREAM_END) {
                decoder.xzEnded = true;
            } else if (status != LZMA_OK) {
                failure = xzFailure(status);
                break;
            }
        }
        return produced;
    }
#endif

    // Makes the decoder of the compression found, fed first with the sniffed bytes.
    InputFailure startDecoder(GameInput& input)
    {
        auto decoder = std::unique_ptr<GameDecoder, GameDecoderDeleter>(new GameDecoder);
        decoder->block.resize(GAME_INPUT_BLOCK_BYTES);
        std::memcpy(decoder->block.data(), input.sniffed, input.sniffedSize);
        decoder->blockSize = input.sniffedSize;
        bool started = false;
        switch (input.compression) {
#if VARNOK_HAVE_ZLIB
        case Compression::Gzip:
            started = startGzip(*decoder);
            break;
#endif
#if VARNOK_HAVE_ZSTD
        case Compression::Zstd:
            started = startZstd(*decoder);
            break;
#endif
#if VARNOK_HAVE_LZMA
        case Compression::Xz:
            started = startXz(*decoder);
            break;
#endif
        default:
            // Refused before (see refusal).
            return refusal(input.sniffed, input.sniffedSize, input.compression);
        }
        if (!started) {
            return outOfMemory(input.compression);
        }
        input.decoder = std::move(decoder);
        return {};
    }

    // Reads the first bytes of the open stream, tells its compression, and refuses a format
    // that this build cannot read.
    InputFailure sniffInput(GameInput& input)
    {
        if (isDirectory(input.file)) {
            return fail(input, errorText(EISDIR));
        }
        std::size_t got = 0;
        InputFailure failure;
        if (!readFile(input, input.sniffed, GAME_INPUT_SNIFF_BYTES, got, failure)) {
            // The file is open; it is its first read that fails, and so the first read of the
            // caller will.
            input.failure = failure;
            return {};
        }
        input.sniffedSize = got;
        input.compression = compressionOf(input.sniffed, got);
        if (InputFailure refused = refusal(input.sniffed, got, input.compression)) {
            return fail(input, refused);
        }
        return {};
    }

    // The same, and makes the decoder of a compressed file.
    InputFailure startInput(GameInput& input)
    {
        if (InputFailure failure = sniffInput(input)) {
            return failure;
        }
        if (!input.failure && input.compression != Compression::None) {
            if (InputFailure refused = startDecoder(input)) {
                return fail(input, refused);
            }
        }
        return {};
    }

    // Opens the file `path` for reading, without reading it yet.
    InputFailure openFile(GameInput& input, const std::string& path)
    {
        closeGameInput(input);
        errno = 0;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            const int error = errno;
#if defined(_WIN32)
            // The Windows runtime will not open a directory, with EACCES; say what it is instead.
            std::error_code ignored;
            if (std::filesystem::is_directory(path, ignored)) {
                return fail(input, errorText(EISDIR));
            }
#endif
            return fail(input, errorText(error));
        }
        // Without stdio's buffer each read goes straight into the caller's buffer or the block
        // of compressed bytes, one system call for each: no copy in between.
        std::setvbuf(file, nullptr, _IONBF, 0);
        input.file = file;
        input.ownsFile = true;
        return {};
    }

} // namespace

const char* compressionName(Compression compression)
{
    switch (compression) {
    case Compression::Gzip:
        return "gzip";
    case Compression::Zstd:
        return "zstd";
    case Compression::Xz:
        return "xz";
    case Compression::None:
        break;
    }
    return "plain";
}

GameInput::~GameInput()
{
    closeGameInput(*this);
}

InputFailure openGameInput(GameInput& input, const std::string& path)
{
    if (InputFailure failure = openFile(input, path)) {
        return failure;
    }
    return startInput(input);
}

InputFailure attachGameInput(GameInput& input, std::FILE* stream)
{
    closeGameInput(input);
    if (stream == nullptr) {
        return fail(input, errorText(EBADF));
    }
    input.file = stream;
    input.ownsFile = false;
    return startInput(input);
}

InputFailure checkGameFile(const GameFile& file)
{
    if (file.isStream) {
        return file.stream == nullptr ? errorText(EBADF) : InputFailure {};
    }
#if !defined(_WIN32)
    struct stat status { };
    if (stat(file.path.c_str(), &status) != 0) {
        return errorText(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return errorText(EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        // AT_EACCESS: as the open will be, with the effective user's rights.
        if (faccessat(AT_FDCWD, file.path.c_str(), R_OK, AT_EACCESS) != 0) {
            return errorText(errno);
        }
        return {};
    }
#endif
    GameInput input;
    if (InputFailure failure = openFile(input, file.path)) {
        return failure;
    }
    return sniffInput(input);
}

InputFailure openGameFile(GameInput& input, const GameFile& file)
{
    return file.isStream ? attachGameInput(input, file.stream) : openGameInput(input, file.path);
}

std::size_t readGameInput(GameInput& input, char* buffer, std::size_t size, InputFailure& failure)
{
    failure = {};
    if (input.failure) {
        failure = input.failure;
        return 0;
    }
    if (input.file == nullptr) {
        failure = InputFailure { "no game file is open" };
        return 0;
    }
    if (input.finished || size == 0) {
        return 0;
    }
    InputFailure found;
    std::size_t got = 0;
    if (input.decoder == nullptr) {
        got = readPlain(input, buffer, size, found);
    } else {
        switch (input.compression) {
#if VARNOK_HAVE_ZLIB
        case Compression::Gzip:
            got = readGzip(input, *input.decoder, buffer, size, found);
            break;
#endif
#if VARNOK_HAVE_ZSTD
        case Compression::Zstd:
            got = readZstd(input, *input.decoder, buffer, size, found);
            break;
#endif
#if VARNOK_HAVE_LZMA
        case Compression::Xz:
            got = readXz(input, *input.decoder, buffer, size, found);
            break;
#endif
        default:
            break;
        }
    }
    if (found) {
        // The bytes before the failure go out now, the failure with the next read.
        input.failure = found;
        if (got == 0) {
            failure = found;
        }
    } else if (got < size) {
        input.finished = true;
    }
    return got;
}

} // namespace varnok
