// A game file as it comes: plain text, or compressed with gzip, zstd or xz, told apart by its
// first bytes (never by its name) and decompressed on the fly. The file is read from start to
// end once, without seeking, so a pipe or a FIFO reads like a file.
//
//     GameInput input;
//     if (InputFailure failure = openGameInput(input, path)) { ... failure.reason ... }
//     InputFailure failure;
//     while (std::size_t got = readGameInput(input, buffer, size, failure)) { ... }
//     if (failure) { ... everything read is void ... }
//
// A compressed file that is damaged or cut off is a failure, found at the latest when its end
// is reached; the bytes decoded before the damage may have been handed out already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace varnok {

enum class Compression : std::uint8_t { None, Gzip, Zstd, Xz };

// "plain", "gzip", "zstd" or "xz".
const char* compressionName(Compression compression);

// Why a game file cannot be opened or read: strerror's text, or the words of a decoder.
struct InputFailure {
    std::string reason; // empty: no failure

    explicit operator bool() const { return !reason.empty(); }
};

// Compressed input is read in blocks of this size; it is also a good size for the caller's
// buffer.
constexpr std::size_t GAME_INPUT_BLOCK_BYTES = 256 * 1024;

// The most bytes a magic number has: as many are read first to tell the compression.
constexpr std::size_t GAME_INPUT_SNIFF_BYTES = 6;

// The decompressor's state, defined with the decoders.
struct GameDecoder;
struct GameDecoderDeleter {
    void operator()(GameDecoder* decoder) const noexcept;
};

// One game file being read. Closes the file on destruction, when it opened the file itself.
struct GameInput {
    std::FILE* file = nullptr;
    bool ownsFile = false; // opened by openGameInput, so closed here
    Compression compression = Compression::None;
    // The first bytes of the file, read to tell the compression: handed out (or decoded)
    // before anything else, since the stream may not be able to seek back.
    unsigned char sniffed[GAME_INPUT_SNIFF_BYTES] = {};
    std::size_t sniffedSize = 0;
    std::size_t sniffedHandedOut = 0; // plain files: how many of them the caller has had
    bool fileEnded = false; // the stream has reported its end: it is not read again
    bool finished = false; // the last byte of game text has been handed out
    // A failure found after some bytes of the same read were decoded: those bytes are handed
    // out first, and every read after them reports this.
    InputFailure failure;
    std::unique_ptr<GameDecoder, GameDecoderDeleter> decoder; // compressed files only

    GameInput() = default;
    ~GameInput();
    GameInput(const GameInput&) = delete;
    GameInput& operator=(const GameInput&) = delete;
};

// Opens the file `path` ("rb") and tells its compression; `input` is reset first. A directory
// is refused with strerror(EISDIR)'s text, a file compressed in a format that this build
// cannot read with "compressed with zstd, which this build cannot read" (and so on).
InputFailure openGameInput(GameInput& input, const std::string& path);

// The same for a stream that is open already, such as standard input, from its current
// position. `input` does not close it. A stream that nothing has read from yet is best left
// unbuffered (setvbuf _IONBF): large reads then go straight into the caller's buffer.
InputFailure attachGameInput(GameInput& input, std::FILE* stream);

// Fills `buffer` with the next bytes of game text, up to `size` (more than 0), and returns
// how many; fewer than `size` only at the end of the file, or just before a failure. Returns
// 0 at the end, and then again on every later call, or on a failure, which is then set in
// `failure` (also on every later call).
std::size_t readGameInput(GameInput& input, char* buffer, std::size_t size, InputFailure& failure);

} // namespace varnok
