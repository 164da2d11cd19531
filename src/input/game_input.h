// A game file as it comes: plain text; compressed with gzip, zstd, xz or bzip2; or a zip, 7z or
// tar archive (a tar also compressed as a whole) of game files, whose members are read one
// after the other in the archive's order as if they were one file (a member compressed with
// one of those formats is decompressed too). The format is told by the first bytes (never by
// the name), and the file is decompressed on the fly. The file is read from start to end once,
// without seeking (only a zip or 7z archive in a regular file is read where its directory
// says), so a pipe or a FIFO reads like a file. An archive or a compression that this build
// cannot read, and a file that is no game file at all (a program, an image), are refused by
// their first bytes.
//
//     if (InputFailure failure = checkGameFile(file)) { ... before anything is read ... }
//     GameInput input;
//     if (InputFailure failure = openGameInput(input, path)) { ... failure.reason ... }
//     InputFailure failure;
//     while (std::size_t got = readGameInput(input, buffer, size, failure)) { ... }
//     if (failure) { ... everything read is void ... }
//
// A compressed file or an archive that is damaged or cut off is a failure, found at the latest
// when its end is reached; the bytes decoded before the damage may have been handed out
// already. A file that holds no more than the first bytes of a format (two bytes or more of a
// magic number, a tar's first header as far as it goes) is that format cut off, and fails at
// its first read. A member of an archive compressed with a method that libarchive cannot
// decode is refused with the method named.
#pragma once

#include "input/formats_built.h"
#include "input/input_failure.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace varnok {

// Compressed input is read in blocks of this size; it is also a good size for the caller's
// buffer.
constexpr std::size_t GAME_INPUT_BLOCK_BYTES = 256 * 1024;

// The bytes read first to tell the format: up to the end of the farthest magic number, tar's
// "ustar" at offset 257.
constexpr std::size_t GAME_INPUT_SNIFF_BYTES = 262;

// The decoding of a compressed file or an archive, defined with the reading.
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
    unsigned decoderThreads = 0; // as GameFile's

    GameInput() = default;
    ~GameInput();
    GameInput(const GameInput&) = delete;
    GameInput& operator=(const GameInput&) = delete;
};

// Opens the file `path` ("rb") and tells its compression; `input` is reset first. A directory
// is refused with strerror(EISDIR)'s text, a file compressed in a format that this build
// cannot read with "compressed with lz4, which this build cannot read" (and the library it
// lacks, where a library would read it), an archive with "a rar archive, which this build
// cannot read", a file of another kind with "a PNG image, not a game file" (and so on).
InputFailure openGameInput(GameInput& input, const std::string& path);

// The same for a stream that is open already, such as standard input, from its current
// position. `input` does not close it. A stream that nothing has read from yet is best left
// unbuffered (setvbuf _IONBF): large reads then go straight into the caller's buffer.
InputFailure attachGameInput(GameInput& input, std::FILE* stream);

// Closes the input (the file, when it opened the file itself) and gives back its decoder's
// memory; `input` can be opened again.
void closeGameInput(GameInput& input);

// A game file named for a run, opened only when its turn to be read comes, so that neither its
// descriptor nor its decoder is held while other files are read.
struct GameFile {
    std::string path;
    bool isStream = false; // read from `stream` instead, from its current position
    std::FILE* stream = nullptr; // not closed here; nullptr: a standard input that was closed
    // Threads of a decoder that can use several (xz of several blocks, zstd of several
    // frames); 0: one per processor; 1: the decoder's own thread alone.
    unsigned decoderThreads = 0;
};

// Checks, before any file is read, that the game file can be read: it exists, may be read and
// is no directory. A regular file is opened for a moment to tell its format from its first
// bytes, and refused (unreadableFormat) when this build cannot read it. A FIFO, a device or a
// socket is not opened, which could wait for a writer, or take bytes that its turn then would
// not have; nor is a stream read: their format is told when they are opened.
InputFailure checkGameFile(const GameFile& file);

// openGameInput for a path, attachGameInput for a stream.
InputFailure openGameFile(GameInput& input, const GameFile& file);

// Fills `buffer` with the next bytes of game text, up to `size` (more than 0), and returns
// how many; fewer than `size` only at the end of the file, or just before a failure. Returns
// 0 at the end, and then again on every later call, or on a failure, which is then set in
// `failure` (also on every later call).
std::size_t readGameInput(GameInput& input, char* buffer, std::size_t size, InputFailure& failure);

} // namespace varnok
