#include "input/game_input.h"

#include "input/archive_input.h"
#include "input/decompression.h"
#include "input/first_bytes.h"
#include "input/plain_input.h"
#include "platform/file_access.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnok {

// The decoding of one game file: its compression, and the archive it may hold.
struct GameDecoder {
    std::unique_ptr<GameDecompression> outer; // none for an archive that is not compressed
    bool looked = false; // the first decoded bytes have been looked at
    std::vector<unsigned char> head; // those bytes, handed out before the rest
    std::size_t headPos = 0;
    GameArchivePointer archive; // the file, or its decoded bytes, is an archive
};

void GameDecoderDeleter::operator()(GameDecoder* decoder) const noexcept
{
    delete decoder;
}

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

    // Starts the reading of an archive: over the file itself (input.compression is Archive),
    // at any offset where it is a regular file, or else over the decoded bytes of the file.
    bool startArchive(
        GameInput& input, GameDecoder& decoder, const char* kind, InputFailure& failure)
    {
        ArchiveSource source;
        if (decoder.outer == nullptr) {
            const std::int64_t position = fileOffset(input.file);
            // Back to the archive's first byte, which the sniffing has read.
            if (isSeekableFile(input.file) && input.sniffedHandedOut == 0
                && position >= static_cast<std::int64_t>(input.sniffedSize)) {
                const std::int64_t base = position - static_cast<std::int64_t>(input.sniffedSize);
                if (seekFile(input.file, base, SEEK_SET)) {
                    source.file = input.file;
                    source.fileBase = base;
                    input.sniffedHandedOut = input.sniffedSize;
                }
            }
            if (source.file == nullptr) {
                source.feed = fileFeed(input);
            }
        } else {
            source.feed = [&decoder](unsigned char* into, std::size_t size, std::size_t& got,
                              InputFailure& failed) {
                got = headThen(decoder.head, decoder.headPos, reinterpret_cast<char*>(into), size,
                    failed, [&decoder](char* rest, std::size_t more, InputFailure& failedToo) {
                        return decode(*decoder.outer, rest, more, failedToo);
                    });
                return !failed;
            };
        }
        decoder.archive = openArchive(kind, std::move(source), failure);
        return decoder.archive != nullptr;
    }

    // The text of a compressed file or an archive. The first call looks at the first decoded
    // bytes: an archive compressed as a whole (a tar.gz) is read member by member.
    std::size_t readDecoded(GameInput& input, GameDecoder& decoder, char* buffer, std::size_t size,
        InputFailure& failure)
    {
        if (!decoder.looked) {
            decoder.looked = true;
            if (decoder.outer == nullptr) {
                const Look look = lookAt(input.sniffed, input.sniffedSize);
                if (!startArchive(input, decoder, look.archive, failure)) {
                    return 0;
                }
            } else {
                readHead(decoder.head, failure,
                    [&decoder](char* into, std::size_t want, InputFailure& failed) {
                        return decode(*decoder.outer, into, want, failed);
                    });
                if (failure) {
                    return 0;
                }
                const Look look = lookAt(decoder.head.data(), decoder.head.size());
                if (InputFailure refused = refusal(look)) {
                    failure = InputFailure { std::string(compressionName(input.compression))
                            + " data holding " + refused.reason,
                        true };
                    return 0;
                }
                if (const InputFailure cut
                    = cutShort(look, decoder.head.data(), decoder.head.size())) {
                    failure = InputFailure { std::string(compressionName(input.compression))
                        + " data holding " + cut.reason };
                    return 0;
                }
                if (look.archive != nullptr
                    && !startArchive(input, decoder, look.archive, failure)) {
                    return 0;
                }
            }
        }
        if (decoder.archive != nullptr) {
            return readArchive(*decoder.archive, buffer, size, failure);
        }
        return headThen(decoder.head, decoder.headPos, buffer, size, failure,
            [&decoder](char* into, std::size_t want, InputFailure& failed) {
                return decode(*decoder.outer, into, want, failed);
            });
    }

    // Makes the decoder of the compression or the archive found; the compressed bytes come
    // from the file, the sniffed ones first.
    InputFailure startDecoder(GameInput& input)
    {
        auto decoder = std::unique_ptr<GameDecoder, GameDecoderDeleter>(new GameDecoder);
        if (input.compression != Compression::Archive) {
            InputFailure failure;
            decoder->outer = newDecompression(
                input.compression, fileFeed(input), failure, input.decoderThreads);
            if (decoder->outer == nullptr) {
                return failure;
            }
        }
        input.decoder = std::move(decoder);
        return {};
    }

    // Reads the first bytes of the open stream, tells its compression, and refuses a format
    // that this build cannot read.
    InputFailure sniffInput(GameInput& input)
    {
        if (isDirectory(input.file)) {
            return fail(input, systemFailure(EISDIR));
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
        const Look look = lookAt(input.sniffed, got);
        input.compression = look.archive != nullptr ? Compression::Archive : look.compression;
        if (InputFailure refused = refusal(look)) {
            return fail(input, refused);
        }
        // A file cut off inside its first bytes opens, and fails at its first read, as it would
        // cut off further on.
        if (input.fileEnded) {
            input.failure = cutShort(look, input.sniffed, got);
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
        int error = 0;
        std::FILE* file = openForReading(path, error);
        if (file == nullptr) {
            return fail(input, systemFailure(error));
        }
        input.file = file;
        input.ownsFile = true;
        return {};
    }

} // namespace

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
        return fail(input, systemFailure(EBADF));
    }
    input.file = stream;
    input.ownsFile = false;
    return startInput(input);
}

InputFailure checkGameFile(const GameFile& file)
{
    if (file.isStream) {
        return file.stream == nullptr ? systemFailure(EBADF) : InputFailure {};
    }
    // A FIFO, a device or a socket is not opened here.
    bool regular = true;
    if (const int error = checkBeforeOpening(file.path, regular)) {
        return systemFailure(error);
    }
    if (!regular) {
        return {};
    }
    GameInput input;
    if (InputFailure failure = openFile(input, file.path)) {
        return failure;
    }
    return sniffInput(input);
}

InputFailure openGameFile(GameInput& input, const GameFile& file)
{
    input.decoderThreads = file.decoderThreads;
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
        got = readDecoded(input, *input.decoder, buffer, size, found);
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
